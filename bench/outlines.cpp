// The bookmarks panel taken back as the flat outline a save writes (`getOutlines`): trees of
// 1 000 to 100 000 entries, each entry with a title, a page and a colour, as a wide tree (ten
// children under each top-level entry) and as one deep chain of children. The time per entry
// should stay flat as the tree grows.
#include "panels/QBookmarksTree.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QApplication *application()
{
    static std::unique_ptr<QApplication> app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_outlines";
        static char *argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return app.get();
}

// Fills the tree as a loader does; `deep` nests every entry under the one before (up to a
// depth of 1 000, then a new chain starts), else ten children under each top-level entry.
void fill(QBookmarksTree &tree, int count, bool deep)
{
    pdf_bookmarks b;
    b.red = 10;
    b.green = 20;
    b.blue = 30;
    QTreeWidgetItem *previous = nullptr;
    QTreeWidgetItem *top = nullptr;
    for (int i = 0; i < count; ++i) {
        b.title = QString("Entry %1").arg(i);
        b.page = 1 + i % 500;
        if (deep) {
            const bool child = previous && i % 1000 != 0;
            previous = tree.appendBookmark(child, b, child ? previous : top);
            if (!child)
                top = previous;
        } else if (i % 11 == 0) {
            top = tree.appendBookmark(false, b, top);
            previous = top;
        } else {
            tree.appendBookmark(true, b, top);
        }
    }
}

void getOutlines(benchmark::State &state, bool deep)
{
    application();
    QBookmarksTree tree;
    fill(tree, int(state.range(0)), deep);
    std::vector<outline_record_t> outlines;
    for (auto _ : state) {
        outlines.clear();
        tree.getOutlines(outlines);
        benchmark::DoNotOptimize(outlines.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void wide(benchmark::State &state)
{
    getOutlines(state, false);
}
void deep(benchmark::State &state)
{
    getOutlines(state, true);
}

BENCHMARK(wide)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(deep)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
