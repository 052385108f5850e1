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

void MainWindow::on_actionCopy_Summary_triggered()
{
    ui->statusBar->showMessage(tr("Combat summary copied to clipboard."), 2000);
    const Parser* owner = shownParser;
    if (!owner)
        return;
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
    const CombatBytes bytes = combatBytes(currentCombat, shownParser);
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
