#pragma once
// One combat's own bytes of its log file, for saving it as a log of its own
// and for uploading it: where they lie, reading them unchanged, writing them
// to another file, and the upload request's body. Plain functions over files
// and bytes; they read no combat (the caller copies the offsets under the
// parser's lock) and never write to the log.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Bytes from startOffset to endOffset, or to the end of a file of fileSize
// bytes while the combat is open (endOffset -1); never negative.
qint64 combatByteCount(qint64 startOffset, qint64 endOffset, qint64 fileSize);

struct CombatBytes
{
    QByteArray data;
    // The bytes the range should hold; data holds fewer when the file could not
    // be opened or read, or ends before the range does.
    qint64 expected = 0;
    // Empty when the whole range was read; else why not, naming the file.
    QString error;

    bool complete() const { return error.isEmpty(); }
};

// The range's bytes of the file at path, byte for byte.
CombatBytes readCombatBytes(const QString& path, qint64 startOffset, qint64 endOffset);

// Creates or truncates the file at path and writes data to it unchanged. Returns
// an empty text on success, else why it failed, naming the file.
QString writeCombatFile(const QString& path, const QByteArray& data);

// "log=" and the Base64 text (standard alphabet, padded, not percent-encoded) of
// the plain zlib stream of data: qCompress at the default level without the
// 4-byte length it puts in front.
QByteArray uploadBody(const QByteArray& data);
