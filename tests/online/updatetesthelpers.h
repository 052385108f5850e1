#pragma once

// Shared pieces of the update-checker tests: a private settings folder that is
// set before the application object exists, a closer for the message boxes the
// checker runs modally, a stand-in browser, a silent check and the Install
// button, and feed builders. (The tests list this header among their sources,
// so that moc reads the browser's slot.)

#include "fvupdateconfirmdialog.h"
#include "fvupdater.h"
#include "fvupdatewindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

struct PrivateConfigHome
{
    QTemporaryDir dir;
    PrivateConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit()); }
};

// Receives what the checker hands to the system web browser.
class BrowserStub : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

struct ShownMessage
{
    QMessageBox::Icon icon;
    QString text;
    QString informativeText;
    bool plain; // every label of the box shows its text as plain text
};

// Closes every message box as soon as it is shown, remembering what it said.
class MessageBoxCloser
{
public:
    MessageBoxCloser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { closeOpenBoxes(); });
        timer.start();
    }

    QList<ShownMessage> shown;

private:
    void closeOpenBoxes()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            bool plain = true;
            for (const QLabel* label : box->findChildren<QLabel*>())
                plain = plain && (label->text().isEmpty() || label->textFormat() == Qt::PlainText);
            shown.append({box->icon(), box->text(), box->informativeText(), plain});
            box->done(QMessageBox::Ok);
        }
    }

    QTimer timer;
};

template <typename T> T* visibleTopLevel()
{
    T* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* candidate = qobject_cast<T*>(w);
        if (candidate && candidate->isVisible()) {
            if (found)
                return nullptr; // more than one: the caller expects exactly one
            found = candidate;
        }
    }
    return found;
}

template <typename T> int visibleCount()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<T*>(w) && w->isVisible())
            ++n;
    return n;
}

// The check is over once its replies are gone (they are released after every
// dialog of the check has closed).
inline bool waitForCheck()
{
    return QTest::qWaitFor(
        [] { return FvUpdater::Instance()->findChildren<QNetworkReply*>().isEmpty(); }, 10000);
}

// Runs a silent check to its end: the one update window it shows, or null.
inline FvUpdateWindow* checkSilently()
{
    if (!FvUpdater::Instance()->CheckForUpdates(true) || !waitForCheck())
        return nullptr;
    return visibleTopLevel<FvUpdateWindow>();
}

// Clicks Install in the window: the one confirmation it opens, or null.
inline FvUpdateConfirmDialog* install(FvUpdateWindow* window)
{
    auto* button =
        window ? window->findChild<QPushButton*>(QStringLiteral("installUpdateButton")) : nullptr;
    if (!button)
        return nullptr;
    button->click();
    return visibleTopLevel<FvUpdateConfirmDialog>();
}

inline void closeUpdateWindows()
{
    FvUpdater::Instance()->RemindMeLater();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<FvUpdateWindow*>(w) || qobject_cast<FvUpdateConfirmDialog*>(w))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline QByteArray feedDocument(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"urn:test:sparkle\" "
           "xmlns:fervor=\"urn:test:fervor\">\n"
           "<channel>\n<title>Fraymeter releases</title>\n" +
           body + "</channel>\n</rss>\n";
}

inline QByteArray enclosure(const QByteArray& version, const QByteArray& platform = "Q_OS_LINUX",
                            const QByteArray& url = "http://downloads.fraymeter.example/f.zip")
{
    return "<enclosure url=\"" + url + "\" sparkle:version=\"" + version + "\" fervor:platform=\"" +
           platform + "\" length=\"1234\" type=\"application/zip\"/>\n";
}

inline QByteArray feedItem(const QByteArray& notesLink, const QByteArray& enclosures)
{
    return "<item>\n<title>Version</title>\n<link>" + notesLink +
           "</link>\n<pubDate>Sat, 01 Jun 2024 10:00:00 +0000</pubDate>\n" + enclosures +
           "</item>\n";
}
