#pragma once
// Files the tests write and read: whole files in and out, and logs made by
// the synthetic log generator (FRAYMETER_GENLOG).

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

// Runs genlog.py with the arguments and --out path; false when python3 or
// the generator is missing or the generator failed.
inline bool genlog(const QStringList& arguments, const QString& path)
{
    const QString script = qEnvironmentVariable("FRAYMETER_GENLOG");
    if (script.isEmpty() || !QFile::exists(script))
        return false;
    QProcess process;
    process.start(QStringLiteral("python3"),
                  QStringList{script} + arguments + QStringList{QStringLiteral("--out"), path});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace testfiles
