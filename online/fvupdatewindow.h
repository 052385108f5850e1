#pragma once

#include "replyguard.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <QWidget>

class QCloseEvent;
class QNetworkReply;

namespace Ui {
class FvUpdateWindow;
}

// The "Software Update" window: announces the version the update checker offers,
// shows its release notes (downloaded from the entry's release-notes address,
// within the same bounds as the feed, into a view that loads nothing they name)
// and passes the buttons Skip, Remind Me Later and Install on to the checker. It
// deletes itself when it closes and tells the checker so. It decides nothing.
class FvUpdateWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FvUpdateWindow(QWidget* parent = nullptr);
    ~FvUpdateWindow() override;

    bool ShowProposedUpdate();
    void StartReleaseNotesDownload(const QUrl& url);

public slots:
    void httpReleaseNotesFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestReleaseNotes(const QUrl& url);

    Ui::FvUpdateWindow* m_ui;
    QNetworkReply* m_releaseNotesReply = nullptr;
    QNetworkAccessManager m_qnam;
    QUrl m_releaseNotesUrl;
    ReplyGuard m_guard;
};
