// The formula editor on combats the real log reader builds from fixture logs:
// the output line, its two messages and their order, an empty first team,
// names outside ASCII, a text typed but not calculated, the help texts' names
// the parser refuses, texts of any length and a calculation during a reload.

#include "combat.h"
#include "config.h"
#include "entity.h"
#include "formula.h"
#include "formulawidget.h"
#include "numbertext.h"
#include "parser.h"
#include "team.h"
#include "tests/common/growinglog.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>
#include <string>

namespace {

// The two messages the editor writes in place of a result line.
const QString kInvalid = QStringLiteral("Please specify a valid formula!");
const QString kNoCombat = QStringLiteral("There is no combat specified yet!");

// An unreadable fixture gives an empty array. The log built from it then yields no combat, so the
// failure surfaces at each caller's combat check.
QByteArray fixture(const char* name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("FRAYMETER_TEST_DATA")) + QLatin1Char('/') +
               QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A log read whole by the real reader, with its one combat parsed.
struct ReadLog
{
    // Writes the bytes to CombatLog.Log in a fresh temporary directory and reads them with the
    // real parser. Any failing step returns early and leaves combat null. Otherwise the last
    // combat read is taken and parsed.
    explicit ReadLog(const QByteArray& bytes)
    {
        if (!dir.isValid())
            return;
        path = dir.filePath(QStringLiteral("CombatLog.Log"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return;
        file.close();
        parser = std::make_unique<Parser>(path.toStdString(), &config);
        if (parser->readFile() != Parser::ReadResult::Ok || parser->combats.empty())
            return;
        combat = parser->combats.back();
        parser->parseCombat(combat);
    }

    // Member order matters: members are destroyed in reverse, so the parser goes before the config
    // it holds the address of, and the directory with the log file goes last.
    QTemporaryDir dir;
    QString path;
    Config config;
    std::unique_ptr<Parser> parser;
    Combat* combat = nullptr;
};

// Non-player ships fighting each other only: a combat without players.
QByteArray nonPlayerLog()
{
    // Thirty lines, one per second from second 10 to 39, each between the same two non-player
    // ships. The test that uses this log checks that the resulting combat's first team is empty.
    QByteArray log;
    for (int i = 0; i < 30; ++i) {
        log += QByteArray("21:07:15:12:00:") + QByteArray::number(10 + i) +
               ".0::Raid Ship,C[1185 Space_Borg_Probe_Raid],,*,Sphere Ship,"
               "C[1093 Space_Borg_Sphere],Borg Cutting Beam,Pn.Bcb1a,Phaser,,741.936,939.263\n";
    }
    return log;
}

// The editor's children are found by object name (txtFormula, btnSubmit, txtOutput); if a name
// changes in the widget, findChild returns null.
QTextEdit* formulaEdit(FormulaWidget& widget)
{
    return widget.findChild<QTextEdit*>(QStringLiteral("txtFormula"));
}

// Types the text, clicks submit and reads the output at once. The calculation must therefore be
// finished by the time the click returns.
QString calculate(FormulaWidget& widget, const QString& text)
{
    formulaEdit(widget)->setPlainText(text);
    QTest::mouseClick(widget.findChild<QPushButton*>(QStringLiteral("btnSubmit")), Qt::LeftButton);
    return widget.findChild<QTextEdit*>(QStringLiteral("txtOutput"))->toPlainText();
}

// The line as the editor must write it, from the formula engine's own values.
QString expectedLine(Combat* combat, const std::string& text)
{
    // An invalid text gives an empty string, which outputLine rejects before comparing.
    std::unique_ptr<Formula> formula(Formula::create(text, "", 0));
    if (!formula)
        return QString();
    formula->setCombat(combat);
    // The line is "Ryx - ", the combat's display name and " - ", then "name: value " for each
    // first-team member in team order, each value written by formatDouble. Every entry, including
    // the last, ends with a blank.
    std::string line = "Ryx - " + combat->displayName() + " - ";
    for (Entity* member : combat->team1->entities())
        line += member->name() + ": " + formatDouble(formula->evaluate(member)) + " ";
    return QString::fromStdString(line);
}

} // namespace

class TestFormulaWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outputLine_data();
    void outputLine();
    void constantFormulaLine();
    void messages_data();
    void messages();
    void emptyFirstTeam();
    void nonAsciiNames();
    void typedTextIsUsedAtCombatChange();
    void textsOfAnyLength_data();
    void textsOfAnyLength();
    void calculationDuringReload();

private:
    std::unique_ptr<ReadLog> log;
};

void TestFormulaWidget::initTestCase()
{
    // One fixture read shared by every slot; the rows below depend on its three first-team
    // players.
    log = std::make_unique<ReadLog>(fixture("formula-combat.log"));
    QVERIFY(log->combat != nullptr);
    QVERIFY(log->combat->parsed.load());
    QCOMPARE(log->combat->team1->entities().size(), std::size_t(3));
}

void TestFormulaWidget::outputLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("damage") << "dmg";
    QTest::newRow("damage per second") << "dmg/time";
    QTest::newRow("shield damage, the parser's name") << "shdmg";
    QTest::newRow("incoming shield damage") << "ishdmg";
    QTest::newRow("right-nested chain") << "dmg-hits*2";
    QTest::newRow("division by zero") << "dmg/0";
}

void TestFormulaWidget::outputLine()
{
    QFETCH(QString, text);
    FormulaWidget widget(log->combat, nullptr, log->parser.get());
    const QString expected = expectedLine(log->combat, text.toStdString());
    QVERIFY(!expected.isEmpty());
    QCOMPARE(calculate(widget, text), expected);
}

void TestFormulaWidget::constantFormulaLine()
{
    // Team order, separators, the trailing blank and the formatting in one line.
    FormulaWidget widget(log->combat);
    QString names;
    for (Entity* member : log->combat->team1->entities())
        names += QString::fromStdString(member->name()) + QStringLiteral(": 7,000.500 ");
    const QString name = QString::fromStdString(log->combat->name);
    // 14001/2 = 7000.5, which is written as 7,000.500: a thousands comma and three decimals.
    QCOMPARE(calculate(widget, QStringLiteral("14001/2")),
             QStringLiteral("Ryx - ") + name + QStringLiteral(" - ") + names);

    // Division by zero gives 0; a number beyond double's range gives
    // infinity, and infinity minus itself NaN, shown as the number text writes them.
    QVERIFY(calculate(widget, QStringLiteral("1/0")).endsWith(QStringLiteral(": 0.000 ")));
    // Four hundred nines lie beyond double's largest value (about 1.8e308), so the number reads as
    // infinity. The expected texts come from formatDouble itself, not from a literal.
    const QString huge(400, QLatin1Char('9'));
    const QString infinity = QString::fromStdString(formatDouble(HUGE_VAL));
    const QString nan = QString::fromStdString(formatDouble(std::nan("")));
    QVERIFY(calculate(widget, huge).endsWith(QStringLiteral(": ") + infinity + QLatin1Char(' ')));
    QVERIFY(calculate(widget, huge + QLatin1Char('-') + huge)
                .endsWith(QStringLiteral(": ") + nan + QLatin1Char(' ')));
}

void TestFormulaWidget::messages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withCombat");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty text, no combat") << "" << false << kInvalid;
    QTest::newRow("empty text, a combat") << "" << true << kInvalid;
    // With an invalid text and no combat, the invalid-formula message wins; only a valid formula
    // without a combat gets the no-combat message.
    QTest::newRow("invalid text before the missing combat") << "dmg+" << false << kInvalid;
    QTest::newRow("missing operand") << "*dmg" << true << kInvalid;
    QTest::newRow("unknown name") << "damage" << true << kInvalid;
    // These names are refused by the parser, which knows shield damage only as shdmg.
    QTest::newRow("help text's shielddmg") << "shielddmg" << true << kInvalid;
    QTest::newRow("help text's ishieldbasedmg") << "ishieldbasedmg" << true << kInvalid;
    QTest::newRow("help text's shieldheal") << "shieldheal" << true << kInvalid;
    QTest::newRow("blank inside") << "dmg + 1" << true << kInvalid;
    QTest::newRow("valid formula, no combat") << "dmg" << false << kNoCombat;
}

void TestFormulaWidget::messages()
{
    QFETCH(QString, text);
    QFETCH(bool, withCombat);
    QFETCH(QString, message);
    FormulaWidget widget(withCombat ? log->combat : nullptr);
    QCOMPARE(calculate(widget, text), message);
}

void TestFormulaWidget::emptyFirstTeam()
{
    ReadLog npcs(nonPlayerLog());
    QVERIFY(npcs.combat != nullptr);
    QVERIFY(npcs.combat->team1->entities().empty());
    FormulaWidget widget(npcs.combat);
    // With no first-team members, the line stops after the header and its " - ".
    QCOMPARE(calculate(widget, QStringLiteral("dmg")),
             QStringLiteral("Ryx - ") + QString::fromStdString(npcs.combat->displayName()) +
                 QStringLiteral(" - "));
}

void TestFormulaWidget::nonAsciiNames()
{
    QByteArray bytes = fixture("formula-combat.log");
    QVERIFY(bytes.contains("Saterk,"));
    // The player's name is replaced by its UTF-8 bytes for a-umlaut, e-grave and a dagger.
    bytes.replace("Saterk", "S\xC3\xA4t\xC3\xA8rk\xE2\x80\xA0");
    ReadLog renamed(bytes);
    QVERIFY(renamed.combat != nullptr);

    FormulaWidget widget(renamed.combat);
    const QString line = calculate(widget, QStringLiteral("dmg"));
    // The name must appear decoded as UTF-8, not byte by byte.
    QVERIFY2(line.contains(QString::fromUtf8("S\u00e4t\u00e8rk\u2020: ")), qPrintable(line));
    QCOMPARE(line, expectedLine(renamed.combat, "dmg"));
}

void TestFormulaWidget::typedTextIsUsedAtCombatChange()
{
    FormulaWidget widget(nullptr);
    QTextEdit* output = widget.findChild<QTextEdit*>(QStringLiteral("txtOutput"));
    // A fresh editor without a combat shows nothing until its first combat change.
    QVERIFY(output->toPlainText().isEmpty());

    // Nothing typed yet: the combat change shows the invalid-formula message.
    widget.setCombat(log->combat, log->parser.get());
    QCOMPARE(output->toPlainText(), kInvalid);

    formulaEdit(widget)->setPlainText(QStringLiteral("hits"));
    // Typing alone does not calculate; the output stays as it was until the next combat change,
    // which then uses the typed text.
    QCOMPARE(output->toPlainText(), kInvalid);
    widget.setCombat(log->combat, log->parser.get());
    QCOMPARE(output->toPlainText(), expectedLine(log->combat, "hits"));

    widget.setCombat(nullptr);
    // Clearing the combat gives the no-combat message even though "hits" is valid.
    QCOMPARE(output->toPlainText(), kNoCombat);
}

void TestFormulaWidget::textsOfAnyLength_data()
{
    // Formula trees are walked without recursion, so a pasted text of any
    // length is calculated or refused, never a crash.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("output");
    // Builds token, then operators times link plus token; for example, chain(2, "1", "+") is
    // "1+1+1".
    auto chain = [](int operators, const QString& token, const QString& link) {
        QString text = token;
        for (int i = 0; i < operators; ++i)
            text += link + token;
        return text;
    };
    const QString name = QString::fromStdString(log->combat->name);
    // Operators nest to the right: 1-(1-(1-...)) is 1 for an even count, and
    // dmg/(dmg/(...)) is dmg.
    QTest::newRow("10,001 operators")
        << chain(10001, "1", "+") << expectedLine(log->combat, "10002");
    QTest::newRow("100,000 characters of 1+1")
        << chain(50000, "1", "+") << expectedLine(log->combat, "50001");
    // Nested to the right, one minus gives 1-1 = 0 and two give 1-(1-1) = 1, so the even count
    // 500,000 gives 1. Likewise, 20,000 divisions of dmg give dmg, provided dmg is not zero.
    QTest::newRow("1,000,000 characters of 1-1")
        << chain(500000, "1", "-") << expectedLine(log->combat, "1");
    QTest::newRow("100,000 characters of variables")
        << chain(20000, "dmg", "/") << expectedLine(log->combat, "dmg");
    // Only operators means empty operands everywhere, and parentheses are not part of the grammar,
    // so both texts are refused.
    QTest::newRow("100,000 operators") << QString(100000, QLatin1Char('*')) << kInvalid;
    QTest::newRow("deep brackets")
        << QString(50000, QLatin1Char('(')) + QStringLiteral("1") + QString(50000, QLatin1Char(')'))
        << kInvalid;
    // A hundred thousand nines read as infinity, so every member shows formatDouble of HUGE_VAL.
    const QString nines(100000, QLatin1Char('9'));
    QString infinite;
    for (Entity* member : log->combat->team1->entities())
        infinite += QString::fromStdString(member->name()) + QStringLiteral(": ") +
                    QString::fromStdString(formatDouble(HUGE_VAL)) + QLatin1Char(' ');
    QTest::newRow("100,000 characters of one number")
        << nines << QStringLiteral("Ryx - ") + name + " - " + infinite;
}

void TestFormulaWidget::textsOfAnyLength()
{
    QFETCH(QString, text);
    QFETCH(QString, output);
    FormulaWidget widget(log->combat, nullptr, log->parser.get());
    QCOMPARE(calculate(widget, text), output);
}

void TestFormulaWidget::calculationDuringReload()
{
    // The newest combat grows on the worker while the editor calculates on it:
    // each line shows the combat as read so far, the last one the whole combat.
    testfiles::GrowingLog growing({"--combats", "1", "--seconds", "200", "--seed", "3"}, 10);
    QVERIFY(growing.isValid());
    QVERIFY(growing.writeUpTo(1));
    Config config;
    Parser parser(growing.path().toStdString(), &config);
    QCOMPARE(parser.readFile(), Parser::ReadResult::Ok);
    QCOMPARE(parser.combats.size(), std::size_t(1));
    Combat* combat = parser.combats.back();
    parser.parseCombat(combat);
    FormulaWidget widget(combat, nullptr, &parser);
    formulaEdit(widget)->setPlainText(QStringLiteral("hits"));
    QTextEdit* output = widget.findChild<QTextEdit*>(QStringLiteral("txtOutput"));

    QVERIFY(growing.writeUpTo(10));
    // While the parser reads the rest, each round recalculates through setCombat and requires a
    // result line rather than a message. More than one round must pass, so some calculations run
    // on a combat still being read.
    const int rounds = testfiles::roundsWhileReading([&] { parser.readFile(); },
                                                     [&] {
                                                         widget.setCombat(combat, &parser);
                                                         return output->toPlainText().startsWith(
                                                             QStringLiteral("Ryx - "));
                                                     });
    QVERIFY2(rounds > 1, qPrintable(output->toPlainText()));

    // Reading on must extend the same combat object, not add a new one. After a final parse, the
    // line must match one computed from a fresh read of the whole log.
    QCOMPARE(parser.combats.size(), std::size_t(1));
    QCOMPARE(parser.combats.back(), combat);
    parser.parseCombat(combat);
    widget.setCombat(combat, &parser);
    ReadLog complete(growing.whole());
    QVERIFY(complete.combat != nullptr);
    QCOMPARE(output->toPlainText(), expectedLine(complete.combat, "hits"));
}

QTEST_MAIN(TestFormulaWidget)
#include "tst_formulawidget.moc"
