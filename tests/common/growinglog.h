#pragma once
// A log that grows the way the game writes it, for tests of reads that go on
// while the results are shown: the lines of a whole log appended to a file
// part by part, and a worker thread that reads while the test's own thread
// keeps using what has been read.

#include "tests/common/logfiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace testfiles {

class GrowingLog
{
public:
    // The file at path starts empty; the whole log's lines are cut into parts
    // of (nearly) equal line counts.
    GrowingLog(const QByteArray& whole, const QString& path, int parts)
        : bytes(whole), lines(whole.split('\n')), filePath(path), parts(parts)
    {
        created = writeAll(path, QByteArray());
    }

    // The log genlog writes for the arguments, grown as CombatLog.Log in a
    // folder of its own.
    GrowingLog(const QStringList& genlogArguments, int parts)
        : ownFolder(std::make_unique<QTemporaryDir>()),
          bytes(generate(*ownFolder, genlogArguments)), lines(bytes.split('\n')),
          filePath(ownFolder->filePath(QStringLiteral("CombatLog.Log"))), parts(parts)
    {
        created = !bytes.isEmpty() && writeAll(filePath, QByteArray());
    }

    // False when the log could not be made or the file not be started.
    bool isValid() const { return created; }
    const QByteArray& whole() const { return bytes; }
    const QString& path() const { return filePath; }

    // Appends the lines up to the end of part (from 1 to parts) not yet written.
    bool writeUpTo(int part)
    {
        const int upTo = int(qint64(lines.size()) * part / parts);
        QByteArray chunk;
        for (; written < upTo; ++written)
            if (!lines[written].isEmpty())
                chunk += lines[written] + '\n';
        return created && writeAll(filePath, chunk, true);
    }

private:
    static QByteArray generate(const QTemporaryDir& folder, const QStringList& arguments)
    {
        const QString path = folder.filePath(QStringLiteral("whole.log"));
        return folder.isValid() && genlog(arguments, path) ? readAll(path) : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> ownFolder; // first: the members below may live in it
    QByteArray bytes;
    QList<QByteArray> lines;
    QString filePath;
    int parts;
    int written = 0;
    bool created = false;
};

// Runs read on a worker thread and round on this one, again and again until
// the read has ended and round has run at least minRounds times, or until a
// round returns false. Gives the number of rounds, or -1 when a round
// returned false.
inline int roundsWhileReading(const std::function<void()>& read, const std::function<bool()>& round,
                              int minRounds = 1)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        read();
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < minRounds) {
        if (!round()) {
            rounds = -1;
            break;
        }
        ++rounds;
    }
    worker.join();
    return rounds;
}

} // namespace testfiles
