#include "fvupdateconfirmdialog.h"

#include "fvavailableupdate.h"
#include "fvupdater.h"
#include "replyguard.h"
#include "ui_fvupdateconfirmdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

FvUpdateConfirmDialog::FvUpdateConfirmDialog(QWidget* parent)
    : QDialog(parent), m_ui(new Ui::FvUpdateConfirmDialog)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);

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
    if (!proposed)
        return false;

    const QUrl url = proposed->GetEnclosureUrl();
    // The address comes from the feed: escape it for the rich-text label, and
    // offer it as a link only when it is a web address.
    const QString shown = url.toString().toHtmlEscaped();
    m_ui->updateFileLinkLabel->setText(
        ReplyGuard::isWebAddress(url) ? m_ui->updateFileLinkLabel->text().arg(shown) : shown);
    return true;
}

void FvUpdateConfirmDialog::done(int result)
{
    FvUpdater::Instance()->OnConfirmDialogClosed();
    QDialog::done(result);
}

void FvUpdateConfirmDialog::closeEvent(QCloseEvent* event)
{
    FvUpdater::Instance()->OnConfirmDialogClosed();
    event->accept();
}
