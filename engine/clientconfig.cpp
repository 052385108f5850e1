#include "clientconfig.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cstring>

namespace {

// Opens the store, writes one key and closes it again, which flushes the write.
void writeKey(const char* key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(QLatin1String(key), value);
}

} // namespace

const std::vector<ClientConfig::Setting>& ClientConfig::settings()
{
    using C = ClientConfig;
    using D = Config::Defaults;
    // Conversions at this edge: the float is stored as a float variant, the
    // handle as a Qt string decoded from UTF-8; a stored value of another type
    // gets Qt's conversion of it, not the default.
    static const std::vector<Setting> table = {
        {"secondsBetweenCombat", QVariant(D::secondsBetweenCombat), 1, true,
         [](C& c, const QVariant& v) { c.setSecondsBetweenCombat(v.toFloat()); },
         [](const C& c) { return QVariant(c.secondsBetweenCombat()); }},
        {"ignoreWarpCoreBreach", D::ignoreWarpCoreBreach, 2, true,
         [](C& c, const QVariant& v) { c.setIgnoreWarpCoreBreach(v.toBool()); },
         [](const C& c) { return QVariant(c.ignoreWarpCoreBreach()); }},
        {"countPetHeal", D::countPetHeal, 3, true,
         [](C& c, const QVariant& v) { c.setCountPetHeal(v.toBool()); },
         [](const C& c) { return QVariant(c.countPetHeal()); }},
        {"countGradeUpHeal", D::countGradeUpHeal, 4, true,
         [](C& c, const QVariant& v) { c.setCountGradeUpHeal(v.toBool()); },
         [](const C& c) { return QVariant(c.countGradeUpHeal()); }},
        {"sumPets", D::sumPets, 5, true, [](C& c, const QVariant& v) { c.setSumPets(v.toBool()); },
         [](const C& c) { return QVariant(c.sumPets()); }},
        {"autoCheckForUpdates", true, 7, false,
         [](C& c, const QVariant& v) { c.m_autoCheckForUpdates = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoCheckForUpdates); }},
        {"minCombatLines", D::minCombatLines, 8, true,
         [](C& c, const QVariant& v) { c.setMinCombatLines(v.toInt()); },
         [](const C& c) { return QVariant(c.minCombatLines()); }},
        {"graphActivated", false, 12, false,
         [](C& c, const QVariant& v) { c.m_graphActivated = v.toBool(); },
         [](const C& c) { return QVariant(c.m_graphActivated); }},
        {"graphMode", 0, 13, false, [](C& c, const QVariant& v) { c.m_graphMode = v.toInt(); },
         [](const C& c) { return QVariant(c.m_graphMode); }},
        {"graphStepMs", 1000, 11, false,
         [](C& c, const QVariant& v) { c.m_graphStepMs = v.toInt(); },
         [](const C& c) { return QVariant(c.m_graphStepMs); }},
        {"checkForOnlineDPSRecord", false, 6, false,
         [](C& c, const QVariant& v) { c.m_checkForOnlineDPSRecord = v.toBool(); },
         [](const C& c) { return QVariant(c.m_checkForOnlineDPSRecord); }},
        {"autoUpdateIntervalMSec", 5000, 14, false,
         [](C& c, const QVariant& v) { c.m_autoUpdateIntervalMSec = v.toInt(); },
         [](const C& c) { return QVariant(c.m_autoUpdateIntervalMSec); }},
        {"autoUpdate", false, 15, false,
         [](C& c, const QVariant& v) { c.m_autoUpdate = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoUpdate); }},
        {"maxImportSize", D::maxImportSize, 16, true,
         [](C& c, const QVariant& v) { c.setMaxImportSize(v.toInt()); },
         [](const C& c) { return QVariant(c.maxImportSize()); }},
        {"preloadAllCombats", D::preloadAllCombats, 9, true,
         [](C& c, const QVariant& v) { c.setPreloadAllCombats(v.toBool()); },
         [](const C& c) { return QVariant(c.preloadAllCombats()); }},
        {"abilityUseOwnerTime", D::abilityUseOwnerTime, 10, true,
         [](C& c, const QVariant& v) { c.setAbilityUseOwnerTime(v.toBool()); },
         [](const C& c) { return QVariant(c.abilityUseOwnerTime()); }},
        {"displayNameMode", D::displayNameMode, 17, true,
         [](C& c, const QVariant& v) { c.setDisplayNameMode(v.toInt()); },
         [](const C& c) { return QVariant(c.displayNameMode()); }},
        {"playerHandle", QString::fromUtf8(D::playerHandle), 18, true,
         [](C& c, const QVariant& v) { c.setPlayerHandle(v.toString().toStdString()); },
         [](const C& c) { return QVariant(QString::fromStdString(c.playerHandle())); }},
        {"highlightPlayer", D::highlightPlayer, 19, true,
         [](C& c, const QVariant& v) { c.setHighlightPlayer(v.toBool()); },
         [](const C& c) { return QVariant(c.highlightPlayer()); }},
        {"abilityAcronyms", D::abilityAcronyms, 20, true,
         [](C& c, const QVariant& v) { c.setAbilityAcronyms(v.toBool()); },
         [](const C& c) { return QVariant(c.abilityAcronyms()); }},
        {"darkTheme", false, 21, false, [](C& c, const QVariant& v) { c.m_darkTheme = v.toBool(); },
         [](const C& c) { return QVariant(c.m_darkTheme); }},
        {"lastFile", QString(), 22, false,
         [](C& c, const QVariant& v) { c.m_lastFile = v.toString(); },
         [](const C& c) { return QVariant(c.m_lastFile); }},
        {"autoLoadLastFileOnStart", false, 23, false,
         [](C& c, const QVariant& v) { c.m_autoLoadLastFileOnStart = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoLoadLastFileOnStart); }},
        {"autoCopyOnReload", false, 24, false,
         [](C& c, const QVariant& v) { c.m_autoCopyOnReload = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoCopyOnReload); }},
        {"autoDetectCombatLog", false, 25, false,
         [](C& c, const QVariant& v) { c.m_autoDetectCombatLog = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoDetectCombatLog); }},
        {"overlayShown", false, 26, false,
         [](C& c, const QVariant& v) { c.m_overlayShown = v.toBool(); },
         [](const C& c) { return QVariant(c.m_overlayShown); }},
        {"overlayPosition", QPoint(0, 0), 27, false,
         [](C& c, const QVariant& v) { c.m_overlayPosition = v.toPoint(); },
         [](const C& c) { return QVariant(c.m_overlayPosition); }},
        {"overlayAlpha", 30, 28, false,
         [](C& c, const QVariant& v) { c.m_overlayAlpha = v.toInt(); },
         [](const C& c) { return QVariant(c.m_overlayAlpha); }},
        {"overlayTopPlayerLimit", 10, 29, false,
         [](C& c, const QVariant& v) { c.m_overlayTopPlayerLimit = v.toInt(); },
         [](const C& c) { return QVariant(c.m_overlayTopPlayerLimit); }},
        {"detectTeam", D::detectTeam, 30, true,
         [](C& c, const QVariant& v) { c.setDetectTeam(v.toBool()); },
         [](const C& c) { return QVariant(c.detectTeam()); }},
        {"autoUploadCombats", false, 31, false,
         [](C& c, const QVariant& v) { c.m_autoUploadCombats = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoUploadCombats); }},
        {"autoUploadMaps", QStringList(), 32, false,
         [](C& c, const QVariant& v) { c.m_autoUploadMaps = v.toStringList(); },
         [](const C& c) { return QVariant(c.m_autoUploadMaps); }},
        {"largeCombatThreshold", D::largeCombatThreshold, 33, true,
         [](C& c, const QVariant& v) { c.setLargeCombatThreshold(v.toInt()); },
         [](const C& c) { return QVariant(c.largeCombatThreshold()); }},
    };
    return table;
}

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
    // The theme is the user's choice of look, not a setting to reset.
    for (const Setting& setting : settings()) {
        if (!setting.engine && std::strcmp(setting.key, "darkTheme") != 0)
            setting.load(*this, setting.defaultValue);
    }
}

void ClientConfig::resetDefaults()
{
    Config::resetDefaults();
    resetClientDefaults();
}

void ClientConfig::load()
{
    QSettings store;
    for (const Setting& setting : settings())
        setting.load(*this, store.value(QLatin1String(setting.key), setting.defaultValue));
}

void ClientConfig::save()
{
    std::vector<const Setting*> order;
    for (const Setting& setting : settings())
        order.push_back(&setting);
    std::sort(order.begin(), order.end(),
              [](const Setting* a, const Setting* b) { return a->saveOrder < b->saveOrder; });
    QSettings store;
    for (const Setting* setting : order)
        store.setValue(QLatin1String(setting->key), setting->value(*this));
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
