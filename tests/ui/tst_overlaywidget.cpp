// The overlay on combats the real log reader builds from logs written by the
// test: the ranking by damage per active second and the player limit, the
// title line with its duration, no combat, dragging with the position written
// to a real settings store, the painted background and the window flags.

#include "clientconfig.h"
#include "combat.h"
#include "overlaytesthelpers.h"
#include "overlaywidget.h"
#include "parser.h"

#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One log line: owner hits target with a hull hit of the given magnitude.
QByteArray hitLine(const QByteArray& stamp, const QByteArray& owner, const QByteArray& ownerId,
                   const QByteArray& target, const QByteArray& targetId, double magnitude)
{
    return "21:07:15:" + stamp + "::" + owner + ',' + ownerId + ",,*," + target + ',' + targetId +
           ",Phaser Beam Array,Pn.Pba1,Phaser,," + QByteArray::number(magnitude, 'f', 1) + ',' +
           QByteArray::number(magnitude, 'f', 1) + '\n';
}

QByteArray playerId(int k)
{
    return "P[" + QByteArray::number(1000 + k) + '@' + QByteArray::number(2000 + k) + " Pilot" +
           QByteArray::number(k) + "@pilot" + QByteArray::number(k) + ']';
}

const QByteArray kShip = "Raid Ship";
const QByteArray kShipId = "C[1185 Space_Borg_Probe_Raid]";

// Five players hitting one ship at 0, 5 and 10 s, so each rate is three hits
// over ten seconds: Pilot1 300, Pilot2 1,500, Pilot3 900, Pilot4 600, Pilot5
// 1,200. Pilot6 hits twice within one whole second (12:00:03.3 and .9), so his
// whole damage, 2,000, is his rate. Pilot7 is only hit and has no damage.
QByteArray rankingLog()
{
    const double perHit[] = {1000, 5000, 3000, 2000, 4000};
    QByteArray log;
    for (const char* stamp : {"12:00:00.0", "12:00:05.0", "12:00:10.0"}) {
        for (int k = 1; k <= 5; ++k)
            log += hitLine(stamp, "Pilot" + QByteArray::number(k), playerId(k), kShip, kShipId,
                           perHit[k - 1]);
    }
    log += hitLine("12:00:03.3", "Pilot6", playerId(6), kShip, kShipId, 1500);
    log += hitLine("12:00:03.9", "Pilot6", playerId(6), kShip, kShipId, 500);
    for (const char* stamp : {"12:00:01.0", "12:00:02.0", "12:00:04.0", "12:00:06.0"})
        log += hitLine(stamp, kShip, kShipId, "Pilot7", playerId(7), 100);
    return log;
}

void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& local, const QPointF& screen)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, screen, button, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QPoint storedPosition()
{
    return QSettings().value(QStringLiteral("overlayPosition")).toPoint();
}

} // namespace

using namespace overlaytest;

class TestOverlayWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void ranking_data();
    void ranking();
    void rebuildReplacesRows();
    void duration_data();
    void duration();
    void unparsedCombatShowsItsNumber();
    void noCombat();
    void emptyInternalNameHasNoNameLabel();
    void draggingWritesPosition();
    void namesArePlainText();
    void storedPositionStaysOnScreen_data();
    void storedPositionStaysOnScreen();
    void backgroundAlpha_data();
    void backgroundAlpha();
    void frameless();

private:
    QTemporaryDir configHome;
    std::unique_ptr<ClientConfig> config;
};

void TestOverlayWidget::initTestCase()
{
    QVERIFY(configHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
}

void TestOverlayWidget::init()
{
    QSettings().clear();
    config = std::make_unique<ClientConfig>();
}

void TestOverlayWidget::ranking_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("rows");
    const QStringList all = {"Pilot6@pilot6=2,000.00", "Pilot2@pilot2=1,500.00",
                             "Pilot5@pilot5=1,200.00", "Pilot3@pilot3=900.00",
                             "Pilot4@pilot4=600.00",   "Pilot1@pilot1=300.00",
                             "Pilot7@pilot7=0.00"};
    QTest::newRow("0 lists every player") << 0 << all;
    QTest::newRow("3 lists the three highest rates") << 3 << QStringList(all.mid(0, 3));
    QTest::newRow("1") << 1 << QStringList(all.mid(0, 1));
    QTest::newRow("exactly the players") << 7 << all;
    QTest::newRow("more than the players") << 20 << all;
    // The store keeps any number; a negative one cannot cut the list.
    QTest::newRow("negative lists every player") << -1 << all;
}

void TestOverlayWidget::ranking()
{
    QFETCH(int, limit);
    QFETCH(QStringList, rows);
    config->setOverlayTopPlayerLimit(limit);
    ReadLog log(rankingLog(), config.get());
    QVERIFY(log.combat != nullptr);
    OverlayWidget overlay(log.combat, config.get(), nullptr, log.parser.get());
    QCOMPARE(rowTexts(overlay), rows);
}

void TestOverlayWidget::rebuildReplacesRows()
{
    // Every rebuild takes the old rows out of the form and deletes their
    // labels; a new limit counts from the next rebuild on.
    ReadLog log(rankingLog(), config.get());
    QVERIFY(log.combat != nullptr);
    OverlayWidget overlay(log.combat, config.get(), nullptr, log.parser.get());
    QPointer<QLabel> oldValue = overlay.findChildren<QLabel*>().last();
    config->setOverlayTopPlayerLimit(2);
    QCOMPARE(rowTexts(overlay).size(), 7);
    for (int i = 0; i < 3; ++i)
        overlay.setCombat(log.combat, log.parser.get());
    QCOMPARE(rowTexts(overlay), QStringList({"Pilot6@pilot6=2,000.00", "Pilot2@pilot2=1,500.00"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(oldValue.isNull());
    // lblInfo and two rows of two labels each.
    QCOMPARE(overlay.findChildren<QLabel*>().size(), 5);

    overlay.setCombat(nullptr);
    QVERIFY(rowTexts(overlay).isEmpty());
}

void TestOverlayWidget::duration_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("all within one tenth") << 0 << "0:00";
    QTest::newRow("9.9 s") << 99 << "0:09";
    QTest::newRow("59 s") << 590 << "0:59";
    QTest::newRow("one minute") << 600 << "1:00";
    QTest::newRow("one hour") << 36000 << "1:0:00";
    QTest::newRow("1:02:05") << 37250 << "1:2:05";
}

void TestOverlayWidget::duration()
{
    // Hits at most 60 s apart up to the end, so no pause splits the combat.
    QFETCH(int, tenths);
    QFETCH(QString, text);
    QByteArray log;
    const int lines = qMax(25, tenths / 600 + 2);
    for (int line = 0; line < lines; ++line) {
        const int t = tenths * line / (lines - 1);
        const QByteArray stamp = QStringLiteral("%1:%2:%3.%4")
                                     .arg(12 + t / 36000, 2, 10, QLatin1Char('0'))
                                     .arg(t / 600 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(t / 10 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(t % 10)
                                     .toLatin1();
        log += hitLine(stamp, "Pilot1", playerId(1), kShip, kShipId, 100);
    }
    ReadLog read(log, config.get());
    QVERIFY(read.combat != nullptr);
    QCOMPARE(read.parser->combats.size(), std::size_t(1));
    OverlayWidget overlay(read.combat, config.get(), nullptr, read.parser.get());
    QCOMPARE(infoText(overlay), QStringLiteral("Ryx - ") +
                                    QString::fromStdString(read.combat->displayName()) +
                                    QStringLiteral(" (") + text + QLatin1Char(')'));
}

void TestOverlayWidget::unparsedCombatShowsItsNumber()
{
    // Two combats 10 minutes apart; without preloading only the newest is parsed.
    config->setPreloadAllCombats(false);
    QByteArray log = rankingLog();
    log += QByteArray(rankingLog()).replace("12:00:", "12:10:");
    ReadLog read(log, config.get());
    QCOMPARE(read.parser->combats.size(), std::size_t(2));
    Combat* older = read.parser->combats.front();
    QVERIFY(!older->parsed.load());
    OverlayWidget overlay(older, config.get(), nullptr, read.parser.get());
    // Its times are known only once it is parsed.
    QCOMPARE(infoText(overlay), QStringLiteral("Ryx - %1 %2 (0:00)")
                                    .arg(QString::fromStdString(older->name))
                                    .arg(older->number));
}

void TestOverlayWidget::noCombat()
{
    OverlayWidget overlay(nullptr, config.get());
    QCOMPARE(infoText(overlay), QStringLiteral("Ryx"));
    QVERIFY(rowTexts(overlay).isEmpty());
    QCOMPARE(overlay.windowTitle(), QStringLiteral("Fraymeter"));
    QCOMPARE(overlay.objectName(), QStringLiteral("OverlayWidget"));
}

void TestOverlayWidget::emptyInternalNameHasNoNameLabel()
{
    QByteArray log = rankingLog();
    for (const char* stamp : {"12:00:00.0", "12:00:10.0"})
        log += hitLine(stamp, "Nameless", "P[77 ]", kShip, kShipId, 50000);
    config->setOverlayTopPlayerLimit(2);
    ReadLog read(log, config.get());
    QVERIFY(read.combat != nullptr);
    OverlayWidget overlay(read.combat, config.get(), nullptr, read.parser.get());
    QCOMPARE(rowTexts(overlay), QStringList({"=10,000.00", "Pilot6@pilot6=2,000.00"}));
}

void TestOverlayWidget::draggingWritesPosition()
{
    config->setOverlayPosition(QPoint(40, 30));
    OverlayWidget overlay(nullptr, config.get());
    QCOMPARE(overlay.pos(), QPoint(40, 30));

    // Press at (10.5, 4.4): the offset rounds to (11, 4). Every move stores
    // the screen position, rounded the same way, minus that offset.
    sendMouse(&overlay, QEvent::MouseButtonPress, QPointF(10.5, 4.4), QPointF(50.5, 34.4));
    QCOMPARE(storedPosition(), QPoint(40, 30));
    const QList<QPair<QPointF, QPoint>> moves = {
        {QPointF(60.5, 40.4), QPoint(50, 36)},
        {QPointF(100.49, 80.5), QPoint(89, 77)},
        {QPointF(5.0, 2.0), QPoint(-6, -2)},
        {QPointF(311.5, 204.6), QPoint(301, 201)},
    };
    for (const auto& move : moves) {
        sendMouse(&overlay, QEvent::MouseMove, move.first - overlay.pos(), move.first);
        QCOMPARE(overlay.pos(), move.second);
        QCOMPARE(storedPosition(), move.second);
        QCOMPARE(config->overlayPosition(), move.second);
    }
    sendMouse(&overlay, QEvent::MouseButtonRelease, QPointF(10.5, 4.4), QPointF(311.5, 204.6));

    // The next overlay, with a settings object read anew, opens where this one was dropped.
    ClientConfig reread;
    OverlayWidget next(nullptr, &reread);
    QCOMPARE(next.pos(), QPoint(301, 201));
}

void TestOverlayWidget::namesArePlainText()
{
    // A name from the log that is markup, and one that names a local picture.
    QByteArray log = rankingLog();
    for (const char* stamp : {"12:00:00.0", "12:00:10.0"}) {
        log += hitLine(stamp, "Bold", "P[88@2088 <b>Bold</b>@bold]", kShip, kShipId, 90000);
        log +=
            hitLine(stamp, "Pic", "P[89@2089 <img src=\"/tmp/x.png\">@pic]", kShip, kShipId, 80000);
    }
    config->setOverlayTopPlayerLimit(2);
    ReadLog read(log, config.get());
    QVERIFY(read.combat != nullptr);
    OverlayWidget overlay(read.combat, config.get(), nullptr, read.parser.get());
    QCOMPARE(rowTexts(overlay),
             QStringList({"<b>Bold</b>@bold=18,000.00", "<img src=\"/tmp/x.png\">@pic=16,000.00"}));
    for (const QLabel* label : overlay.findChildren<QLabel*>())
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
}

void TestOverlayWidget::storedPositionStaysOnScreen_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("expected");
    const QRect area = QGuiApplication::primaryScreen()->virtualGeometry();
    const QSize size(200, 95); // the overlay's size when it opens
    const QPoint lastCorner(area.right() + 1 - size.width(), area.bottom() + 1 - size.height());
    QTest::newRow("on the screen") << QPoint(40, 30) << QPoint(40, 30);
    QTest::newRow("at the last place it fits") << lastCorner << lastCorner;
    QTest::newRow("one pixel further") << lastCorner + QPoint(1, 1) << lastCorner;
    QTest::newRow("at the int limit") << QPoint(2147483647, 2147483647) << lastCorner;
    QTest::newRow("at the negative int limit")
        << QPoint(-2147483647 - 1, -2147483647 - 1) << area.topLeft();
    QTest::newRow("left of and below the screen")
        << QPoint(-20, 4000) << QPoint(area.left(), lastCorner.y());
}

// A hand-edited store can place the overlay anywhere; it opens on the screen.
void TestOverlayWidget::storedPositionStaysOnScreen()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, expected);
    QSettings().setValue(QStringLiteral("overlayPosition"), stored);
    ClientConfig reread;
    QCOMPARE(reread.overlayPosition(), stored);
    ReadLog read(rankingLog(), &reread);
    QVERIFY(read.combat != nullptr);
    OverlayWidget overlay(read.combat, &reread, nullptr, read.parser.get());
    QCOMPARE(overlay.pos(), expected);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    QVERIFY(!overlay.grab().isNull());
}

void TestOverlayWidget::backgroundAlpha_data()
{
    QTest::addColumn<int>("alpha");
    QTest::newRow("transparent") << 0;
    QTest::newRow("stored default") << 30;
    QTest::newRow("half") << 128;
    QTest::newRow("opaque") << 255;
}

void TestOverlayWidget::backgroundAlpha()
{
    QFETCH(int, alpha);
    ReadLog log(rankingLog(), config.get());
    QVERIFY(log.combat != nullptr);
    OverlayWidget overlay(log.combat, config.get(), nullptr, log.parser.get());
    QCOMPARE(overlay.currentBackgroundAlpha(), 30);
    overlay.setBackgroundAlpha(alpha);
    QCOMPARE(overlay.currentBackgroundAlpha(), alpha);
    // The preview is not a setting.
    QCOMPARE(config->overlayAlpha(), 30);
    QVERIFY(!QSettings().contains(QStringLiteral("overlayAlpha")));

    const QImage image = overlay.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    // A corner is background only: black at the chosen alpha.
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)}) {
        const QColor pixel = image.pixelColor(corner);
        QVERIFY2(qAbs(pixel.alpha() - alpha) <= 1, qPrintable(QString::number(pixel.alpha())));
        if (alpha > 0)
            QCOMPARE(pixel.rgb() & 0xffffff, QRgb(0));
    }
    // The white texts are painted on top at every alpha.
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() > 200 &&
                pixel.blue() > 200)
                ++white;
        }
    }
    QVERIFY2(white > 50, qPrintable(QString::number(white)));
}

void TestOverlayWidget::frameless()
{
    OverlayWidget overlay(nullptr, config.get());
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    QVERIFY(overlay.isWindow());
    const Qt::WindowFlags flags = overlay.windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::BypassWindowManagerHint));
    QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(overlay.testAttribute(Qt::WA_NoSystemBackground));
    QVERIFY(!overlay.hasMouseTracking());
    QCOMPARE(overlay.findChild<QLabel*>(QStringLiteral("lblInfo"))
                 ->palette()
                 .color(QPalette::Active, QPalette::WindowText),
             QColor(Qt::white));
    QCOMPARE(overlay.size(), QSize(200, 95));
}

QTEST_MAIN(TestOverlayWidget)
#include "tst_overlaywidget.moc"
