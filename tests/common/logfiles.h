#pragma once
// Files the tests write and read: whole files in and out, and logs made by
// the project's log generator, scripts/genlog.py (FRAYMETER_GENLOG).

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testfiles {

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes, bool append = false)
{
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return false;
    return file.write(bytes) == bytes.size();
}

// The Python 3 that runs the log generator, as the build found it.
inline QString python()
{
    const QString found = qEnvironmentVariable("FRAYMETER_PYTHON");
    return found.isEmpty() ? QStringLiteral("python3") : found;
}

// Runs scripts/genlog.py (FRAYMETER_GENLOG) with the arguments and --out
// path. False, with the generator's complaint as a warning, when it failed.
inline bool genlog(const QStringList& arguments, const QString& path)
{
    const QString script = qEnvironmentVariable("FRAYMETER_GENLOG");
    if (script.isEmpty() || !QFile::exists(script)) {
        qWarning("FRAYMETER_GENLOG does not name the log generator: '%s'", qPrintable(script));
        return false;
    }
    QProcess process;
    process.start(python(),
                  QStringList{script} + arguments + QStringList{QStringLiteral("--out"), path});
    const bool ok = process.waitForFinished(120000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        qWarning("genlog %s failed: %s %s", qPrintable(arguments.join(' ')),
                 qPrintable(process.errorString()), process.readAllStandardError().constData());
    return ok;
}

} // namespace testfiles
