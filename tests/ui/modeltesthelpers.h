#pragma once
// Shared pieces of the result-view tests: logs on disk (fixtures, generated
// logs, hand-written lines), reading them with the real Parser, and a dump of
// a model's subtree as one text, so that one comparison checks a whole tree.

#include "combat.h"
#include "config.h"
#include "parser.h"
#include "tests/common/logfiles.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

namespace modeltest {

inline QString dataPath(const QString& name)
{
    return qEnvironmentVariable("FRAYMETER_TEST_DATA", QStringLiteral("tests/data")) +
           QLatin1Char('/') + name;
}

using testfiles::genlog;
using testfiles::readAll;
using testfiles::writeAll;

// A temporary folder for a test's logs that also serves as its
// XDG_CONFIG_HOME, so that no settings store the test makes is the user's.
class LogFolder
{
public:
    // For initTestCase: true when the folder exists and is the config home.
    bool useAsConfigHome()
    {
        if (!dir.isValid())
            return false;
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        return true;
    }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }
    // Writes a log into the folder and gives its path.
    QString writeLog(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        writeAll(path, bytes);
        return path;
    }

private:
    QTemporaryDir dir;
};

// One log line: "time::owner,ownerId,source,sourceId,target,targetId,ability,
// abilityId,type,flags,magnitude,base" with the time as seconds after a fixed
// stamp (tenths allowed, below one hour).
inline QByteArray line(double seconds, const QByteArray& rest)
{
    const int tenths = static_cast<int>(seconds * 10 + 0.5);
    const int whole = tenths / 10;
    return QByteArray("21:07:15:12:") + QByteArray::number(whole / 60).rightJustified(2, '0') +
           ':' + QByteArray::number(whole % 60).rightJustified(2, '0') + '.' +
           QByteArray::number(tenths % 10) + "::" + rest + '\n';
}

// Who the hand-written logs name, as a line writes them ("name,id").
const QByteArray kAlpha = "Alpha,P[1@11 Alpha@alpha]";
const QByteArray kBeta = "Beta,P[2@22 Beta@beta]";
const QByteArray kSphere = "Sphere Ship,C[100 Space_Borg_Sphere]";
const QByteArray kProbe = "Probe,C[101 Space_Borg_Probe]";

// A line of who's own hit (no pet) on target; what is "ability,abilityId,
// type,flags,magnitude,base".
inline QByteArray hit(double seconds, const QByteArray& who, const QByteArray& target,
                      const QByteArray& what)
{
    return line(seconds, who + ",,*," + target + ',' + what);
}

// A log in four parts in which a player changes team: Beta is on team 1
// until Delta and Epsilon, who join later, fight Alpha on its side.
inline QList<QByteArray> teamChangeParts()
{
    const QByteArray gamma = "Gamma,P[3@33 Gamma@gamma]";
    const QByteArray delta = "Delta,P[4@44 Delta@delta]";
    const QByteArray epsilon = "Epsilon,P[5@55 Epsilon@epsilon]";
    QByteArray first;
    first += hit(1.0, kAlpha, kBeta, "Phaser Beam,Pn.a1,Phaser,,20000,20000");
    first += hit(1.2, gamma, kBeta, "Beam,Pn.g1,Phaser,,20000,20000");
    first += hit(1.4, kBeta, kAlpha, "Torpedo,Pn.t1,Kinetic,,20000,20000");
    QByteArray second;
    second += hit(2.0, delta, kAlpha, "Mine,Pn.d1,Kinetic,,20000,20000");
    second += hit(2.2, epsilon, kAlpha, "Cannon,Pn.e1,Plasma,,20000,20000");
    second += hit(2.4, kBeta, kAlpha, "Torpedo,Pn.t1,Kinetic,,300,300");
    QByteArray third;
    third += hit(3.0, kBeta, kAlpha, "Torpedo,Pn.t1,Kinetic,,700,700");
    third += hit(3.1, gamma, delta, "Beam,Pn.g1,Phaser,,500,500");
    third += hit(3.2, kAlpha, gamma, "Heal,Pn.h1,Shield,,-200,-200");
    QByteArray fourth;
    fourth += hit(4.0, epsilon, kAlpha, "Cannon,Pn.e1,Plasma,,900,900");
    fourth += hit(4.1, kAlpha, kAlpha, "Heal,Pn.h1,Shield,,-100,-100");
    return {first, second, third, fourth};
}

// A log read by the real reader into its own parser, with its own settings.
struct ReadLog
{
    explicit ReadLog(const QString& file) : path(file) { config.setMinCombatLines(1); }
    Parser::ReadResult read()
    {
        if (!parser)
            parser = std::make_unique<Parser>(path.toStdString(), &config);
        const Parser::ReadResult result = parser->readFile();
        for (Combat* combat : parser->combats)
            if (!combat->parsed.load())
                parser->parseCombat(combat);
        return result;
    }
    Combat* newest() const
    {
        return parser && !parser->combats.empty() ? parser->combats.back() : nullptr;
    }

    QString path;
    Config config;
    std::unique_ptr<Parser> parser;
};

// Every row below parent (all of it expanded), one line per row: two blanks
// per level, then the given columns' display texts joined by " | ".
inline QString dumpTree(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex(),
                        const QVector<int>& columns = {0}, int depth = 0)
{
    QString out;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        QStringList cells;
        for (int column : columns)
            cells << model->index(row, column, parent).data().toString();
        out += QString(depth * 2, QLatin1Char(' ')) + cells.join(QStringLiteral(" | ")) +
               QLatin1Char('\n');
        out += dumpTree(model, model->index(row, 0, parent), columns, depth + 1);
    }
    return out;
}

// The labels from the top row down to index, joined by " / ".
inline QString pathOf(const QModelIndex& index)
{
    QStringList labels;
    for (QModelIndex at = index.sibling(index.row(), 0); at.isValid(); at = at.parent())
        labels.prepend(at.data().toString());
    return labels.join(QStringLiteral(" / "));
}

// The index whose labels from the top row down are path ("Team 1 / Eurus / ...").
inline QModelIndex find(const QAbstractItemModel* model, const QString& path)
{
    const QStringList labels = path.split(QStringLiteral(" / "));
    QModelIndex at;
    for (const QString& label : labels) {
        QModelIndex next;
        for (int row = 0; row < model->rowCount(at); ++row) {
            const QModelIndex child = model->index(row, 0, at);
            if (child.data().toString() == label) {
                next = child;
                break;
            }
        }
        if (!next.isValid())
            return QModelIndex();
        at = next;
    }
    return at;
}

} // namespace modeltest

namespace modeltest {

// A small combat (all times in seconds after 12:00 of a fixed day):
//   10.0 Alpha hits Sphere Ship 100 with Phaser Beam (critical), 100 of base 120
//   10.9 Alpha's pet Fighter 200 hits Sphere Ship with Pulse, 50 of 50
//   11.0 Beta hits Probe 101 with Torpedo (flank), 300 of 200
//   11.5 Sphere Ship hits Alpha with Cannon, 40 of 40
//   12.0 Beta heals Alpha with Heal Me, 70
// Team 1 holds Alpha and Beta, team 2 the two ships (and the pet).
inline QByteArray basicLog()
{
    QByteArray log;
    log += hit(10.0, kAlpha, kSphere, "Phaser Beam,Pn.a1,Phaser,Critical,100,120");
    log += line(10.9, kAlpha + ",Fighter,C[200 Pet_Fighter]," + kSphere +
                          ",Pulse,Pn.p1,Disruptor,,50,50");
    log += hit(11.0, kBeta, kProbe, "Torpedo,Pn.t1,Kinetic,Flank,300,200");
    log += hit(11.5, kSphere, kAlpha, "Cannon,Pn.c1,Plasma,,40,40");
    log += hit(12.0, kBeta, kAlpha, "Heal Me,Pn.h1,HitPoints,,-70,-70");
    return log;
}

} // namespace modeltest
