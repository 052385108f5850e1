#include "configdialog.h"

#include "ui_configdialog.h"

#include "clientconfig.h"
#include "numbertext.h"
#include "readstart.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QSlider>
#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// Shows a value that the program uses as it is, even where the form's range
// leaves it out (a hand-edited 5 s pause is used as 5 s): the range grows to
// hold it, back from the form's own on the next fill, so that saving the
// dialog unchanged keeps what is in effect.
void showOnSlider(QSlider* slider, int value)
{
    if (!slider->property("formMinimum").isValid()) {
        slider->setProperty("formMinimum", slider->minimum());
        slider->setProperty("formMaximum", slider->maximum());
    }
    slider->setRange(std::min(slider->property("formMinimum").toInt(), value),
                     std::max(slider->property("formMaximum").toInt(), value));
    slider->setValue(value);
}

// The reload interval in seconds, as exact as it is in effect ("1.5 s").
QString secondsText(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 10) + QStringLiteral(" s");
}

// Combat names as map detection gives them; the upload after a reload compares
// the newest combat's name with the selected ones.
const char* const kUploadMaps[] = {
    "Bug Hunt",
    "Crystalline C.",
    "Hive Space",
    "Infected Space",
    "Brotherhood of the Sword",
    "Defend Rh'Ihho Station",
    "Transdimensional Tactics",
};

} // namespace

ConfigDialog::ConfigDialog(ClientConfig* config, QWidget* parent)
    : QDialog(parent), ui(new Ui_ConfigDialog), config(config), mapModel(nullptr)
{
    ui->setupUi(this);
    mapModel = new QStandardItemModel(this);
    for (const char* map : kUploadMaps)
        mapModel->appendRow(new QStandardItem(QString::fromUtf8(map)));
    ui->lvAutoUploadMaps->setModel(mapModel);
    loadSettings();
}

ConfigDialog::~ConfigDialog()
{
    delete ui;
    delete mapModel;
}

void ConfigDialog::loadSettings()
{
    // An exclusive group refuses to uncheck its checked button, so a stored
    // mode outside 1 to 3 could not clear a button checked by an earlier fill.
    const int mode = config->displayNameMode();
    ui->buttonGroup->setExclusive(false);
    ui->rbFormatChar->setChecked(mode == 1);
    ui->rbFormatHandle->setChecked(mode == 2);
    ui->rbFormatCharHandle->setChecked(mode == 3);
    ui->buttonGroup->setExclusive(true);
    ui->iPlayerHandle->setText(QString::fromStdString(config->playerHandle()));
    ui->cbHighlightPlayer->setChecked(config->highlightPlayer());
    ui->cbAbilityAcronyms->setChecked(config->abilityAcronyms());
    ui->hsOverlayAlpha->setValue(config->overlayAlpha());
    showOnSlider(ui->hsOverlayTopPlayerLimit, std::max(0, config->overlayTopPlayerLimit()));
    ui->cbDarkTheme->setChecked(config->darkTheme());
    // The reader splits by whole seconds and takes no fewer than zero lines.
    showOnSlider(ui->hsCombatTime, truncateToInt(config->secondsBetweenCombat()));
    showOnSlider(ui->hsCombatLines, std::max(0, config->minCombatLines()));
    ui->cbWarpCore->setChecked(config->ignoreWarpCoreBreach());
    ui->cbGradeUp->setChecked(config->countGradeUpHeal());
    ui->cbPetHeal->setChecked(config->countPetHeal());
    ui->cbSumPets->setChecked(config->sumPets());
    ui->cbAbilityUseOwnerTime->setChecked(config->abilityUseOwnerTime());
    ui->cbTeamDetection->setChecked(config->detectTeam());
    // The slider counts whole seconds; an interval in between is kept as it is
    // while the slider stays where the fill put it.
    loadedReloadMs = config->autoUpdateIntervalMSec();
    showOnSlider(ui->hsAutoReload, loadedReloadMs / 1000);
    ui->cbAutoLoadOnStart->setChecked(config->autoLoadLastFileOnStart());
    ui->cbAutoCopyOnReload->setChecked(config->autoCopyOnReload());
    ui->cbAutoDetectCombatLog->setChecked(config->autoDetectCombatLog());
    showOnSlider(ui->hsMaxSize, config->maxImportSize());
    ui->cbPreloadCombats->setChecked(config->preloadAllCombats());
    ui->sbMinHitsCaching->setValue(config->largeCombatThreshold());
    ui->cbCheckForOnlineDPSRecord->setChecked(config->checkForOnlineDPSRecord());
    ui->cbCheckUpdates->setChecked(config->autoCheckForUpdates());
    ui->cbAutoUploadCombats->setChecked(config->autoUploadCombats());

    // Only adds: names that are none of the rows are left out, so the next
    // Save drops them.
    QItemSelectionModel* selection = ui->lvAutoUploadMaps->selectionModel();
    for (const QString& name : config->autoUploadMaps()) {
        for (int row = 0; row < mapModel->rowCount(); ++row) {
            const QModelIndex index = mapModel->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() == name)
                selection->select(index, QItemSelectionModel::Select);
        }
    }

    on_hsCombatTime_valueChanged(ui->hsCombatTime->value());
    on_hsCombatLines_valueChanged(ui->hsCombatLines->value());
    on_hsAutoReload_valueChanged(ui->hsAutoReload->value());
    on_hsMaxSize_valueChanged(ui->hsMaxSize->value());
    on_hsOverlayTopPlayerLimit_valueChanged(ui->hsOverlayTopPlayerLimit->value());
    on_cbAutoLoadOnStart_stateChanged(ui->cbAutoLoadOnStart->checkState());
}

void ConfigDialog::saveSettings()
{
    // Mode 1, the character name, also when no button is checked (a stored
    // mode outside 1 to 3 fills none).
    const int mode = ui->rbFormatChar->isChecked()         ? 1
                     : ui->rbFormatHandle->isChecked()     ? 2
                     : ui->rbFormatCharHandle->isChecked() ? 3
                                                           : 1;
    config->setDisplayNameMode(mode);
    config->setPlayerHandle(ui->iPlayerHandle->text().toStdString());
    config->setHighlightPlayer(ui->cbHighlightPlayer->isChecked());
    config->setAbilityAcronyms(ui->cbAbilityAcronyms->isChecked());

    config->setOverlayAlpha(ui->hsOverlayAlpha->value());
    config->setOverlayTopPlayerLimit(ui->hsOverlayTopPlayerLimit->value());
    config->setDarkTheme(ui->cbDarkTheme->isChecked());
    config->applyTheme();

    config->setSecondsBetweenCombat(static_cast<float>(ui->hsCombatTime->value()));
    config->setMinCombatLines(ui->hsCombatLines->value());
    config->setIgnoreWarpCoreBreach(ui->cbWarpCore->isChecked());
    config->setCountPetHeal(ui->cbPetHeal->isChecked());
    config->setCountGradeUpHeal(ui->cbGradeUp->isChecked());
    config->setSumPets(ui->cbSumPets->isChecked());
    config->setAbilityUseOwnerTime(ui->cbAbilityUseOwnerTime->isChecked());
    config->setDetectTeam(ui->cbTeamDetection->isChecked());

    config->setAutoUpdateIntervalMSec(ui->hsAutoReload->value() == loadedReloadMs / 1000
                                          ? loadedReloadMs
                                          : ui->hsAutoReload->value() * 1000);
    config->setAutoLoadLastFileOnStart(ui->cbAutoLoadOnStart->isChecked());
    config->setAutoCopyOnReload(ui->cbAutoCopyOnReload->isChecked());
    config->setAutoDetectCombatLog(ui->cbAutoDetectCombatLog->isChecked());
    config->setMaxImportSize(ui->hsMaxSize->value());
    config->setPreloadAllCombats(ui->cbPreloadCombats->isChecked());
    config->setLargeCombatThreshold(ui->sbMinHitsCaching->value());

    config->setCheckForOnlineDPSRecord(ui->cbCheckForOnlineDPSRecord->isChecked());
    config->setAutoCheckForUpdates(ui->cbCheckUpdates->isChecked());
    config->setAutoUploadCombats(ui->cbAutoUploadCombats->isChecked());
    QStringList maps;
    for (const QModelIndex& index : ui->lvAutoUploadMaps->selectionModel()->selectedIndexes())
        maps << index.data(Qt::DisplayRole).toString();
    config->setAutoUploadMaps(maps);

    config->save();
}

void ConfigDialog::restoreDefaults()
{
    // A store of its own, so that the live settings stay as they are until Save.
    ClientConfig* live = config;
    {
        ClientConfig defaults;
        config = &defaults;
        defaults.resetDefaults();
        loadSettings();
    }
    config = live;
}

void ConfigDialog::on_hsCombatTime_valueChanged(int value)
{
    ui->lblCombatTime->setText(QString::number(value) + QStringLiteral(" s"));
}

void ConfigDialog::on_hsCombatLines_valueChanged(int value)
{
    ui->lblCombatLines->setText(QString::number(value) + QStringLiteral(" lines"));
}

void ConfigDialog::on_hsAutoReload_valueChanged(int value)
{
    ui->lblAutoReload->setText(value == loadedReloadMs / 1000 ? secondsText(loadedReloadMs)
                                                              : secondsText(value * 1000));
}

void ConfigDialog::on_buttonBox_clicked(QAbstractButton* button)
{
    switch (ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Save:
        saveSettings();
        break;
    case QDialogButtonBox::RestoreDefaults:
        restoreDefaults();
        break;
    default:
        break;
    }
}

void ConfigDialog::on_hsMaxSize_valueChanged(int value)
{
    ui->lblMaxSize->setText(value == kImportWholeFile
                                ? tr("complete file")
                                : QString::number(value) + QStringLiteral(" MiB"));
}

void ConfigDialog::on_cbAutoLoadOnStart_stateChanged(int state)
{
    Q_UNUSED(state)
    ui->cbAutoDetectCombatLog->setEnabled(ui->cbAutoLoadOnStart->isChecked());
}

void ConfigDialog::on_hsOverlayAlpha_valueChanged(int value)
{
    emit onOverlayAlpha_changed(value);
}

void ConfigDialog::on_hsOverlayTopPlayerLimit_valueChanged(int value)
{
    ui->lblOverlayTopPlayerLimit->setText(value == 0 ? tr("off") : QString::number(value));
}
