// The GUI thread while the update window shows hostile release notes:
//
//   notes_bench [--rounds N] [--feed I] [--quit]
//
// Feeds: a progressive JPEG of 4096 x 4096 px with 30,000 scans, and one
// 4096 x 4096 px PNG of one bit a pixel named 100 times (both inline, as the
// tests make them); the same PNG named 10 times, which the notes may draw;
// pages of as much text as the notes may hold: words, markup that costs Qt
// the most per byte, and tables nested 8 deep (and as deep as the text
// allows); five GIFs of a 16000 x 16000 px screen; and a page without notes.
// Each round shows a page in the notes view of a fresh "Software Update"
// window (640 x 480, offscreen), as its download's end does, waits, spinning
// the event loop, until its pictures are decoded and in their places, then
// scrolls through the whole page a screen at a time, painting each, and
// resizes the window to 400, 1000 and again 640 px wide, painting each.
// Printed: the time of showing the page (parse, flattening and the search
// for its pictures), the time until the pictures are in place, the longest
// resize, and the longest single piece of GUI work over the whole round
// (showing, every event-loop pass, every scroll step, every resize): the
// stall a user feels. Target: 100 ms. --feed I runs only the I-th feed (from
// 0); the peak memory of the process is printed at the end, so a run of one
// feed against one of the page without notes gives what the feed costs.
// --quit shows a page of two progressive JPEGs of 4096 x 4096 px with as
// many scans as allowed, quits the application once the first decode runs,
// and prints how long the decode pool then takes to end: what the
// application's end waits for.

#include "bench/windowbenchhelpers.h"
#include "online/fvupdatewindow.h"
#include "online/onlineendpoints.h"
#include "online/releasenotesbrowser.h"
#include "tests/online/hostileimages.h"

#include "online/releasenotesdecoder.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace windowbench;

namespace {

void print(const char* what, const Figures& figures)
{
    std::printf("  %-32s ms min %8.2f median %8.2f max %8.2f (%zu)\n", what, figures.min(),
                figures.median(), figures.max(), figures.ms.size());
}

struct Round
{
    double show = 0;
    double placed = 0;
    double longest = 0;
    double resize = 0;
};

Round showOnce(const QByteArray& html)
{
    Round round;
    auto* window = new FvUpdateWindow();
    window->show();
    QCoreApplication::processEvents();
    auto* view = window->findChild<ReleaseNotesBrowser*>(QStringLiteral("textBrowser"));
    const QString notes = QString::fromUtf8(html);

    const auto start = Clock::now();
    view->showNotes(notes);
    round.show = msSince(start);
    round.longest = round.show;
    const auto pass = [&round] {
        const auto at = Clock::now();
        QCoreApplication::processEvents();
        round.longest = std::max(round.longest, msSince(at));
    };
    // Spun rather than waited in, so that every pass is a piece of GUI work.
    do
        pass();
    while (view->decodingImages());
    pass();
    round.placed = msSince(start);

    QScrollBar* bar = view->verticalScrollBar();
    for (int at = 0; at <= bar->maximum(); at += std::max(1, bar->pageStep())) {
        const auto step = Clock::now();
        bar->setValue(at);
        view->viewport()->repaint();
        round.longest = std::max(round.longest, msSince(step));
        pass();
    }
    // Each width lays the whole page out again.
    for (int width : {400, 1000, 640}) {
        const auto step = Clock::now();
        window->resize(width, 480);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        const double ms = msSince(step);
        round.resize = std::max(round.resize, ms);
        round.longest = std::max(round.longest, ms);
        pass();
    }
    delete window;
    return round;
}

// The start followed by the piece again and again, as much text as the notes
// may hold (the cut last piece, too, is text).
QByteArray atTextLimit(const QByteArray& start, const QByteArray& piece)
{
    QByteArray html = start;
    while (html.size() < OnlineEndpoints::maxReleaseNotesTextBytes)
        html += piece;
    html.truncate(int(OnlineEndpoints::maxReleaseNotesTextBytes));
    return html;
}

std::atomic<bool> decodeStarted{false};

void noteDecodeStart(const QSize& /*decodedSize*/)
{
    decodeStarted.store(true);
}

// How long the decode pool takes to end once the application quits while a
// slow page decodes.
int quitWhileDecoding()
{
    QByteArray html = "<p>Fixes.</p>";
    for (int i = 0; i < 2; ++i)
        html += hostile::inlineImage(
            hostile::progressiveJpeg(QSize(4096, 4096 - i), ReleaseNotesBrowser::maxJpegScans),
            "jpeg");
    ReleaseNotesDecoder::setDecodeHook(&noteDecodeStart);
    auto* window = new FvUpdateWindow();
    window->show();
    auto* view = window->findChild<ReleaseNotesBrowser*>(QStringLiteral("textBrowser"));
    view->showNotes(QString::fromUtf8(html));
    while (!decodeStarted.load())
        QCoreApplication::processEvents();
    Clock::time_point quitAt;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quitAt] { quitAt = Clock::now(); });
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    ReleaseNotesDecoder::pool()->waitForDone();
    std::printf("quit while two progressive JPEGs of 4096 x 4096 px decode: the decodes end %.1f "
                "ms after the quit\n",
                msSince(quitAt));
    delete window;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int only = -1;
    bool quit = false;
    for (int i = 1; i < argc; ++i)
        quit = quit || std::strcmp(argv[i], "--quit") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--feed") == 0)
            only = std::atoi(argv[i + 1]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    useOffscreenUnlessSet();
    QTemporaryDir configHome;
    usePrivateSettings(configHome);
    QApplication app(argc, argv);
    if (quit)
        return quitWhileDecoding();

    const QByteArray good = "<h1>Version 0.5</h1><p>Fixes.</p>";
    const QByteArray scans = hostile::manyScansNotes(good);
    const QByteArray repeated = hostile::repeatedImageNotes(good);
    QByteArray tenTimes = good;
    for (int i = 0; i < 10; ++i)
        tenTimes += hostile::inlineImage(hostile::monoPng(QSize(4096, 4096)), "png");
    const qint64 limit = OnlineEndpoints::maxReleaseNotesTextBytes;
    QByteArray fiveGifs = good;
    for (int i = 0; i < 5; ++i)
        fiveGifs += hostile::inlineImage(hostile::gifScreen(QSize(16000, 16000 - i)), "gif");
    struct Feed
    {
        const char* name;
        QByteArray html;
    };
    const Feed feeds[] = {
        {"progressive JPEG, 30,000 scans", scans},
        {"one PNG of 4096 x 4096 px, 100 times", repeated},
        {"the same PNG 10 times, drawn", tenTimes},
        {"words, at the text limit", atTextLimit(good + "<p>", "words. ")},
        {"empty pictures in one line, at the text limit", atTextLimit(good, "<img src=\"\">")},
        {"nested lists, at the text limit", atTextLimit(good, "<ul><li>a")},
        {"one word without a break, at the text limit", atTextLimit(good + "<p>", "x")},
        {"tables nested 8 deep, cells only, at the text limit",
         hostile::nestedTables(8, limit, "")},
        {"tables nested 8 deep, words in the innermost cell, at the text limit",
         hostile::nestedTables(8, limit, "Fixes and more fixes.")},
        {"tables nested 8 deep, text beside each level, at the text limit",
         hostile::nestedTables(8, limit, "Fixes and more fixes.", "Fixes beside ")},
        {"tables nested as deep as the text limit allows, words innermost",
         hostile::nestedTables(int(limit / 48), limit, "Fixes.")},
        {"five GIFs of a 16000 x 16000 px screen, one 1 x 1 px frame each", fiveGifs},
        {"no notes", QByteArray()},
    };
    for (int f = 0; f < int(sizeof feeds / sizeof feeds[0]); ++f) {
        if (only >= 0 && f != only)
            continue;
        const Feed& feed = feeds[f];
        Figures show;
        Figures placed;
        Figures longest;
        Figures resize;
        for (int r = 0; r < rounds; ++r) {
            const Round round = showOnce(feed.html);
            show.add(round.show);
            placed.add(round.placed);
            longest.add(round.longest);
            resize.add(round.resize);
        }
        std::printf("%s: %d bytes of notes, %lld of text, %d rounds\n", feed.name,
                    int(feed.html.size()), ReleaseNotesBrowser::textBytes(feed.html), rounds);
        print("showing the page", show);
        print("until the pictures are in place", placed);
        print("longest resize", resize);
        print("longest piece of GUI work", longest);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the process: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
