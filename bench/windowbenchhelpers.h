#pragma once
// What the window benchmarks share: their clock, the spread of a set of
// timings, and the start of the program: the offscreen platform unless
// another is asked for, and a settings store of its own under the program's
// names, so that a run reads no user's settings and writes none.

#include <QCoreApplication>
#include <QFile>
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

} // namespace windowbench
