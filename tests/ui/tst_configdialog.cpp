// The settings dialog against a real settings store in a temporary folder:
// the form, filling and Save for every setting it shows with the edge cases of
// clamped and truncated values, Restore Defaults followed by Save, two dialogs
// at once, the theme applied before the dialog closes, and the opacity preview
// reaching only an overlay that existed when the main window opened the dialog.

#include "clientconfig.h"
#include "configdialog.h"
#include "mainwindow.h"
#include "overlaywidget.h"
#include "theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Every key the store writes, with what Save writes for a store that held nothing.
QVariantMap storedKeys()
{
    // QSettings without arguments uses the organization and application names set in initTestCase,
    // inside the temporary config home.
    QSettings settings;
    QVariantMap keys;
    for (const QString& key : settings.allKeys())
        keys.insert(key, settings.value(key));
    return keys;
}

// A widget's state as one text: a slider's or spin box's value, a box's check
// state (with "disabled" when it cannot be clicked), a label's or line edit's
// text, the selected rows of a list.
QString shown(const QDialog& dialog, const QString& name)
{
    // Looked up by object name anywhere below the dialog; an absent one gives "missing", so the
    // comparison fails with a readable value.
    QWidget* widget = dialog.findChild<QWidget*>(name);
    if (widget == nullptr)
        return QStringLiteral("missing");
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
        return QString::number(slider->value());
    // A QSpinBox is not a QAbstractSlider, so it needs its own branch.
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    // Check state first, then " disabled" when the box cannot be clicked, as in "checked
    // disabled".
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return QLatin1String(button->isChecked() ? "checked" : "unchecked") +
               QLatin1String(button->isEnabled() ? "" : " disabled");
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* list = qobject_cast<QListView*>(widget)) {
        QStringList rows;
        for (const QModelIndex& index : list->selectionModel()->selectedRows())
            rows << index.data().toString();
        // Sorted before joining, so selection order does not matter: Hive Space and Bug Hunt give
        // "Bug Hunt|Hive Space".
        rows.sort();
        return rows.join(QLatin1Char('|'));
    }
    return QStringLiteral("unknown widget");
}

QAbstractButton* button(const QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    // The dialog's box is found by the object name buttonBox, and which picks the standard button
    // in it.
    return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

using Shown = QMap<QString, QString>;

} // namespace

class TestConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form_data();
    void form();
    void fillAndSave_data();
    void fillAndSave();
    void labelsFollowSliders_data();
    void labelsFollowSliders();
    void autoDetectFollowsAutoLoad();
    void restoreDefaultsThenSave();
    void cancelChangesNothing();
    void twoDialogsAtOnce();
    void themeAppliedBeforeClose();
    void alphaPreviewReachesOnlyOverlayOfItsOpening();

private:
    // Made once; XDG_CONFIG_HOME points here, so every QSettings in the run uses this folder.
    QTemporaryDir configHome;
    // Every key with the value Save of a fresh ClientConfig writes into an empty store.
    QVariantMap defaults;
};

void TestConfigDialog::initTestCase()
{
    QVERIFY(configHome.isValid());
    // Set before any QSettings exists, so the store is placed in the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    // As the main window does, for the settings objects built here without one.
    Theme::install();
    // Emptied so that defaults holds only what save() writes.
    QSettings().clear();
    ClientConfig config;
    config.save();
    defaults = storedKeys();
    // Pins the number of stored settings; fillAndSave checks the same count after every Save.
    QCOMPARE(defaults.size(), 33);
}

void TestConfigDialog::init()
{
    // Each test starts from an empty store.
    QSettings().clear();
}

void TestConfigDialog::cleanup()
{
    // Back to the light theme for the next test.
    QSettings().clear();
    ClientConfig light;
}

void TestConfigDialog::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    // Row names join widget and property, as in "hsCombatTime minimum".
    auto row = [](const char* name, const char* property, const QVariant& value) {
        QTest::addRow("%s %s", name, property)
            << QString::fromLatin1(name) << QByteArray(property) << value;
    };
    row("ConfigDialog", "windowTitle", QStringLiteral("Settings"));
    row("ConfigDialog", "size", QSize(600, 375));
    row("tabWidget", "currentIndex", 0);
    row("hsOverlayAlpha", "maximum", 255);
    row("hsOverlayTopPlayerLimit", "maximum", 20);
    row("hsOverlayTopPlayerLimit", "pageStep", 5);
    row("hsCombatTime", "minimum", 10);
    row("hsCombatTime", "maximum", 300);
    row("hsCombatTime", "singleStep", 10);
    row("hsCombatTime", "pageStep", 30);
    row("hsCombatTime", "tickInterval", 10);
    row("hsCombatLines", "maximum", 50);
    row("hsAutoReload", "minimum", 1);
    row("hsAutoReload", "maximum", 120);
    row("hsMaxSize", "minimum", 10);
    row("hsMaxSize", "maximum", 300);
    row("hsMaxSize", "singleStep", 5);
    row("hsMaxSize", "pageStep", 20);
    row("sbMinHitsCaching", "maximum", 1000000000);
    row("sbMinHitsCaching", "singleStep", 10000);
    row("sbMinHitsCaching", "suffix", QStringLiteral(" Hits"));
    row("sbMinHitsCaching", "showGroupSeparator", true);
    row("sbThreads", "enabled", false);
    row("sbThreads", "maximum", 8);
    row("cbThreads", "enabled", false);
    row("iPlayerHandle", "placeholderText", QStringLiteral("@handle"));
    row("rbFormatChar", "text", QStringLiteral("&character"));
    row("rbFormatCharHandle", "text", QStringLiteral("character@handle"));
    row("label_3", "text", QStringLiteral("Seconds between combat:"));
    row("label_8", "text", QStringLiteral("Overlay Top Player Limit"));
    row("cbAbilityUseOwnerTime", "text", QStringLiteral("Abilities uses combat time of owner"));
    row("cbCheckForOnlineDPSRecord", "text", QStringLiteral("Check for online DPS records."));
    row("cbTeamDetection", "toolTip", QStringLiteral("Experimental feature"));
    row("lvAutoUploadMaps", "selectionMode", int(QAbstractItemView::MultiSelection));
    row("lvAutoUploadMaps", "editTriggers", int(QAbstractItemView::NoEditTriggers));
}

void TestConfigDialog::form()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    ClientConfig config;
    ConfigDialog dialog(&config);
    // The name ConfigDialog stands for the dialog itself; any other name is looked up as a child
    // widget.
    QObject* object = name == QLatin1String("ConfigDialog")
                          ? &dialog
                          : static_cast<QObject*>(dialog.findChild<QWidget*>(name));
    QVERIFY2(object != nullptr, qPrintable(name));
    QVariant actual = object->property(property.constData());
    // Enum properties such as selectionMode come back as their enum type; converting to int lets
    // them compare with the int rows.
    if (value.type() == QVariant::Int)
        actual = actual.toInt();
    QCOMPARE(actual, value);
}

void TestConfigDialog::fillAndSave_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Shown>("expectShown");
    QTest::addColumn<QVariant>("saved");
    auto row = [](const char* name, const char* key, const QVariant& stored, const Shown& show,
                  const QVariant& saved) {
        QTest::newRow(name) << QString::fromLatin1(key) << stored << show << saved;
    };
    const QString checked = QStringLiteral("checked");
    const QString unchecked = QStringLiteral("unchecked");

    row("mode 1", "displayNameMode", 1,
        {{"rbFormatChar", checked},
         {"rbFormatHandle", unchecked},
         {"rbFormatCharHandle", unchecked}},
        1);
    row("mode 2", "displayNameMode", 2,
        {{"rbFormatChar", unchecked},
         {"rbFormatHandle", checked},
         {"rbFormatCharHandle", unchecked}},
        2);
    row("mode 3", "displayNameMode", 3,
        {{"rbFormatChar", unchecked},
         {"rbFormatHandle", unchecked},
         {"rbFormatCharHandle", checked}},
        3);
    row("mode 0 checks none and saves 1", "displayNameMode", 0,
        {{"rbFormatChar", unchecked},
         {"rbFormatHandle", unchecked},
         {"rbFormatCharHandle", unchecked}},
        1);
    row("mode 7 checks none and saves 1", "displayNameMode", 7,
        {{"rbFormatChar", unchecked},
         {"rbFormatHandle", unchecked},
         {"rbFormatCharHandle", unchecked}},
        1);
    // Leading and trailing spaces and non-ASCII characters must survive loading and saving
    // unchanged.
    row("handle, UTF-8 and not trimmed", "playerHandle", QString::fromUtf8(" @J\u00f6rg\u2020 "),
        {{"iPlayerHandle", QString::fromUtf8(" @J\u00f6rg\u2020 ")}},
        QString::fromUtf8(" @J\u00f6rg\u2020 "));
    row("highlight", "highlightPlayer", true, {{"cbHighlightPlayer", checked}}, true);
    row("acronyms off", "abilityAcronyms", false, {{"cbAbilityAcronyms", unchecked}}, false);
    row("alpha", "overlayAlpha", 200, {{"hsOverlayAlpha", "200"}}, 200);
    // A stored value that cannot be used is shown and saved as the one in effect.
    row("alpha 999 is not used: shows and saves 30", "overlayAlpha", 999,
        {{"hsOverlayAlpha", "30"}}, 30);
    row("alpha -40 is not used: shows and saves 30", "overlayAlpha", -40,
        {{"hsOverlayAlpha", "30"}}, 30);
    row("alpha 255", "overlayAlpha", 255, {{"hsOverlayAlpha", "255"}}, 255);
    // 0 on the limit slider is labelled off, and 25, above the slider's maximum of 20, is shown
    // and saved as it stands.
    row("limit 0 shows off", "overlayTopPlayerLimit", 0,
        {{"hsOverlayTopPlayerLimit", "0"}, {"lblOverlayTopPlayerLimit", "off"}}, 0);
    row("limit 7", "overlayTopPlayerLimit", 7,
        {{"hsOverlayTopPlayerLimit", "7"}, {"lblOverlayTopPlayerLimit", "7"}}, 7);
    row("limit 25 shows and saves 25", "overlayTopPlayerLimit", 25,
        {{"hsOverlayTopPlayerLimit", "25"}, {"lblOverlayTopPlayerLimit", "25"}}, 25);
    row("dark theme", "darkTheme", true, {{"cbDarkTheme", checked}}, true);
    // A fractional pause is shown cut to whole seconds, and the whole number is saved: 37.9 gives
    // 37.
    row("37.9 s shows 37", "secondsBetweenCombat", 37.9f,
        {{"hsCombatTime", "37"}, {"lblCombatTime", "37 s"}}, 37.0f);
    row("words for the pause are not used: show and save 90 s", "secondsBetweenCombat",
        QStringLiteral("soon"), {{"hsCombatTime", "90"}, {"lblCombatTime", "90 s"}}, 90.0f);
    row("half a second is not used: shows and saves 90 s", "secondsBetweenCombat", 0.5f,
        {{"hsCombatTime", "90"}, {"lblCombatTime", "90 s"}}, 90.0f);
    // A value in use that the form's range leaves out is shown and kept as it is.
    row("5 s shows and saves 5 s", "secondsBetweenCombat", 5.0f,
        {{"hsCombatTime", "5"}, {"lblCombatTime", "5 s"}}, 5.0f);
    row("600 s shows and saves 600 s", "secondsBetweenCombat", 600.0f,
        {{"hsCombatTime", "600"}, {"lblCombatTime", "600 s"}}, 600.0f);
    row("negative lines show and save 0", "minCombatLines", -4,
        {{"hsCombatLines", "0"}, {"lblCombatLines", "0 lines"}}, 0);
    row("80 lines", "minCombatLines", 80, {{"hsCombatLines", "80"}, {"lblCombatLines", "80 lines"}},
        80);
    row("lines", "minCombatLines", 33, {{"hsCombatLines", "33"}, {"lblCombatLines", "33 lines"}},
        33);
    row("warp core off", "ignoreWarpCoreBreach", false, {{"cbWarpCore", unchecked}}, false);
    // Grade-up and pet heal are separate boxes: setting one leaves the other unchecked.
    row("grade up", "countGradeUpHeal", true, {{"cbGradeUp", checked}, {"cbPetHeal", unchecked}},
        true);
    row("pet heal", "countPetHeal", true, {{"cbPetHeal", checked}, {"cbGradeUp", unchecked}}, true);
    row("sum pets off", "sumPets", false, {{"cbSumPets", unchecked}}, false);
    row("owner time off", "abilityUseOwnerTime", false, {{"cbAbilityUseOwnerTime", unchecked}},
        false);
    row("team detection", "detectTeam", true, {{"cbTeamDetection", checked}}, true);
    // The slider holds whole seconds (1500 ms gives 1) while the label keeps the milliseconds as a
    // decimal, 1.5 s, and the exact 1500 is saved, not the slider's value.
    row("1500 ms shows 1.5 s and saves 1500", "autoUpdateIntervalMSec", 1500,
        {{"hsAutoReload", "1"}, {"lblAutoReload", "1.5 s"}}, 1500);
    row("250 ms shows 0.25 s and saves 250", "autoUpdateIntervalMSec", 250,
        {{"hsAutoReload", "0"}, {"lblAutoReload", "0.25 s"}}, 250);
    // 0 and 99 ms are replaced by the 5000 ms default, while 250 ms further down is kept.
    row("0 ms is not used: shows 5 s and saves 5000", "autoUpdateIntervalMSec", 0,
        {{"hsAutoReload", "5"}, {"lblAutoReload", "5 s"}}, 5000);
    row("99 ms is not used: shows 5 s and saves 5000", "autoUpdateIntervalMSec", 99,
        {{"hsAutoReload", "5"}, {"lblAutoReload", "5 s"}}, 5000);
    row("42.999 s", "autoUpdateIntervalMSec", 42999,
        {{"hsAutoReload", "42"}, {"lblAutoReload", "42.999 s"}}, 42999);
    row("auto load enables auto detect", "autoLoadLastFileOnStart", true,
        {{"cbAutoLoadOnStart", checked}, {"cbAutoDetectCombatLog", unchecked}}, true);
    row("auto copy", "autoCopyOnReload", true, {{"cbAutoCopyOnReload", checked}}, true);
    // Auto detect stays checked while auto load is off and it cannot be clicked, and Save keeps
    // its checked state.
    row("disabled auto detect keeps and saves its state", "autoDetectCombatLog", true,
        {{"cbAutoLoadOnStart", unchecked}, {"cbAutoDetectCombatLog", "checked disabled"}}, true);
    row("5 MiB shows and saves 5 MiB", "maxImportSize", 5,
        {{"hsMaxSize", "5"}, {"lblMaxSize", "5 MiB"}}, 5);
    row("400 MiB shows and saves 400 MiB", "maxImportSize", 400,
        {{"hsMaxSize", "400"}, {"lblMaxSize", "400 MiB"}}, 400);
    row("295 MiB", "maxImportSize", 295, {{"hsMaxSize", "295"}, {"lblMaxSize", "295 MiB"}}, 295);
    // 300, the slider's maximum, is labelled complete file rather than a size.
    row("300 shows complete file", "maxImportSize", 300,
        {{"hsMaxSize", "300"}, {"lblMaxSize", "complete file"}}, 300);
    row("preload off", "preloadAllCombats", false, {{"cbPreloadCombats", unchecked}}, false);
    row("caching threshold", "largeCombatThreshold", 123456, {{"sbMinHitsCaching", "123456"}},
        123456);
    row("online records", "checkForOnlineDPSRecord", true, {{"cbCheckForOnlineDPSRecord", checked}},
        true);
    row("update checks off", "autoCheckForUpdates", false, {{"cbCheckUpdates", unchecked}}, false);
    row("auto upload", "autoUploadCombats", true, {{"cbAutoUploadCombats", checked}}, true);
    // Names are matched exactly: Nowhere and the lowercase hive space select nothing and are
    // dropped on Save.
    row("maps, an unknown name left out", "autoUploadMaps",
        QStringList({"Hive Space", "Nowhere", "Bug Hunt", "hive space"}),
        {{"lvAutoUploadMaps", "Bug Hunt|Hive Space"}}, QStringList({"Bug Hunt", "Hive Space"}));
    row("map names with quotes and dots", "autoUploadMaps",
        QStringList({"Defend Rh'Ihho Station", "Crystalline C."}),
        {{"lvAutoUploadMaps", "Crystalline C.|Defend Rh'Ihho Station"}},
        QStringList({"Crystalline C.", "Defend Rh'Ihho Station"}));
}

void TestConfigDialog::fillAndSave()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(Shown, expectShown);
    QFETCH(QVariant, saved);
    // Only this key is stored before the config reads the store.
    QSettings().setValue(key, stored);

    ClientConfig config;
    ConfigDialog dialog(&config);
    // Every widget the row names is checked before anything is clicked.
    for (auto it = expectShown.cbegin(); it != expectShown.cend(); ++it)
        QCOMPARE(shown(dialog, it.key()), it.value());

    // Shown so that Save can hide it, which the next check relies on.
    dialog.show();
    button(dialog, QDialogButtonBox::Save)->click();
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Every key is written; only this one differs from the defaults.
    QVariantMap expected = defaults;
    QVariantMap actual = storedKeys();
    QCOMPARE(actual.size(), 33);
    // Map lists are compared sorted, since the saved order may differ from the row's, and are left
    // out of the key-by-key loop.
    if (saved.type() == QVariant::StringList) {
        QStringList maps = actual.take(key).toStringList();
        maps.sort();
        QCOMPARE(maps, saved.toStringList());
        expected.remove(key);
    } else {
        expected.insert(key, saved);
        // A float row is compared with what the store holds converted to float, so 37.0f matches
        // whatever type it is read back as.
        if (saved.type() == QVariant::Double || int(saved.type()) == QMetaType::Float)
            actual.insert(key, actual.value(key).toFloat());
    }
    // Values are compared as text, so an int read back as a string still matches.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()).toString() == it.value().toString(),
                 qPrintable(it.key() + QLatin1String(": ") + actual.value(it.key()).toString()));
}

void TestConfigDialog::labelsFollowSliders_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    // Each row sets the slider directly and checks the label it updates.
    QTest::newRow("combat time") << "hsCombatTime" << 120 << "lblCombatTime"
                                 << "120 s";
    QTest::newRow("combat lines") << "hsCombatLines" << 0 << "lblCombatLines"
                                  << "0 lines";
    QTest::newRow("reload") << "hsAutoReload" << 120 << "lblAutoReload"
                            << "120 s";
    QTest::newRow("size") << "hsMaxSize" << 295 << "lblMaxSize"
                          << "295 MiB";
    // Same slider as the row above: only its maximum, 300, reads complete file.
    QTest::newRow("complete file") << "hsMaxSize" << 300 << "lblMaxSize"
                                   << "complete file";
    QTest::newRow("limit off") << "hsOverlayTopPlayerLimit" << 0 << "lblOverlayTopPlayerLimit"
                               << "off";
    QTest::newRow("limit 1") << "hsOverlayTopPlayerLimit" << 1 << "lblOverlayTopPlayerLimit"
                             << "1";
}

void TestConfigDialog::labelsFollowSliders()
{
    QFETCH(QString, slider);
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(QString, text);
    ClientConfig config;
    ConfigDialog dialog(&config);
    dialog.findChild<QAbstractSlider*>(slider)->setValue(value);
    QCOMPARE(shown(dialog, label), text);
}

void TestConfigDialog::autoDetectFollowsAutoLoad()
{
    ClientConfig config;
    ConfigDialog dialog(&config);
    auto* load = dialog.findChild<QCheckBox*>(QStringLiteral("cbAutoLoadOnStart"));
    auto* detect = dialog.findChild<QCheckBox*>(QStringLiteral("cbAutoDetectCombatLog"));
    // Auto detect starts disabled, since auto load is off by default.
    QVERIFY(!detect->isEnabled());
    load->setChecked(true);
    QVERIFY(detect->isEnabled());
    detect->setChecked(true);
    // Turning auto load off disables auto detect again but leaves it checked.
    load->setChecked(false);
    QVERIFY(!detect->isEnabled());
    QVERIFY(detect->isChecked());
    button(dialog, QDialogButtonBox::Save)->click();
    // Save writes the disabled box's state as it is.
    QCOMPARE(QSettings().value(QStringLiteral("autoDetectCombatLog")).toBool(), true);
    QCOMPARE(QSettings().value(QStringLiteral("autoLoadLastFileOnStart")).toBool(), false);
}

void TestConfigDialog::restoreDefaultsThenSave()
{
    // Everything the dialog shows away from its default, and the seven
    // settings it does not show set on the live object.
    QSettings settings;
    // The dialog's settings, each away from its default; the size check below keeps the list
    // complete.
    const QVariantMap changed = {
        {"displayNameMode", 3},
        {"playerHandle", "@me"},
        {"highlightPlayer", true},
        {"abilityAcronyms", false},
        {"overlayAlpha", 200},
        {"overlayTopPlayerLimit", 3},
        {"darkTheme", true},
        {"secondsBetweenCombat", 40.0f},
        {"minCombatLines", 5},
        {"ignoreWarpCoreBreach", false},
        {"countPetHeal", true},
        {"countGradeUpHeal", true},
        {"sumPets", false},
        {"abilityUseOwnerTime", false},
        {"detectTeam", true},
        {"autoUpdateIntervalMSec", 9000},
        {"autoLoadLastFileOnStart", true},
        {"autoCopyOnReload", true},
        {"autoDetectCombatLog", true},
        {"maxImportSize", 100},
        {"preloadAllCombats", false},
        {"largeCombatThreshold", 5000},
        {"checkForOnlineDPSRecord", true},
        {"autoCheckForUpdates", false},
        {"autoUploadCombats", true},
        {"autoUploadMaps", QStringList({"Hive Space"})},
    };
    QCOMPARE(changed.size(), 26);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // Flushed so the ClientConfig built next reads these values.
    settings.sync();

    ClientConfig config;
    // Seven settings the dialog does not show, set on the live config; Restore Defaults and Save
    // must leave them alone.
    config.setGraphMode(4);
    config.setGraphActivated(true);
    config.setAutoUpdate(true);
    config.setOverlayShown(true);
    config.setOverlayPosition(QPoint(12, 34));
    config.setGraphStepMs(250);
    config.setLastFile(QStringLiteral("/logs/CombatLog.Log"));
    // The store after the setters, which must not change before Save.
    const QVariantMap before = storedKeys();

    ConfigDialog dialog(&config);
    // The overlay alpha preview signal; Restore Defaults must emit it once, with the default of
    // 30.
    QSignalSpy alpha(&dialog, &ConfigDialog::onOverlayAlpha_changed);
    button(dialog, QDialogButtonBox::RestoreDefaults)->click();
    QVERIFY(!dialog.isHidden() || !dialog.isVisible());
    QCOMPARE(alpha.size(), 1);
    QCOMPARE(alpha.at(0).at(0).toInt(), 30);
    QCOMPARE(shown(dialog, "rbFormatChar"), QStringLiteral("checked"));
    QCOMPARE(shown(dialog, "rbFormatCharHandle"), QStringLiteral("unchecked"));
    QCOMPARE(shown(dialog, "hsCombatTime"), QStringLiteral("90"));
    // 50 MiB is the default import size.
    QCOMPARE(shown(dialog, "lblMaxSize"), QStringLiteral("50 MiB"));
    // Dark theme and the map list are not reset: they keep the stored values.
    QCOMPARE(shown(dialog, "cbDarkTheme"), QStringLiteral("checked"));
    QCOMPARE(shown(dialog, "lvAutoUploadMaps"), QStringLiteral("Hive Space"));
    // Nothing changed before Save.
    QCOMPARE(storedKeys(), before);
    // The live config keeps the stored values until Save.
    QCOMPARE(config.overlayAlpha(), 200);
    QCOMPARE(config.minCombatLines(), 5);

    button(dialog, QDialogButtonBox::Save)->click();
    // Expected after Save: the defaults, but with the stored dark theme and map list, plus the
    // seven settings set only on the config.
    QVariantMap expected = defaults;
    expected.insert("darkTheme", true);
    expected.insert("autoUploadMaps", QStringList({"Hive Space"}));
    expected.insert("graphMode", 4);
    expected.insert("graphActivated", true);
    expected.insert("autoUpdate", true);
    expected.insert("overlayShown", true);
    expected.insert("overlayPosition", QPoint(12, 34));
    expected.insert("graphStepMs", 250);
    expected.insert("lastFile", QStringLiteral("/logs/CombatLog.Log"));
    const QVariantMap actual = storedKeys();
    // Same set of keys: Save neither drops nor adds one.
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value() ||
                     actual.value(it.key()).toString() == it.value().toString(),
                 qPrintable(it.key() + QLatin1String(": ") + actual.value(it.key()).toString()));
    // After Save the live config holds the defaults: 20 combat lines and alpha 30.
    QCOMPARE(config.minCombatLines(), 20);
    QCOMPARE(config.overlayAlpha(), 30);
}

void TestConfigDialog::cancelChangesNothing()
{
    // One stored value; Cancel must not add any other key.
    QSettings().setValue(QStringLiteral("minCombatLines"), 7);
    ClientConfig config;
    ConfigDialog dialog(&config);
    dialog.show();
    dialog.findChild<QAbstractSlider*>(QStringLiteral("hsCombatLines"))->setValue(40);
    dialog.findChild<QCheckBox*>(QStringLiteral("cbSumPets"))->setChecked(false);
    button(dialog, QDialogButtonBox::Cancel)->click();
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(config.minCombatLines(), 7);
    QVERIFY(config.sumPets());
    // The store still holds only the key set before the dialog.
    QCOMPARE(storedKeys().keys(), QStringList({"minCombatLines"}));
}

void TestConfigDialog::twoDialogsAtOnce()
{
    ClientConfig config;
    ConfigDialog first(&config);
    // Both dialogs share one config and are filled from it when built.
    ConfigDialog second(&config);
    first.show();
    second.show();

    first.findChild<QCheckBox*>(QStringLiteral("cbSumPets"))->setChecked(false);
    first.findChild<QAbstractSlider*>(QStringLiteral("hsCombatLines"))->setValue(3);
    button(first, QDialogButtonBox::Save)->click();
    QVERIFY(!config.sumPets());
    QCOMPARE(QSettings().value(QStringLiteral("minCombatLines")).toInt(), 3);

    // The second dialog still shows what it was filled with, and its Save
    // writes all of it, over what the first saved.
    QCOMPARE(shown(second, "cbSumPets"), QStringLiteral("checked"));
    // Its fields still hold the 20 lines and summed pets it was filled with, so its Save writes
    // those back along with alpha 99.
    second.findChild<QAbstractSlider*>(QStringLiteral("hsOverlayAlpha"))->setValue(99);
    button(second, QDialogButtonBox::Save)->click();
    QVERIFY(config.sumPets());
    QCOMPARE(config.minCombatLines(), 20);
    QCOMPARE(config.overlayAlpha(), 99);
    QCOMPARE(QSettings().value(QStringLiteral("sumPets")).toBool(), true);
    QCOMPARE(QSettings().value(QStringLiteral("minCombatLines")).toInt(), 20);
    QCOMPARE(QSettings().value(QStringLiteral("overlayAlpha")).toInt(), 99);
}

void TestConfigDialog::themeAppliedBeforeClose()
{
    ClientConfig config;
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    // The dark theme's window colour, 53, 53, 53, is checked below; the light palette must differ
    // from it for the check to mean anything.
    QVERIFY(lightWindow != QColor(53, 53, 53));

    // Dark, then light, so the second pass also shows the theme switching back.
    for (const bool dark : {true, false}) {
        ConfigDialog dialog(&config);
        QColor windowAtClose;
        // finished is emitted as the dialog closes; the palette taken then shows whether the theme
        // was applied before closing.
        connect(&dialog, &QDialog::finished,
                [&] { windowAtClose = QApplication::palette().color(QPalette::Window); });
        dialog.show();
        dialog.findChild<QCheckBox*>(QStringLiteral("cbDarkTheme"))->setChecked(dark);
        button(dialog, QDialogButtonBox::Save)->click();
        QVERIFY(dialog.isHidden());
        QCOMPARE(config.darkTheme(), dark);
        QCOMPARE(windowAtClose, dark ? QColor(53, 53, 53) : lightWindow);
    }
}

void TestConfigDialog::alphaPreviewReachesOnlyOverlayOfItsOpening()
{
    // Keeps the main window from checking for updates during the test.
    QSettings().setValue(QStringLiteral("autoCheckForUpdates"), false);
    MainWindow window;
    auto* overlayAction = window.findChild<QAction*>(QStringLiteral("actionShow_Overlay"));
    auto* settingsAction = window.findChild<QAction*>(QStringLiteral("actionSettings"));
    QVERIFY(overlayAction && settingsAction);
    // The last overlay among the top-level widgets, or null if there is none.
    auto overlay = [] {
        OverlayWidget* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<OverlayWidget*>(widget))
                found = candidate;
        }
        return found;
    };
    // Each Settings trigger adds a dialog as a child of the window; the last child is the newest.
    auto newestDialog = [&window] { return window.findChildren<ConfigDialog*>().last(); };
    auto alphaSlider = [](ConfigDialog* dialog) {
        return dialog->findChild<QAbstractSlider*>(QStringLiteral("hsOverlayAlpha"));
    };

    // Opened while no overlay exists: its slider reaches no later overlay.
    settingsAction->trigger();
    // This dialog opens before any overlay exists.
    ConfigDialog* before = newestDialog();
    overlayAction->setChecked(true);
    OverlayWidget* shown = overlay();
    QVERIFY(shown != nullptr);
    // A new overlay starts at the default alpha of 30.
    QCOMPARE(shown->currentBackgroundAlpha(), 30);
    alphaSlider(before)->setValue(100);
    // The first dialog's slider does not reach an overlay made after it opened.
    QCOMPARE(shown->currentBackgroundAlpha(), 30);

    // Opened while the overlay exists: every move previews at once, and Cancel
    // keeps the preview but stores nothing.
    settingsAction->trigger();
    ConfigDialog* during = newestDialog();
    QVERIFY(during != before);
    alphaSlider(during)->setValue(180);
    QCOMPARE(shown->currentBackgroundAlpha(), 180);
    alphaSlider(during)->setValue(5);
    QCOMPARE(shown->currentBackgroundAlpha(), 5);
    button(*during, QDialogButtonBox::Cancel)->click();
    // Cancel does not undo the preview, and nothing is stored.
    QCOMPARE(shown->currentBackgroundAlpha(), 5);
    QVERIFY(!QSettings().contains(QStringLiteral("overlayAlpha")));

    // A new overlay after that dialog opened is not reached either.
    overlayAction->setChecked(false);
    // The hidden overlay is deleted now, so it is gone from the top-level widgets before the next
    // lookup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    overlayAction->setChecked(true);
    OverlayWidget* again = overlay();
    QVERIFY(again != nullptr);
    alphaSlider(during)->setValue(77);
    // The new overlay keeps 30: the dialog reaches only the overlay that existed when it opened.
    QCOMPARE(again->currentBackgroundAlpha(), 30);
    overlayAction->setChecked(false);
}

QTEST_MAIN(TestConfigDialog)
#include "tst_configdialog.moc"
