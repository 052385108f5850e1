#include "configdialog.h"

#include "ui_configdialog.h"

#include "clientconfig.h"

#include <QAbstractButton>
#include <QStandardItemModel>

ConfigDialog::ConfigDialog(ClientConfig* config, QWidget* parent)
    : QDialog(parent), ui(new Ui_ConfigDialog), config(config),
      mapModel(new QStandardItemModel(this))
{
    ui->setupUi(this);
    loadSettings();
}

ConfigDialog::~ConfigDialog()
{
    delete ui;
    delete mapModel;
}

void ConfigDialog::on_hsCombatTime_valueChanged(int) {}
void ConfigDialog::on_hsCombatLines_valueChanged(int) {}
void ConfigDialog::on_hsAutoReload_valueChanged(int) {}
void ConfigDialog::on_buttonBox_clicked(QAbstractButton*) {}
void ConfigDialog::on_hsMaxSize_valueChanged(int) {}
void ConfigDialog::on_cbAutoLoadOnStart_stateChanged(int) {}
void ConfigDialog::on_hsOverlayAlpha_valueChanged(int value)
{
    emit onOverlayAlpha_changed(value);
}
void ConfigDialog::on_hsOverlayTopPlayerLimit_valueChanged(int) {}
void ConfigDialog::loadSettings() {}
void ConfigDialog::saveSettings() {}
void ConfigDialog::restoreDefaults() {}
