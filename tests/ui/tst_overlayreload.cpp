// The overlay rebuilt again and again from the newest combat while the worker
// extends it, step by step as the game writes the log. Each read is held
// before a line in the middle of its step, and the overlay rebuilds as the
// read goes on from there: every rebuild reads the combat as read so far
// (this test also runs under ThreadSanitizer), and the one after each read
// ranks the combat as a fresh read of the file as it stands does.

#include "clientconfig.h"
#include "overlaytesthelpers.h"
#include "tests/common/growinglog.h"

#include <QSemaphore>
#include <QSettings>
#include <QtTest>

#include <algorithm>

using namespace overlaytest;

class TestOverlayReload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(configHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QSettings().clear();
        config = std::make_unique<ClientConfig>();
    }

    void rebuildDuringReload()
    {
        const int parts = 6;
        testfiles::GrowingLog growing({"--combats", "1", "--seconds", "200", "--seed", "5"}, parts);
        QVERIFY(growing.isValid());
        QVERIFY(growing.writeUpTo(1));
        Parser parser(growing.path().toStdString(), config.get());
        QCOMPARE(parser.readFile(), Parser::ReadResult::Ok);
        QCOMPARE(parser.combats.size(), std::size_t(1));
        Combat* combat = parser.combats.back();
        OverlayWidget overlay(combat, config.get(), nullptr, &parser);

        // About half of a step's lines: each read still has the other half
        // to add to the combat once it is let go.
        const auto holdAt = std::max<std::size_t>(1, std::size_t(growing.whole().count('\n')) /
                                                         std::size_t(parts) / 2);
        QSemaphore held;
        QSemaphore released;
        parser.setLineHook([&](std::size_t linesCut) {
            if (linesCut == holdAt) {
                held.release();
                released.acquire();
            }
        });

        for (int step = 2; step <= parts; ++step) {
            QVERIFY(growing.writeUpTo(step));
            QString shown;
            bool reached = false;
            const int rounds = testfiles::roundsWhileReading(
                [&] { parser.readFile(); },
                [&] {
                    if (!reached) {
                        // Bounded only so that a read that never gets there
                        // fails the test instead of hanging it.
                        reached = held.tryAcquire(1, 60000);
                        released.release();
                        if (!reached)
                            return false;
                    }
                    overlay.setCombat(combat, &parser);
                    const QStringList rows = rowTexts(overlay);
                    shown = QStringLiteral("%1, %2 rows").arg(infoText(overlay)).arg(rows.size());
                    return infoText(overlay).startsWith("Ryx - ") && !rows.isEmpty();
                });
            QVERIFY2(reached, qPrintable(QStringLiteral("step %1: the read was not held before "
                                                        "line %2")
                                             .arg(step)
                                             .arg(holdAt)));
            QVERIFY2(rounds >= 1, qPrintable(QStringLiteral("step %1: %2").arg(step).arg(shown)));
            QCOMPARE(parser.combats.size(), std::size_t(1));
            QCOMPARE(parser.combats.back(), combat);

            overlay.setCombat(combat, &parser);
            ReadLog complete(testfiles::readAll(growing.path()), config.get());
            QVERIFY(complete.combat != nullptr);
            OverlayWidget fresh(complete.combat, config.get(), nullptr, complete.parser.get());
            QCOMPARE(infoText(overlay), infoText(fresh));
            QCOMPARE(rowTexts(overlay), rowTexts(fresh));
        }
        parser.setLineHook(nullptr);
    }

private:
    QTemporaryDir configHome;
    std::unique_ptr<ClientConfig> config;
};

QTEST_MAIN(TestOverlayReload)
#include "tst_overlayreload.moc"
