// The main window puts the stored theme on the application as it starts,
// whatever look was on it before: dark is a dark palette with blue tool tips,
// light the style's standard palette without a style sheet. Its own
// process, so that nothing but the window installs the theme.

#include "mainwindowfixture.h"

#include <QComboBox>
#include <QPalette>
#include <QStyle>

using namespace mwtest;

class TestMainWindowTheme : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storedThemeApplied_data();
    void storedThemeApplied();
};

void TestMainWindowTheme::init()
{
    // A look that neither theme has.
    QPalette foreign = QApplication::palette();
    foreign.setColor(QPalette::Window, Qt::magenta);
    foreign.setColor(QPalette::WindowText, Qt::green);
    QApplication::setPalette(foreign);
    qApp->setStyleSheet(QStringLiteral("QToolTip { color: magenta; }"));
}

void TestMainWindowTheme::storedThemeApplied_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestMainWindowTheme::storedThemeApplied()
{
    QFETCH(bool, dark);
    writeSettings({{"darkTheme", dark}});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QPalette standard = QApplication::style()->standardPalette();
    const QColor background = dark ? QColor(53, 53, 53) : standard.color(QPalette::Window);
    const QColor text = dark ? QColor(Qt::white) : standard.color(QPalette::WindowText);
    QCOMPARE(QApplication::palette().color(QPalette::Window), background);
    QCOMPARE(QApplication::palette().color(QPalette::WindowText), text);
    // What the user sees: the window and its widgets in those colours.
    QCOMPARE(window.palette().color(QPalette::Window), background);
    auto* fights = window.findChild<QComboBox*>("fightComboBox");
    QVERIFY(fights);
    QCOMPARE(fights->palette().color(QPalette::WindowText), text);
    if (dark) {
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(42, 130, 218));
        QVERIFY2(qApp->styleSheet().contains(QLatin1String("#2a82da")),
                 qPrintable(qApp->styleSheet()));
    } else {
        QCOMPARE(qApp->styleSheet(), QString());
    }
}

int main(int argc, char* argv[])
{
    prepareApplication();
    QApplication app(argc, argv);
    TestMainWindowTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowtheme.moc"
