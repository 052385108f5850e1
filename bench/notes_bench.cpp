// The GUI thread while the update window shows hostile release notes:
//
//   notes_bench [--rounds N] [--feed I]
//
// Feeds: a progressive JPEG of 4096 x 4096 px with 30,000 scans, and one
// 4096 x 4096 px PNG of one bit a pixel named 100 times (both inline, as the
// tests make them); the same PNG named 10 times, which the notes may draw;
// and pages of as much text as the notes may hold: words, and markup that
// costs Qt the most per byte.
// Each round shows a page in the notes view of a fresh "Software Update"
// window (640 x 480, offscreen), as its download's end does, waits, spinning
// the event loop, until its pictures are decoded and in their places, then
// scrolls through the whole page a screen at a time, painting each. Printed:
// the time of showing the page (parse and the search for its pictures), the
// time until the pictures are in place, and the longest single piece of GUI
// work over the whole round (showing, every event-loop pass, every scroll
// step): the stall a user feels. Target: 100 ms. --feed I runs only the I-th
// feed (from 0).

#include "bench/windowbenchhelpers.h"
#include "online/fvupdatewindow.h"
#include "online/onlineendpoints.h"
#include "online/releasenotesbrowser.h"
#include "tests/online/hostileimages.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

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

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int only = -1;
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

    const QByteArray good = "<h1>Version 0.5</h1><p>Fixes.</p>";
    const QByteArray scans = hostile::manyScansNotes(good);
    const QByteArray repeated = hostile::repeatedImageNotes(good);
    QByteArray tenTimes = good;
    for (int i = 0; i < 10; ++i)
        tenTimes += hostile::inlineImage(hostile::monoPng(QSize(4096, 4096)), "png");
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
    };
    for (int f = 0; f < int(sizeof feeds / sizeof feeds[0]); ++f) {
        if (only >= 0 && f != only)
            continue;
        const Feed& feed = feeds[f];
        Figures show;
        Figures placed;
        Figures longest;
        for (int r = 0; r < rounds; ++r) {
            const Round round = showOnce(feed.html);
            show.add(round.show);
            placed.add(round.placed);
            longest.add(round.longest);
        }
        std::printf("%s: %d bytes of notes, %lld of text, %d rounds\n", feed.name,
                    int(feed.html.size()), ReleaseNotesBrowser::textBytes(feed.html), rounds);
        print("showing the page", show);
        print("until the pictures are in place", placed);
        print("longest piece of GUI work", longest);
    }
    return 0;
}
