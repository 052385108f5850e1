#include "clientconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

// Set when an unreadable store could not be moved aside: the store is then
// left alone for the rest of the run.
bool storeUnusable = false;

const ClientConfig::ThemeApplier* themeApplier = nullptr;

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
// range its user can work with. Qt's conversion to int cuts a larger number
// to its low bits and still reports success, so the range is tested on the
// whole number.
int storedInt(const QVariant& stored, int fallback, int lowest = std::numeric_limits<int>::min(),
              int highest = std::numeric_limits<int>::max())
{
    bool ok = false;
    double value = 0;
    const int type = stored.userType();
    if (type == QMetaType::Double || type == QMetaType::Float)
        value = std::round(stored.toDouble(&ok));
    else
        value = static_cast<double>(stored.toLongLong(&ok));
    // A NaN fails both tests.
    return ok && value >= lowest && value <= highest ? static_cast<int>(value) : fallback;
}

// The pause between combats, by the log reader's own rule.
float storedSeconds(const QVariant& stored)
{
    bool ok = false;
    const float seconds = stored.toFloat(&ok);
    return ok && Config::usableCombatGap(seconds) ? seconds
                                                  : Config::Defaults::secondsBetweenCombat;
}

// One character of the store's text as Qt's INI reader spells it, its escapes
// decoded, and whether something the checks below do not follow was dropped
// just before it: a quote, a line end, a continued line or an unknown escape.
struct Spelled
{
    char16_t code;
    bool afterDrop;
};

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The whole file as one run of characters: line ends, quotes and continued
// lines are dropped wherever they stand rather than followed as Qt does, so
// that no layout of lines can hide a variant from the check. The escapes are
// decoded as Qt's reader decodes them: octal and hex escapes take every digit
// that follows and keep 16 bits, an unknown escape drops the character.
std::vector<Spelled> spelledText(const QByteArray& bytes)
{
    static const char simpleEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                            {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    std::vector<Spelled> text;
    text.reserve(static_cast<std::size_t>(bytes.size()));
    bool dropped = false;
    const auto add = [&](unsigned code) {
        text.push_back({static_cast<char16_t>(code & 0xffff), dropped});
        dropped = false;
    };
    const int size = bytes.size();
    for (int i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n' || c == '"') {
            dropped = true;
            continue;
        }
        if (c != '\\') {
            add(static_cast<unsigned char>(c));
            continue;
        }
        if (++i == size) {
            dropped = true;
            break;
        }
        const char e = bytes.at(i);
        if (e == '\r' || e == '\n') {
            while (i + 1 < size && (bytes.at(i + 1) == '\r' || bytes.at(i + 1) == '\n'))
                ++i;
            dropped = true;
        } else if (e == 'x') {
            if (i + 1 == size || hexValue(bytes.at(i + 1)) < 0) {
                dropped = true;
                continue;
            }
            unsigned code = 0;
            while (i + 1 < size && hexValue(bytes.at(i + 1)) >= 0)
                code = ((code << 4) + static_cast<unsigned>(hexValue(bytes.at(++i)))) & 0xffff;
            add(code);
        } else if (isOctal(e)) {
            unsigned code = static_cast<unsigned>(e - '0');
            while (i + 1 < size && isOctal(bytes.at(i + 1)))
                code = ((code << 3) + static_cast<unsigned>(bytes.at(++i) - '0')) & 0xffff;
            add(code);
        } else {
            const auto* known = std::find_if(std::begin(simpleEscapes), std::end(simpleEscapes),
                                             [e](const char* pair) { return pair[0] == e; });
            if (known == std::end(simpleEscapes))
                dropped = true;
            else
                add(static_cast<unsigned char>((*known)[1]));
        }
    }
    return text;
}

// Qt's INI reader builds a stored variant from the file's bytes, and for a
// list, a string or a map it takes the length from them as well, so a wrong
// count throws std::bad_alloc from inside the reader and ends the program.
// The program stores nothing but single numbers that way, so any other
// variant makes the file one that cannot be read. The check is wider than the
// reader: it looks for the marker in the whole text, keys and comments as
// well, and takes a variant for a number only when its type is spelled plainly.
bool variantsAreNumbers(const std::vector<Spelled>& text)
{
    static const char marker[] = "@Variant(";
    const std::size_t markerSize = sizeof(marker) - 1;
    const std::size_t typeSize = 4;
    for (std::size_t at = 0; at + markerSize <= text.size(); ++at) {
        bool found = true;
        for (std::size_t k = 0; k < markerSize && found; ++k)
            found = text[at + k].code == static_cast<unsigned char>(marker[k]);
        if (!found)
            continue;
        // "@@" is how the store writes a text that begins with "@".
        if (at > 0 && text[at - 1].code == '@' && !text[at].afterDrop)
            continue;
        const std::size_t type = at + markerSize;
        if (type + typeSize > text.size())
            return false;
        quint32 id = 0;
        for (std::size_t k = type; k < type + typeSize; ++k) {
            if (text[k].afterDrop || text[k].code > 0xff)
                return false;
            id = (id << 8) | text[k].code;
        }
        // The type numbers of the stream version the store writes: bool, the
        // integers, double and char, then long, short, char, the unsigned ones
        // and float.
        if (!((id >= 1 && id <= 7) || (id >= 129 && id <= 135)))
            return false;
    }
    return true;
}

// Whether Qt's INI reader can read the file at path without failing inside;
// a file that cannot be opened gives the defaults anyway.
bool storeIsReadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return variantsAreNumbers(spelledText(file.readAll()));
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
    if (themeApplier)
        m_lightStyleName = themeApplier->styleName();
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

void ClientConfig::setThemeApplier(const ThemeApplier* applier)
{
    themeApplier = applier;
}

void ClientConfig::applyTheme()
{
    if (themeApplier)
        themeApplier->apply(m_darkTheme, m_lightStyleName);
}
