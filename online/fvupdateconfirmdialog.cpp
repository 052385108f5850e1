/*
 * Builds the confirmation dialog from its designer form and connects its buttons to the shared
 * updater. ShowProposedUpdate fills the link label from the updater's proposed release. done and
 * closeEvent both tell the updater that the dialog is going, so the updater drops its pointer
 * before the widget is deleted.
 */
#include "fvupdateconfirmdialog.h"

#include "fvavailableupdate.h"
#include "fvupdater.h"
#include "replyguard.h"
#include "ui_fvupdateconfirmdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

FvUpdateConfirmDialog::FvUpdateConfirmDialog(QWidget* parent)
    : QDialog(parent), m_ui(new Ui::FvUpdateConfirmDialog)
{
    m_ui->setupUi(this);
    // close() then deletes the dialog, which is why the updater must forget it on every way out.
    setAttribute(Qt::WA_DeleteOnClose, true);

    // The form's text holds a %1 that takes the application name.
    m_ui->downloadThisUpdateLabel->setText(
        m_ui->downloadThisUpdateLabel->text().arg(QCoreApplication::applicationName()));

    FvUpdater* updater = FvUpdater::Instance();
    connect(m_ui->confirmButtonBox, &QDialogButtonBox::accepted, updater,
            &FvUpdater::UpdateInstallationConfirmed);
    connect(m_ui->confirmButtonBox, &QDialogButtonBox::rejected, updater,
            &FvUpdater::UpdateInstallationNotConfirmed);
}

FvUpdateConfirmDialog::~FvUpdateConfirmDialog()
{
    delete m_ui;
}

bool FvUpdateConfirmDialog::ShowProposedUpdate()
{
    FvAvailableUpdate* proposed = FvUpdater::Instance()->ProposedUpdate();
    // Without a proposed update the label keeps its form text, placeholder included.
    if (!proposed)
        return false;

    const QUrl url = proposed->GetEnclosureUrl();
    // The address comes from the feed: it becomes a link, escaped, only when
    // it is a web address, and is shown as plain text otherwise.
    QLabel* label = m_ui->updateFileLinkLabel;
    if (ReplyGuard::isWebAddress(url)) {
        label->setTextFormat(Qt::RichText);
        // Escaping stops quotes and angle brackets in the address from breaking out of the link
        // markup.
        label->setText(label->text().arg(url.toString().toHtmlEscaped()));
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(url.toString());
    }
    return true;
}

void FvUpdateConfirmDialog::done(int result)
{
    // Reporting first means the pointer is already null before QDialog::done can close and delete
    // the dialog. A second report from closeEvent does no harm, because it only clears a pointer.
    FvUpdater::Instance()->OnConfirmDialogClosed();
    QDialog::done(result);
}

void FvUpdateConfirmDialog::closeEvent(QCloseEvent* event)
{
    FvUpdater::Instance()->OnConfirmDialogClosed();
    event->accept();
}
