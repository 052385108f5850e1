#pragma once

#include <QDialog>

class ClientConfig;
class QAbstractButton;
class QStandardItemModel;
class Ui_ConfigDialog;

// The settings window: edits the engine settings and most client settings of
// the live settings object. Save writes every widget back and stores the whole
// set; Restore Defaults refills the widgets with the defaults without storing
// anything; the opacity slider is reported while it moves so that an open
// overlay can follow. It is not modal and does not delete itself when closed.
class ConfigDialog : public QDialog
{
    Q_OBJECT
public:
    ConfigDialog(ClientConfig* config, QWidget* parent = nullptr);
    ~ConfigDialog() override;

signals:
    void onOverlayAlpha_changed(int alpha);

private slots:
    void on_hsCombatTime_valueChanged(int value);
    void on_hsCombatLines_valueChanged(int value);
    void on_hsAutoReload_valueChanged(int value);
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_hsMaxSize_valueChanged(int value);
    void on_cbAutoLoadOnStart_stateChanged(int state);
    void on_hsOverlayAlpha_valueChanged(int value);
    void on_hsOverlayTopPlayerLimit_valueChanged(int value);

private:
    void loadSettings();
    void saveSettings();
    void restoreDefaults();

    Ui_ConfigDialog* ui;
    ClientConfig* config;
    QStandardItemModel* mapModel;
    // The reload interval the last fill showed, in milliseconds.
    int loadedReloadMs = 0;
};
