// The Help menu's support page opens in the system browser, and over https:
// a plain http address would let whoever is on the way change the page.

#include "mainwindowfixture.h"

#include <QDesktopServices>
#include <QUrl>

using namespace mwtest;

namespace {

// Stands in for the system browser.
class Browser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestMainWindowHelp : public QObject
{
    Q_OBJECT

private slots:
    void supportPageOverHttps()
    {
        writeSettings({});
        Browser browser;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        {
            MainWindow window;
            View(window).action("actionVisit_Feedback_Support_Page")->trigger();
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.first().scheme(), QStringLiteral("https"));
        QCOMPARE(browser.opened.first().path(), QStringLiteral("/"));
    }
};

int main(int argc, char* argv[])
{
    prepareApplication();
    QApplication app(argc, argv);
    TestMainWindowHelp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowhelp.moc"
