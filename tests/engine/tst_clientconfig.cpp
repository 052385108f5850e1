// The settings store against a real QSettings file in a temporary config folder,
// and the themes applied to a real (offscreen) QApplication.

#include "engine/clientconfig.h"
#include "tests/engine/configdefaults.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#if defined(__SANITIZE_ADDRESS__)
#define FRAYMETER_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAYMETER_LSAN 1
#endif
#endif
#ifdef FRAYMETER_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace {

// The style the application had before any theme: the light theme must return to it.
QString g_startStyle;
// The application's palette before any theme, and the one it gets from the start
// style's standard palette (Qt completes a palette it is given, so that is not the
// standard palette itself).
QPalette g_startPalette;
QPalette g_lightPalette;

const char* const kDarkStyleSheet =
    "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }";

// UTF-8 bytes of "Zoë Ærø ✓" written out, so the source encoding cannot matter.
const std::string kUtf8Handle = "Zo\xC3\xAB \xC3\x86r\xC3\xB8 \xE2\x9C\x93@h\xC3\xA4ndle";

QString storePath()
{
    return QSettings().fileName();
}

// The store as it lies on disk: a copy read through a settings object of its own,
// so that nothing comes from the in-process cache of the original file.
std::unique_ptr<QSettings> storeFromDisk(QTemporaryDir& dir)
{
    const QString copy = dir.filePath(QStringLiteral("copy.conf"));
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(storePath(), copy));
    return std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

QString storeText()
{
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

class ClientConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings settings;
        settings.clear();
        settings.sync();
        // Back to the light theme and the starting style, as the application starts.
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(g_startStyle));
        QApplication::setPalette(g_startPalette);
    }

    QTemporaryDir scratch;
};

// Every setting changed away from its default (darkTheme left alone).
void setEverything(ClientConfig& c)
{
    c.setSecondsBetweenCombat(37.5f);
    c.setIgnoreWarpCoreBreach(false);
    c.setCountPetHeal(true);
    c.setCountGradeUpHeal(true);
    c.setSumPets(false);
    c.setMinCombatLines(-4);
    c.setMaxImportSize(300);
    c.setPreloadAllCombats(false);
    c.setAbilityUseOwnerTime(false);
    c.setDisplayNameMode(7);
    c.setPlayerHandle(kUtf8Handle);
    c.setHighlightPlayer(true);
    c.setAbilityAcronyms(false);
    c.setDetectTeam(true);
    c.setLargeCombatThreshold(1234);
    c.setAutoCheckForUpdates(false);
    c.setGraphActivated(true);
    c.setCheckForOnlineDPSRecord(true);
    c.setGraphMode(5);
    c.setGraphStepMs(250);
    c.setAutoUpdateIntervalMSec(777);
    c.setAutoUpdate(true);
    c.setOverlayShown(true);
    c.setOverlayPosition(QPoint(-20, 4000));
    c.setOverlayAlpha(255);
    c.setOverlayTopPlayerLimit(0);
    c.setAutoLoadLastFileOnStart(true);
    c.setAutoCopyOnReload(true);
    c.setAutoDetectCombatLog(true);
    c.setAutoUploadCombats(true);
    c.setAutoUploadMaps({QStringLiteral("Infected Space"), QStringLiteral("Khitomer, Space"),
                         QStringLiteral("@Odd")});
    // lastFile is set through setLastFile by the callers that need it.
}

void expectEverything(const ClientConfig& c)
{
    EXPECT_EQ(c.secondsBetweenCombat(), 37.5f);
    EXPECT_FALSE(c.ignoreWarpCoreBreach());
    EXPECT_TRUE(c.countPetHeal());
    EXPECT_TRUE(c.countGradeUpHeal());
    EXPECT_FALSE(c.sumPets());
    EXPECT_EQ(c.minCombatLines(), -4);
    EXPECT_EQ(c.maxImportSize(), 300);
    EXPECT_FALSE(c.preloadAllCombats());
    EXPECT_FALSE(c.abilityUseOwnerTime());
    EXPECT_EQ(c.displayNameMode(), 7);
    EXPECT_EQ(c.playerHandle(), kUtf8Handle);
    EXPECT_TRUE(c.highlightPlayer());
    EXPECT_FALSE(c.abilityAcronyms());
    EXPECT_TRUE(c.detectTeam());
    EXPECT_EQ(c.largeCombatThreshold(), 1234);
    EXPECT_FALSE(c.autoCheckForUpdates());
    EXPECT_TRUE(c.graphActivated());
    EXPECT_TRUE(c.checkForOnlineDPSRecord());
    EXPECT_EQ(c.graphMode(), 5);
    EXPECT_EQ(c.graphStepMs(), 250);
    EXPECT_EQ(c.autoUpdateIntervalMSec(), 777);
    EXPECT_TRUE(c.autoUpdate());
    EXPECT_TRUE(c.overlayShown());
    EXPECT_EQ(c.overlayPosition(), QPoint(-20, 4000));
    EXPECT_EQ(c.overlayAlpha(), 255);
    EXPECT_EQ(c.overlayTopPlayerLimit(), 0);
    EXPECT_TRUE(c.autoLoadLastFileOnStart());
    EXPECT_TRUE(c.autoCopyOnReload());
    EXPECT_TRUE(c.autoDetectCombatLog());
    EXPECT_TRUE(c.autoUploadCombats());
    EXPECT_EQ(c.autoUploadMaps(),
              QStringList({QStringLiteral("Infected Space"), QStringLiteral("Khitomer, Space"),
                           QStringLiteral("@Odd")}));
}

// The defaults of the settings store's key table, written out here so that a
// wrong default in the code cannot pass; darkTheme is left to the callers.
void expectDefaults(const ClientConfig& c)
{
    expectEngineDefaults(c);
    EXPECT_TRUE(c.autoCheckForUpdates());
    EXPECT_FALSE(c.graphActivated());
    EXPECT_EQ(c.graphMode(), 0);
    EXPECT_EQ(c.graphStepMs(), 1000);
    EXPECT_FALSE(c.checkForOnlineDPSRecord());
    EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000);
    EXPECT_FALSE(c.autoUpdate());
    EXPECT_EQ(c.lastFile(), QString());
    EXPECT_FALSE(c.autoLoadLastFileOnStart());
    EXPECT_FALSE(c.autoCopyOnReload());
    EXPECT_FALSE(c.autoDetectCombatLog());
    EXPECT_FALSE(c.overlayShown());
    EXPECT_EQ(c.overlayPosition(), QPoint(0, 0));
    EXPECT_EQ(c.overlayAlpha(), 30);
    EXPECT_EQ(c.overlayTopPlayerLimit(), 10);
    EXPECT_FALSE(c.autoUploadCombats());
    EXPECT_EQ(c.autoUploadMaps(), QStringList());
}

// The key table's defaults are what load() takes for an absent key and what
// resetDefaults restores, so they must be the same values.
TEST_F(ClientConfigTest, KeyTableDefaultsAreTheDefaults)
{
    ClientConfig config;
    for (const ClientConfig::Setting& setting : ClientConfig::settings())
        setting.load(config, setting.defaultValue);
    expectDefaults(config);
}

TEST(ClientConfigKeys, EveryKeyOnceAndEverySavePlaceOnce)
{
    std::set<std::string> keys;
    std::set<int> places;
    for (const ClientConfig::Setting& setting : ClientConfig::settings()) {
        EXPECT_TRUE(keys.insert(setting.key).second) << setting.key;
        EXPECT_TRUE(places.insert(setting.saveOrder).second) << setting.key;
    }
    EXPECT_EQ(keys.size(), 33u);
    EXPECT_EQ(*places.begin(), 1);
    EXPECT_EQ(*places.rbegin(), 33);
}

// Colour and brush style of every role in every group; the palettes' other state is not compared.
void expectSamePalette(const QPalette& actual, const QPalette& expected)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            EXPECT_EQ(actual.brush(group, r).color().name(QColor::HexArgb).toStdString(),
                      expected.brush(group, r).color().name(QColor::HexArgb).toStdString())
                << "group " << group << " role " << role;
            EXPECT_EQ(actual.brush(group, r).style(), expected.brush(group, r).style())
                << "group " << group << " role " << role;
        }
    }
}

void expectLightTheme()
{
    EXPECT_EQ(QApplication::style()->objectName(), g_startStyle);
    EXPECT_EQ(qApp->styleSheet(), QString());
    expectSamePalette(QApplication::palette(), g_lightPalette);
}

void expectDarkTheme()
{
    // With a style sheet the application style is Qt's style-sheet wrapper, which
    // hides the style below it; that style shows through its standard palette.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    expectSamePalette(QApplication::style()->standardPalette(), fusion->standardPalette());
    EXPECT_EQ(qApp->styleSheet(), QLatin1String(kDarkStyleSheet));
    const QColor grey(53, 53, 53), blue(42, 130, 218);
    const struct
    {
        QPalette::ColorRole role;
        QColor color;
    } roles[] = {
        {QPalette::Window, grey},
        {QPalette::WindowText, Qt::white},
        {QPalette::Base, QColor(25, 25, 25)},
        {QPalette::AlternateBase, grey},
        {QPalette::ToolTipBase, Qt::white},
        {QPalette::ToolTipText, Qt::white},
        {QPalette::Text, Qt::white},
        {QPalette::Button, grey},
        {QPalette::ButtonText, Qt::white},
        {QPalette::BrightText, QColor(255, 0, 0)},
        {QPalette::Link, blue},
        {QPalette::Highlight, blue},
        {QPalette::HighlightedText, Qt::black},
    };
    const QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& r : roles) {
            const QBrush brush = palette.brush(group, r.role);
            EXPECT_EQ(brush.color(), r.color) << "group " << group << " role " << r.role;
            EXPECT_EQ(brush.style(), Qt::SolidPattern) << "group " << group << " role " << r.role;
        }
    }
}

// The engine keys' defaults are Config's own.
TEST_F(ClientConfigTest, EngineKeysDefaultToConfigsDefaults)
{
    ClientConfig config;
    setEverything(config);
    config.Config::resetDefaults();
    int engineKeys = 0;
    for (const ClientConfig::Setting& setting : ClientConfig::settings())
        engineKeys += setting.engine ? 1 : 0;
    EXPECT_EQ(engineKeys, 15);
    expectEngineDefaults(config);
    // The client settings are not Config's to reset.
    EXPECT_EQ(config.overlayAlpha(), 255);
    EXPECT_EQ(config.autoUpdateIntervalMSec(), 777);
}

TEST_F(ClientConfigTest, EmptyStoreGivesDefaultsLightThemeAndWritesNothing)
{
    ClientConfig config;
    expectDefaults(config);
    EXPECT_FALSE(config.darkTheme());
    EXPECT_EQ(config.lightStyleName(), g_startStyle);
    expectLightTheme();
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(ClientConfigTest, SaveThenLoadRoundTripsEveryKeyWithItsType)
{
    {
        ClientConfig config;
        setEverything(config);
        config.setDarkTheme(true);
        config.setLastFile(QStringLiteral("/logs/Comb\xC3\xA4tLog.Log"));
    }
    const int keys = static_cast<int>(ClientConfig::settings().size());
    EXPECT_EQ(QSettings().allKeys().size(), keys);

    // What lies on disk, read back by a settings object that has no cache of it.
    const auto disk = storeFromDisk(scratch);
    EXPECT_EQ(disk->allKeys().size(), keys);
    const QVariant seconds = disk->value(QStringLiteral("secondsBetweenCombat"));
    EXPECT_EQ(seconds.userType(), QMetaType::Float);
    EXPECT_EQ(seconds.toFloat(), 37.5f);
    const QVariant position = disk->value(QStringLiteral("overlayPosition"));
    EXPECT_EQ(position.userType(), QMetaType::QPoint);
    EXPECT_EQ(position.toPoint(), QPoint(-20, 4000));
    const QVariant maps = disk->value(QStringLiteral("autoUploadMaps"));
    EXPECT_EQ(maps.userType(), QMetaType::QStringList);
    EXPECT_EQ(maps.toStringList().size(), 3);
    EXPECT_EQ(disk->value(QStringLiteral("playerHandle")).toString().toUtf8().toStdString(),
              kUtf8Handle);
    EXPECT_EQ(disk->value(QStringLiteral("largeCombatThreshold")).toInt(), 1234);

    ClientConfig loaded;
    expectEverything(loaded);
    EXPECT_TRUE(loaded.darkTheme());
    EXPECT_EQ(loaded.lastFile(), QStringLiteral("/logs/Comb\xC3\xA4tLog.Log"));
    expectDarkTheme();
}

TEST_F(ClientConfigTest, ShortUploadMapListsRoundTrip)
{
    // One-element and empty lists are stored by Qt in forms of their own.
    for (const QStringList& maps :
         {QStringList(), QStringList{QStringLiteral("Hive Space")}, QStringList{QString()}}) {
        {
            ClientConfig config;
            config.setAutoUploadMaps(maps);
            config.save();
        }
        ClientConfig loaded;
        EXPECT_EQ(loaded.autoUploadMaps(), maps);
    }
}

struct StoredValueCase
{
    const char* name;
    const char* key;
    QVariant stored;
    std::function<void(const ClientConfig&)> check;
};

void PrintTo(const StoredValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredValueTest : public ClientConfigTest,
                        public ::testing::WithParamInterface<StoredValueCase>
{
};

// Keys that exist get Qt's conversion of what they hold; a number that is none,
// or one its user could not work with, gets the default, which is then the
// value in effect everywhere.
TEST_P(StoredValueTest, IsConvertedToTheFieldType)
{
    QSettings().setValue(QLatin1String(GetParam().key), GetParam().stored);
    ClientConfig config;
    GetParam().check(config);
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, StoredValueTest,
    ::testing::Values(
        StoredValueCase{"IntegerSeconds", "secondsBetweenCombat", 12,
                        [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 12.0f); }},
        StoredValueCase{"TextSeconds", "secondsBetweenCombat", QStringLiteral("12.25"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 12.25f); }},
        StoredValueCase{"WordsForSeconds", "secondsBetweenCombat", QStringLiteral("soon"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 90.0f); }},
        StoredValueCase{"SecondsBelowOne", "secondsBetweenCombat", 0.5f,
                        [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 90.0f); }},
        StoredValueCase{"OneSecond", "secondsBetweenCombat", 1.0f,
                        [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 1.0f); }},
        StoredValueCase{"SecondsNotANumber", "secondsBetweenCombat", QStringLiteral("nan"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 90.0f); }},
        StoredValueCase{"WordsForLines", "minCombatLines", QStringLiteral("many"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.minCombatLines(), 20); }},
        StoredValueCase{"NameModeOutOfRange", "displayNameMode", 7,
                        [](const ClientConfig& c) { EXPECT_EQ(c.displayNameMode(), 7); }},
        StoredValueCase{"NegativeAlpha", "overlayAlpha", -40,
                        [](const ClientConfig& c) { EXPECT_EQ(c.overlayAlpha(), 30); }},
        StoredValueCase{"AlphaOverOpaque", "overlayAlpha", 999,
                        [](const ClientConfig& c) { EXPECT_EQ(c.overlayAlpha(), 30); }},
        StoredValueCase{"AlphaZero", "overlayAlpha", 0,
                        [](const ClientConfig& c) { EXPECT_EQ(c.overlayAlpha(), 0); }},
        StoredValueCase{"AlphaOpaque", "overlayAlpha", 255,
                        [](const ClientConfig& c) { EXPECT_EQ(c.overlayAlpha(), 255); }},
        StoredValueCase{"ReloadWithoutPause", "autoUpdateIntervalMSec", 0,
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000); }},
        StoredValueCase{"ReloadJustTooFast", "autoUpdateIntervalMSec", 99,
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000); }},
        StoredValueCase{"ReloadFastest", "autoUpdateIntervalMSec", 100,
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 100); }},
        StoredValueCase{"WordsForInterval", "autoUpdateIntervalMSec", QStringLiteral("often"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000); }},
        // Qt's conversion to int keeps the low 32 bits of these and says it succeeded.
        StoredValueCase{"IntervalBeyondInt", "autoUpdateIntervalMSec", qlonglong(99999999999),
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000); }},
        StoredValueCase{"IntervalTextBeyondInt", "autoUpdateIntervalMSec",
                        QStringLiteral("99999999999"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000); }},
        StoredValueCase{"IntervalOfDoubleBeyondInt", "autoUpdateIntervalMSec", 1.0e10,
                        [](const ClientConfig& c) { EXPECT_EQ(c.autoUpdateIntervalMSec(), 5000); }},
        StoredValueCase{"AlphaWhoseLowBitsFit", "overlayAlpha", qlonglong(4294967296) + 99,
                        [](const ClientConfig& c) { EXPECT_EQ(c.overlayAlpha(), 30); }},
        StoredValueCase{"LinesBeyondInt", "minCombatLines", QStringLiteral("99999999999"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.minCombatLines(), 20); }},
        StoredValueCase{
            "ThresholdBelowInt", "largeCombatThreshold", qlonglong(-99999999999),
            [](const ClientConfig& c) { EXPECT_EQ(c.largeCombatThreshold(), 10000000); }},
        StoredValueCase{"NameModeBeyondInt", "displayNameMode", qulonglong(4294967303u),
                        [](const ClientConfig& c) { EXPECT_EQ(c.displayNameMode(), 1); }},
        StoredValueCase{"NoImport", "maxImportSize", 0,
                        [](const ClientConfig& c) { EXPECT_EQ(c.maxImportSize(), 50); }},
        StoredValueCase{"GraphModeOutOfRange", "graphMode", 6,
                        [](const ClientConfig& c) { EXPECT_EQ(c.graphMode(), 0); }},
        StoredValueCase{
            "WordsForThreshold", "largeCombatThreshold", QStringLiteral("big"),
            [](const ClientConfig& c) { EXPECT_EQ(c.largeCombatThreshold(), 10000000); }},
        StoredValueCase{"FalseText", "sumPets", QStringLiteral("false"),
                        [](const ClientConfig& c) { EXPECT_FALSE(c.sumPets()); }},
        StoredValueCase{"ZeroForTrueDefault", "autoCheckForUpdates", 0,
                        [](const ClientConfig& c) { EXPECT_FALSE(c.autoCheckForUpdates()); }},
        StoredValueCase{"TextForPoint", "overlayPosition", QStringLiteral("left"),
                        [](const ClientConfig& c) { EXPECT_EQ(c.overlayPosition(), QPoint()); }},
        StoredValueCase{"TextForMapList", "autoUploadMaps", QStringLiteral("Hive Space"),
                        [](const ClientConfig& c) {
                            EXPECT_EQ(c.autoUploadMaps(),
                                      QStringList{QStringLiteral("Hive Space")});
                        }}),
    [](const ::testing::TestParamInfo<StoredValueCase>& info) { return info.param.name; });

struct ImmediateSetterCase
{
    const char* name;
    const char* key;
    std::function<void(ClientConfig&)> set;
    QVariant expected;
};

void PrintTo(const ImmediateSetterCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImmediateSetterTest : public ClientConfigTest,
                            public ::testing::WithParamInterface<ImmediateSetterCase>
{
};

TEST_P(ImmediateSetterTest, WritesItsKeyAtOnceAndNothingElse)
{
    ClientConfig config;
    setEverything(config); // also calls the five immediate setters
    // Start again from an empty store, with every field changed in memory.
    {
        QSettings settings;
        settings.clear();
    }
    GetParam().set(config);

    // Flushed to the file itself, not only to the process's cache.
    EXPECT_TRUE(storeText().contains(QLatin1String(GetParam().key))) << storeText().toStdString();
    const auto disk = storeFromDisk(scratch);
    EXPECT_EQ(disk->allKeys(), QStringList{QLatin1String(GetParam().key)});
    const QVariant stored = disk->value(QLatin1String(GetParam().key));
    EXPECT_EQ(stored.toString(), GetParam().expected.toString());
    if (GetParam().expected.userType() == QMetaType::QPoint) {
        EXPECT_EQ(stored.userType(), QMetaType::QPoint);
        EXPECT_EQ(stored.toPoint(), GetParam().expected.toPoint());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, ImmediateSetterTest,
    ::testing::Values(ImmediateSetterCase{"GraphMode", "graphMode",
                                          [](ClientConfig& c) { c.setGraphMode(3); }, 3},
                      ImmediateSetterCase{"AutoUpdate", "autoUpdate",
                                          [](ClientConfig& c) { c.setAutoUpdate(false); }, false},
                      ImmediateSetterCase{"OverlayShown", "overlayShown",
                                          [](ClientConfig& c) { c.setOverlayShown(true); }, true},
                      ImmediateSetterCase{"GraphActivated", "graphActivated",
                                          [](ClientConfig& c) { c.setGraphActivated(true); }, true},
                      ImmediateSetterCase{
                          "OverlayPosition", "overlayPosition",
                          [](ClientConfig& c) { c.setOverlayPosition(QPoint(-15, -300)); },
                          QPoint(-15, -300)}),
    [](const ::testing::TestParamInfo<ImmediateSetterCase>& info) { return info.param.name; });

TEST_F(ClientConfigTest, PlainSettersAndResetWriteNothing)
{
    ClientConfig config;
    config.setDarkTheme(true);
    config.setGraphStepMs(1);
    config.setOverlayAlpha(1);
    config.setAutoUploadMaps({QStringLiteral("x")});
    config.setAutoCopyOnReload(true);
    config.setAutoUploadCombats(true);
    config.setAutoCheckForUpdates(false);
    config.setAutoDetectCombatLog(true);
    config.setOverlayTopPlayerLimit(1);
    config.setAutoUpdateIntervalMSec(1);
    config.setAutoLoadLastFileOnStart(true);
    config.setCheckForOnlineDPSRecord(true);
    config.setSecondsBetweenCombat(1);
    config.setPlayerHandle("x");
    config.resetDefaults();
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storePath()) && !storeText().trimmed().isEmpty());
}

TEST_F(ClientConfigTest, SetLastFileWritesEveryKey)
{
    ClientConfig config;
    config.save();
    // Changed after the last save through plain setters only.
    config.setOverlayAlpha(99);
    config.setGraphStepMs(20);
    config.setMinCombatLines(3);
    config.setLastFile(QStringLiteral("/tmp/CombatLog.Log"));

    const auto disk = storeFromDisk(scratch);
    EXPECT_EQ(disk->allKeys().size(), static_cast<int>(ClientConfig::settings().size()));
    EXPECT_EQ(disk->value(QStringLiteral("lastFile")).toString(),
              QStringLiteral("/tmp/CombatLog.Log"));
    EXPECT_EQ(disk->value(QStringLiteral("overlayAlpha")).toInt(), 99);
    EXPECT_EQ(disk->value(QStringLiteral("graphStepMs")).toInt(), 20);
    EXPECT_EQ(disk->value(QStringLiteral("minCombatLines")).toInt(), 3);
}

TEST_F(ClientConfigTest, ResetDefaultsKeepsTheThemeChoice)
{
    QSettings().setValue(QStringLiteral("darkTheme"), true);
    ClientConfig config;
    setEverything(config);
    config.setLastFile(QStringLiteral("/tmp/a.log"));
    const QString lightStyle = config.lightStyleName();

    config.resetDefaults();
    expectDefaults(config);
    EXPECT_TRUE(config.darkTheme());
    EXPECT_EQ(config.lightStyleName(), lightStyle);
    // The store keeps what was saved.
    ClientConfig stored;
    expectEverything(stored);
}

TEST_F(ClientConfigTest, DarkThemeTwiceThenLightThemeAgain)
{
    QSettings().setValue(QStringLiteral("darkTheme"), true);
    ClientConfig config;
    EXPECT_EQ(config.lightStyleName(), g_startStyle);
    expectDarkTheme();
    config.applyTheme();
    expectDarkTheme();

    config.setDarkTheme(false);
    config.applyTheme();
    expectLightTheme();
    config.applyTheme();
    expectLightTheme();

    config.setDarkTheme(true);
    config.applyTheme();
    expectDarkTheme();
}

TEST_F(ClientConfigTest, UnwritableStoreKeepsTheValuesInMemory)
{
    const QString path = storePath();
    QFile::remove(path);
    // A folder where the file should be: no write can succeed, even for root.
    ASSERT_TRUE(QDir().mkpath(path));
    {
        ClientConfig config;
        setEverything(config);
        config.setLastFile(QStringLiteral("/tmp/b.log"));
        config.save();
        expectEverything(config);
        EXPECT_EQ(config.lastFile(), QStringLiteral("/tmp/b.log"));
        EXPECT_TRUE(QFileInfo(path).isDir());

        // Once the store can be written again, the next save stores everything.
        ASSERT_TRUE(QDir(path).removeRecursively());
        config.save();
    }
    QSettings().sync();
    ClientConfig loaded;
    expectEverything(loaded);
    EXPECT_EQ(loaded.lastFile(), QStringLiteral("/tmp/b.log"));
}

} // namespace

int main(int argc, char** argv)
{
    // The user's config folder must be the temporary one before Qt looks it up.
    QTemporaryDir configHome;
    if (!configHome.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    std::unique_ptr<QApplication> app;
    {
#ifdef FRAYMETER_LSAN
        // Qt 5's offscreen platform adds a screen when the application starts and never
        // removes it (its integration's destructor is empty), so that screen and its
        // platform twin, which point at each other, outlive the application. Only what
        // Qt allocates while constructing the application is exempt from leak checks.
        __lsan::ScopedDisabler qtOffscreenScreen;
#endif
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    // As the main window does before it builds its settings object.
    Theme::install();
    // A start style other than Fusion, so that returning to it shows.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    g_startStyle = QApplication::style()->objectName();
    g_startPalette = QApplication::palette();
    QApplication::setPalette(QApplication::style()->standardPalette());
    g_lightPalette = QApplication::palette();
    QApplication::setPalette(g_startPalette);
    // Otherwise the test of the theme applied at construction would prove nothing.
    if (g_lightPalette.color(QPalette::Window) == g_startPalette.color(QPalette::Window))
        return 4;

    if (!QSettings().fileName().startsWith(configHome.path()))
        return 3;

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
