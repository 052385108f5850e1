#include "clientconfig.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Opens the store, writes one key and closes it again, which flushes the write.
void writeKey(const char* key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(QLatin1String(key), value);
}

} // namespace

ClientConfig::ClientConfig()
{
    // Every field has a value even before load() reads the store.
    resetClientDefaults();
    load();
    m_lightStyleName = QApplication::style()->objectName();
    applyTheme();
}

ClientConfig::~ClientConfig() = default;

void ClientConfig::resetClientDefaults()
{
    m_autoCheckForUpdates = true;
    m_graphActivated = false;
    m_graphMode = 0;
    m_graphStepMs = 1000;
    m_checkForOnlineDPSRecord = false;
    m_autoUpdateIntervalMSec = 5000;
    m_autoUpdate = false;
    m_lastFile.clear();
    m_autoLoadLastFileOnStart = false;
    m_autoCopyOnReload = false;
    m_autoDetectCombatLog = false;
    m_overlayShown = false;
    m_autoUploadMaps.clear();
    m_overlayPosition = QPoint(0, 0);
    m_overlayAlpha = 30;
    m_overlayTopPlayerLimit = 10;
    m_autoUploadCombats = false;
}

void ClientConfig::resetDefaults()
{
    Config::resetDefaults();
    resetClientDefaults();
}

void ClientConfig::load()
{
    // A key holding a value of another type gets Qt's conversion of it, not the default.
    QSettings s;
    setSecondsBetweenCombat(s.value(QStringLiteral("secondsBetweenCombat"), 90.0f).toFloat());
    setIgnoreWarpCoreBreach(s.value(QStringLiteral("ignoreWarpCoreBreach"), true).toBool());
    setCountPetHeal(s.value(QStringLiteral("countPetHeal"), false).toBool());
    setCountGradeUpHeal(s.value(QStringLiteral("countGradeUpHeal"), false).toBool());
    setSumPets(s.value(QStringLiteral("sumPets"), true).toBool());
    m_autoCheckForUpdates = s.value(QStringLiteral("autoCheckForUpdates"), true).toBool();
    setMinCombatLines(s.value(QStringLiteral("minCombatLines"), 20).toInt());
    m_graphActivated = s.value(QStringLiteral("graphActivated"), false).toBool();
    m_graphMode = s.value(QStringLiteral("graphMode"), 0).toInt();
    m_graphStepMs = s.value(QStringLiteral("graphStepMs"), 1000).toInt();
    m_checkForOnlineDPSRecord = s.value(QStringLiteral("checkForOnlineDPSRecord"), false).toBool();
    m_autoUpdateIntervalMSec = s.value(QStringLiteral("autoUpdateIntervalMSec"), 5000).toInt();
    m_autoUpdate = s.value(QStringLiteral("autoUpdate"), false).toBool();
    setMaxImportSize(s.value(QStringLiteral("maxImportSize"), 50).toInt());
    setPreloadAllCombats(s.value(QStringLiteral("preloadAllCombats"), true).toBool());
    setAbilityUseOwnerTime(s.value(QStringLiteral("abilityUseOwnerTime"), true).toBool());
    setDisplayNameMode(s.value(QStringLiteral("displayNameMode"), 1).toInt());
    setPlayerHandle(s.value(QStringLiteral("playerHandle"), QString()).toString().toStdString());
    setHighlightPlayer(s.value(QStringLiteral("highlightPlayer"), false).toBool());
    setAbilityAcronyms(s.value(QStringLiteral("abilityAcronyms"), true).toBool());
    m_darkTheme = s.value(QStringLiteral("darkTheme"), false).toBool();
    m_lastFile = s.value(QStringLiteral("lastFile"), QString()).toString();
    m_autoLoadLastFileOnStart = s.value(QStringLiteral("autoLoadLastFileOnStart"), false).toBool();
    m_autoCopyOnReload = s.value(QStringLiteral("autoCopyOnReload"), false).toBool();
    m_autoDetectCombatLog = s.value(QStringLiteral("autoDetectCombatLog"), false).toBool();
    m_overlayShown = s.value(QStringLiteral("overlayShown"), false).toBool();
    m_overlayPosition = s.value(QStringLiteral("overlayPosition"), QPoint(0, 0)).toPoint();
    m_overlayAlpha = s.value(QStringLiteral("overlayAlpha"), 30).toInt();
    m_overlayTopPlayerLimit = s.value(QStringLiteral("overlayTopPlayerLimit"), 10).toInt();
    setDetectTeam(s.value(QStringLiteral("detectTeam"), false).toBool());
    m_autoUploadCombats = s.value(QStringLiteral("autoUploadCombats"), false).toBool();
    m_autoUploadMaps = s.value(QStringLiteral("autoUploadMaps"), QStringList()).toStringList();
    setLargeCombatThreshold(s.value(QStringLiteral("largeCombatThreshold"), 10000000).toInt());
}

void ClientConfig::save()
{
    QSettings s;
    s.setValue(QStringLiteral("secondsBetweenCombat"), QVariant(secondsBetweenCombat()));
    s.setValue(QStringLiteral("ignoreWarpCoreBreach"), ignoreWarpCoreBreach());
    s.setValue(QStringLiteral("countPetHeal"), countPetHeal());
    s.setValue(QStringLiteral("countGradeUpHeal"), countGradeUpHeal());
    s.setValue(QStringLiteral("sumPets"), sumPets());
    s.setValue(QStringLiteral("checkForOnlineDPSRecord"), m_checkForOnlineDPSRecord);
    s.setValue(QStringLiteral("autoCheckForUpdates"), m_autoCheckForUpdates);
    s.setValue(QStringLiteral("minCombatLines"), minCombatLines());
    s.setValue(QStringLiteral("preloadAllCombats"), preloadAllCombats());
    s.setValue(QStringLiteral("abilityUseOwnerTime"), abilityUseOwnerTime());
    s.setValue(QStringLiteral("graphStepMs"), m_graphStepMs);
    s.setValue(QStringLiteral("graphActivated"), m_graphActivated);
    s.setValue(QStringLiteral("graphMode"), m_graphMode);
    s.setValue(QStringLiteral("autoUpdateIntervalMSec"), m_autoUpdateIntervalMSec);
    s.setValue(QStringLiteral("autoUpdate"), m_autoUpdate);
    s.setValue(QStringLiteral("maxImportSize"), maxImportSize());
    s.setValue(QStringLiteral("displayNameMode"), displayNameMode());
    s.setValue(QStringLiteral("playerHandle"), QString::fromStdString(playerHandle()));
    s.setValue(QStringLiteral("highlightPlayer"), highlightPlayer());
    s.setValue(QStringLiteral("abilityAcronyms"), abilityAcronyms());
    s.setValue(QStringLiteral("darkTheme"), m_darkTheme);
    s.setValue(QStringLiteral("lastFile"), m_lastFile);
    s.setValue(QStringLiteral("autoLoadLastFileOnStart"), m_autoLoadLastFileOnStart);
    s.setValue(QStringLiteral("autoCopyOnReload"), m_autoCopyOnReload);
    s.setValue(QStringLiteral("autoDetectCombatLog"), m_autoDetectCombatLog);
    s.setValue(QStringLiteral("overlayShown"), m_overlayShown);
    s.setValue(QStringLiteral("overlayPosition"), m_overlayPosition);
    s.setValue(QStringLiteral("overlayAlpha"), m_overlayAlpha);
    s.setValue(QStringLiteral("overlayTopPlayerLimit"), m_overlayTopPlayerLimit);
    s.setValue(QStringLiteral("detectTeam"), detectTeam());
    s.setValue(QStringLiteral("autoUploadCombats"), m_autoUploadCombats);
    s.setValue(QStringLiteral("autoUploadMaps"), m_autoUploadMaps);
    s.setValue(QStringLiteral("largeCombatThreshold"), largeCombatThreshold());
}

void ClientConfig::setGraphMode(int mode)
{
    m_graphMode = mode;
    writeKey("graphMode", m_graphMode);
}

void ClientConfig::setAutoUpdate(bool on)
{
    m_autoUpdate = on;
    writeKey("autoUpdate", m_autoUpdate);
}

void ClientConfig::setOverlayShown(bool shown)
{
    m_overlayShown = shown;
    writeKey("overlayShown", m_overlayShown);
}

void ClientConfig::setGraphActivated(bool on)
{
    m_graphActivated = on;
    writeKey("graphActivated", m_graphActivated);
}

void ClientConfig::setOverlayPosition(QPoint position)
{
    m_overlayPosition = position;
    writeKey("overlayPosition", m_overlayPosition);
}

void ClientConfig::setLastFile(const QString& path)
{
    m_lastFile = path;
    save();
}

void ClientConfig::applyTheme()
{
    if (m_darkTheme) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

        const QColor grey(53, 53, 53);
        const QColor blue(42, 130, 218);
        QPalette palette;
        palette.setColor(QPalette::Window, grey);
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(25, 25, 25));
        palette.setColor(QPalette::AlternateBase, grey);
        palette.setColor(QPalette::ToolTipBase, Qt::white);
        palette.setColor(QPalette::ToolTipText, Qt::white);
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, grey);
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, blue);
        palette.setColor(QPalette::Highlight, blue);
        palette.setColor(QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(palette);

        qApp->setStyleSheet(QStringLiteral(
            "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }"));
        return;
    }

    // The factory gives null for an unknown name; the current style then stays.
    if (QStyle* style = QStyleFactory::create(m_lightStyleName))
        QApplication::setStyle(style);
    QApplication::setPalette(QApplication::style()->standardPalette());
    qApp->setStyleSheet(QString());
}
