/*
 * Checks a release feed for a newer version and walks the user through getting it. CheckForUpdates
 * starts the feed download; the reply is read through a ReplyGuard into a streaming XML reader,
 * and when it finishes, ParseFeed takes the first item and CheckFeedItem decides whether to offer
 * it. An offered item becomes the owned m_proposedUpdate and opens the update window. Its actions
 * lead to InstallUpdate, SkipUpdate or RemindMeLater, and the confirm dialog's OK leads to
 * UpdateInstallationConfirmed. The window and dialog pointers are cleared both by the Close
 * helpers and by the widgets' own close reports.
 */
#include "fvupdater.h"

#include "fvavailableupdate.h"
#include "fvignoredversions.h"
#include "fvplatform.h"
#include "fvupdateconfirmdialog.h"
#include "fvupdatewindow.h"
#include "onlineendpoints.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>

namespace {

// Used only when the application has no name or no version set at the start of a check.
const char* const fallbackName = "vuq-ryx";
const char* const fallbackVersion = FRAYMETER_VERSION;

// Double-checked creation: once the instance exists, the atomic load lets callers skip the lock.
std::atomic<FvUpdater*> sharedInstance{nullptr};
QMutex instanceMutex;

// Messages quote the server (reason phrases, versions) and must not be read as
// rich text, which would load the pictures they name.
void showPlainModal(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    // setTextFormat on the box covers only its main text; the informative text sits in another
    // label, so each child label is switched as well.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs a nested event loop until the box is dismissed, so network slots can run in the
    // meantime.
    box.exec();
}

} // namespace

FvUpdater* FvUpdater::Instance()
{
    FvUpdater* instance = sharedInstance.load(std::memory_order_acquire);
    if (!instance) {
        QMutexLocker lock(&instanceMutex);
        instance = sharedInstance.load(std::memory_order_relaxed);
        if (!instance) {
            instance = new FvUpdater();
            // The release store pairs with the acquire load above, so another thread sees a fully
            // built object. The instance has no parent and is never deleted.
            sharedInstance.store(instance, std::memory_order_release);
        }
    }
    return instance;
}

FvUpdater::FvUpdater(QObject* parent)
    : QObject(parent), m_qnam(this), m_guard(OnlineEndpoints::maxFeedBytes)
{}

FvUpdater::~FvUpdater()
{
    // The proposal has no parent, so the updater deletes it.
    delete m_proposedUpdate;
}

void FvUpdater::setFeedURL(const QString& feedURL)
{
    setFeedURL(QUrl(feedURL));
}

void FvUpdater::setFeedURL(const QUrl& feedURL)
{
    m_feedURL = feedURL;
}

FvAvailableUpdate* FvUpdater::ProposedUpdate()
{
    return m_proposedUpdate;
}

void FvUpdater::OnUpdateWindowClosed()
{
    // Only forgets the window; deleting it is left to the widget.
    m_updaterWindow = nullptr;
}

void FvUpdater::OnConfirmDialogClosed()
{
    m_updateConfirmationDialog = nullptr;
}

bool FvUpdater::CheckForUpdates(bool silentAsMuchAsItCouldGet)
{
    // An empty address fails before the silent flag is stored, so the previous flag stays in
    // force.
    if (m_feedURL.isEmpty()) {
        qCritical("Please set feed URL via setFeedURL() before calling CheckForUpdates().");
        return false;
    }

    m_silentAsMuchAsItCouldGet = silentAsMuchAsItCouldGet;

    // The organization name and domain are required, while the application name and version get
    // the fallbacks below.
    if (QCoreApplication::organizationName().isEmpty()) {
        qCritical("QApplication::organizationName is not set. Please do that.");
        return false;
    }
    if (QCoreApplication::organizationDomain().isEmpty()) {
        qCritical("QApplication::organizationDomain is not set. Please do that.");
        return false;
    }

    if (QCoreApplication::applicationName().isEmpty()) {
        const QString name = QString::fromLatin1(fallbackName);
        qWarning() << "QApplication::applicationName is not set, setting it to '" << name << "'";
        QCoreApplication::setApplicationName(name);
    }
    if (QCoreApplication::applicationVersion().isEmpty()) {
        const QString version = QString::fromLatin1(fallbackVersion);
        qWarning() << "QApplication::applicationVersion is not set, setting it to '" << version
                   << "'";
        QCoreApplication::setApplicationVersion(version);
    }

    if (m_reply) {
        // While the flag is set, httpFeedDownloadFinished discards any finished signal that the
        // abort delivers. A later signal is discarded too, because the old reply no longer matches
        // m_reply once the new download starts.
        m_httpRequestAborted = true;
        m_reply->abort();
        m_httpRequestAborted = false;
    }

    // begin() runs once per check; a redirect restarts only the download.
    m_guard.begin();
    StartFeedDownload(m_feedURL);
    return true;
}

bool FvUpdater::CheckForUpdatesSilent()
{
    return CheckForUpdates(true);
}

bool FvUpdater::CheckForUpdatesNotSilent()
{
    return CheckForUpdates(false);
}

void FvUpdater::StartFeedDownload(const QUrl& url)
{
    // Resets the reader, so data from an earlier or redirected download never mixes with the new
    // one.
    m_xml.clear();

    const QNetworkRequest request =
        OnlineEndpoints::updateRequest(url, QStringLiteral("application/xml"));

    m_reply = m_qnam.get(request);
    m_guard.watch(m_reply);
    connect(m_reply, &QNetworkReply::readyRead, this, &FvUpdater::httpFeedReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this,
            &FvUpdater::httpFeedUpdateDataReadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &FvUpdater::httpFeedDownloadFinished);
}

void FvUpdater::httpFeedReadyRead()
{
    // Drops data from any reply that is no longer the current one.
    if (sender() != m_reply || !m_reply)
        return;
    m_xml.addData(m_guard.readAll());
}

void FvUpdater::httpFeedUpdateDataReadProgress(qint64 bytesRead, qint64 totalBytes) {}

void FvUpdater::httpFeedDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // A reply that was replaced (aborted by a newer check) ends without a word.
    if (m_httpRequestAborted || reply != m_reply) {
        reply->deleteLater();
        return;
    }

    switch (m_guard.finish(m_feedURL)) {
    case ReplyGuard::Refused:
    case ReplyGuard::Failed:
        m_xml.clear();
        // In silent mode this error is not shown, and neither are the feed errors below.
        ShowErrorDialog(tr("Feed download failed: %1.").arg(m_guard.failure()), false);
        break;
    case ReplyGuard::Redirected:
        // The new address stays for every later check.
        m_feedURL = m_guard.redirectTarget();
        reply->deleteLater();
        // The next finished signal comes from the new reply, which is now m_reply.
        StartFeedDownload(m_feedURL);
        return;
    case ReplyGuard::Finished:
        // Take what readyRead has not delivered yet.
        m_xml.addData(m_guard.readAll());
        ParseFeed();
        break;
    }

    // A dialog above runs a nested event loop, during which a new check may have
    // replaced the reply.
    reply->deleteLater();
    if (m_reply == reply)
        m_reply = nullptr;
}

bool FvUpdater::ParseFeed()
{
    QString currentTag;
    QString currentQualifiedTag;

    QString title, link, releaseNotesLink, pubDate;
    QString enclosureUrl, enclosureVersion, enclosurePlatform, enclosureType;
    qint32 enclosureLength = 0;

    // Each pass reads one token. The loop returns at the end of the data, at the first closing
    // item tag, or on a parse error.
    for (;;) {
        if (m_xml.atEnd()) {
            ShowInformationDialog(tr("No updates were found."), false);
            return false;
        }

        m_xml.readNext();

        if (m_xml.isStartElement()) {
            currentTag = m_xml.name().toString();
            currentQualifiedTag = m_xml.qualifiedName().toString();

            // An item start clears every field, so text read before the item, for example a
            // channel-level title, does not carry into it.
            if (currentTag == QLatin1String("item")) {
                title.clear();
                link.clear();
                releaseNotesLink.clear();
                pubDate.clear();
                enclosureUrl.clear();
                enclosureVersion.clear();
                enclosurePlatform.clear();
                enclosureType.clear();
                enclosureLength = 0;
            } else if (currentTag == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = m_xml.attributes();
                const QString platformAttribute = QStringLiteral("fervor:platform");
                // Enclosures for other platforms are skipped; when several match, the last one in
                // the item wins.
                if (attributes.hasAttribute(platformAttribute) &&
                    FvPlatform::IsCurrentPlatform(
                        attributes.value(platformAttribute).toString().trimmed())) {
                    enclosurePlatform = attributes.value(platformAttribute).toString().trimmed();
                    enclosureUrl = attributes.value(QStringLiteral("url")).toString().trimmed();

                    const QString sparkleVersion =
                        attributes.value(QStringLiteral("sparkle:version")).toString().trimmed();
                    // Example: sparkle:version="1.2" with fervor:version="1.3" gives "1.3",
                    // because the fervor attribute is read second.
                    if (!sparkleVersion.isEmpty())
                        enclosureVersion = sparkleVersion;
                    const QString fervorVersion =
                        attributes.value(QStringLiteral("fervor:version")).toString().trimmed();
                    if (!fervorVersion.isEmpty())
                        enclosureVersion = fervorVersion;

                    bool ok = false;
                    const int length = attributes.value(QStringLiteral("length")).toInt(&ok, 10);
                    // A missing or non-numeric length gives 0.
                    enclosureLength = ok ? length : 0;

                    enclosureType = attributes.value(QStringLiteral("type")).toString().trimmed();
                }
            }
        } else if (m_xml.isEndElement()) {
            if (m_xml.name() == QLatin1String("item")) {
                // Only the first complete item is judged; later items in the feed are never read.
                return CheckFeedItem(title, link, releaseNotesLink, pubDate, enclosureUrl,
                                     enclosureVersion, enclosurePlatform, enclosureLength,
                                     enclosureType);
            }
        } else if (m_xml.isCharacters() && !m_xml.isWhitespace()) {
            const QString text = m_xml.text().toString().trimmed();
            // currentTag is the last element opened and is not reset when an element closes, so
            // trimmed non-whitespace text is appended to whichever of the four fields it names.
            // The notes link is matched by its qualified name with the "sparkle" prefix, and the
            // others by local name.
            if (currentTag == QLatin1String("title"))
                title += text;
            else if (currentTag == QLatin1String("link"))
                link += text;
            else if (currentQualifiedTag == QLatin1String("sparkle:releaseNotesLink"))
                releaseNotesLink += text;
            else if (currentTag == QLatin1String("pubDate"))
                pubDate += text;
        }

        // A premature end only means the data ran out; the loop ends at the top.
        if (m_xml.error() != QXmlStreamReader::NoError &&
            m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            // The message carries the reader's line number and error text.
            ShowErrorDialog(tr("Feed parsing failed: %1 %2.")
                                .arg(QString::number(m_xml.lineNumber()), m_xml.errorString()),
                            false);
            return false;
        }
    }
}

bool FvUpdater::CheckFeedItem(const QString& title, const QString& link,
                              const QString& releaseNotesLink, const QString& pubDate,
                              const QString& enclosureUrl, const QString& enclosureVersion,
                              const QString& enclosurePlatform, qint32 enclosureLength,
                              const QString& enclosureType)
{
    QString notesLink = releaseNotesLink;
    // The item's link stands in when no sparkle notes link was given.
    if (notesLink.isEmpty()) {
        if (link.isEmpty()) {
            ShowErrorDialog(tr("Feed error: \"release notes\" link is empty"), false);
            return false;
        }
        notesLink = link;
    }
    if (!notesLink.startsWith(QLatin1String("http://")) &&
        !notesLink.startsWith(QLatin1String("https://"))) {
        ShowErrorDialog(tr("Feed error: invalid \"release notes\" link"), false);
        return false;
    }

    // An empty platform means the item had no enclosure for this platform.
    if (enclosureUrl.isEmpty() || enclosureVersion.isEmpty() || enclosurePlatform.isEmpty()) {
        ShowErrorDialog(tr("Feed error: invalid \"enclosure\" with the download link"), false);
        return false;
    }

    // Uses the same message as a feed with no item, so a skipped or older version looks like no
    // update at all.
    if (FVIgnoredVersions::IsIgnored(enclosureVersion)) {
        ShowInformationDialog(tr("No updates were found."), false);
        return false;
    }

    // The previous proposal is replaced; CloseUpdateWindow then drops any window from an earlier
    // check before a new window shows the new proposal.
    delete m_proposedUpdate;
    m_proposedUpdate = new FvAvailableUpdate();
    m_proposedUpdate->SetTitle(title);
    m_proposedUpdate->SetReleaseNotesLink(notesLink);
    m_proposedUpdate->SetPubDate(pubDate);
    m_proposedUpdate->SetEnclosureUrl(enclosureUrl);
    m_proposedUpdate->SetEnclosureVersion(enclosureVersion);
    m_proposedUpdate->SetEnclosurePlatform(enclosurePlatform);
    m_proposedUpdate->SetEnclosureLength(enclosureLength);
    m_proposedUpdate->SetEnclosureType(enclosureType);

    CloseUpdateWindow();
    m_updaterWindow = new FvUpdateWindow();
    m_updaterWindow->ShowProposedUpdate();
    m_updaterWindow->show();
    return true;
}

void FvUpdater::ShowErrorDialog(const QString& message, bool showEvenInSilentMode)
{
    // Only the failure to open the browser passes showEvenInSilentMode; every other message stays
    // hidden in silent mode.
    if (m_silentAsMuchAsItCouldGet && !showEvenInSilentMode)
        return;
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setText(tr("Error"));
    box.setInformativeText(message);
    showPlainModal(box);
}

void FvUpdater::ShowInformationDialog(const QString& message, bool showEvenInSilentMode)
{
    if (m_silentAsMuchAsItCouldGet && !showEvenInSilentMode)
        return;
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(tr("Information"));
    box.setInformativeText(message);
    showPlainModal(box);
}

void FvUpdater::InstallUpdate()
{
    CloseConfirmDialog();
    // Any confirm dialog still open is closed first, so the updater tracks only one.
    m_updateConfirmationDialog = new FvUpdateConfirmDialog();
    m_updateConfirmationDialog->ShowProposedUpdate();
    m_updateConfirmationDialog->show();
}

void FvUpdater::SkipUpdate()
{
    if (!m_proposedUpdate) {
        qWarning("Proposed update is NULL (shouldn't be at this point)");
        return;
    }
    // SkipVersion itself ignores an empty version or the running one.
    FVIgnoredVersions::SkipVersion(m_proposedUpdate->GetEnclosureVersion());
    CloseUpdateWindow();
    CloseConfirmDialog();
}

void FvUpdater::RemindMeLater()
{
    CloseUpdateWindow();
    CloseConfirmDialog();
}

void FvUpdater::UpdateInstallationConfirmed()
{
    if (!m_proposedUpdate) {
        qWarning("Proposed update is NULL (shouldn't be at this point)");
        return;
    }
    // The address comes from the feed: only web addresses go to the browser.
    const QUrl url = m_proposedUpdate->GetEnclosureUrl();
    // A non-web address is refused before the browser is asked. On failure both windows stay open,
    // so the user can fetch the file by hand.
    if (!ReplyGuard::isWebAddress(url) || !QDesktopServices::openUrl(url)) {
        ShowErrorDialog(tr("Unable to open this link in a browser. Please do it manually."), true);
        return;
    }
    CloseUpdateWindow();
    CloseConfirmDialog();
}

void FvUpdater::UpdateInstallationNotConfirmed()
{
    CloseConfirmDialog();
}

void FvUpdater::CloseUpdateWindow()
{
    if (!m_updaterWindow)
        return;
    // The pointer is cleared whether or not the close went through, so no later call touches the
    // window.
    if (!m_updaterWindow->close())
        qWarning("Update window didn't close, leaking memory from now on");
    m_updaterWindow = nullptr;
}

void FvUpdater::CloseConfirmDialog()
{
    if (!m_updateConfirmationDialog)
        return;
    if (!m_updateConfirmationDialog->close())
        qWarning("Update confirmation dialog didn't close, leaking memory from now on");
    m_updateConfirmationDialog = nullptr;
}
