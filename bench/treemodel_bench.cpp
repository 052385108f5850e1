// Times the ability tree model on the combat with the most hits of a log read
// by the log reader: building the model, sorting it by every column and
// reading every index of it once, per view type. Usage:
//   treemodel_bench LOG [ROUNDS]

#include "abilitytreemodel.h"
#include "combat.h"
#include "config.h"
#include "parser.h"
#include "viewtype.h"
#include "windowbenchhelpers.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace windowbench;

namespace {

// Every index below parent, every column, with its display text.
long long traverse(const QAbstractItemModel& model, const QModelIndex& parent)
{
    // Counts every cell under parent by asking the model for its display text, so a model that
    // builds text lazily does that work here. Example: two rows of three columns without children
    // give 6.
    long long cells = 0;
    const int rows = model.rowCount(parent);
    const int columns = model.columnCount(parent);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model.index(row, column, parent);
            // The size test always holds, so each visited cell adds exactly one; the call is there
            // to force data() to run.
            cells += model.data(index).toString().size() >= 0 ? 1 : 0;
        }
        // Children hang under each row's column 0; the recursion stops where rowCount returns 0.
        cells += traverse(model, model.index(row, 0, parent));
    }
    return cells;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG [ROUNDS]\n", argv[0]);
        return 2;
    }
    useOffscreenUnlessSet();
    // Qt gets only the program name, so the log path and round count are never read as Qt options;
    // qtArgc must outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // A round count that is not a number gives 0 from atoi and is raised to 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    Config config;
    config.setMaxImportSize(300); // the whole file
    config.setPreloadAllCombats(true);
    Parser parser(argv[1], &config);
    if (parser.readFile() != Parser::ReadResult::Ok) {
        std::fprintf(stderr, "%s\n", parser.lastReadError().c_str());
        return 1;
    }
    Combat* largest = nullptr;
    // Strict greater-than keeps the earliest of combats tied on hits.
    for (Combat* combat : parser.combats)
        if (!largest || combat->hits.size() > largest->hits.size())
            largest = combat;
    if (!largest) {
        std::fprintf(stderr, "%s: no combat\n", argv[1]);
        return 1;
    }
    std::printf("combats %zu, largest %zu hits, %zu entities\n", parser.combats.size(),
                largest->hits.size(), largest->entities.size());

    // Indexed directly by the ViewType value, so the entries must line up with Damage through
    // HealingReceived.
    const char* names[] = {"", "damage", "healing", "damage taken", "healing received"};
    double worst = 0;
    for (int type = ViewType::Damage; type <= ViewType::HealingReceived; ++type) {
        Figures build, sort, walk, total;
        long long cells = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            // A fresh model each round, so build time includes all construction; sorting then runs
            // on every column in turn, ending on the last.
            AbilityTreeModel model(largest, type, &parser);
            build.add(msSince(start));
            const auto sortStart = Clock::now();
            for (int column = 0; column < model.columnCount(); ++column)
                model.sort(column, Qt::DescendingOrder);
            sort.add(msSince(sortStart));
            const auto walkStart = Clock::now();
            cells = traverse(model, QModelIndex());
            walk.add(msSince(walkStart));
            total.add(msSince(start));
        }
        std::printf("%-17s build %7.2f ms  sort by every column %7.2f ms  read %lld cells "
                    "%7.2f ms  total %7.2f ms (median of %d)\n",
                    names[type], build.median(), sort.median(), cells, walk.median(),
                    total.median(), rounds);
        // The worst median over the view types is what the final line weighs against the 200 ms
        // target.
        worst = std::max(worst, total.median());
    }
    std::printf("worst view total %.2f ms (target at most 200 ms)\n", worst);
    return 0;
}
