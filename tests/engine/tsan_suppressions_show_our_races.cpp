// A deliberate data race in our own code, run only under ThreadSanitizer and
// passed only when ThreadSanitizer reports the race: it shows that
// tests/tsan.supp cannot hide a race of ours. The racing write sits where the
// suppressions once looked away: in the destructor of a lambda's capture,
// which Qt runs while it tears down the connections of a sender destroyed on
// another thread, and on a thread whose stack passes through Qt's own code.

#include <QObject>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int g_shared = 0;

// Writes the shared value when the connection that holds it goes away.
struct WritesOnDestruction
{
    ~WritesOnDestruction()
    {
        if (armed)
            ++g_shared;
    }
    WritesOnDestruction() = default;
    WritesOnDestruction(const WritesOnDestruction& other) : armed(false)
    {
        static_cast<void>(other);
    }
    WritesOnDestruction(WritesOnDestruction&& other) noexcept : armed(other.armed)
    {
        other.armed = false;
    }
    bool armed = true;
};

} // namespace

int main()
{
    auto* sender = new QObject;
    QObject::connect(
        sender, &QObject::objectNameChanged,
        [capture = WritesOnDestruction()](const QString&) { static_cast<void>(capture); });
    std::thread other([sender] { delete sender; });
    // No lock and no atomic orders this write against the destructor's.
    for (int i = 0; i < 1000; ++i) {
        ++g_shared;
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    other.join();
    std::printf("shared %d\n", g_shared);
    return 0;
}
