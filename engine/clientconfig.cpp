#include "clientconfig.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

// Set when an unreadable store could not be moved aside: the store is then
// left alone for the rest of the run.
bool storeUnusable = false;

// Opens the store, writes one key and closes it again, which flushes the write.
void writeKey(const char* key, const QVariant& value)
{
    if (storeUnusable)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(key), value);
}

// Below this the automatic reload would read the log without pause and write
// the store after every read.
constexpr int minReloadIntervalMs = 100;

// A stored integer, or the default when it is no number or lies outside the
// range its user can work with.
int storedInt(const QVariant& stored, int fallback, int lowest = std::numeric_limits<int>::min(),
              int highest = std::numeric_limits<int>::max())
{
    bool ok = false;
    const int value = stored.toInt(&ok);
    return ok && value >= lowest && value <= highest ? value : fallback;
}

// The pause between combats by the log reader's own rule: at least one second,
// and small enough for the seconds of a stamp.
float storedSeconds(const QVariant& stored)
{
    bool ok = false;
    const float seconds = stored.toFloat(&ok);
    return ok && seconds >= 1.0f && seconds < 9.0e18f ? seconds
                                                      : Config::Defaults::secondsBetweenCombat;
}

// The bytes an INI value spells with its escapes, split into the elements of
// a list where it has unquoted commas.
QList<QByteArray> iniElements(const QByteArray& value)
{
    QList<QByteArray> elements{QByteArray()};
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            elements.append(QByteArray());
        } else if (c == '\\' && i + 1 < value.size()) {
            const char e = value.at(++i);
            int code = static_cast<unsigned char>(e);
            switch (e) {
            case 'a':
                code = '\a';
                break;
            case 'b':
                code = '\b';
                break;
            case 'f':
                code = '\f';
                break;
            case 'n':
                code = '\n';
                break;
            case 'r':
                code = '\r';
                break;
            case 't':
                code = '\t';
                break;
            case 'v':
                code = '\v';
                break;
            case 'x':
                code = 0;
                while (i + 1 < value.size() &&
                       std::isxdigit(static_cast<unsigned char>(value.at(i + 1))))
                    code = (code * 16 + QByteArray(1, value.at(++i)).toInt(nullptr, 16)) & 0xffff;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    code = e - '0';
                    for (int digits = 1; digits < 3 && i + 1 < value.size() &&
                                         value.at(i + 1) >= '0' && value.at(i + 1) <= '7';
                         ++digits)
                        code = code * 8 + (value.at(++i) - '0');
                }
                break;
            }
            elements.last().append(static_cast<char>(code & 0xff));
        } else {
            elements.last().append(c);
        }
    }
    for (QByteArray& element : elements)
        element = element.trimmed();
    return elements;
}

// Qt's INI reader builds a stored variant from the file's bytes, and for a
// list, a string or a map it takes the length from them as well, so a wrong
// count throws std::bad_alloc from inside the reader. The program stores
// nothing but single numbers that way: a variant of any other type makes the
// file one that cannot be read.
bool variantIsSafe(const QByteArray& element)
{
    static const QByteArray prefix = QByteArrayLiteral("@Variant(");
    if (!element.startsWith(prefix))
        return true;
    const QByteArray stream = element.mid(prefix.size());
    if (stream.size() < 4)
        return false;
    const quint32 type = (quint32(quint8(stream[0])) << 24) | (quint32(quint8(stream[1])) << 16) |
                         (quint32(quint8(stream[2])) << 8) | quint32(quint8(stream[3]));
    // The type numbers of the stream version the store writes: bool, the
    // integers, double and char, then long, short, char, the unsigned ones and
    // float.
    return (type >= 1 && type <= 7) || (type >= 129 && type <= 135);
}

// Whether Qt's INI reader can read the file at path without failing inside;
// a file that cannot be opened gives the defaults anyway.
bool storeIsReadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    QByteArray line;
    while (!file.atEnd()) {
        line += file.readLine();
        // A backslash at the end of a line continues the value on the next.
        if (line.endsWith("\\\n") && !file.atEnd()) {
            line.chop(2);
            continue;
        }
        const QByteArray entry = line.trimmed();
        line.clear();
        const int equals = entry.indexOf('=');
        if (entry.startsWith(';') || entry.startsWith('#') || entry.startsWith('[') || equals < 0)
            continue;
        for (const QByteArray& element : iniElements(entry.mid(equals + 1)))
            if (!variantIsSafe(element))
                return false;
    }
    return true;
}

} // namespace

const std::vector<ClientConfig::Setting>& ClientConfig::settings()
{
    using C = ClientConfig;
    using D = Config::Defaults;
    // Conversions at this edge: the float is stored as a float variant, the
    // handle as a Qt string decoded from UTF-8; a stored value of another type
    // gets Qt's conversion of it. A number that is none, or that its user
    // could not work with, takes the default here, so that the settings dialog
    // shows the value in effect.
    static const std::vector<Setting> table = {
        {"secondsBetweenCombat", QVariant(D::secondsBetweenCombat), 1, true,
         [](C& c, const QVariant& v) { c.setSecondsBetweenCombat(storedSeconds(v)); },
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
         [](C& c, const QVariant& v) { c.setMinCombatLines(storedInt(v, D::minCombatLines)); },
         [](const C& c) { return QVariant(c.minCombatLines()); }},
        {"graphActivated", false, 12, false,
         [](C& c, const QVariant& v) { c.m_graphActivated = v.toBool(); },
         [](const C& c) { return QVariant(c.m_graphActivated); }},
        {"graphMode", 0, 13, false,
         [](C& c, const QVariant& v) { c.m_graphMode = storedInt(v, 0, 0, 5); },
         [](const C& c) { return QVariant(c.m_graphMode); }},
        {"graphStepMs", 1000, 11, false,
         [](C& c, const QVariant& v) { c.m_graphStepMs = storedInt(v, 1000); },
         [](const C& c) { return QVariant(c.m_graphStepMs); }},
        {"checkForOnlineDPSRecord", false, 6, false,
         [](C& c, const QVariant& v) { c.m_checkForOnlineDPSRecord = v.toBool(); },
         [](const C& c) { return QVariant(c.m_checkForOnlineDPSRecord); }},
        {"autoUpdateIntervalMSec", 5000, 14, false,
         [](C& c, const QVariant& v) {
             c.m_autoUpdateIntervalMSec = storedInt(v, 5000, minReloadIntervalMs);
         },
         [](const C& c) { return QVariant(c.m_autoUpdateIntervalMSec); }},
        {"autoUpdate", false, 15, false,
         [](C& c, const QVariant& v) { c.m_autoUpdate = v.toBool(); },
         [](const C& c) { return QVariant(c.m_autoUpdate); }},
        {"maxImportSize", D::maxImportSize, 16, true,
         [](C& c, const QVariant& v) { c.setMaxImportSize(storedInt(v, D::maxImportSize, 1)); },
         [](const C& c) { return QVariant(c.maxImportSize()); }},
        {"preloadAllCombats", D::preloadAllCombats, 9, true,
         [](C& c, const QVariant& v) { c.setPreloadAllCombats(v.toBool()); },
         [](const C& c) { return QVariant(c.preloadAllCombats()); }},
        {"abilityUseOwnerTime", D::abilityUseOwnerTime, 10, true,
         [](C& c, const QVariant& v) { c.setAbilityUseOwnerTime(v.toBool()); },
         [](const C& c) { return QVariant(c.abilityUseOwnerTime()); }},
        {"displayNameMode", D::displayNameMode, 17, true,
         [](C& c, const QVariant& v) { c.setDisplayNameMode(storedInt(v, D::displayNameMode)); },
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
         [](C& c, const QVariant& v) { c.m_overlayAlpha = storedInt(v, 30, 0, 255); },
         [](const C& c) { return QVariant(c.m_overlayAlpha); }},
        {"overlayTopPlayerLimit", 10, 29, false,
         [](C& c, const QVariant& v) { c.m_overlayTopPlayerLimit = storedInt(v, 10); },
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
         [](C& c, const QVariant& v) {
             c.setLargeCombatThreshold(storedInt(v, D::largeCombatThreshold));
         },
         [](const C& c) { return QVariant(c.largeCombatThreshold()); }},
    };
    return table;
}

ClientConfig::ClientConfig()
{
    // Every field has a value even before load() reads the store.
    resetClientDefaults();
    setAsideUnreadableStore();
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

void ClientConfig::setAsideUnreadableStore()
{
    if (storeUnusable)
        return;
    // The organisation's file is read as a fallback of every key.
    const QString paths[] = {
        QSettings().fileName(),
        QSettings(QSettings::UserScope, QCoreApplication::organizationName()).fileName()};
    for (const QString& path : paths) {
        if (storeIsReadable(path))
            continue;
        const QString kept = path + QStringLiteral(".unreadable");
        QFile::remove(kept);
        if (QFile::rename(path, kept)) {
            std::cout << "The settings file " << path.toStdString()
                      << " cannot be read; it is kept as " << kept.toStdString()
                      << " and the defaults are used." << std::endl;
        } else {
            storeUnusable = true;
            std::cout << "The settings file " << path.toStdString()
                      << " cannot be read; the defaults are used and no setting is stored."
                      << std::endl;
            return;
        }
    }
}

void ClientConfig::load()
{
    if (storeUnusable)
        return;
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
    if (storeUnusable)
        return;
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
