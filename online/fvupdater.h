#pragma once

#include "replyguard.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

class FvAvailableUpdate;
class FvUpdateConfirmDialog;
class FvUpdateWindow;
class QNetworkReply;

// The application's update checker: downloads the release feed, reads its first
// entry and, when it offers a newer version for this platform that the user has
// not skipped, opens the update window. Installing only opens the download
// address in the web browser; nothing is downloaded or run by the application.
// A silent check shows no errors and no "nothing found" message. A feed that is
// too large or too slow, or a redirect to anything but a web address, fails the
// check like a network error.
class FvUpdater : public QObject
{
    Q_OBJECT
public:
    static FvUpdater* Instance();

    void setFeedURL(const QString& feedURL);
    void setFeedURL(const QUrl& feedURL);

    FvAvailableUpdate* ProposedUpdate();

    void OnUpdateWindowClosed();
    void OnConfirmDialogClosed();

public slots:
    bool CheckForUpdates(bool silentAsMuchAsItCouldGet = true);
    bool CheckForUpdatesSilent();
    bool CheckForUpdatesNotSilent();

    void InstallUpdate();
    void SkipUpdate();
    void RemindMeLater();
    void UpdateInstallationConfirmed();
    void UpdateInstallationNotConfirmed();

private slots:
    void httpFeedReadyRead();
    void httpFeedUpdateDataReadProgress(qint64 bytesRead, qint64 totalBytes);
    void httpFeedDownloadFinished();

private:
    explicit FvUpdater(QObject* parent = nullptr);
    ~FvUpdater() override;

    void StartFeedDownload(const QUrl& url);
    bool ParseFeed();
    bool CheckFeedItem(const QString& title, const QString& link, const QString& releaseNotesLink,
                       const QString& pubDate, const QString& enclosureUrl,
                       const QString& enclosureVersion, const QString& enclosurePlatform,
                       qint32 enclosureLength, const QString& enclosureType);
    void ShowErrorDialog(const QString& message, bool showEvenInSilentMode);
    void ShowInformationDialog(const QString& message, bool showEvenInSilentMode);
    void CloseUpdateWindow();
    void CloseConfirmDialog();

    FvUpdateWindow* m_updaterWindow = nullptr;
    FvUpdateConfirmDialog* m_updateConfirmationDialog = nullptr;
    FvAvailableUpdate* m_proposedUpdate = nullptr;
    bool m_silentAsMuchAsItCouldGet = false;
    QUrl m_feedURL;
    QNetworkAccessManager m_qnam;
    QNetworkReply* m_reply = nullptr;
    bool m_httpRequestAborted = false;
    QXmlStreamReader m_xml;
    ReplyGuard m_guard;
};
