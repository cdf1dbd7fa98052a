// Pages built through the loader's own drawing device: content becomes shapes of the target
// slot (turned with the page), annotation appearances are drawn in the annotation pass, the
// device and the page fonts are let go after every page, and pages render to pixels.

#include "LoaderTestUtil.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/sys_font_list.h"

#include <gtest/gtest.h>

namespace {

// A blue fill, a text run and a two-pixel inline image (its data holds a NUL byte).
const char kContentBytes[] = "0 0 1 rg 100 600 50 40 re f\n"
                             "BT /F1 24 Tf 72 700 Td (Hi) Tj ET\n"
                             "q 20 0 0 10 300 300 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x00\xff EI Q\n";
const QByteArray kContent(kContentBytes, sizeof(kContentBytes) - 1);

QByteArray pageFile(const QByteArray &pageKeys, const QByteArray &content = kContent)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    extra[11] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return documentWith({"/MediaBox [0 0 612 792] /Resources << /Font << /F1 11 0 R >> >> "
                         "/Contents 10 0 R "
                         + pageKeys},
                        "", extra);
}

struct FontedLoader : LoaderFixture
{
    SysFontList fonts;
    FontedLoader()
    {
        addApplicationFonts(testsupport::binDir(), fonts);
        loader->setSystemFontList(&fonts);
        loader->setResourceDirectory(testsupport::binDir() + "/");
    }
    const PdfShape *first(PdfShape::Type type, int slot = 0) const
    {
        for (const PdfShape &s : doc.pages.at(slot).shapes) {
            if (s.type() == type)
                return &s;
        }
        return nullptr;
    }
};

} // namespace

// The fill, the text run and the inline image of the page become shapes in page units with
// y downwards; a page turned by 90 degrees turns them with it ((x, y) to (H - y, x)).
TEST(LoaderDevice, ContentBecomesShapesOfTheSlot)
{
    struct Case
    {
        QByteArray keys;
        QRectF path;
    };
    const Case cases[] = {
        {"", QRectF(100, 152, 50, 40)},
        {"/Rotate 90", QRectF(600, 100, 40, 50)},
        {"/Rotate -270", QRectF(600, 100, 40, 50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys.constData());
        FontedLoader f;
        ASSERT_EQ(f.open(pageFile(c.keys)), 0);
        f.build(0);
        const PdfShape *path = f.first(PdfShape::Path);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->path().boundingRect(), c.path);
        EXPECT_EQ(path->brush().color(), QColor(0, 0, 255));
        const PdfShape *text = f.first(PdfShape::Text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->m_text, "Hi");
        EXPECT_NE(f.first(PdfShape::Image), nullptr);
        // Nothing of the page stays with the loader: the device left the page and the page
        // font cache is empty.
        EXPECT_EQ(f.loader->device()->rasterState(), nullptr);
        EXPECT_EQ(f.loader->pageFontCount(), 0);
    }
}

// Paths of a Highlight's appearance carry its annotation number and are drawn see-through;
// those of an appearance-only annotation carry -1. The content's own paths carry -1.
TEST(LoaderDevice, AppearancesDrawnInTheAnnotationPass)
{
    QMap<int, QByteArray> extra;
    const QByteArray form = "0 0 1 rg 0 0 10 10 re f";
    extra[10] = "<< /Length 12 >>\nstream\n0 0 5 5 re f\nendstream";
    extra[20] = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length "
        + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream";
    FontedLoader f;
    ASSERT_EQ(f.open(documentWith({"/MediaBox [0 0 612 792] /Resources << >> /Contents 10 0 R "
                                   "/Annots [<< /Subtype /Highlight /Rect [100 100 200 150] "
                                   "/AP << /N 20 0 R >> >> << /Subtype /Square "
                                   "/Rect [300 300 320 320] /AP << /N 20 0 R >> >>]"},
                                  "", extra)),
              0);
    f.build(0);
    QList<int> numbers;
    QList<int> alphas;
    for (const PdfShape &s : f.doc.pages[0].shapes) {
        if (s.type() == PdfShape::Path) {
            numbers << s.m_annotNumber;
            alphas << s.brush().color().alpha();
        }
    }
    EXPECT_EQ(numbers, (QList<int> {-1, 0, -1}));
    ASSERT_EQ(alphas.size(), 3);
    EXPECT_EQ(alphas[0], 255);
    EXPECT_EQ(alphas[1], 153);
    EXPECT_EQ(alphas[2], 255);
}

// Pixels only: the page at the scale, turned with the page and cut to the crop box, with the
// fill where the slot shows it; the document gets nothing.
TEST(LoaderDevice, RenderPageImage)
{
    struct Case
    {
        QByteArray keys;
        double scale;
        QSize size;
        QRect ink; // of the blue fill
    };
    const QByteArray content = "0 0 1 rg 100 600 50 40 re f";
    const Case cases[] = {
        {"", 1, QSize(612, 792), QRect(100, 152, 50, 40)},
        {"", 2, QSize(1224, 1584), QRect(200, 304, 100, 80)},
        {"/Rotate 90", 1, QSize(792, 612), QRect(600, 100, 40, 50)},
        {"/Rotate 180", 1, QSize(612, 792), QRect(462, 600, 50, 40)},
        {"/Rotate 270", 1, QSize(792, 612), QRect(152, 462, 40, 50)},
        {"/CropBox [50 500 250 700]", 1, QSize(200, 200), QRect(50, 60, 50, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QByteArray(c.keys + " x" + QByteArray::number(c.scale)).constData());
        FontedLoader f;
        ASSERT_EQ(f.open(pageFile(c.keys, content)), 0);
        const QImage image = f.loader->renderPageImage(0, c.scale);
        ASSERT_EQ(image.size(), c.size);
        QRect ink;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == QColor(0, 0, 255))
                    ink |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_EQ(ink, c.ink);
        EXPECT_TRUE(f.doc.pages[0].shapes.isEmpty());
        EXPECT_FALSE(f.doc.isPageLoaded(0));
    }
    FontedLoader f;
    ASSERT_EQ(f.open(pageFile("", content)), 0);
    EXPECT_TRUE(f.loader->renderPageImage(1, 1).isNull());
    EXPECT_TRUE(f.loader->renderPageImage(0, 0).isNull());
}

// A page whose pixels would take gigabytes still builds its shapes; only pixels are refused.
TEST(LoaderDevice, HugePageBuildsShapesWithoutPixels)
{
    FontedLoader f;
    ASSERT_EQ(f.open(documentWith({"/MediaBox [0 0 14400 14400] /Resources << >> /Contents 10 0 R"},
                                  "", {{10, "<< /Length 12 >>\nstream\n0 0 5 5 re f\nendstream"}})),
              0);
    f.build(0);
    EXPECT_NE(f.first(PdfShape::Path), nullptr);
    EXPECT_TRUE(f.loader->renderPageImage(0, 1).isNull());
}
