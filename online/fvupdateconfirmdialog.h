#pragma once

#include <QDialog>

class QCloseEvent;

namespace Ui {
class FvUpdateConfirmDialog;
}

// The "Software Update" confirmation: shows the download address of the offered
// version as a link and passes OK and Cancel on to the update checker, which
// alone closes it. However it goes away (Escape included), it tells the checker
// before it is deleted. It opens nothing itself except through its link.
class FvUpdateConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FvUpdateConfirmDialog(QWidget* parent = nullptr);
    ~FvUpdateConfirmDialog() override;

    bool ShowProposedUpdate();

    // Escape and reject() end the dialog without a close event; report them too.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::FvUpdateConfirmDialog* m_ui;
};
