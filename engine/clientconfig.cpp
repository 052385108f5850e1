#include "clientconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set when the store could not be checked, or could not be moved aside when
// it was unreadable: it is then left alone for the rest of the run.
bool storeUnusable = false;

const ClientConfig::ThemeApplier* themeApplier = nullptr;

// What lies at the store's path, links followed; only stat, never open:
// opening a FIFO waits for a writer.
enum class FileKind { Absent, Regular, Other };

FileKind fileKind(const QString& path, qint64* size = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat found = {};
    // Nothing there (or nothing that can be reached) reads as an empty store.
    if (::lstat(name.constData(), &found) != 0)
        return FileKind::Absent;
    if (::stat(name.constData(), &found) != 0 || !S_ISREG(found.st_mode))
        return FileKind::Other;
    if (size)
        *size = static_cast<qint64>(found.st_size);
    return FileKind::Regular;
}

// The store that load() and the writes open: the user-scope file alone, and
// only while it is a regular file or none. A settings object built from the
// names also opens the organisation's file and the system's files as it is
// built, even with fallbacks off, and a FIFO among them would hang it; and a
// save through a link replaces what the link names.
bool openableStore(const QString& path)
{
    return fileKind(path) != FileKind::Other;
}

// Opens the store, writes one key and closes it again, which flushes the write.
void writeKey(const char* key, const QVariant& value)
{
    const QString path = ClientConfig::storePath();
    if (storeUnusable || !openableStore(path))
        return;
    QSettings settings(path, QSettings::NativeFormat);
    settings.setFallbacksEnabled(false);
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

// Reads every key with Qt's reader and ends the process: 0 when the reader
// came back, 1 when it threw. A reader that fails worse ends it by a signal.
[[noreturn]] void readStoreAndExit(const QString& path)
{
    // What the reader prints as it fails tells the player nothing; the parent
    // says what became of the file.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
    }
    try {
        QSettings store(path, QSettings::NativeFormat);
        store.setFallbacksEnabled(false);
        for (const QString& key : store.allKeys())
            store.value(key);
        // Before the settings object's destructor: the child writes nothing.
        ::_exit(0);
    } catch (...) {
    }
    ::_exit(1);
}

// A launcher that ignores SIGCHLD would have the child reaped unseen; the
// check needs its exit status.
class DefaultChildSignal
{
public:
    DefaultChildSignal()
    {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        restore = ::sigaction(SIGCHLD, &plain, &previous) == 0;
    }
    ~DefaultChildSignal()
    {
        if (restore)
            ::sigaction(SIGCHLD, &previous, nullptr);
    }
    DefaultChildSignal(const DefaultChildSignal&) = delete;
    DefaultChildSignal& operator=(const DefaultChildSignal&) = delete;

private:
    struct sigaction previous = {};
    bool restore = false;
};

ClientConfig::StoreCheck readInChild(const QString& path, int timeoutMs)
{
    using Check = ClientConfig::StoreCheck;
    // The child holds the pipe's writing end until it ends, so the pipe's
    // closing says when, without polling for its exit.
    int ended[2];
    if (::pipe2(ended, O_CLOEXEC) != 0)
        return Check::NotChecked;
    const DefaultChildSignal childSignal;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ended[0]);
        readStoreAndExit(path);
    }
    ::close(ended[1]);
    if (child < 0) {
        ::close(ended[0]);
        return Check::NotChecked;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    enum { Ended, Late, Unseen } outcome = Late;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd end = {ended[0], POLLIN, 0};
        const int ready = ::poll(&end, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0)
            outcome = Ended;
        else if (ready < 0 && errno == EINTR)
            continue;
        else if (ready < 0)
            outcome = Unseen;
        break;
    }
    ::close(ended[0]);
    if (outcome != Ended)
        ::kill(child, SIGKILL);
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (outcome == Late)
        return Check::TimedOut;
    if (outcome == Unseen || done != child)
        return Check::NotChecked;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Check::Readable : Check::ReaderFailed;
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

QString ClientConfig::storePath()
{
    // Where a settings object built from the names keeps its user-scope file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}

ClientConfig::StoreCheck ClientConfig::checkStore(const QString& path, int timeoutMs)
{
    qint64 size = 0;
    switch (fileKind(path, &size)) {
    case FileKind::Absent:
        return StoreCheck::Absent;
    case FileKind::Other:
        return StoreCheck::NotRegular;
    case FileKind::Regular:
        break;
    }
    if (size > maxStoreBytes)
        return StoreCheck::TooLarge;
    return readInChild(path, timeoutMs);
}

void ClientConfig::setAsideUnreadableStore()
{
    if (storeUnusable)
        return;
    const QString path = storePath();
    const StoreCheck found = checkStore(path);
    if (found == StoreCheck::Absent || found == StoreCheck::Readable)
        return;
    if (found == StoreCheck::NotChecked) {
        storeUnusable = true;
        std::cout << "The settings file " << path.toStdString()
                  << " cannot be checked; the defaults are used and no setting is stored."
                  << std::endl;
        return;
    }
    // The file itself moves, whatever it is; a link moves, not what it names.
    const QString kept = path + QStringLiteral(".unreadable");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0) {
        std::cout << "The settings file " << path.toStdString() << " cannot be read; it is kept as "
                  << kept.toStdString() << " and the defaults are used." << std::endl;
    } else {
        storeUnusable = true;
        std::cout << "The settings file " << path.toStdString()
                  << " cannot be read; the defaults are used and no setting is stored."
                  << std::endl;
    }
}

void ClientConfig::load()
{
    const QString path = storePath();
    if (storeUnusable || !openableStore(path))
        return;
    QSettings store(path, QSettings::NativeFormat);
    store.setFallbacksEnabled(false);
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
    const QString path = storePath();
    if (storeUnusable || !openableStore(path))
        return;
    QSettings store(path, QSettings::NativeFormat);
    store.setFallbacksEnabled(false);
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
