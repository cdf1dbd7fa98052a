// Document's shape builders and font tables: rectangles, image placement and its limits,
// text opacity and boxes, face and Type 3 lookups, bad indices; and a reading thread that
// fills an unloaded page while the GUI thread zooms, switches the crop view and renders
// loaded pages (run it under the tsan preset as well).

#include "GuiTestApp.h"

#include "model/Document.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kShapesDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

gfx_rect_t shapesBox(double w, double h)
{
    return {0, 0, float(w), float(h)};
}

QByteArray fontBytes()
{
    QFile f(kShapesDejaVu);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return img;
}

} // namespace

SCRIVET_TEST_KIND("GuiDocumentShapes", "gui", 120);

TEST(GuiDocumentShapes, PathAndTextBoxes)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPathShape(nullptr, 1, -1, QPainterPath(), QPainterPath(), QBrush(), QPen(), -1);
    EXPECT_EQ(doc.pageCount(), 0); // nothing to add to, nothing happens
    doc.addPage(300, 300, shapesBox(300, 300));
    QPainterPath path(QPointF(10, 20));
    path.cubicTo(110, 20, 10, 70, 110, 70);
    doc.addPathShape(nullptr, 1, 7, path, QPainterPath(), QBrush(Qt::red), QPen(Qt::black, 1), -1);
    const PdfShape &p = doc.page(0)->shapes.last();
    EXPECT_EQ(p.m_rect, QRectF(9, 19, 102, 52));
    EXPECT_EQ(p.m_annotNumber, 7);
    EXPECT_EQ(p.m_name, "1");

    const QByteArray font = fontBytes();
    ASSERT_FALSE(font.isEmpty());
    const int face
        = doc.addFontFaceFromMemoryDirect(reinterpret_cast<const unsigned char *>(font.constData()),
                                          int(font.size()), "F1", "DejaVu", true, 12);
    ASSERT_EQ(face, 0);
    doc.addTextShape(QPainterPath(), 0, gfx_identity, QRect(QPoint(0, 0), QPoint(9, 19)), "Hi",
                     Qt::black, Qt::black, face, 12, {}, {}, 0.5, 0, 0, GlyphSnap::Floor);
    const PdfShape &t = doc.page(0)->shapes.last();
    EXPECT_EQ(t.m_type, PdfShape::Text);
    EXPECT_EQ(t.m_opacity, 128);
    EXPECT_EQ(t.m_rect.size(), QSizeF(10, 20));
    EXPECT_EQ(t.m_fontIndex, 0);
    // A face index the list does not hold: text without a font, not a crash.
    doc.addTextShape(QPainterPath(), 0, gfx_identity, QRect(0, 0, 5, 5), "x", Qt::black, Qt::black,
                     9, 12, {}, {}, 1, 0, 0, GlyphSnap::Floor);
    EXPECT_EQ(doc.page(0)->shapes.last().m_fontIndex, -1);
    doc.addType3TextShape(QPainterPath(), 0, gfx_identity, QRect(0, 0, 5, 5), "x", Qt::black,
                          Qt::black, 3, 12, {}, {}, 1, 0, 0);
    EXPECT_FALSE(doc.page(0)->shapes.last().m_isType3);
    // Builders that take the index unchanged drop a shape for a missing page.
    const int before = int(doc.page(0)->shapes.size());
    doc.addPDFImageData(QPainterPath(), QRectF(0, 0, 10, 10), gradient(10, 10), 5, gfx_identity,
                        false, Qt::black);
    EXPECT_EQ(doc.page(0)->shapes.size(), before);
}

TEST(GuiDocumentShapes, ImagePlacementAndLimits)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(300, 300, shapesBox(300, 300));
    const QImage img = gradient(200, 100);
    const QRectF rect(0, 0, 200, 100);
    struct Case
    {
        gfx_matrix_t m;
        bool added;
        QImage expected; // null: resampled, only the size is checked
        QSize size;
    };
    const QList<Case> cases = {
        {{200, 0, 0, 100, 5, 5}, true, img, img.size()},
        {{-100, 0, 0, -200, 5, 5}, true, rotateImage(180, img), img.size()},
        {{200, 0, 0, -100, 5, 5}, true, QImage(), img.size()},
        {{1, 0, 0, -1, 0, 0}, true, img, img.size()},
        // The inverse makes the image 65537 pixels wide: refused before anything is made.
        {{200.0f * 200 / 65537, 0, 0, -100, 0, 0}, false, QImage(), QSize()},
        {{200.0f * 200 / 65536, 0, 0, -100, 0, 0}, true, QImage(), QSize(65536, 100)},
    };
    for (const Case &c : cases) {
        const int before = int(doc.page(0)->shapes.size());
        doc.addPDFImageData(QPainterPath(), rect, img, 0, c.m, false, Qt::black);
        ASSERT_EQ(int(doc.page(0)->shapes.size()), before + (c.added ? 1 : 0)) << c.m.a;
        if (!c.added)
            continue;
        const QImage &got = doc.page(0)->shapes.last().m_image;
        if (!c.expected.isNull()) {
            EXPECT_EQ(got, c.expected) << c.m.a;
        }
        EXPECT_EQ(got.size(), c.size) << c.m.a;
    }
    // Null images and clipped text without a face add nothing harmful.
    const int before = int(doc.page(0)->shapes.size());
    doc.addPDFImageData(QPainterPath(), rect, QImage(), 0, gfx_identity, false, Qt::black);
    EXPECT_EQ(doc.page(0)->shapes.size(), before);
    doc.addClipImageTextShape("t", QPainterPath(), rect, img, 0,
                              gfx_matrix_t {1e9f, 0, 0, 1e-9f, 0, 0}, gfx_identity, 12, {}, {}, 4);
    EXPECT_EQ(doc.page(0)->shapes.size(), before);
    doc.addClipImageTextShape("t", QPainterPath(), rect, img, 0, {200, 0, 0, 100, 0, 0},
                              gfx_identity, 12, {}, {}, 4);
    ASSERT_EQ(doc.page(0)->shapes.size(), before + 1);
    EXPECT_EQ(doc.page(0)->shapes.last().m_fontIndex, -1);
}

TEST(GuiDocumentShapes, FontTablesLookUpByAllKeys)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    const QByteArray font = fontBytes();
    ASSERT_FALSE(font.isEmpty());
    const auto *data = reinterpret_cast<const unsigned char *>(font.constData());
    EXPECT_EQ(doc.addFontFaceFromMemoryDirect(data, int(font.size()), "F1", "A", true, 3), 0);
    EXPECT_EQ(doc.addFontFaceFromMemoryDirect(data, int(font.size()), "F1", "A", true, 4), 1);
    EXPECT_EQ(doc.addFontFaceFromMemoryDirect(data, 10, "F1", "A", true, 5), -1);
    EXPECT_EQ(doc.fontFaces().count(), 2);
    EXPECT_EQ(doc.findFontFace("F1", "A", 4), 1);
    EXPECT_EQ(doc.findFontFace("F1", "B", 4), -1);
    EXPECT_EQ(doc.findFontFace("F1", "A", 9), -1);
    EXPECT_EQ(doc.findFontFaceByName("F1", "A"), 0);
    EXPECT_EQ(doc.fontFaceFamilyName(0), "DejaVu Sans");
    EXPECT_EQ(doc.fontFaceFamilyName(7), "");
    EXPECT_EQ(doc.fontFaceName(1), "F1");
    EXPECT_EQ(doc.fontFaceName(2), ""); // no Type 3 font at that index either
    doc.addType3Font({}, gfx_identity, gfx_empty_rect, "T0", "Type3A", 1);
    doc.addType3Font({}, gfx_identity, gfx_empty_rect, "T1", "Type3B", 2);
    doc.addType3Font({}, gfx_identity, gfx_empty_rect, "T2", "Type3C", 3);
    EXPECT_EQ(doc.fontFaceName(2), "T2");
    EXPECT_EQ(doc.findType3Font("T1", "Type3B", 2), 1);
    EXPECT_EQ(doc.findType3Font("T1", "Type3B", 3), -1);
    EXPECT_EQ(doc.type3FontName(0), "Type3A");
    EXPECT_EQ(doc.type3FontName(5), "");
}

// A face counts as bold when its PDF name has ",Bold" or "-Bold" in any case; the regular
// face's own names and style say nothing here.
TEST(GuiDocumentShapes, BoldFaceByName)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    const QByteArray font = fontBytes();
    ASSERT_FALSE(font.isEmpty());
    const auto *data = reinterpret_cast<const unsigned char *>(font.constData());
    const struct
    {
        const char *name;
        bool bold;
    } cases[] = {{"TimesNewRoman,Bold", true}, {"ABCDEF+Arial-BoldMT", true},
                 {"Arial-bOLD", true},         {",Bold", true},
                 {"Arial,Bol", false},         {"BoldFace", false},
                 {"Arial Bold", false},        {"Arial+Bold", false},
                 {"Arial\u2013Bold", false},   {"", false}};
    int objectNumber = 1;
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const int index = doc.addFontFaceFromMemoryDirect(data, int(font.size()), name, "A", true,
                                                          objectNumber++);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(doc.fontFaceIsBold(index), c.bold) << c.name;
    }
    // A face whose own PostScript name says so.
    QFile boldFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_TRUE(boldFile.open(QIODevice::ReadOnly));
    const QByteArray bold = boldFile.readAll();
    const int index
        = doc.addFontFaceFromMemoryDirect(reinterpret_cast<const unsigned char *>(bold.constData()),
                                          int(bold.size()), "F9", "B", true, 99);
    EXPECT_TRUE(doc.fontFaceIsBold(index));
}

// A reading thread builds paths, text and fonts into an unloaded page while the GUI thread
// zooms, switches the crop view, renders the loaded page with text of an existing face and
// reads face names; then the page is marked loaded.
SCRIVET_TEST_KIND("GuiDocumentShapes.ReadingThreadFillsAnUnloadedPage", "gui threads", 120);

TEST(GuiDocumentShapes, ReadingThreadFillsAnUnloadedPage)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    // The painted page holds small objects only: Qt's raster engine splits fills of more
    // than 96 spans over its own thread pool, whose hand-off ThreadSanitizer cannot see.
    doc.addPage(90, 90, shapesBox(90, 90));
    doc.addPage(200, 200, gfx_rect_t {20, 20, 180, 180});
    doc.layoutPages(false);
    QPainterPath square;
    square.addRect(20, 20, 25, 25);
    doc.addPathShape(nullptr, 1, -1, square, QPainterPath(), QBrush(Qt::red), QPen(), 0);
    const QByteArray font = fontBytes();
    ASSERT_FALSE(font.isEmpty());
    // Text of a face that exists before the reader starts, painted while the reader adds faces.
    const int shownFace
        = doc.addFontFaceFromMemoryDirect(reinterpret_cast<const unsigned char *>(font.constData()),
                                          int(font.size()), "Shown", "Shown", true, 1);
    ASSERT_GE(shownFace, 0);
    QList<glyph_pos_t> glyphs;
    QList<int> ids;
    for (int i = 0; i < 2; ++i) {
        glyph_pos_t g;
        g.x = 30 + 10 * i;
        g.y = 85;
        glyphs << g;
        ids << int(FT_Get_Char_Index(doc.fontFaces().faceAt(shownFace), QChar("Hi"[i]).unicode()));
    }
    doc.addTextShape(QPainterPath(), 0, gfx_identity, QRect(30, 70, 30, 18), "Hi", Qt::black,
                     Qt::black, shownFace, 16, glyphs, ids, 1, 0, 0, GlyphSnap::Floor);
    doc.pageLoaded(0);
    std::thread reader([&doc, &font] {
        for (int i = 0; i < 200; ++i) {
            QPainterPath p;
            p.addRect(i % 150, 30, 10, 10);
            doc.addPathShape(nullptr, 1, -1, p, QPainterPath(), QBrush(Qt::blue), QPen(), 1);
            if (i % 50 == 0) {
                const int face = doc.addFontFaceFromMemoryDirect(
                    reinterpret_cast<const unsigned char *>(font.constData()), int(font.size()),
                    "F", "N", true, i);
                doc.addType3Font({}, gfx_identity, gfx_empty_rect, "T", "N", i);
                doc.addTextShape(QPainterPath(), 0, gfx_identity, QRect(10, 10, 20, 20), "a",
                                 Qt::black, Qt::black, face, 12, {}, {}, 1, 1, 0, GlyphSnap::Floor);
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        doc.setZoomStep(1 + i % 8);
        doc.setShowMediaBox(i % 2 == 0);
        QImage img(1, 1, QImage::Format_ARGB32);
        doc.renderPageImage(img, 1.0, 0);
        doc.fontFaceFamilyName(0);
    }
    reader.join();
    doc.setShowMediaBox(false);
    doc.pageLoaded(1);
    QImage shown(1, 1, QImage::Format_ARGB32);
    doc.renderPageImage(shown, 1.0, 0);
    int inked = 0;
    for (int y = 65; y < 90 && y < shown.height(); ++y)
        for (int x = 25; x < 60 && x < shown.width(); ++x)
            inked += qGray(shown.pixel(x, y)) < 128;
    EXPECT_GT(inked, 10); // the text of the existing face was painted
    DocPage *p = doc.page(1);
    EXPECT_EQ(p->shapes.size(), 204);
    // Built in whole-page position (grown by half the default pen width + 1), shifted once
    // by the crop origin when loaded.
    EXPECT_DOUBLE_EQ(p->shapes.first().m_pageRect.x(), 0 - 20 - 1.0);
    EXPECT_DOUBLE_EQ(p->shapes.first().m_rect.x(), (0 - 20 - 1.0) * doc.zoom());
}
