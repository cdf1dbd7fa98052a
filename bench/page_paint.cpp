// Painting of one busy page: 10 000 stroked and filled paths and 100 images on a letter
// page, rendered whole at zoom 1 and 4 (DocPage::renderAtZoom, antialiased, opaque), and a
// repaint of a 100 x 100 pixel region of the page as the widget does it when one object
// changes (the paint walks every object and paints those that meet the region).
#include "model/Document.h"

#include <benchmark/benchmark.h>

#include "BenchApplication.h"

#include <QApplication>
#include <QRandomGenerator>

#include <memory>

namespace {

constexpr int kPaths = 10000;
constexpr int kImages = 100;
constexpr double kWidth = 612;
constexpr double kHeight = 792;

using benchsupport::ensureApp;

QImage pattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 5 + seed) % 256, (x + y) % 256));
    return img;
}

// A document of one loaded page holding the paths and images, at a fixed seed so that every
// run paints the same page.
std::unique_ptr<Document> busyPage()
{
    auto doc = std::make_unique<Document>(nullptr, 600, 800, QString());
    doc->addPage(kWidth, kHeight, {0, 0, float(kWidth), float(kHeight)});
    QRandomGenerator rng(19);
    for (int i = 0; i < kPaths; ++i) {
        const double x = rng.bounded(kWidth - 40);
        const double y = rng.bounded(kHeight - 40);
        QPainterPath path(QPointF(x, y));
        switch (i % 3) {
        case 0:
            path.cubicTo(x + 30, y, x, y + 30, x + 30, y + 30);
            break;
        case 1:
            path.addRect(x, y, 8 + rng.bounded(30), 8 + rng.bounded(30));
            break;
        default:
            path.lineTo(x + rng.bounded(40), y + rng.bounded(40));
            path.lineTo(x, y + 20);
            path.closeSubpath();
            break;
        }
        const QColor fill = QColor::fromHsv(i % 360, 180, 220);
        const QBrush brush = i % 4 == 0 ? QBrush() : QBrush(fill);
        const QPen pen = i % 2 == 0 ? QPen(Qt::black, 0.5 + (i % 5)) : QPen(Qt::NoPen);
        doc->addPathShape(nullptr, 1, -1, path, QPainterPath(), brush, pen, 0);
    }
    for (int i = 0; i < kImages; ++i) {
        const int w = 32 + 8 * (i % 8);
        const int h = 24 + 8 * (i % 6);
        const QRectF rect(rng.bounded(kWidth - 80), rng.bounded(kHeight - 80), w, h);
        doc->addImageShape(QPainterPath(), rect, pattern(w, h, i), 0, false);
    }
    doc->pageLoaded(0);
    return doc;
}

void BM_RenderAtZoom(benchmark::State &state)
{
    ensureApp();
    const auto doc = busyPage();
    DocPage *page = doc->page(0);
    const double zoom = double(state.range(0));
    QImage image;
    for (auto _ : state) {
        page->renderAtZoom(image, zoom, false, true);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["shapes"] = double(page->shapes.size());
    state.counters["pixels"] = double(image.width()) * image.height();
    state.SetItemsProcessed(state.iterations() * (kPaths + kImages));
}
BENCHMARK(BM_RenderAtZoom)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_RegionRepaint(benchmark::State &state)
{
    ensureApp();
    const auto doc = busyPage();
    DocPage *page = doc->page(0);
    page->visibleInView = true;
    page->resize(int(kWidth * doc->zoom()), int(kHeight * doc->zoom()));
    QImage target(page->size(), QImage::Format_ARGB32_Premultiplied);
    const QRect region(page->width() / 2 - 50, page->height() / 2 - 50, 100, 100);
    for (auto _ : state) {
        page->render(&target, region.topLeft(), QRegion(region));
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["shapes"] = double(page->shapes.size());
}
BENCHMARK(BM_RegionRepaint)->Unit(benchmark::kMillisecond);

} // namespace
