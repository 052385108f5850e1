#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "combat.h"
#include "combatexport.h"
#include "combatsummary.h"
#include "onlineendpoints.h"
#include "parser.h"
#include "parserlock.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

bool holds(const std::vector<Combat*>& combats, const Combat* combat)
{
    return std::find(combats.begin(), combats.end(), combat) != combats.end();
}

} // namespace

const Parser* MainWindow::parserOf(const Combat* combat) const
{
    if (!combat)
        return nullptr;
    // While a newly opened file is read, the combat on show still belongs to
    // the parser it replaces.
    for (const Parser* candidate : {shownParser, static_cast<const Parser*>(parser),
                                    static_cast<const Parser*>(previousParser)}) {
        if (!candidate)
            continue;
        ParserLock lock(*candidate);
        if (holds(candidate->combats, combat) || holds(candidate->discardedCombats, combat))
            return candidate;
    }
    return nullptr;
}

CombatBytes MainWindow::shownCombatBytes() const
{
    const Parser* owner = parserOf(currentCombat);
    if (!owner)
        return CombatBytes();
    qint64 start = 0;
    qint64 end = -1;
    {
        ParserLock lock(*owner);
        start = currentCombat->startOffset;
        end = currentCombat->endOffset;
    }
    // The file is read outside the lock: an open combat is taken up to the end
    // of the file as it is now, while the worker may still be reading it.
    return readCombatBytes(QString::fromStdString(owner->path()), start, end);
}

void MainWindow::on_actionCopy_Summary_triggered()
{
    const Parser* owner = parserOf(currentCombat);
    if (!owner) {
        ui->statusBar->showMessage(tr("There is no combat to copy."), 2000);
        return;
    }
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
    const Parser* owner = parserOf(currentCombat);
    if (!owner)
        return;
    QString name;
    {
        ParserLock lock(*owner);
        name = QString::fromStdString(currentCombat->displayName());
    }
    const QString target = QFileDialog::getSaveFileName(
        this, tr("Save CombatLog"), name + QStringLiteral(".log"), tr("Combatlog File (*.log)"));
    if (target.isEmpty())
        return;
    // The dialog ran an event loop: a read may have finished meanwhile and
    // replaced what is on show.
    const CombatBytes bytes = shownCombatBytes();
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
    if (!parserOf(currentCombat))
        return;
    const CombatBytes bytes = shownCombatBytes();
    if (!bytes.complete())
        ui->statusBar->showMessage(bytes.error);

    QNetworkRequest request(OnlineEndpoints::uploadUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QCoreApplication::applicationName() + QCoreApplication::applicationVersion());
    request.setTransferTimeout(OnlineEndpoints::transferTimeoutMs);
    QNetworkReply* reply = networkManager.post(request, uploadBody(bytes.data));
    connect(reply, &QNetworkReply::finished, reply,
            onUploadReplyFinished{this, reply, notification}, Qt::DirectConnection);
}

void MainWindow::onUploadReplyFinished::operator()() const
{
    const QString title = tr("Upload Combat");
    QMessageBox* box = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        // Whatever the server sent with an error is no link to an upload.
        const QString message =
            tr("The combat could not be uploaded: %1").arg(reply->errorString());
        window->ui->statusBar->showMessage(message);
        if (notification)
            box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window);
    } else if (notification) {
        const QByteArray link = reply->readLine();
        box = new QMessageBox(
            QMessageBox::Information, title,
            tr("Your combat was uploaded and is being parsed. The link to the file is: ") +
                QStringLiteral("\r\n") + QString::fromUtf8(link),
            QMessageBox::Ok, window);
    }
    if (box) {
        // Modal, but not a nested event loop inside the reply's signal: several
        // replies may finish while a box is open, and each gets its own.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    reply->deleteLater();
}
