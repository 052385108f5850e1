/*
 * Turns a combat's offsets into a byte count and reads that range of the log file into memory. It
 * also writes bytes to a new file and builds the upload body. Each failure comes back as a
 * translated text that names the file.
 */
#include "combatexport.h"

#include <QCoreApplication>
#include <QFile>

qint64 combatByteCount(qint64 startOffset, qint64 endOffset, qint64 fileSize)
{
    // An end of -1 means the file's current end: start 200 in a 500-byte file gives 300 bytes, and
    // a start at or past the end gives 0.
    const qint64 end = endOffset < 0 ? fileSize : endOffset;
    return end > startOffset ? end - startOffset : 0;
}

CombatBytes readCombatBytes(const QString& path, qint64 startOffset, qint64 endOffset)
{
    CombatBytes result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened counts as size 0, so an open combat's range then expects 0
        // bytes while a closed one keeps its full count.
        result.expected = combatByteCount(startOffset, endOffset, 0);
        result.error = QCoreApplication::translate("MainWindow", "Could not open %1: %2")
                           .arg(path, file.errorString());
        return result;
    }
    result.expected = combatByteCount(startOffset, endOffset, file.size());
    // An empty range returns without an error and without seeking, so complete() is true for it.
    if (result.expected == 0)
        return result;
    if (!file.seek(startOffset)) {
        result.error = QCoreApplication::translate("MainWindow", "Could not read %1: %2")
                           .arg(path, file.errorString());
        return result;
    }
    result.data = file.read(result.expected);
    // A file that ends before the range does yields fewer bytes; the data read so far is kept with
    // the message.
    if (result.data.size() < result.expected) {
        result.error =
            QCoreApplication::translate("MainWindow", "Could read only %1 of %2 bytes of %3")
                .arg(result.data.size())
                .arg(result.expected)
                .arg(path);
    }
    return result;
}

QString writeCombatFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QCoreApplication::translate("MainWindow", "Could not write %1: %2")
            .arg(path, file.errorString());
    if (file.write(data) != data.size() || !file.flush()) {
        return QCoreApplication::translate("MainWindow", "Could not write %1: %2")
            .arg(path, file.errorString());
    }
    file.close();
    // Closing can fail on its own, so the error is checked again after close.
    if (file.error() != QFileDevice::NoError)
        return QCoreApplication::translate("MainWindow", "Could not write %1: %2")
            .arg(path, file.errorString());
    return QString();
}

QByteArray uploadBody(const QByteArray& data)
{
    // qCompress gives four zero bytes and no zlib stream for no data; the
    // service then gets the bare field.
    const QByteArray compressed = qCompress(data, -1);
    // mid(4) drops the 4-byte length qCompress puts in front, leaving the plain zlib stream.
    return QByteArrayLiteral("log=") + compressed.mid(4).toBase64();
}
