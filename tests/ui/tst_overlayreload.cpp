// The overlay rebuilt again and again from the newest combat while the worker
// extends it: every rebuild reads the combat as read so far (this test also
// runs under ThreadSanitizer), and the one after the read ranks the whole
// combat as a fresh read does.

#include "clientconfig.h"
#include "overlaytesthelpers.h"
#include "tests/common/growinglog.h"

#include <QSettings>
#include <QtTest>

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
        // The newest combat grows on the worker while the overlay rebuilds from
        // it; after the read it ranks the whole combat like a fresh read does.
        testfiles::GrowingLog growing({"--combats", "1", "--seconds", "200", "--seed", "5"}, 10);
        QVERIFY(growing.isValid());
        QVERIFY(growing.writeUpTo(1));
        Parser parser(growing.path().toStdString(), config.get());
        QCOMPARE(parser.readFile(), Parser::ReadResult::Ok);
        QCOMPARE(parser.combats.size(), std::size_t(1));
        Combat* combat = parser.combats.back();
        OverlayWidget overlay(combat, config.get(), nullptr, &parser);
        QVERIFY(growing.writeUpTo(10));

        QString shown;
        const int rounds = testfiles::roundsWhileReading([&] { parser.readFile(); },
                                                         [&] {
                                                             overlay.setCombat(combat, &parser);
                                                             shown = infoText(overlay);
                                                             return shown.startsWith("Ryx - ") &&
                                                                    !rowTexts(overlay).isEmpty();
                                                         });
        QVERIFY2(rounds > 1, qPrintable(shown));
        QCOMPARE(parser.combats.size(), std::size_t(1));
        QCOMPARE(parser.combats.back(), combat);

        overlay.setCombat(combat, &parser);
        ReadLog complete(growing.whole(), config.get());
        QVERIFY(complete.combat != nullptr);
        OverlayWidget fresh(complete.combat, config.get(), nullptr, complete.parser.get());
        QCOMPARE(infoText(overlay), infoText(fresh));
        QCOMPARE(rowTexts(overlay), rowTexts(fresh));
    }

private:
    QTemporaryDir configHome;
    std::unique_ptr<ClientConfig> config;
};

QTEST_MAIN(TestOverlayReload)
#include "tst_overlayreload.moc"
