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
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The verdict on the store for the run, given by the start's check and by
// every read: once set, the file is neither read nor written again, because
// it could not be checked, could not be moved aside, or may not be read (a
// save would then replace settings that were never read).
bool storeUnusable = false;

// What the player is told: what the start (or a read) found, and the last
// write, while it failed.
QString foundNotice;
QString writeNotice;
std::function<void(const QString&)> noticeListener;

void tellListener()
{
    if (noticeListener)
        noticeListener(ClientConfig::storeNotice());
}

// Also on standard output, for a program started from a terminal.
void tellFound(const QString& text)
{
    foundNotice = text;
    std::cout << text.toStdString() << std::endl;
    tellListener();
}

void tellWriteFailed(const QString& text)
{
    writeNotice = text;
    tellListener();
}

void tellWriteSucceeded()
{
    if (writeNotice.isEmpty())
        return;
    writeNotice.clear();
    tellListener();
}

QString unreadableNotice(const QString& path)
{
    return QStringLiteral("The settings file %1 may not be read; it is left as it is, the defaults "
                          "are used and no setting is stored.")
        .arg(path);
}

const ClientConfig::ThemeApplier* themeApplier = nullptr;

// What lies at the store's path, links followed; only stat, never open:
// opening a FIFO waits for a writer. A path that cannot be looked at (a
// folder on the way that may not be searched) is no empty store.
enum class FileKind { Absent, Regular, Other, Unreachable };

FileKind fileKind(const QString& path, qint64* size = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat found = {};
    if (::lstat(name.constData(), &found) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Absent : FileKind::Unreachable;
    if (::stat(name.constData(), &found) != 0 || !S_ISREG(found.st_mode))
        return FileKind::Other;
    if (size)
        *size = static_cast<qint64>(found.st_size);
    return FileKind::Regular;
}

// Whether the file at path may be opened for reading; none there may. Not
// from the settings object's status: Qt shares one record of a file among
// its settings objects, and a write that failed in one makes the next one
// report the same error as it is built.
bool mayBeRead(const QString& path)
{
    // Not blocking, should a FIFO have taken the file's place since.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
        ::close(file);
        return true;
    }
    return errno != EACCES && errno != EPERM;
}

// Opens the store that load() and the writes use: the user-scope file alone,
// and only while it is a regular file or none. A settings object built from
// the names also opens the organisation's file and the system's files as it
// is built, even with fallbacks off, and a FIFO among them would hang it; and
// a save through a link replaces what the link names. Null when the store is
// not to be used; a store found unreadable is not used again.
std::unique_ptr<QSettings> openStore(const QString& path)
{
    if (storeUnusable)
        return nullptr;
    switch (fileKind(path)) {
    case FileKind::Other:
        return nullptr;
    case FileKind::Absent:
        break;
    case FileKind::Regular:
        if (mayBeRead(path))
            break;
        [[fallthrough]];
    case FileKind::Unreachable:
        storeUnusable = true;
        tellFound(unreadableNotice(path));
        return nullptr;
    }
    auto store = std::make_unique<QSettings>(path, QSettings::NativeFormat);
    store->setFallbacksEnabled(false);
    return store;
}

// Whether the store may be written now; the player is told when not. Qt
// takes the lock beside the file before it writes, and waits for good on a
// lock that is a FIFO or a folder.
bool mayWrite(const QString& path)
{
    // The start said so already.
    if (storeUnusable)
        return false;
    if (fileKind(path) == FileKind::Other) {
        tellWriteFailed(
            QStringLiteral("The settings are not saved: %1 is not a regular file.").arg(path));
        return false;
    }
    const QString lock = path + QStringLiteral(".lock");
    struct stat found = {};
    if (::lstat(QFile::encodeName(lock).constData(), &found) == 0 && !S_ISREG(found.st_mode)) {
        tellWriteFailed(
            QStringLiteral("The settings are not saved: the lock file %1 is not a regular file.")
                .arg(lock));
        return false;
    }
    return true;
}

// Flushes the writes and tells how that went.
void finishWrite(QSettings& store, const QString& path)
{
    store.sync();
    if (store.status() == QSettings::NoError)
        tellWriteSucceeded();
    else
        tellWriteFailed(QStringLiteral("The settings could not be saved in %1.").arg(path));
}

// Opens the store, writes one key and closes it again.
void writeKey(const QString& key, const QVariant& value)
{
    const QString path = ClientConfig::storePath();
    if (!mayWrite(path))
        return;
    if (const auto store = openStore(path)) {
        store->setValue(key, value);
        finishWrite(*store, path);
    }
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

// How the reader's process ends when it comes back; a reader that fails
// worse ends it by a signal.
enum ReaderExit { ReaderRead = 0, ReaderThrew = 1, ReaderRefused = 2 };

// Reads every key with Qt's reader and ends the process.
[[noreturn]] void readStoreAndExit(const QString& path)
{
    // What the reader prints as it fails tells the player nothing; the parent
    // says what became of the file.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
    }
    if (!mayBeRead(path))
        ::_exit(ReaderRefused);
    try {
        QSettings store(path, QSettings::NativeFormat);
        store.setFallbacksEnabled(false);
        for (const QString& key : store.allKeys())
            store.value(key);
        // Before the settings object's destructor: the child writes nothing.
        ::_exit(ReaderRead);
    } catch (...) {
    }
    ::_exit(ReaderThrew);
}

// A pipe whose ends lie above standard input, output and error. A program
// started with those closed would get their numbers for it, and the child's
// redirection of its output onto them would close the pipe, and with it the
// time limit.
bool pipeAboveStandardStreams(int ends[2])
{
    int made[2];
    if (::pipe2(made, O_CLOEXEC) != 0)
        return false;
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
        ends[k] = made[k] > STDERR_FILENO ? made[k]
                                          : ::fcntl(made[k], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ok = ok && ends[k] >= 0;
    }
    for (int k = 0; k < 2; ++k) {
        if (ends[k] != made[k])
            ::close(made[k]);
        if (!ok && ends[k] >= 0 && ends[k] != made[k])
            ::close(ends[k]);
    }
    return ok;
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
    if (!pipeAboveStandardStreams(ended))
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == ReaderRead)
        return Check::Readable;
    if (WIFEXITED(status) && WEXITSTATUS(status) == ReaderRefused)
        return Check::NotPermitted;
    return Check::ReaderFailed;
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
    case FileKind::Unreachable:
        return StoreCheck::NotPermitted;
    case FileKind::Regular:
        break;
    }
    if (size > maxStoreBytes)
        return StoreCheck::TooLarge;
    return readInChild(path, timeoutMs);
}

namespace {

// Moves what lies at path, whatever it is (a link moves, not what it names),
// to the first free name of path + ".unreadable", ".unreadable.1", ".2" and
// so on, never onto anything already there: a good store that was only slow
// to read, set aside on two starts, keeps both copies. Empty when it could
// not be moved.
QString keepAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
        QString kept = path + QStringLiteral(".unreadable");
        if (n > 0)
            kept += QLatin1Char('.') + QString::number(n);
        const QByteArray to = QFile::encodeName(kept);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return kept;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return QString();
        // A file system without a rename that refuses to replace: a second
        // name, which is never made over another, then the first one taken
        // off. A folder takes no second name and stays.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0)
                return kept;
            ::unlink(to.constData());
            return QString();
        }
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

} // namespace

void ClientConfig::setAsideUnreadableStore()
{
    storeUnusable = false;
    foundNotice.clear();
    writeNotice.clear();
    const QString path = storePath();
    switch (checkStore(path)) {
    case StoreCheck::Absent:
    case StoreCheck::Readable:
        tellListener();
        return;
    case StoreCheck::NotChecked:
        storeUnusable = true;
        tellFound(QStringLiteral("The settings file %1 cannot be checked; the defaults are used "
                                 "and no setting is stored.")
                      .arg(path));
        return;
    case StoreCheck::NotPermitted:
        storeUnusable = true;
        tellFound(unreadableNotice(path));
        return;
    case StoreCheck::NotRegular:
    case StoreCheck::TooLarge:
    case StoreCheck::ReaderFailed:
    case StoreCheck::TimedOut:
        break;
    }
    const QString kept = keepAside(path);
    if (!kept.isEmpty()) {
        tellFound(QStringLiteral("The settings file %1 cannot be read; it is kept as %2 and the "
                                 "defaults are used.")
                      .arg(path, kept));
    } else {
        storeUnusable = true;
        tellFound(QStringLiteral("The settings file %1 cannot be read; the defaults are used and "
                                 "no setting is stored.")
                      .arg(path));
    }
}

QString ClientConfig::storeNotice()
{
    if (writeNotice.isEmpty())
        return foundNotice;
    return foundNotice.isEmpty() ? writeNotice : foundNotice + QLatin1Char(' ') + writeNotice;
}

void ClientConfig::setStoreNoticeListener(std::function<void(const QString&)> listener)
{
    noticeListener = std::move(listener);
}

QVariant ClientConfig::storedValue(const QString& key)
{
    const auto store = openStore(storePath());
    return store ? store->value(key) : QVariant();
}

void ClientConfig::storeValue(const QString& key, const QVariant& value)
{
    writeKey(key, value);
}

void ClientConfig::load()
{
    const auto store = openStore(storePath());
    if (!store)
        return;
    for (const Setting& setting : settings())
        setting.load(*this, store->value(QLatin1String(setting.key), setting.defaultValue));
}

void ClientConfig::save()
{
    std::vector<const Setting*> order;
    for (const Setting& setting : settings())
        order.push_back(&setting);
    std::sort(order.begin(), order.end(),
              [](const Setting* a, const Setting* b) { return a->saveOrder < b->saveOrder; });
    const QString path = storePath();
    if (!mayWrite(path))
        return;
    const auto store = openStore(path);
    if (!store)
        return;
    for (const Setting* setting : order)
        store->setValue(QLatin1String(setting->key), setting->value(*this));
    finishWrite(*store, path);
}

void ClientConfig::setGraphMode(int mode)
{
    m_graphMode = mode;
    writeKey(QStringLiteral("graphMode"), m_graphMode);
}

void ClientConfig::setAutoUpdate(bool on)
{
    m_autoUpdate = on;
    writeKey(QStringLiteral("autoUpdate"), m_autoUpdate);
}

void ClientConfig::setOverlayShown(bool shown)
{
    m_overlayShown = shown;
    writeKey(QStringLiteral("overlayShown"), m_overlayShown);
}

void ClientConfig::setGraphActivated(bool on)
{
    m_graphActivated = on;
    writeKey(QStringLiteral("graphActivated"), m_graphActivated);
}

void ClientConfig::setOverlayPosition(QPoint position)
{
    m_overlayPosition = position;
    writeKey(QStringLiteral("overlayPosition"), m_overlayPosition);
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
