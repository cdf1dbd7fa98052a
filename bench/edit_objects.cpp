// Editing every object of a dense page: select all, one move of the whole selection with the
// mouse (press, two move steps, release: one undo step), and the undo of that move. The page
// is a page of pgfmanual.pdf from the corpus (SCRIVET_BENCH_PAGE, 1-based, default 926,
// a page of many drawings), read by the loader into a real document at zoom 1. An undo should
// cost no more than about twice the move it takes back.
#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"

#include <benchmark/benchmark.h>

#include "BenchApplication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>

#include <memory>

namespace {

using benchsupport::ensureApp;

QString corpusFile()
{
    if (qEnvironmentVariableIsSet("SCRIVET_CORPUS"))
        return qEnvironmentVariable("SCRIVET_CORPUS") + "/large/pgfmanual.pdf";
    QDir dir(QStringLiteral(SCRIVET_SOURCE_DIR));
    for (int up = 0; up < 4; ++up) {
        const QString candidate = dir.absoluteFilePath("shared/corpus/large/pgfmanual.pdf");
        if (QFileInfo::exists(candidate))
            return candidate;
        dir.cdUp();
    }
    return QString();
}

struct DensePage
{
    SysFontList fonts;
    std::unique_ptr<Document> doc;
    std::unique_ptr<QPDFParser> loader;
    DocPage *page = nullptr;
};

DensePage *densePage()
{
    static DensePage *built = [] {
        ensureApp();
        auto *d = new DensePage;
        const QString file = corpusFile();
        if (file.isEmpty())
            return d;
        d->doc = std::make_unique<Document>(nullptr, 600, 800, QString());
        d->doc->setMouseMoveTime(0);
        d->loader = std::make_unique<QPDFParser>(nullptr, 0);
        d->loader->setSystemFontList(&d->fonts);
        d->loader->setDocument(d->doc.get());
        if (d->loader->openFile(file, QString()) != 0)
            return d;
        const int page = qEnvironmentVariableIsSet("SCRIVET_BENCH_PAGE")
            ? qEnvironmentVariableIntValue("SCRIVET_BENCH_PAGE") - 1
            : 925;
        if (page < 0 || page >= d->doc->pageCount())
            return d;
        d->loader->loadPage(page, page, false);
        d->doc->pageLoaded(page);
        d->doc->activatePage(page);
        d->page = d->doc->page(page);
        return d;
    }();
    return built;
}

void mouse(DocPage *p, QEvent::Type type, QPoint at)
{
    QMouseEvent e(type, QPointF(at), QPointF(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(p, &e);
}

// Moves the whole selection by one pixel with the mouse from a point on a selected shape.
void moveAll(DocPage *p)
{
    p->selectAllShapes();
    const QPoint from = p->shapes.last().m_hitRect.center();
    mouse(p, QEvent::MouseButtonPress, from);
    mouse(p, QEvent::MouseMove, from + QPoint(1, 0));
    mouse(p, QEvent::MouseMove, from + QPoint(1, 1));
    mouse(p, QEvent::MouseButtonRelease, from + QPoint(1, 1));
}

void BM_SelectAll(benchmark::State &state)
{
    DocPage *p = densePage()->page;
    if (!p) {
        state.SkipWithError("pgfmanual.pdf not found");
        return;
    }
    for (auto _ : state) {
        p->selectAllShapes();
        p->unSelectShapes();
    }
    state.counters["shapes"] = double(p->shapes.size());
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_MoveAll(benchmark::State &state)
{
    DensePage *d = densePage();
    if (!d->page) {
        state.SkipWithError("pgfmanual.pdf not found");
        return;
    }
    for (auto _ : state) {
        moveAll(d->page);
        state.PauseTiming();
        d->doc->undo();
        state.ResumeTiming();
    }
    state.counters["shapes"] = double(d->page->shapes.size());
}
BENCHMARK(BM_MoveAll)->Unit(benchmark::kMillisecond);

void BM_UndoMove(benchmark::State &state)
{
    DensePage *d = densePage();
    if (!d->page) {
        state.SkipWithError("pgfmanual.pdf not found");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        moveAll(d->page);
        state.ResumeTiming();
        d->doc->undo();
    }
    state.counters["shapes"] = double(d->page->shapes.size());
}
BENCHMARK(BM_UndoMove)->Unit(benchmark::kMillisecond);

} // namespace
