#pragma once
// What the window benchmarks share: their clock, the spread of a set of
// timings, the start of the program (the offscreen platform unless another
// is asked for, and a settings store of its own under the program's names, so
// that a run reads no user's settings and writes none), and lines that extend
// a log's newest combat.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

namespace windowbench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Timings in milliseconds, and their least, middle and greatest.
struct Figures
{
    std::vector<double> ms;

    void add(double value) { ms.push_back(value); }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double median() const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Before the QApplication is made.
inline void useOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Before the QApplication is made; configHome must outlive it.
inline void usePrivateSettings(const QTemporaryDir& configHome)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FRAYMETER_VERSION));
}

// A line's stamp in tenths of a second. "yy" reads as 19yy; the next century
// keeps the epoch seconds positive, so that division splits them plainly.
inline qint64 stampTenths(const QByteArray& line)
{
    const QDateTime t =
        QDateTime::fromString(QString::fromLatin1(line.left(17)), "yy:MM:dd:HH:mm:ss");
    const QDateTime utc(t.date().addYears(100), t.time(), Qt::UTC);
    return utc.toSecsSinceEpoch() * 10 + (line.at(18) - '0');
}

// The given lines, their stamps moved on so that the first comes a tenth of a
// second after lastTenths (the last line written so far).
inline QByteArray shiftedLines(const QList<QByteArray>& tail, qint64& lastTenths)
{
    const qint64 shift = lastTenths + 1 - stampTenths(tail.front());
    QByteArray out;
    for (const QByteArray& line : tail) {
        const qint64 t = stampTenths(line) + shift;
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(t / 10, Qt::UTC);
        out += stamp.toString("yy:MM:dd:HH:mm:ss").toLatin1() + '.' + QByteArray::number(t % 10) +
               line.mid(19) + '\n';
        lastTenths = t;
    }
    return out;
}

// The last count lines of the file at path (from its last 4 MiB).
inline QList<QByteArray> lastLines(const QString& path, int count)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    source.seek(std::max<qint64>(0, source.size() - 4 * 1024 * 1024));
    QList<QByteArray> lines = source.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines.mid(std::max(1, lines.size() - count));
}

} // namespace windowbench
