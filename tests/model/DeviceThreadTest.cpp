// The draw device reads a page on a worker thread into a sink that builds text objects and
// registers their faces, while the main thread paints the text objects already made, which
// share those faces. Run under ThreadSanitizer (the tsan preset) this checks the sink
// contract: the device takes no locks, the face list and the shape list are guarded.
#include "GuiTestApp.h"

#include "graphics/device/ShapeSink.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/font_face.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_text_span.h"
#include "model/Document.h"
#include "model/PdfShape.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// A sink that turns text runs into PdfShape text objects with faces of its own list.
class ShapeBuildingSink : public ShapeSink
{
public:
    // A copy made under the lock: the container itself is never shared between threads.
    QList<PdfShape> shapes() const
    {
        // The lock covers the whole copy, since a push_back from the worker may move the vector's
        // elements while they are being read.
        QMutexLocker lock(&m_shapesMutex);
        QList<PdfShape> out;
        out.reserve(qsizetype(m_shapes.size()));
        for (const PdfShape &s : m_shapes)
            out.append(s);
        return out;
    }
    // The test asks for this only after the worker has been joined.
    int faceCount() const { return faces.count(); }

    void addPathShape(const gfx_stroke_state_t *, double, int, const QPainterPath &path,
                      const QPainterPath &, const QBrush &brush, const QPen &, int, int) override
    {
        PdfShape s(PdfShape::Path, brush.color());
        s.setPath(path);
        // The shape is finished before the lock is taken, so the painting thread waits only for
        // the push_back.
        QMutexLocker lock(&m_shapesMutex);
        m_shapes.push_back(s);
    }
    void addImageShape(const QPainterPath &, const QRectF &, const QImage &, int, bool) override { }
    void addPDFImageData(const QPainterPath &, const QRectF &, const QImage &, int,
                         const gfx_matrix_t &, bool, const QColor &) override
    {
    }
    // Makes one shape per call. The text, glyph positions and glyph ids are stored in the shape
    // itself, because the caller frees its span soon after the call. Stroke colour, matrix and the
    // other unnamed arguments are dropped.
    void addTextShape(const QPainterPath &, double strokeWidth, const gfx_matrix_t &,
                      const QRect &box, const QString &text, const QColor &fill, const QColor &,
                      int faceIndex, double fontSize, const QList<glyph_pos_t> &positions,
                      const QList<int> &glyphIds, double, int, int renderMode, GlyphSnap) override
    {
        PdfShape s(PdfShape::Text, fill, text, QRectF(box));
        s.m_glyphs = positions;
        s.m_glyphIds = glyphIds;
        s.m_fontSize = fontSize;
        s.m_strokeWidth = strokeWidth;
        s.m_textRenderMode = renderMode;
        // The shape gets both the face and its index, so painting it later needs no lookup in the
        // sink's list.
        s.setFont(faces.faceAt(faceIndex), faceIndex);
        QMutexLocker lock(&m_shapesMutex);
        m_shapes.push_back(s);
    }
    void addType3TextShape(const QPainterPath &, double, const gfx_matrix_t &, const QRect &,
                           const QString &, const QColor &, const QColor &, int, int,
                           const QList<glyph_pos_t> &, const QList<int> &, double, int,
                           int) override
    {
    }
    void addClipImageTextShape(const QString &, const QPainterPath &, const QRectF &,
                               const QImage &, int, const gfx_matrix_t &, const gfx_matrix_t &, int,
                               const QList<glyph_pos_t> &, const QList<int> &, int) override
    {
    }
    int addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                    const QString &secondName, const QString &name, bool,
                                    int) override
    {
        // Lookup and registration happen under one lock. If it were released between them, two
        // callers could both miss the name and add the same face twice.
        QMutexLocker lock(&m_fontsMutex);
        // Only secondName identifies a face here; name is just passed on when a new one is added.
        const int found = fontFaceIndexOf(faces, secondName);
        if (found >= 0)
            return found;
        return addFontFaceFromMemory(faces, reinterpret_cast<const char *>(data), length,
                                     secondName, name, QString(), false, false);
    }
    int findFontFace(const QString &secondName, const QString &, int) override
    {
        // Returns the index of the face, or a negative number when no face has that name.
        QMutexLocker lock(&m_fontsMutex);
        return fontFaceIndexOf(faces, secondName);
    }
    int addType3Font(const QList<type3_glyph_t> &, const gfx_matrix_t &, const gfx_rect_t &,
                     const QString &, const QString &, int) override
    {
        // This sink keeps no Type 3 fonts, so adding one and finding one both give -1.
        return -1;
    }
    int findType3Font(const QString &, const QString &, int) override { return -1; }

    FontFaceList faces;

private:
    // Mutable because shapes() is const and still has to lock it.
    mutable QMutex m_shapesMutex;
    std::vector<PdfShape> m_shapes;
    QMutex m_fontsMutex;
};

} // namespace

SCRIVET_TEST_KIND("DeviceThreads", "unit threads", 120);

TEST(DeviceThreads, WorkerBuildsTextWhileMainThreadPaints)
{
    QFile file(kDejaVu);
    // A machine without the font skips the test, but under CI the missing font is a failure, so
    // the check cannot drop out unnoticed there.
    if (!file.open(QIODevice::ReadOnly)) {
        if (testsupport::underCi())
            FAIL() << "no DejaVu Sans";
        GTEST_SKIP() << "no DejaVu Sans";
    }
    const QByteArray bytes = file.readAll();
    // The font gets a malloc buffer of its own, handed over through font->data below. The test
    // itself never frees it and only drops the font at the end.
    unsigned char *data = static_cast<unsigned char *>(malloc(size_t(bytes.size())));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    gfx_font_t *font = nullptr;
    ASSERT_EQ(gfx_font_create_from_memory(&font, data, int(bytes.size()), 0), 0);
    font->data = data;
    font->data_length = int(bytes.size());
    qstrncpy(font->name, "DejaVuSans", sizeof(font->name));
    font->size = 12;
    const QString text = "Threads";
    std::vector<int> ids;
    // One id per character, so ids[i] and text[i] belong together when the glyphs are added to a
    // span.
    for (QChar c : text)
        ids.push_back(int(FT_Get_Char_Index(font->face, c.unicode())));

    ShapeBuildingSink sink;
    std::atomic<bool> done {false};
    // The lambda captures by reference, so the sink, font, text and ids must stay alive until the
    // join. Nothing between here and there may return early, as an ASSERT would: destroying a
    // thread that is still joinable ends the program.
    std::thread worker([&] {
        // The device belongs to this thread alone; the main thread meets its work only through the
        // sink.
        SplashQPainter dev;
        dev.setDocument(&sink);
        for (int page = 0; page < 20; ++page) {
            gfx_pixmap_t *pix = SplashQPainter::createPagePixmap(300, 300);
            // Odd pages are turned by 90 degrees, so both orientations are read while the main
            // thread paints.
            dev.beginPage(pix, {0, 0, 300, 300}, page % 2 ? 90 : 0);
            dev.resetTextClips(page);
            for (int line = 0; line < 10; ++line) {
                gfx_text_span_t *span = gfx_text_span_create(font, {12, 0, 0, 12, 0, 0}, 0);
                // Glyphs run from x 20 to 74 and the lines from y 280 down to 55, all inside the
                // 300 by 300 page.
                for (int i = 0; i < int(ids.size()); ++i)
                    gfx_text_span_add_glyph(span, ids[size_t(i)], text[i].unicode(), 20.0f + 9 * i,
                                            280.0f - 25 * line, 600);
                gfx_rect_t bounds = gfx_text_span_bounds(span, gfx_identity);
                gfx_matrix_t ctm = gfx_identity;
                const float blue[3] = {0, 0, 1};
                // The last argument runs through 0, 1 and 2 from line to line.
                dev.fillText(bounds, span, ctm, gfx_colorspace_device_rgb(), nullptr, blue, nullptr,
                             1, 1, nullptr, line % 3);
                gfx_text_span_free(span);
            }
            // The raster state goes before the pixmap that the device was given to draw on.
            dev.freeRasterState();
            gfx_pixmap_drop(pix);
        }
        // Set after the last page, so once the main thread sees it, all shapes are in the sink.
        done = true;
    });

    // Paint whatever exists so far, over and over, until the worker has finished.
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    int painted = 0;
    // The worker may finish before the first pass, so the loop also goes on until at least one
    // shape has been painted.
    while (!done || painted == 0) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The list and its shapes are only read here; painting works on private copies.
        const QList<PdfShape> shapes = sink.shapes();
        for (const PdfShape &shape : shapes) {
            // The list is const, so paintText runs on a copy of the shape.
            PdfShape s = shape;
            s.paintText(&painter);
            ++painted;
        }
    }
    // The worker reads the font up to its last span, so the join has to come before the drop. The
    // painting below then works with the faces the shapes hold.
    worker.join();
    gfx_font_drop(font);

    // 20 pages of 10 lines, one shape for each fillText call.
    EXPECT_EQ(sink.shapes().size(), 200);
    EXPECT_EQ(sink.faceCount(), 1); // the face was registered once and then found
    int inked = 0;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QList<PdfShape> shapes = sink.shapes();
    for (const PdfShape &shape : shapes) {
        PdfShape s = shape;
        s.paintText(&painter);
    }
    // Painting must be ended before the pixels are read back.
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) != 0;
    // A low bar out of 90000 pixels: it shows that text was drawn at all, without depending on
    // exact rasterising.
    EXPECT_GT(inked, 100);
}

SCRIVET_TEST_KIND("GuiDeviceThreads", "gui threads", 120);

// The same with the document model: the device fills an unloaded page of a Document on a
// reading thread, registering and finding the face, while the GUI thread renders a loaded
// page whose text uses that face.
TEST(GuiDeviceThreads, DocumentFilledWhileGuiRenders)
{
    ensureGuiApp();
    QFile file(kDejaVu);
    if (!file.open(QIODevice::ReadOnly)) {
        if (testsupport::underCi())
            FAIL() << "no DejaVu Sans";
        GTEST_SKIP() << "no DejaVu Sans";
    }
    const QByteArray bytes = file.readAll();
    unsigned char *data = static_cast<unsigned char *>(malloc(size_t(bytes.size())));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    gfx_font_t *font = nullptr;
    ASSERT_EQ(gfx_font_create_from_memory(&font, data, int(bytes.size()), 0), 0);
    font->data = data;
    font->data_length = int(bytes.size());
    qstrncpy(font->name, "DejaVuSans", sizeof(font->name));
    font->size = 12;
    font->object_number = 5;
    const QString text = "Shared";
    std::vector<int> ids;
    for (QChar c : text)
        ids.push_back(int(FT_Get_Char_Index(font->face, c.unicode())));

    Document doc(nullptr, 600, 800, QString());
    doc.addPage(300, 300, {0, 0, 300, 300});
    doc.addPage(300, 300, {0, 0, 300, 300});
    SplashQPainter gui;
    gui.setDocument(&doc);
    // Both threads run this lambda, each with its own device. What they share through the
    // captures, the font, text and ids, is only read by the lambda's own code.
    const auto drawPage = [&](SplashQPainter &dev, int slot, int lines) {
        gfx_pixmap_t *pix = SplashQPainter::createPagePixmap(300, 300);
        dev.beginPage(pix, {0, 0, 300, 300}, 0);
        // The slot reaches the device only here, and it decides which page of the document
        // receives the shapes.
        dev.resetTextClips(slot);
        for (int line = 0; line < lines; ++line) {
            gfx_text_span_t *span = gfx_text_span_create(font, {12, 0, 0, 12, 0, 0}, 0);
            // The row repeats after 20 lines, so y stays between 280 and 52 and even 100 lines fit
            // on the page, drawn over each other in five rounds.
            for (int i = 0; i < int(ids.size()); ++i)
                gfx_text_span_add_glyph(span, ids[size_t(i)], text[i].unicode(), 20.0f + 9 * i,
                                        280.0f - 12 * (line % 20), 600);
            gfx_rect_t bounds = gfx_text_span_bounds(span, gfx_identity);
            gfx_matrix_t ctm = gfx_identity;
            const float black[3] = {0, 0, 0};
            dev.fillText(bounds, span, ctm, gfx_colorspace_device_rgb(), nullptr, black, nullptr, 1,
                         1, nullptr, 0);
            gfx_text_span_free(span);
        }
        dev.freeRasterState();
        gfx_pixmap_drop(pix);
    };
    // Page 0 is filled and marked loaded before the reader starts, so the face is already
    // registered and the render loop has text to draw from its first pass.
    drawPage(gui, 0, 5);
    doc.pageLoaded(0);

    std::atomic<bool> done {false};
    std::thread reader([&] {
        SplashQPainter dev;
        dev.setDocument(&doc);
        drawPage(dev, 1, 100);
        done = true;
    });
    int renders = 0;
    // Renders at least once, even if the reader is done before the loop begins.
    while (!done || renders == 0) {
        QImage img(1, 1, QImage::Format_ARGB32);
        doc.renderPageImage(img, 1.0, 0);
        ++renders;
    }
    reader.join();
    // Page 1 is marked loaded on the GUI thread, and only after the join, when nothing adds shapes
    // to it any more.
    doc.pageLoaded(1);
    gfx_font_drop(font);
    EXPECT_EQ(doc.page(0)->shapes.size(), 5);
    EXPECT_EQ(doc.page(1)->shapes.size(), 100);
    // Equal indexes show that the reader found the face registered with page 0 and did not add a
    // second one.
    EXPECT_EQ(doc.page(1)->shapes.first().m_fontIndex, doc.page(0)->shapes.first().m_fontIndex);
}
