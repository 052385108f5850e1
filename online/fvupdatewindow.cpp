/*
 * Shows the update that the checker offers and downloads its release notes into the notes browser.
 * The constructor sends the three buttons straight to the checker singleton; ShowProposedUpdate
 * reads the checker's proposed update, starts the notes download and fills the version text. Each
 * notes reply ends in httpReleaseNotesFinished, which shows a plain-text reason, asks again at a
 * redirect target, or hands the body to the browser. m_releaseNotesReply holds the one reply the
 * window waits for, and a reply that finishes while it is not that one is only deleted.
 */
#include "fvupdatewindow.h"

#include "fvavailableupdate.h"
#include "fvupdater.h"
#include "onlineendpoints.h"
#include "releasenotesbrowser.h"
#include "ui_fvupdatewindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>

FvUpdateWindow::FvUpdateWindow(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::FvUpdateWindow), m_qnam(this),
      m_guard(OnlineEndpoints::maxReleaseNotesBytes)
{
    m_ui->setupUi(this);
    // Closing frees the window, and closeEvent tells the checker about the close first.
    setAttribute(Qt::WA_DeleteOnClose, true);

    // Fills the label's %1 once; a second arg call on the same text would find no placeholder
    // left.
    m_ui->newVersionIsAvailableLabel->setText(
        m_ui->newVersionIsAvailableLabel->text().arg(QCoreApplication::applicationName()));

    // Under the notes, so that an empty picture is never left unexplained.
    ReleaseNotesBrowser* notes = m_ui->textBrowser;
    QLabel* leftOut = m_ui->picturesLeftOutLabel;
    // The label is the connection's context, so the lambda stops running once the label is gone.
    connect(notes, &ReleaseNotesBrowser::leftOutChanged, leftOut, [notes, leftOut] {
        leftOut->setText(notes->leftOutLine());
        leftOut->setVisible(!leftOut->text().isEmpty());
    });

    FvUpdater* updater = FvUpdater::Instance();
    connect(m_ui->installUpdateButton, &QPushButton::clicked, updater, &FvUpdater::InstallUpdate);
    connect(m_ui->skipThisVersionButton, &QPushButton::clicked, updater, &FvUpdater::SkipUpdate);
    connect(m_ui->remindMeLaterButton, &QPushButton::clicked, updater, &FvUpdater::RemindMeLater);
}

FvUpdateWindow::~FvUpdateWindow()
{
    // The pending reply dies with the network access; it must not reach a half-gone window.
    if (m_releaseNotesReply)
        m_releaseNotesReply->disconnect(this);
    // m_ui is a raw pointer owned here, so it is freed by hand.
    delete m_ui;
}

bool FvUpdateWindow::ShowProposedUpdate()
{
    FvAvailableUpdate* proposed = FvUpdater::Instance()->ProposedUpdate();
    if (!proposed)
        return false;

    // The request goes out before the text is filled; a missing proposal returns false before any
    // network use.
    StartReleaseNotesDownload(proposed->GetReleaseNotesLink());

    // Fills the label's three placeholders with application name, offered version and running
    // version, so calling this twice would not refresh the text.
    m_ui->wouldYouLikeToDownloadLabel->setText(m_ui->wouldYouLikeToDownloadLabel->text().arg(
        QCoreApplication::applicationName(), proposed->GetEnclosureVersion(),
        QCoreApplication::applicationVersion()));
    return true;
}

void FvUpdateWindow::StartReleaseNotesDownload(const QUrl& url)
{
    // begin runs once per download, not per redirect hop, so every hop after it shares the guard's
    // state.
    m_guard.begin();
    requestReleaseNotes(url);
}

void FvUpdateWindow::requestReleaseNotes(const QUrl& url)
{
    // Kept so that finish can resolve a relative redirect against the address actually asked.
    m_releaseNotesUrl = url;
    const QNetworkRequest request =
        OnlineEndpoints::updateRequest(url, QStringLiteral("text/html"));

    m_releaseNotesReply = m_qnam.get(request);
    m_guard.watch(m_releaseNotesReply);
    connect(m_releaseNotesReply, &QNetworkReply::finished, this,
            &FvUpdateWindow::httpReleaseNotesFinished);
}

void FvUpdateWindow::httpReleaseNotesFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A reply that was replaced by a later request is only freed and changes nothing.
    if (!reply || reply != m_releaseNotesReply) {
        if (reply)
            reply->deleteLater();
        return;
    }

    switch (m_guard.finish(m_releaseNotesUrl)) {
    case ReplyGuard::Refused:
    case ReplyGuard::Failed:
        // The reason may quote the server; only the notes themselves are HTML.
        m_ui->textBrowser->setPlainText(
            tr("Release Notes could not be fetched: %1").arg(m_guard.failure()));
        break;
    case ReplyGuard::Redirected:
        // A relative target counts from the address that was asked.
        reply->deleteLater();
        requestReleaseNotes(m_guard.redirectTarget());
        return;
    case ReplyGuard::Finished: {
        QByteArray body = m_guard.readAll();
        // Everything from the first NUL byte on is dropped before measuring: a 10 KiB body with a
        // NUL at byte 100 is measured and shown as 100 bytes.
        const int zero = body.indexOf('\0');
        if (zero >= 0)
            body.truncate(zero);
        // Parsed on the GUI thread as a whole: a longer text would stall it.
        // The page came; it is only not shown.
        if (ReleaseNotesBrowser::textBytes(body) > OnlineEndpoints::maxReleaseNotesTextBytes) {
            // With the limit at 8192 bytes this reads "text larger than 8 KiB".
            m_ui->textBrowser->setPlainText(
                tr("Release Notes are not shown: %1")
                    .arg(tr("text larger than %1 KiB")
                             .arg(OnlineEndpoints::maxReleaseNotesTextBytes / 1024)));
            break;
        }
        m_ui->textBrowser->showNotes(QString::fromUtf8(body));
        break;
    }
    }

    // Reached by Refused, Failed and Finished; Redirected returned early after freeing its own
    // reply.
    reply->deleteLater();
    m_releaseNotesReply = nullptr;
}

void FvUpdateWindow::closeEvent(QCloseEvent* event)
{
    FvUpdater::Instance()->OnUpdateWindowClosed();
    event->accept();
}
