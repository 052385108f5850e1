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
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <random>
#include <string>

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

QString keptPath()
{
    return storePath() + QStringLiteral(".unreadable");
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

// A call that would wait for good if it opened a FIFO: it gets 30 s, then the
// test program ends with a message, since the thread cannot be stopped.
template <typename F> auto bounded(const char* what, F call)
{
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within 30 s: it waits on a FIFO\n", what);
        std::fflush(stderr);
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

std::string setAsideLine()
{
    return "The settings file " + storePath().toStdString() + " cannot be read; it is kept as " +
           keptPath().toStdString() + " and the defaults are used.\n";
}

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
    }

    QTemporaryDir scratch;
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
    expectEngineDefaults(*config);
    EXPECT_EQ(config->overlayAlpha(), 30);
    EXPECT_TRUE(fileBytes(keptPath()) == GetParam().text);
    EXPECT_EQ(typeAt(storePath()), 0u);

    config->setOverlayAlpha(77);
    config->save();
    EXPECT_EQ(start(config), std::string());
    EXPECT_EQ(config->overlayAlpha(), 77);
    EXPECT_TRUE(fileBytes(keptPath()) == GetParam().text);
}

const QByteArray kHugeList = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";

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
        bounded("The writes", [&config] {
            config->setOverlayAlpha(66);
            config->save();
            config->setGraphMode(2);
            config->setAutoUpdate(true);
            config->setOverlayShown(true);
            config->setGraphActivated(true);
            config->setOverlayPosition(QPoint(3, 4));
            config->setLastFile(QStringLiteral("/tmp/a.log"));
            return 0;
        });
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
    writeFile(systemApp, bad);
    writeFile(systemOrg, bad);
    ASSERT_TRUE(makeFifo(userOrg));
    // Qt would look there for every key the user's store lacks.
    writeFile(storePath(), "[General]\noverlayTopPlayerLimit=7\n");

    std::unique_ptr<ClientConfig> config;
    const std::string said = bounded("The start", [&config] { return start(config); });
    EXPECT_EQ(said, std::string());
    EXPECT_EQ(config->overlayTopPlayerLimit(), 7);
    EXPECT_EQ(config->overlayAlpha(), 30);
    bounded("The save", [&config] {
        config->setLastFile(QStringLiteral("/tmp/b.log"));
        return 0;
    });
    EXPECT_EQ(fileBytes(systemApp), bad);
    EXPECT_EQ(fileBytes(systemOrg), bad);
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
