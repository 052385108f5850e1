// The log reader when the file under its path changes between or during
// reads: a log truncated (to nothing or to part of it), truncated and written
// again past the old offset, or replaced by another file is read afresh from
// its start, the combats of the old file leave the list but stay alive, and
// nothing of the new file is lost. Anything but a regular file is refused at
// once instead of blocking the read.

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"
#include "engine/parserlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace readertest;

namespace {

const char* const kAfresh = "[Parser] The log was truncated or replaced; reading it from its start";

// Holds the parser's next read before one of its lines until released, so that
// a test acts while the read is known to be in the middle of the file. Both
// waits are bounded: a read that never gets there, or a gate never released,
// fails the test instead of hanging it.
class ReadGate
{
public:
    static constexpr std::chrono::seconds kBound{60};

    ReadGate(Parser& parser, std::size_t line)
        : m_parser(parser), m_line(line), m_heldFuture(m_held.get_future()),
          m_release(m_released.get_future())
    {
        parser.setLineHook([this](std::size_t linesCut) {
            if (linesCut != m_line || m_fired)
                return;
            m_fired = true;
            m_held.set_value();
            if (m_release.wait_for(kBound) != std::future_status::ready)
                ADD_FAILURE() << "the read held before line " << m_line
                              << " was not released within " << kBound.count() << " s";
        });
    }
    ~ReadGate() { m_parser.setLineHook(nullptr); }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    ::testing::AssertionResult waitUntilHeld()
    {
        if (m_heldFuture.wait_for(kBound) == std::future_status::ready)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the read did not reach line " << m_line << " within " << kBound.count() << " s";
    }
    void release() { m_released.set_value(); }

private:
    Parser& m_parser;
    const std::size_t m_line;
    std::promise<void> m_held;
    std::future<void> m_heldFuture;
    std::promise<void> m_released;
    std::shared_future<void> m_release;
    // Set on the reading thread; the reads that follow are joined first.
    bool m_fired = false;
};

class Files : public ::testing::Test
{
protected:
    Files()
    {
        config.setMaxImportSize(300);
        oldLog = readBytes(dataPath("reader-three.log"));
        newLog = readBytes(dataPath("reader-maps.log"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.valid());
        ASSERT_FALSE(oldLog.empty());
        ASSERT_FALSE(newLog.empty());
        // Hours after both, so that it starts combats of its own.
        ASSERT_TRUE(genlog("--combats 2 --seconds 10 --density 3 --seed 31 "
                           "--start 2021-07-15T18:00:00",
                           dir.file("later.log")));
        laterLog = readBytes(dir.file("later.log"));
    }

    // What one read of these bytes by a parser of its own gives.
    std::vector<std::string> oneRead(const std::string& bytes)
    {
        const std::string path = dir.file("once.log");
        writeBytes(path, bytes);
        Parser once(path, &config);
        EXPECT_EQ(once.readFile(), Parser::ReadResult::Ok);
        return digest(once.combats);
    }

    // Reads and returns what the read printed on standard output.
    std::string readPrinting(Parser& parser)
    {
        ::testing::internal::CaptureStdout();
        const Parser::ReadResult result = parser.readFile();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, Parser::ReadResult::Ok);
        return printed;
    }

    Config config;
    TempDir dir;
    std::string oldLog;
    std::string newLog;
    std::string laterLog;
};

struct Change
{
    const char* name;
    // Changes the file at path after it was read whole, and returns the bytes
    // it holds afterwards (which then grow by the rest of the new log).
    std::function<std::string(const std::string& path, const std::string& oldLog,
                              const std::string& newLog)>
        apply;
};

void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.name;
}

// The new log repeated up to at least size bytes, ending at a line end.
std::string grownTo(const std::string& newLog, std::size_t size)
{
    std::string bytes;
    while (bytes.size() < size)
        bytes += newLog;
    return bytes.substr(0, bytes.find('\n', size) + 1);
}

const Change kChanges[] = {
    {"truncatedToNothing",
     [](const std::string& path, const std::string&, const std::string&) {
         std::filesystem::resize_file(path, 0);
         return std::string();
     }},
    // At a line end: the old combat cut in two keeps its lines.
    {"truncatedTo30Percent",
     [](const std::string& path, const std::string& oldLog, const std::string&) {
         const std::size_t size = oldLog.rfind('\n', oldLog.size() * 3 / 10) + 1;
         std::filesystem::resize_file(path, size);
         return oldLog.substr(0, size);
     }},
    {"truncatedAndWrittenAgainShorter",
     [](const std::string& path, const std::string& oldLog, const std::string& newLog) {
         const std::string bytes = newLog.substr(0, oldLog.size() / 2);
         writeBytes(path, bytes);
         return bytes;
     }},
    // Rewritten in place past what was read of the old file: neither its size
    // nor its identity tells, only the bytes before the old offset.
    {"truncatedAndWrittenAgainToOneAndAHalfTimes",
     [](const std::string& path, const std::string& oldLog, const std::string& newLog) {
         const std::string bytes = grownTo(newLog, oldLog.size() * 3 / 2);
         writeBytes(path, bytes);
         return bytes;
     }},
    {"truncatedAndWrittenAgainToThreeTimes",
     [](const std::string& path, const std::string& oldLog, const std::string& newLog) {
         const std::string bytes = grownTo(newLog, oldLog.size() * 3);
         writeBytes(path, bytes);
         return bytes;
     }},
    // Longer than what was read of the old file: only the file's identity tells.
    {"replacedByRename",
     [](const std::string& path, const std::string& oldLog, const std::string& newLog) {
         const std::string bytes = newLog + newLog.substr(0, oldLog.size());
         writeBytes(path + ".new", bytes);
         std::filesystem::rename(path + ".new", path);
         return bytes;
     }},
    // Another file that holds the very same bytes: its identity alone tells.
    {"replacedByRenameWithTheSameBytes",
     [](const std::string& path, const std::string& oldLog, const std::string&) {
         writeBytes(path + ".new", oldLog);
         std::filesystem::rename(path + ".new", path);
         return oldLog;
     }},
};

class Changed : public Files, public ::testing::WithParamInterface<Change>
{
};

TEST_P(Changed, NextReadStartsTheFileAfreshAndLosesNothingOfIt)
{
    const std::string path = dir.file("changing.log");
    writeBytes(path, oldLog);
    Parser parser(path, &config);
    // Before any read there is nothing the file could still hold.
    EXPECT_FALSE(parser.isFileAsRead());
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_TRUE(parser.isFileAsRead());
    const std::vector<Combat*> oldCombats = parser.combats;
    const auto oldFigures = digest(oldCombats);
    ASSERT_FALSE(oldCombats.empty());

    std::string bytes = GetParam().apply(path, oldLog, newLog);
    // Seen before the next read, as the window asks before it copies a range.
    EXPECT_FALSE(parser.isFileAsRead());
    EXPECT_NE(readPrinting(parser).find(kAfresh), std::string::npos);
    EXPECT_TRUE(parser.isFileAsRead());
    EXPECT_TRUE(sameDigest(oneRead(bytes), digest(parser.combats)));
    // The old combats left the list but are alive and as they were.
    ASSERT_GE(parser.discardedCombats.size(), oldCombats.size());
    for (Combat* combat : oldCombats) {
        EXPECT_NE(std::find(parser.discardedCombats.begin(), parser.discardedCombats.end(), combat),
                  parser.discardedCombats.end());
    }
    EXPECT_TRUE(sameDigest(oldFigures, digest(oldCombats)));

    // The new file grows; the reads that follow continue it without a word.
    for (std::size_t at = 0; at < laterLog.size(); at += laterLog.size() / 3 + 1) {
        const std::string step = laterLog.substr(at, laterLog.size() / 3 + 1);
        writeBytes(path, step, true);
        bytes += step;
        // Grown only: still the file that was read.
        EXPECT_TRUE(parser.isFileAsRead());
        EXPECT_EQ(readPrinting(parser).find(kAfresh), std::string::npos);
    }
    EXPECT_TRUE(sameDigest(oneRead(bytes), digest(parser.combats)));
    EXPECT_EQ(parser.fileOffset(), static_cast<std::int64_t>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Changes, Changed, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Files, TruncatedDuringAReadTheNextReadStartsTheNewContentAfresh)
{
    // Big enough that the read takes many fetches.
    const std::string path = dir.file("big.log");
    ASSERT_TRUE(genlog("--combats 40 --seconds 30 --density 4 --seed 21", path));
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    Parser parser(path, &config);
    ReadGate gate(parser, 1000);

    std::thread worker([&parser] { parser.readFile(); });
    const ::testing::AssertionResult held = gate.waitUntilHeld();
    const bool midRead = parser.isRunning() && parser.fileOffset() < size;
    // The new content is shorter than one fetch, so the read ends with its next fetch.
    const std::string bytes = newLog.substr(0, 20000);
    writeBytes(path, bytes);
    gate.release();
    worker.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(midRead) << "the read was not held in the middle of the file";
    ASSERT_GT(parser.fileOffset(), static_cast<std::int64_t>(bytes.size()));
    // The read saw the file shrink under it: what it took is no longer there.
    EXPECT_FALSE(parser.isFileAsRead());

    // By the next read the new content has grown past the old offset.
    std::string grown = bytes;
    while (static_cast<std::int64_t>(grown.size()) <= parser.fileOffset() + 1000) {
        writeBytes(path, newLog, true);
        grown += newLog;
    }
    EXPECT_NE(readPrinting(parser).find(kAfresh), std::string::npos);
    EXPECT_TRUE(sameDigest(oneRead(grown), digest(parser.combats)));
}

// A failed read takes back the lines it added to the newest combat, so a parse
// on another thread must not apply them before the read has finished.
TEST_F(Files, ParseDuringAReadLeavesTheNewLinesOfTheNewestCombatToTheRead)
{
    const std::string path = dir.file("growing.log");
    std::string bytes;
    for (int i = 0; i < 25; ++i)
        bytes += logLine(stampAt(0), "Ann", "Cube", 100);
    writeBytes(path, bytes);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    Combat* newest = parser.combats[0];

    // More than one fetch's worth of lines within the same combat.
    std::string more;
    while (more.size() < 256u << 10)
        more += logLine(stampAt(1), "Ann", "Cube", 100);
    writeBytes(path, more, true);
    const std::int64_t size = static_cast<std::int64_t>(bytes.size() + more.size());
    // The read is held before its 101st line: 125 lines in the combat.
    ReadGate gate(parser, 100);

    std::thread worker([&parser] { parser.readFile(); });
    const ::testing::AssertionResult held = gate.waitUntilHeld();
    const bool parsed = parser.parseCombat(newest);
    bool midRead = false;
    std::size_t lines = 0;
    std::uint64_t linesParsed = 0;
    std::size_t hits = 0;
    {
        ParserLock lock(parser);
        midRead = parser.isRunning() && parser.fileOffset() < size;
        lines = newest->lines.size();
        linesParsed = newest->linesParsed;
        hits = newest->hits.size();
    }
    gate.release();
    worker.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(midRead) << "the read was not held in the middle of the file";
    EXPECT_TRUE(parsed);
    EXPECT_EQ(lines, 125u);
    EXPECT_EQ(linesParsed, 25u);
    EXPECT_EQ(hits, 25u);
    EXPECT_EQ(newest->linesParsed, newest->lines.size());
    EXPECT_TRUE(sameDigest(oneRead(bytes + more), digest(parser.combats)));
}

// ---------------------------------------------------------------- not a regular file

struct Special
{
    const char* name;
    // Makes the thing at path; false when it cannot be made here.
    std::function<bool(const std::string& path)> make;
};

void PrintTo(const Special& c, std::ostream* os)
{
    *os << c.name;
}

const Special kSpecials[] = {
    {"fifoWithoutWriter", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
    {"characterDevice",
     [](const std::string& path) {
         std::error_code error;
         std::filesystem::create_symlink("/dev/null", path, error);
         return !error;
     }},
    {"folder", [](const std::string& path) { return std::filesystem::create_directory(path); }},
};

class NotRegular : public Files, public ::testing::WithParamInterface<Special>
{
};

TEST_P(NotRegular, IsRefusedAtOnceWithAnOpenError)
{
    const std::string path = dir.file("special.log");
    ASSERT_TRUE(GetParam().make(path));
    Parser parser(path, &config);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ::testing::internal::CaptureStderr();
        auto read = std::async(std::launch::async, [&parser] { return parser.readFile(); });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A read blocked in open: a writer lets it go on.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            read.wait();
            if (writer >= 0)
                ::close(writer);
            ::testing::internal::GetCapturedStderr();
            FAIL() << "the read blocked";
        }
        EXPECT_EQ(read.get(), Parser::ReadResult::OpenFailed);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: Not a regular file\n");
        EXPECT_EQ(parser.lastReadError(), "open: Not a regular file");
        EXPECT_FALSE(parser.isRunning());
        EXPECT_TRUE(parser.combats.empty());
        EXPECT_EQ(parser.fileOffset(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotRegular, ::testing::ValuesIn(kSpecials),
                         [](const ::testing::TestParamInfo<Special>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
