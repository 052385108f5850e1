// The settings check at start, as the program runs it: before any application
// object, in a process of one thread, against real store files in a temporary
// config folder (and a temporary system config folder for the fallback files).

#include "engine/clientconfig.h"
#include "tests/engine/configdefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define FRAYMETER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAYMETER_ASAN 1
#endif
#endif
#ifdef FRAYMETER_ASAN
// Qt asks for impossible sizes on the stores under test and throws when it gets
// none, as it does without AddressSanitizer; a report for each (from the
// check's children) would take most of the test's time.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

const char* checkName(ClientConfig::StoreCheck check)
{
    using Check = ClientConfig::StoreCheck;
    switch (check) {
    case Check::Absent:
        return "Absent";
    case Check::Readable:
        return "Readable";
    case Check::NotRegular:
        return "NotRegular";
    case Check::TooLarge:
        return "TooLarge";
    case Check::ReaderFailed:
        return "ReaderFailed";
    case Check::TimedOut:
        return "TimedOut";
    case Check::NotChecked:
        return "NotChecked";
    case Check::NotPermitted:
        return "NotPermitted";
    }
    return "?";
}

// Found by argument-dependent lookup, as ClientConfig is in the global namespace.
void PrintTo(ClientConfig::StoreCheck check, std::ostream* os)
{
    *os << checkName(check);
}

namespace {

using Check = ClientConfig::StoreCheck;

QString g_systemConfig;

QString storePath()
{
    return ClientConfig::storePath();
}

// The n-th copy set aside, 0 for the first.
QString keptPath(int n = 0)
{
    return storePath() + QStringLiteral(".unreadable") +
           (n > 0 ? QStringLiteral(".%1").arg(n) : QString());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The type of what lies at path itself, links not followed; 0 for nothing.
mode_t typeAt(const QString& path)
{
    struct stat found = {};
    return ::lstat(QFile::encodeName(path).constData(), &found) == 0 ? found.st_mode & S_IFMT : 0;
}

// Where the test's own last words go: standard error, or a copy of it
// while a test has it closed.
int g_lastWords = STDERR_FILENO;

// A call that would wait for good if it opened a FIFO: it gets 30 s, then the
// test program ends with a message, since the thread cannot be stopped.
template <typename F> auto bounded(const char* what, F call)
{
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fflush(stderr);
        ::dprintf(g_lastWords, "%s did not return within 30 s: it waits on a FIFO\n", what);
        std::_Exit(1);
    }
    return done.get();
}

// The start of the program: the check, then the settings object; what the
// check printed.
std::string start(std::unique_ptr<ClientConfig>& config)
{
    testing::internal::CaptureStdout();
    ClientConfig::setAsideUnreadableStore();
    config = std::make_unique<ClientConfig>();
    return testing::internal::GetCapturedStdout();
}

std::string setAsideLine(const QString& kept = keptPath())
{
    return "The settings file " + storePath().toStdString() + " cannot be read; it is kept as " +
           kept.toStdString() + " and the defaults are used.\n";
}

std::string unreadableLine()
{
    return "The settings file " + storePath().toStdString() +
           " may not be read; it is left as it is, the defaults are used and no setting is "
           "stored.";
}

// Every write the program makes, after the settings were changed.
void writeEverything(ClientConfig& config)
{
    config.setOverlayAlpha(66);
    config.save();
    config.setGraphMode(2);
    config.setAutoUpdate(true);
    config.setOverlayShown(true);
    config.setGraphActivated(true);
    config.setOverlayPosition(QPoint(3, 4));
    config.setLastFile(QStringLiteral("/tmp/a.log"));
    ClientConfig::storeValue(QStringLiteral("FVLatestSkippedVersion"), QStringLiteral("0.9"));
}
constexpr int kWritesOfEverything = 8;

const QByteArray kHugeList = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";

// A byte string literal with its NUL bytes.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, static_cast<int>(N - 1));
}

class StoreCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(QFileInfo(storePath()).absolutePath()).removeRecursively());
        ASSERT_TRUE(QDir(g_systemConfig).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(g_systemConfig));
        QFile::remove(QFileInfo(storePath()).absolutePath() + QStringLiteral(".conf"));
        ClientConfig::setStoreNoticeListener(
            [this](const QString& notice) { notices.push_back(notice.toStdString()); });
    }

    void TearDown() override { ClientConfig::setStoreNoticeListener(nullptr); }

    QTemporaryDir scratch;
    // What the window would have been told, in order.
    std::vector<std::string> notices;
};

struct StoreCase
{
    const char* name;
    QByteArray text; // the whole store file
    Check expected;
    std::function<void(const ClientConfig&)> check; // for a readable file
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name << " (" << checkName(c.expected) << ")";
}

class StoreFileTest : public StoreCheckTest, public ::testing::WithParamInterface<StoreCase>
{
};

// Qt's reader throws from inside for a list whose length the file gives
// wrongly, and reads the rest: such a file is set aside once, with one line,
// and the program goes on with the defaults and a store it can write.
TEST_P(StoreFileTest, UnreadableFileIsSetAsideOnce)
{
    writeFile(storePath(), GetParam().text);
    EXPECT_EQ(ClientConfig::checkStore(storePath()), GetParam().expected);
    if (GetParam().expected == Check::ReaderFailed) {
        // The file is a real danger, not only one the check is wary of.
        const QString path = storePath();
        const auto readStore = [&path]() noexcept {
            QSettings store(path, QSettings::NativeFormat);
            for (const QString& key : store.allKeys())
                store.value(key);
        };
        EXPECT_DEATH(readStore(), "");
    }

    std::unique_ptr<ClientConfig> config;
    const std::string said = start(config);
    if (GetParam().expected == Check::Readable) {
        EXPECT_EQ(said, std::string());
        EXPECT_EQ(typeAt(keptPath()), 0u);
        EXPECT_TRUE(fileBytes(storePath()) == GetParam().text);
        GetParam().check(*config);
        return;
    }
    EXPECT_EQ(said, setAsideLine());
    EXPECT_EQ(ClientConfig::storeNotice().toStdString() + "\n", said);
    expectEngineDefaults(*config);
    EXPECT_EQ(config->overlayAlpha(), 30);
    EXPECT_TRUE(fileBytes(keptPath()) == GetParam().text);
    EXPECT_EQ(typeAt(storePath()), 0u);

    config->setOverlayAlpha(77);
    config->save();
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(ClientConfig::storeNotice(), QString());
    EXPECT_EQ(config->overlayAlpha(), 77);
    EXPECT_TRUE(fileBytes(keptPath()) == GetParam().text);

    // A second bad store beside the first copy: both are kept.
    const QByteArray second = GetParam().text + "\n[second]\nk=" + kHugeList + "\n";
    writeFile(storePath(), second);
    ASSERT_EQ(ClientConfig::checkStore(storePath()), GetParam().expected);
    EXPECT_EQ(start(config), setAsideLine(keptPath(1)));
    EXPECT_TRUE(fileBytes(keptPath()) == GetParam().text);
    EXPECT_TRUE(fileBytes(keptPath(1)) == second);
    EXPECT_EQ(config->overlayAlpha(), 30);
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, StoreFileTest,
    ::testing::Values(
        StoreCase{"ListOfHugeLength",
                  "[General]\nsomeUnknownKey=" + kHugeList + "\noverlayAlpha=99\n",
                  Check::ReaderFailed, nullptr},
        // What Qt 5.15 writes for a date and time, read through the same stream.
        StoreCase{"DateTimeHoldingAHugeList",
                  "[General]\nk=@DateTime(\\0\\0\\0\\v\\0\\x7f\\xff\\xff\\xff)\n",
                  Check::ReaderFailed, nullptr},
        StoreCase{"InAnotherSection", "[General]\noverlayAlpha=99\n[other]\nk=" + kHugeList + "\n",
                  Check::ReaderFailed, nullptr},
        StoreCase{"Quoted", "[General]\nk=\"" + kHugeList + "\"\n", Check::ReaderFailed, nullptr},
        StoreCase{"InAList", "[General]\nk=a, " + kHugeList + "\n", Check::ReaderFailed, nullptr},
        StoreCase{"HexEscapedAt", "[General]\nk=\\x40Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n",
                  Check::ReaderFailed, nullptr},
        StoreCase{"ContinuedAfterCr",
                  "[General]\rk=@Var\\\riant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\r",
                  Check::ReaderFailed, nullptr},
        StoreCase{"AfterAQuotedNewlineInAList",
                  "[General]\nk=a,\"\n\",@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n",
                  Check::ReaderFailed, nullptr},
        StoreCase{"AfterAByteOrderMark", "\xEF\xBB\xBF[General]\nk=" + kHugeList + "\n",
                  Check::ReaderFailed, nullptr},
        StoreCase{"HexEscapedAtBeyond16Bits",
                  "[General]\nk=\\x10040Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n",
                  Check::ReaderFailed, nullptr},
        StoreCase{"AfterNulBytes",
                  bytes("[General]\nj=\0\0\nk=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n\0"),
                  Check::ReaderFailed, nullptr},
        // What the store itself writes for the pause between combats.
        StoreCase{"FloatAsStored",
                  "[General]\nsecondsBetweenCombat=@Variant(\\0\\0\\0\\x87\\x42\\x16\\0\\0)\n",
                  Check::Readable,
                  [](const ClientConfig& c) { EXPECT_EQ(c.secondsBetweenCombat(), 37.5f); }},
        StoreCase{"NumbersWithCrLineEnds",
                  "[General]\rsecondsBetweenCombat=@Variant(\\0\\0\\0\\x87\\x42\\x16\\0\\0)\r"
                  "overlayAlpha=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x63)\r",
                  Check::Readable,
                  [](const ClientConfig& c) {
                      EXPECT_EQ(c.secondsBetweenCombat(), 37.5f);
                      EXPECT_EQ(c.overlayAlpha(), 99);
                  }},
        StoreCase{
            "EscapedAt", "[General]\nplayerHandle=@@Variant(\\0\\0\\0\\v\\x7f\\xff)\n",
            Check::Readable,
            [](const ClientConfig& c) { EXPECT_EQ(c.playerHandle().rfind("@Variant(", 0), 0u); }},
        // Qt's reader stops at the end of what it was given.
        StoreCase{"ListCutShort",
                  "[General]\nautoUploadMaps=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x2\\0\\0\\0\\x4\\0)\n"
                  "overlayAlpha=99\n",
                  Check::Readable,
                  [](const ClientConfig& c) {
                      EXPECT_EQ(c.autoUploadMaps(), QStringList());
                      EXPECT_EQ(c.overlayAlpha(), 99);
                  }},
        // Placed on the screen by the overlay.
        StoreCase{"PointAtTheIntLimit",
                  "[General]\noverlayPosition=@Point(2147483647 2147483647)\n", Check::Readable,
                  [](const ClientConfig& c) {
                      EXPECT_EQ(c.overlayPosition(), QPoint(2147483647, 2147483647));
                  }},
        StoreCase{"LargestStoreRead",
                  "[General]\noverlayAlpha=99\nk=" +
                      QByteArray(int(ClientConfig::maxStoreBytes) - 29, 'a') + "\n",
                  Check::Readable, [](const ClientConfig& c) { EXPECT_EQ(c.overlayAlpha(), 99); }},
        StoreCase{"OneByteTooLarge",
                  "[General]\noverlayAlpha=99\nk=" +
                      QByteArray(int(ClientConfig::maxStoreBytes) - 28, 'a') + "\n",
                  Check::TooLarge, nullptr}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

TEST_F(StoreCheckTest, TheStoreIsTheFileOfTheNames)
{
    writeFile(storePath(), "[General]\noverlayAlpha=99\n");
    EXPECT_EQ(QSettings().fileName().toStdString(), storePath().toStdString());
    EXPECT_EQ(QSettings().value(QStringLiteral("overlayAlpha")).toInt(), 99);
}

TEST_F(StoreCheckTest, NoFileNoCheckNoLine)
{
    EXPECT_EQ(ClientConfig::checkStore(storePath()), Check::Absent);
    std::unique_ptr<ClientConfig> config;
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(config->overlayAlpha(), 30);
}

struct OtherFileCase
{
    const char* name;
    // Puts something that is no regular file at the store's path.
    std::function<void(const QString& store, const QString& scratch)> make;
    mode_t kept; // what is then at the ".unreadable" path
};

void PrintTo(const OtherFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtherFileTest : public StoreCheckTest, public ::testing::WithParamInterface<OtherFileCase>
{
};

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeLink(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

// Set aside without being opened: the FIFO itself, the link itself, moved
// as they are; the store then starts afresh as a regular file.
TEST_P(OtherFileTest, IsSetAsideUnread)
{
    GetParam().make(storePath(), scratch.path());
    ASSERT_NE(typeAt(storePath()), 0u);
    EXPECT_EQ(bounded("checkStore", [] { return ClientConfig::checkStore(storePath()); }),
              Check::NotRegular);

    std::unique_ptr<ClientConfig> config;
    const std::string said = bounded("The start", [&config] { return start(config); });
    EXPECT_EQ(said, setAsideLine());
    EXPECT_EQ(typeAt(keptPath()), GetParam().kept);
    EXPECT_EQ(config->overlayAlpha(), 30);

    config->setOverlayAlpha(77);
    config->save();
    EXPECT_EQ(typeAt(storePath()), mode_t(S_IFREG));
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(config->overlayAlpha(), 77);
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, OtherFileTest,
    ::testing::Values(OtherFileCase{"Fifo",
                                    [](const QString& store, const QString&) {
                                        ASSERT_TRUE(makeFifo(store));
                                    },
                                    S_IFIFO},
                      OtherFileCase{"LinkToAFifo",
                                    [](const QString& store, const QString& scratch) {
                                        ASSERT_TRUE(makeFifo(scratch + "/fifo"));
                                        ASSERT_TRUE(makeLink(scratch + "/fifo", store));
                                    },
                                    S_IFLNK},
                      OtherFileCase{"Directory",
                                    [](const QString& store, const QString&) {
                                        ASSERT_TRUE(QDir().mkpath(store + "/inside"));
                                    },
                                    S_IFDIR},
                      OtherFileCase{"LinkToADirectory",
                                    [](const QString& store, const QString& scratch) {
                                        ASSERT_TRUE(makeLink(scratch, store));
                                    },
                                    S_IFLNK},
                      OtherFileCase{"LinkToNothing",
                                    [](const QString& store, const QString& scratch) {
                                        ASSERT_TRUE(makeLink(scratch + "/gone.conf", store));
                                    },
                                    S_IFLNK}),
    [](const ::testing::TestParamInfo<OtherFileCase>& info) { return info.param.name; });

// A link to a regular file is a store like any other.
TEST_F(StoreCheckTest, LinkToARegularFileIsReadAndWrittenThrough)
{
    const QString target = scratch.filePath(QStringLiteral("real.conf"));
    writeFile(target, "[General]\noverlayAlpha=99\n");
    ASSERT_TRUE(makeLink(target, storePath()));
    EXPECT_EQ(ClientConfig::checkStore(storePath()), Check::Readable);
    std::unique_ptr<ClientConfig> config;
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(config->overlayAlpha(), 99);
    config->setOverlayAlpha(55);
    config->save();
    EXPECT_EQ(QSettings(target, QSettings::NativeFormat).value("overlayAlpha").toInt(), 55);
}

// What became no regular file after the start is neither read nor written:
// a save through a link replaces what the link names, a device node made
// here (what /dev/zero is) or a FIFO.
TEST_F(StoreCheckTest, NothingButARegularFileIsReadOrWritten)
{
    const QString device = scratch.filePath(QStringLiteral("zero"));
    const bool haveDevice =
        ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    const QString fifo = scratch.filePath(QStringLiteral("fifo"));
    ASSERT_TRUE(makeFifo(fifo));

    std::unique_ptr<ClientConfig> config;
    EXPECT_EQ(start(config), std::string());
    for (const QString& target : {device, fifo}) {
        if (target == device && !haveDevice)
            continue;
        SCOPED_TRACE(target.toStdString());
        QFile::remove(storePath());
        ASSERT_TRUE(makeLink(target, storePath()));
        const mode_t type = typeAt(target);
        notices.clear();
        bounded("The writes", [&config] {
            writeEverything(*config);
            return 0;
        });
        // Each refused write is told.
        EXPECT_EQ(notices.size(), std::size_t(kWritesOfEverything));
        EXPECT_EQ(ClientConfig::storeNotice().toStdString(),
                  "The settings are not saved: " + storePath().toStdString() +
                      " is not a regular file.");
        EXPECT_FALSE(bounded("The update checker's read", [] {
                         return ClientConfig::storedValue(QStringLiteral("FVLatestSkippedVersion"));
                     }).isValid());
        EXPECT_EQ(typeAt(target), type);
        EXPECT_EQ(typeAt(storePath()), mode_t(S_IFLNK));
        const auto loaded = bounded("The load", [] { return std::make_unique<ClientConfig>(); });
        EXPECT_EQ(loaded->overlayAlpha(), 30);
    }
    if (!haveDevice)
        GTEST_SKIP() << "no device node could be made here; the FIFO was tried";
}

// The organisation's file and the system's files are neither opened nor read:
// each of them would stop the program.
TEST_F(StoreCheckTest, OnlyTheUserScopeIsRead)
{
    const QByteArray bad = "[General]\ngraphMode=" + kHugeList + "\noverlayAlpha=99\n";
    const QString app = QCoreApplication::applicationName() + QStringLiteral(".conf");
    const QString org = QCoreApplication::organizationName();
    const QString systemApp = g_systemConfig + "/" + org + "/" + app;
    const QString systemOrg = g_systemConfig + "/" + org + ".conf";
    const QString userOrg = QFileInfo(storePath()).absolutePath() + ".conf";
    const QByteArray skipped = bad + "FVLatestSkippedVersion=0.9\n";
    writeFile(systemApp, skipped);
    writeFile(systemOrg, skipped);
    ASSERT_TRUE(makeFifo(userOrg));
    // Qt would look there for every key the user's store lacks.
    writeFile(storePath(), "[General]\noverlayTopPlayerLimit=7\n");

    std::unique_ptr<ClientConfig> config;
    const std::string said = bounded("The start", [&config] { return start(config); });
    EXPECT_EQ(said, std::string());
    EXPECT_EQ(config->overlayTopPlayerLimit(), 7);
    EXPECT_EQ(config->overlayAlpha(), 30);
    // The update checker's key, which the user's store lacks.
    EXPECT_FALSE(bounded("The update checker's read", [] {
                     return ClientConfig::storedValue(QStringLiteral("FVLatestSkippedVersion"));
                 }).isValid());
    bounded("The save", [&config] {
        config->setLastFile(QStringLiteral("/tmp/b.log"));
        return 0;
    });
    EXPECT_EQ(fileBytes(systemApp), skipped);
    EXPECT_EQ(fileBytes(systemOrg), skipped);
    EXPECT_EQ(typeAt(userOrg), mode_t(S_IFIFO));
    EXPECT_EQ(QSettings(storePath(), QSettings::NativeFormat).value("lastFile").toString(),
              QStringLiteral("/tmp/b.log"));
}

// A reader that takes longer than it is given is stopped, and its process
// is gone: no child is left behind.
TEST_F(StoreCheckTest, SlowReaderIsStoppedAndReaped)
{
    QByteArray text = "[General]\n";
    while (text.size() < 256 * 1024)
        text += "key" + QByteArray::number(text.size()) + "=value\n";
    writeFile(storePath(), text);
    // Thousands of keys: far more than a millisecond of reading.
    EXPECT_EQ(ClientConfig::checkStore(storePath(), 1), Check::TimedOut);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(ClientConfig::checkStore(storePath()), Check::Readable);
}

// A program started with SIGCHLD ignored still learns how the reader ended,
// and keeps ignoring the signal afterwards.
TEST_F(StoreCheckTest, IgnoredChildSignalStillGivesTheReadersEnd)
{
    writeFile(storePath(), "[General]\nk=" + kHugeList + "\n");
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
    const Check found = ClientConfig::checkStore(storePath());
    struct sigaction after = {};
    ::sigaction(SIGCHLD, &before, &after);
    EXPECT_EQ(found, Check::ReaderFailed);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// An earlier copy is never replaced, whatever it is: the issue's folder in
// the way of the first name, a copy of an earlier start at the second.
TEST_F(StoreCheckTest, KeptCopiesAreNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(keptPath() + "/inside"));
    writeFile(keptPath(1), "an earlier copy");
    const QByteArray bad = "[General]\nk=" + kHugeList + "\n";
    writeFile(storePath(), bad);
    std::unique_ptr<ClientConfig> config;
    EXPECT_EQ(start(config), setAsideLine(keptPath(2)));
    EXPECT_EQ(typeAt(keptPath()), mode_t(S_IFDIR));
    EXPECT_TRUE(fileBytes(keptPath(1)) == "an earlier copy");
    EXPECT_TRUE(fileBytes(keptPath(2)) == bad);
    // The store is free again and in use.
    config->setOverlayAlpha(77);
    config->save();
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(config->overlayAlpha(), 77);
}

// What the check's child does before it reads, decided by the test: forks
// run the handler below in the child, which acts only while a test has set
// a fate.
struct ChildFate
{
    enum Kind { Reads, Killed, BlocksInOpen, SleepsThenReads } kind = Reads;
    int signal = 0;
    int seconds = 0;
    // BlocksInOpen: a FIFO renamed over the store, so that the reader's open
    // waits for a writer that never comes, after the child has set up its
    // output.
    char fifo[4096] = {};
    char store[4096] = {};
};
ChildFate g_childFate;

void actOutChildFate()
{
    switch (g_childFate.kind) {
    case ChildFate::Reads:
        break;
    case ChildFate::Killed:
        ::raise(g_childFate.signal);
        break;
    case ChildFate::BlocksInOpen:
        ::rename(g_childFate.fifo, g_childFate.store);
        break;
    case ChildFate::SleepsThenReads: {
        struct timespec left = {g_childFate.seconds, 0};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        break;
    }
    }
}

// Sets the fate of the next children until it goes out of scope.
class FateOfChildren
{
public:
    explicit FateOfChildren(ChildFate::Kind kind, int signal = 0, int seconds = 0,
                            const QString& fifo = QString())
    {
        g_childFate = ChildFate();
        g_childFate.signal = signal;
        g_childFate.seconds = seconds;
        if (kind == ChildFate::BlocksInOpen) {
            EXPECT_TRUE(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            std::snprintf(g_childFate.fifo, sizeof g_childFate.fifo, "%s",
                          QFile::encodeName(fifo).constData());
            std::snprintf(g_childFate.store, sizeof g_childFate.store, "%s",
                          QFile::encodeName(storePath()).constData());
        }
        g_childFate.kind = kind;
    }
    ~FateOfChildren() { g_childFate.kind = ChildFate::Reads; }
    FateOfChildren(const FateOfChildren&) = delete;
    FateOfChildren& operator=(const FateOfChildren&) = delete;
};

// Closes standard input, output or error until it goes out of scope, as a
// program started with "<&-", ">&-" or "2>&-" has them.
class ClosedStreams
{
public:
    explicit ClosedStreams(std::vector<int> closed) : closed(std::move(closed))
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : this->closed) {
            saved.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
            if (fd == STDERR_FILENO)
                g_lastWords = saved.back();
            ::close(fd);
        }
    }
    ~ClosedStreams()
    {
        g_lastWords = STDERR_FILENO;
        for (std::size_t k = 0; k < closed.size(); ++k) {
            ::dup2(saved[k], closed[k]);
            ::close(saved[k]);
        }
        std::clearerr(stdout);
        std::clearerr(stderr);
        std::cout.clear();
        std::cerr.clear();
    }
    ClosedStreams(const ClosedStreams&) = delete;
    ClosedStreams& operator=(const ClosedStreams&) = delete;

private:
    std::vector<int> closed;
    std::vector<int> saved;
};

struct ReaderCase
{
    const char* name;
    ChildFate::Kind fate;
    int signal;
    std::vector<int> closedStreams;
    int timeoutMs;
    Check expected;
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderChildTest : public StoreCheckTest, public ::testing::WithParamInterface<ReaderCase>
{
};

// However the reader's process ends, the check says so, and no child is
// left behind; a reader that never ends is stopped at its time, even in a
// program whose standard streams are closed.
TEST_P(ReaderChildTest, EndIsSeen)
{
    const ReaderCase& c = GetParam();
    writeFile(storePath(), "[General]\noverlayAlpha=99\n");
    Check found = Check::Readable;
    {
        const FateOfChildren fate(c.fate, c.signal, 0, scratch.filePath("fifo"));
        const ClosedStreams closed(c.closedStreams);
        found = bounded("checkStore",
                        [&c] { return ClientConfig::checkStore(storePath(), c.timeoutMs); });
    }
    EXPECT_EQ(found, c.expected);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, ReaderChildTest,
    ::testing::Values(
        ReaderCase{"Reads", ChildFate::Reads, 0, {}, 5000, Check::Readable},
        // As the system's memory killer ends a process.
        ReaderCase{"KilledBySigkill", ChildFate::Killed, SIGKILL, {}, 5000, Check::ReaderFailed},
        // As an exception that nothing catches ends it.
        ReaderCase{"KilledBySigabrt", ChildFate::Killed, SIGABRT, {}, 5000, Check::ReaderFailed},
        ReaderCase{"BlocksPastItsTime", ChildFate::BlocksInOpen, 0, {}, 1, Check::TimedOut},
        ReaderCase{"BlocksWithOutputAndErrorClosed",
                   ChildFate::BlocksInOpen,
                   0,
                   {STDOUT_FILENO, STDERR_FILENO},
                   500,
                   Check::TimedOut},
        ReaderCase{"BlocksWithAllStandardStreamsClosed",
                   ChildFate::BlocksInOpen,
                   0,
                   {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
                   500,
                   Check::TimedOut},
        ReaderCase{"KilledWithOutputAndErrorClosed",
                   ChildFate::Killed,
                   SIGKILL,
                   {STDOUT_FILENO, STDERR_FILENO},
                   5000,
                   Check::ReaderFailed}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// The start gives the reader the 5 s that README promises, and no more: a
// reader that would take 10 s is stopped at 5 s and its store set aside.
TEST_F(StoreCheckTest, TheStartGivesTheReaderFiveSeconds)
{
    EXPECT_EQ(ClientConfig::storeCheckTimeoutMs, 5000);
    const QByteArray good = "[General]\noverlayAlpha=99\n";
    writeFile(storePath(), good);
    std::unique_ptr<ClientConfig> config;
    std::string said;
    const auto begun = std::chrono::steady_clock::now();
    {
        const FateOfChildren fate(ChildFate::SleepsThenReads, 0, 10);
        said = start(config);
    }
    const auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(said, setAsideLine());
    EXPECT_GE(waited, std::chrono::milliseconds(ClientConfig::storeCheckTimeoutMs));
    EXPECT_TRUE(fileBytes(keptPath()) == good);
}

struct WriteRefusalCase
{
    const char* name;
    // Makes every write fail; the store itself holds overlayAlpha=99 (and
    // stays unread by the writes) unless the folder is taken.
    std::function<void(const QString& store, const QString& scratch)> make;
    std::function<void(const QString& store)> undo;
    std::string notice; // what the player is told, with @ for the store's path
};

void PrintTo(const WriteRefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteRefusalTest : public StoreCheckTest,
                         public ::testing::WithParamInterface<WriteRefusalCase>
{
};

// A write that cannot be made is told, every time, and changes nothing; Qt
// would wait for good on a lock that is no regular file. Once the cause is
// gone, the next save stores everything and the notice goes.
TEST_P(WriteRefusalTest, EveryWriteIsToldAndNoneHangs)
{
    const WriteRefusalCase& c = GetParam();
    const QByteArray good = "[General]\noverlayAlpha=99\n";
    writeFile(storePath(), good);
    std::unique_ptr<ClientConfig> config;
    ASSERT_EQ(start(config), std::string());
    c.make(storePath(), scratch.path());
    const mode_t lockType = typeAt(storePath() + ".lock");
    notices.clear();

    bounded("The writes", [&config] {
        writeEverything(*config);
        return 0;
    });
    std::string expected = c.notice;
    expected.replace(expected.find('@'), 1, storePath().toStdString());
    EXPECT_EQ(notices, std::vector<std::string>(kWritesOfEverything, expected));
    EXPECT_EQ(ClientConfig::storeNotice().toStdString(), expected);
    EXPECT_EQ(typeAt(storePath() + ".lock"), lockType);
    EXPECT_EQ(config->overlayAlpha(), 66);

    c.undo(storePath());
    if (QFileInfo(storePath()).isFile()) {
        EXPECT_TRUE(fileBytes(storePath()) == good);
    }
    notices.clear();
    config->save();
    EXPECT_EQ(notices, std::vector<std::string>{""});
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(config->overlayAlpha(), 66);
    EXPECT_EQ(config->graphMode(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, WriteRefusalTest,
    ::testing::Values(
        WriteRefusalCase{
            "LockIsAFifo",
            [](const QString& store, const QString&) { ASSERT_TRUE(makeFifo(store + ".lock")); },
            [](const QString& store) { QFile::remove(store + ".lock"); },
            "The settings are not saved: the lock file @.lock is not a regular "
            "file."},
        WriteRefusalCase{"LockIsAFolder",
                         [](const QString& store, const QString&) {
                             ASSERT_TRUE(QDir().mkpath(store + ".lock/inside"));
                         },
                         [](const QString& store) { QDir(store + ".lock").removeRecursively(); },
                         "The settings are not saved: the lock file @.lock is not a regular "
                         "file."},
        WriteRefusalCase{"LockIsALinkToAFifo",
                         [](const QString& store, const QString& scratch) {
                             ASSERT_TRUE(makeFifo(scratch + "/lockfifo"));
                             ASSERT_TRUE(makeLink(scratch + "/lockfifo", store + ".lock"));
                         },
                         [](const QString& store) { QFile::remove(store + ".lock"); },
                         "The settings are not saved: the lock file @.lock is not a regular "
                         "file."},
        // No file can be made where a file stands in for the folder; root
        // is refused too.
        WriteRefusalCase{"FolderIsAFile",
                         [](const QString& store, const QString&) {
                             const QString folder = QFileInfo(store).absolutePath();
                             ASSERT_TRUE(QDir(folder).removeRecursively());
                             writeFile(folder, "not a folder");
                         },
                         [](const QString& store) {
                             const QString folder = QFileInfo(store).absolutePath();
                             ASSERT_TRUE(QFile::remove(folder));
                             ASSERT_TRUE(QDir().mkpath(folder));
                         },
                         "The settings could not be saved in @."}),
    [](const ::testing::TestParamInfo<WriteRefusalCase>& info) { return info.param.name; });

// Runs a scenario in a child process as an unprivileged user: root's
// processes read and write whatever the modes say. Under root the child
// becomes nobody; otherwise the user is unprivileged already. The
// scenario's failures come back as text.
class Unprivileged
{
public:
    static constexpr uid_t nobody = 65534;
    static constexpr gid_t nogroup = 65534;

    static bool asRoot() { return ::geteuid() == 0; }

    // Hands the path to the player, who is nobody under root.
    static void give(const QString& path)
    {
        if (asRoot()) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nogroup), 0);
        }
    }
    // Keeps the folder from the player: root's own under root, read-only otherwise.
    static void withhold(const QString& folder)
    {
        if (!asRoot()) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
    }

    // Empty when the scenario passed; "skip: ..." when no unprivileged user
    // can be had here.
    static std::string run(const std::function<std::string()>& scenario)
    {
        int report[2];
        if (::pipe(report) != 0)
            return "no pipe";
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            std::string said;
            if (asRoot() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0))
                said = std::string("skip: cannot become nobody: ") + std::strerror(errno);
            else
                try {
                    said = scenario();
                } catch (const std::exception& e) {
                    // What would end the program; never back into the test runner.
                    said = std::string("the scenario threw ") + e.what();
                }
            std::fflush(stdout);
            const ssize_t written = ::write(report[1], said.data(), said.size());
            ::_exit(written == ssize_t(said.size()) ? 0 : 1);
        }
        ::close(report[1]);
        std::string said;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(report[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                said.append(buffer, std::size_t(got));
        ::close(report[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status))
            return said + "the scenario ended by signal " + std::to_string(WTERMSIG(status));
        return said;
    }
};

// Collects a scenario's failures as text.
struct Failures
{
    std::string text;
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            text += what + "\n";
    }
};

struct UnprivilegedCase
{
    const char* name;
    // Prepares the store and its folder as root; the scenario runs as the player.
    std::function<void(const QString& store)> make;
    std::function<void(const QString& store, Failures& f)> scenario;
    // Afterwards, as root again: the store's bytes must be these, unchanged.
    QByteArray stored;
};

void PrintTo(const UnprivilegedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnprivilegedTest : public StoreCheckTest,
                         public ::testing::WithParamInterface<UnprivilegedCase>
{
protected:
    void TearDown() override
    {
        // Back to what the next test can clear.
        const QString folder = QFileInfo(storePath()).absolutePath();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(storePath()).constData(), 0644);
        StoreCheckTest::TearDown();
    }
};

const QByteArray kPlayersStore = "[General]\noverlayAlpha=99\nlastFile=/logs/mine.log\n";

// The player's settings are never lost: a store that may not be read is
// left as it is and never written, not even after it becomes readable; a
// store that may not be written is told at every save; a bad store that
// cannot be moved aside is not read again, by the update checker either.
TEST_P(UnprivilegedTest, SettingsAreNeverLost)
{
    const UnprivilegedCase& c = GetParam();
    c.make(storePath());
    const std::string failures = Unprivileged::run([&c] {
        Failures f;
        c.scenario(storePath(), f);
        return f.text;
    });
    if (failures.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << failures.substr(6);
    EXPECT_EQ(failures, std::string());
    EXPECT_TRUE(fileBytes(storePath()) == c.stored);
    EXPECT_EQ(typeAt(keptPath()), 0u);
}

// The player changes the mode back in the middle of the run; a save would
// now replace the settings that were never read by the defaults.
void tryToOverwrite(const QString& store, ClientConfig& config, Failures& f)
{
    f.expect(::chmod(QFile::encodeName(store).constData(), 0600) == 0, "chmod 0600");
    writeEverything(config);
    f.expect(!ClientConfig::storedValue(QStringLiteral("overlayAlpha")).isValid(),
             "the store was read after the start found it unreadable");
}

void expectUnreadableNotice(Failures& f)
{
    f.expect(ClientConfig::storeNotice().toStdString() == unreadableLine(),
             "notice: " + ClientConfig::storeNotice().toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    ClientConfig, UnprivilegedTest,
    ::testing::Values(
        UnprivilegedCase{"StoreOfMode000",
                         [](const QString& store) {
                             writeFile(store, kPlayersStore);
                             Unprivileged::give(QFileInfo(store).absolutePath());
                             Unprivileged::give(store);
                             ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0), 0);
                         },
                         [](const QString& store, Failures& f) {
                             f.expect(ClientConfig::checkStore(store) == Check::NotPermitted,
                                      std::string("check: ") +
                                          checkName(ClientConfig::checkStore(store)));
                             ClientConfig::setAsideUnreadableStore();
                             ClientConfig config;
                             expectUnreadableNotice(f);
                             f.expect(config.overlayAlpha() == 30, "not the defaults");
                             tryToOverwrite(store, config, f);
                         },
                         kPlayersStore},
        // Made unreadable after the check: the settings object's own read finds it.
        UnprivilegedCase{"StoreOfMode000AfterTheCheck",
                         [](const QString& store) {
                             writeFile(store, kPlayersStore);
                             Unprivileged::give(QFileInfo(store).absolutePath());
                             Unprivileged::give(store);
                         },
                         [](const QString& store, Failures& f) {
                             ClientConfig::setAsideUnreadableStore();
                             f.expect(ClientConfig::storeNotice().isEmpty(), "notice at start");
                             f.expect(::chmod(QFile::encodeName(store).constData(), 0) == 0,
                                      "chmod 0");
                             ClientConfig config;
                             expectUnreadableNotice(f);
                             tryToOverwrite(store, config, f);
                         },
                         kPlayersStore},
        UnprivilegedCase{"FolderThatMayNotBeSearched",
                         [](const QString& store) {
                             const QString folder = QFileInfo(store).absolutePath();
                             writeFile(store, kPlayersStore);
                             Unprivileged::give(folder);
                             Unprivileged::give(store);
                             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
                         },
                         [](const QString& store, Failures& f) {
                             ClientConfig::setAsideUnreadableStore();
                             ClientConfig config;
                             expectUnreadableNotice(f);
                             const QString folder = QFileInfo(store).absolutePath();
                             f.expect(::chmod(QFile::encodeName(folder).constData(), 0755) == 0,
                                      "chmod folder");
                             tryToOverwrite(store, config, f);
                         },
                         kPlayersStore},
        UnprivilegedCase{"StoreThatMayNotBeWritten",
                         [](const QString& store) {
                             writeFile(store, kPlayersStore);
                             Unprivileged::give(store);
                             ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0444), 0);
                             Unprivileged::withhold(QFileInfo(store).absolutePath());
                         },
                         [](const QString& store, Failures& f) {
                             std::vector<std::string> told;
                             ClientConfig::setStoreNoticeListener(
                                 [&told](const QString& n) { told.push_back(n.toStdString()); });
                             ClientConfig::setAsideUnreadableStore();
                             ClientConfig config;
                             f.expect(config.overlayAlpha() == 99, "the store was not read");
                             told.clear();
                             writeEverything(config);
                             const std::string failed =
                                 "The settings could not be saved in " + store.toStdString() + ".";
                             f.expect(told == std::vector<std::string>(kWritesOfEverything, failed),
                                      "told " + std::to_string(told.size()) + " times: " +
                                          (told.empty() ? std::string() : told.back()));
                             ClientConfig::setStoreNoticeListener(nullptr);
                         },
                         kPlayersStore},
        // Root's store in root's folder: the player can read it but not move it.
        UnprivilegedCase{
            "BadStoreThatCannotBeMovedAside",
            [](const QString& store) {
                writeFile(store, "[General]\nFVLatestSkippedVersion=" + kHugeList + "\n");
                Unprivileged::withhold(QFileInfo(store).absolutePath());
            },
            [](const QString& store, Failures& f) {
                f.expect(ClientConfig::checkStore(store) == Check::ReaderFailed, "not found bad");
                ClientConfig::setAsideUnreadableStore();
                f.expect(ClientConfig::storeNotice().toStdString() ==
                             "The settings file " + store.toStdString() +
                                 " cannot be read; the defaults are used and no "
                                 "setting is stored.",
                         "notice: " + ClientConfig::storeNotice().toStdString());
                ClientConfig config;
                f.expect(config.overlayAlpha() == 30, "not the defaults");
                // What the update checker asks when the feed offers a version.
                f.expect(
                    !ClientConfig::storedValue(QStringLiteral("FVLatestSkippedVersion")).isValid(),
                    "the skipped version was read");
                writeEverything(config);
            },
            "[General]\nFVLatestSkippedVersion=" + kHugeList + "\n"}),
    [](const ::testing::TestParamInfo<UnprivilegedCase>& info) { return info.param.name; });

// Pieces that Qt's reader treats specially.
const QByteArray kPieces[] = {"@Variant(",
                              "@DateTime(",
                              "@ByteArray(",
                              "@String(",
                              "@Rect(",
                              "@Size(",
                              "@Point(",
                              "@Invalid()",
                              "@",
                              "@@",
                              "\\",
                              "\"",
                              "\r",
                              "\n",
                              "\r\n",
                              "\\\r\n",
                              "\\\n",
                              "\\\r",
                              ",",
                              "=",
                              ";",
                              " ",
                              "\\0",
                              "\\x",
                              "\\v",
                              "\\t",
                              "\\x7f",
                              "\\xff",
                              "\\x40",
                              "\\100",
                              "\\@",
                              "ariant(",
                              "[a]",
                              "k=",
                              ")",
                              "\xEF\xBB\xBF",
                              QByteArray(1, '\0')};

// Values of the kinds a store holds, the dangerous ones among them.
const QByteArray kElements[] = {"text",
                                "@Variant(\\0\\0\\0\\x87\\x42\\x16\\0\\0)",
                                "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)",
                                "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",
                                "@Variant(\\0\\0\\0\\n\\x7f\\xff\\xff\\xff)",
                                "@DateTime(\\0\\0\\0\\v\\0\\x7f\\xff\\xff\\xff)",
                                "@DateTime(\\0\\0\\0\\x10\\0\\0\\0)",
                                "@@Variant(\\0\\0\\0\\v\\x7f\\xff)",
                                "\\x40Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)",
                                "@ByteArray(\\0\\xff)",
                                "@Rect(1 2 3 4)",
                                "@Size(99999999999 1)",
                                "@Point(1 2)",
                                "@Invalid()"};

const QByteArray kLineEnds[] = {"\n", "\r\n", "\r"};

class RandomStore
{
public:
    explicit RandomStore(unsigned seed) : random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    template <typename T, std::size_t N> const T& pick(const T (&from)[N])
    {
        return from[below(static_cast<int>(N))];
    }

    // Lines of keys and lists in any line ends, some continued on the next
    // line or holding a quoted line end.
    QByteArray lines()
    {
        QByteArray text = below(4) == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        text += "[General]" + pick(kLineEnds);
        for (int line = below(6); line >= 0; --line) {
            QByteArray value;
            for (int element = below(3); element >= 0; --element) {
                QByteArray next = below(5) == 0 ? "\"a" + pick(kLineEnds) + "b\"" : pick(kElements);
                if (below(4) == 0)
                    next.insert(below(next.size() + 1), "\\" + pick(kLineEnds));
                value += (value.isEmpty() ? "" : ",") + next;
            }
            text += "k" + QByteArray::number(line) + "=" + value + pick(kLineEnds);
        }
        return text;
    }

    // Pieces inserted, bytes taken out or changed.
    QByteArray mutated(QByteArray text)
    {
        for (int n = below(4); n >= 0; --n) {
            const int at = below(text.size() + 1);
            switch (below(3)) {
            case 0:
                text.insert(at, below(4) == 0 ? QByteArray(1, static_cast<char>(below(256)))
                                              : pick(kPieces));
                break;
            case 1:
                text.remove(at, 1 + below(8));
                break;
            default:
                if (at < text.size())
                    text[at] = static_cast<char>(below(256));
                break;
            }
        }
        return text;
    }

private:
    std::mt19937 random;
};

// Seeded random files and random mutations of the store the program writes
// itself: whatever the check finds readable, Qt's reader reads in this
// process without stopping it, every key and every section.
TEST_F(StoreCheckTest, WhatTheCheckPassesDoesNotStopTheProgram)
{
    QByteArray valid;
    {
        std::unique_ptr<ClientConfig> config;
        start(config);
        config->setSecondsBetweenCombat(37.5f);
        config->setOverlayPosition(QPoint(-20, 4000));
        config->setAutoUploadMaps({QStringLiteral("Infected Space"), QStringLiteral("@Odd")});
        config->setPlayerHandle("Zo\xC3\xAB@h");
        config->setLastFile(QStringLiteral("/logs/a, \"b\".log"));
        valid = fileBytes(storePath());
    }
    ASSERT_TRUE(valid.contains("@Variant(") && valid.contains("@Point("));

    RandomStore random(20261216);
    int setAside = 0;
    int read = 0;
    for (int round = 0; round < 1000; ++round) {
        QByteArray text;
        switch (round % 3) {
        case 0:
            text = random.lines();
            break;
        case 1:
            text = random.mutated(random.lines());
            break;
        default:
            text = random.mutated(valid);
            break;
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << text.toHex().data());
        const QString path = scratch.filePath(QStringLiteral("store%1.conf").arg(round));
        writeFile(path, text);

        const Check found = ClientConfig::checkStore(path);
        if (found == Check::ReaderFailed) {
            ++setAside;
            continue;
        }
        ASSERT_EQ(found, Check::Readable);
        ++read;
        // Nothing catches what Qt's reader throws, as in the program.
        const auto readStore = [&path]() noexcept {
            QSettings store(path, QSettings::NativeFormat);
            for (const QString& key : store.allKeys())
                store.value(key);
        };
        readStore();
    }
    // Both ways are taken often enough to mean something.
    EXPECT_GT(setAside, 150);
    EXPECT_GT(read, 150);
}

} // namespace

int main(int argc, char** argv)
{
    // The config folders must be the temporary ones before Qt looks them up.
    QTemporaryDir configHome;
    QTemporaryDir systemConfig;
    if (!configHome.isValid() || !systemConfig.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", systemConfig.path().toLocal8Bit());
    g_systemConfig = systemConfig.path();
    // The unprivileged user of some tests must reach the store's folder.
    for (const QTemporaryDir* dir : {&configHome, &systemConfig})
        ::chmod(QFile::encodeName(dir->path()).constData(), 0755);
    ::pthread_atfork(nullptr, nullptr, actOutChildFate);
    // As the program sets them, before any application object.
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    if (!ClientConfig::storePath().startsWith(configHome.path()))
        return 3;

    // The death tests fork without running this program again; it has one thread.
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
