#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "combat.h"
#include "combatexport.h"
#include "combatsummary.h"
#include "onlineendpoints.h"
#include "parser.h"
#include "parserlock.h"
#include "replyguard.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// A link is far shorter; a server that sends a line without end, or a long
// error text, must not make a box that covers the screen.
constexpr int kMaxShownCharacters = 300;

QString bounded(QString text)
{
    if (text.size() <= kMaxShownCharacters)
        return text;
    int keep = kMaxShownCharacters;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text + QChar(0x2026);
}

// The reply's first line with its line break, at most kMaxShownCharacters.
QString firstLine(const QByteArray& body)
{
    const int end = body.indexOf('\n');
    // Four bytes are enough for any character, so the cut in bytes loses
    // nothing that the cut in characters keeps.
    const int length = std::min(end < 0 ? body.size() : end + 1, 4 * kMaxShownCharacters + 4);
    return bounded(QString::fromUtf8(body.constData(), length));
}

// The server's words are shown as they are, never as rich text (which would
// load what an <img> names), and can be selected so that the link is copied.
void showUploadBox(QMessageBox::Icon icon, const QString& text, QWidget* parent)
{
    auto* box =
        new QMessageBox(icon, MainWindow::tr("Upload Combat"), text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Modal, but not a nested event loop inside the reply's signal: several
    // replies may finish while a box is open, and each gets its own.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

} // namespace

CombatBytes MainWindow::combatBytes(const Combat* combat, const Parser* owner) const
{
    if (!combat || !owner)
        return CombatBytes();
    qint64 start = 0;
    qint64 end = -1;
    {
        ParserLock lock(*owner);
        start = combat->startOffset;
        end = combat->endOffset;
    }
    // The file is read outside the lock: an open combat is taken up to the end
    // of the file as it is now, while the worker may still be reading it.
    return readCombatBytes(QString::fromStdString(owner->path()), start, end);
}

bool MainWindow::fileAsRead(const Parser* owner, const QString& notDone)
{
    if (owner->isFileAsRead())
        return true;
    // Its bytes at the combat's offsets, if any, belong to another log; the
    // combat itself is of a file that is no longer there.
    ui->statusBar->showMessage(
        notDone.arg(QDir::toNativeSeparators(QString::fromStdString(owner->path()))));
    return false;
}

void MainWindow::on_actionCopy_Summary_triggered()
{
    const Parser* owner = shownParser;
    if (!owner || !currentCombat) {
        ui->statusBar->showMessage(tr("There is no combat to copy."), 2000);
        return;
    }
    if (!fileAsRead(owner, tr("Nothing was copied: %1 was replaced since it was read.")))
        return;
    ui->statusBar->showMessage(tr("Combat summary copied to clipboard."), 2000);
    std::string summary;
    {
        ParserLock lock(*owner);
        summary = combatSummary(currentCombat, false);
    }
    QApplication::clipboard()->setText(QString::fromStdString(summary), QClipboard::Clipboard);
}

void MainWindow::on_actionExtract_Combat_triggered()
{
    const Parser* owner = shownParser;
    if (!owner)
        return;
    const QString notDone = tr("Nothing was extracted: %1 was replaced since it was read.");
    if (!fileAsRead(owner, notDone))
        return;
    QString name;
    {
        ParserLock lock(*owner);
        name = QString::fromStdString(currentCombat->displayName());
    }
    // Beside the log it comes from: a bare name would start in the program's
    // working folder, which is rarely where the player keeps logs.
    const QDir folder = QFileInfo(QString::fromStdString(owner->path())).absoluteDir();
    const QString target = QFileDialog::getSaveFileName(
        this, tr("Save CombatLog"), folder.filePath(name + QStringLiteral(".log")),
        tr("Combatlog File (*.log)"));
    if (target.isEmpty())
        return;
    // The dialog ran an event loop: a read may have finished meanwhile and
    // replaced what is on show, or left nothing on show.
    if (!shownParser) {
        ui->statusBar->showMessage(tr("There is no combat to extract."));
        return;
    }
    const CombatBytes bytes = combatBytes(currentCombat, shownParser);
    // Asked after the bytes were read, so that a replacement under way while
    // they were read is seen too.
    if (!fileAsRead(shownParser, notDone))
        return;
    const QString writeError = writeCombatFile(target, bytes.data);
    if (!writeError.isEmpty())
        ui->statusBar->showMessage(writeError);
    else if (!bytes.complete())
        ui->statusBar->showMessage(
            tr("Extracted an incomplete combat to %1: %2").arg(target, bytes.error));
}

void MainWindow::on_actionUpload_triggered()
{
    on_actionUpload_triggered(true);
}

void MainWindow::on_actionUpload1_triggered()
{
    on_actionUpload_triggered(true);
}

void MainWindow::on_actionUpload_triggered(bool notification)
{
    uploadCombat(currentCombat, shownParser, notification);
}

void MainWindow::uploadCombat(const Combat* combat, const Parser* owner, bool notification)
{
    if (!combat || !owner)
        return;
    const CombatBytes bytes = combatBytes(combat, owner);
    if (!fileAsRead(owner, tr("Nothing was uploaded: %1 was replaced since it was read.")))
        return;
    if (!bytes.complete())
        ui->statusBar->showMessage(bytes.error);

    // Each upload has its own guard: several may run at once.
    auto* guard = new ReplyGuard(OnlineEndpoints::maxUploadReplyBytes, this);
    guard->begin();
    ++uploadsRunning;
    showUploadsRunning();
    sendUpload(guard, OnlineEndpoints::uploadUrl(), uploadBody(bytes.data), true, notification);
}

void MainWindow::sendUpload(ReplyGuard* guard, const QUrl& url, const QByteArray& body, bool post,
                            bool notification)
{
    QNetworkRequest request(url);
    if (post)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QCoreApplication::applicationName() + QCoreApplication::applicationVersion());
    // The guard decides which redirects are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(OnlineEndpoints::transferTimeoutMs);
    QNetworkReply* reply = post ? networkManager.post(request, body) : networkManager.get(request);
    guard->watch(reply);
    connect(reply, &QNetworkReply::finished, reply,
            onUploadReplyFinished{this, reply, notification, guard, body, post},
            Qt::DirectConnection);
}

void MainWindow::showUploadsRunning()
{
    if (!uploadStatus) {
        uploadStatus = new QLabel(this);
        uploadStatus->setObjectName(QStringLiteral("uploadStatus"));
        ui->statusBar->addPermanentWidget(uploadStatus);
    }
    uploadStatus->setText(uploadsRunning == 1
                              ? tr("Uploading a combat\u2026")
                              : tr("Uploading %1 combats\u2026").arg(uploadsRunning));
    uploadStatus->setVisible(uploadsRunning > 0);
}

void MainWindow::onUploadReplyFinished::operator()() const
{
    const ReplyGuard::Outcome outcome = guard->finish(reply->url());
    reply->deleteLater();
    if (outcome == ReplyGuard::Redirected) {
        // Only 307 and 308 ask for the same request again; the others are
        // answered, as browsers do, with a GET of the new address.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool again = post && (status == 307 || status == 308);
        window->sendUpload(guard, guard->redirectTarget(), again ? body : QByteArray(), again,
                           notification);
        return;
    }
    const QByteArray answer = outcome == ReplyGuard::Finished ? guard->readAll() : QByteArray();
    const QString failure = guard->failure();
    guard->deleteLater();
    --window->uploadsRunning;
    window->showUploadsRunning();

    if (outcome != ReplyGuard::Finished) {
        const QString message =
            failure == ReplyGuard::tr("timed out")
                ? tr("The upload timed out after %1 s")
                      .arg((OnlineEndpoints::transferDeadline() + 999) / 1000)
                : tr("The combat could not be uploaded: %1").arg(bounded(failure));
        window->ui->statusBar->showMessage(message);
        if (notification)
            showUploadBox(QMessageBox::Warning, message, window);
    } else if (notification) {
        showUploadBox(
            QMessageBox::Information,
            tr("Your combat was uploaded and is being parsed. The link to the file is: ") +
                QStringLiteral("\r\n") + firstLine(answer),
            window);
    }
}
