// Image XObjects and inline images into pixmaps: sizes and their limits, Decode arrays,
// stencil masks, colour keys, palettes and masks.
#include "ColourFixture.h"

#include "graphics/gfx_pixmap.h"

#include <gtest/gtest.h>

#include <vector>

using colourfixture::File;
using colourfixture::stream;

namespace {

using Bytes = std::vector<int>;

// Each test wraps a few image dictionaries and their data in a File, runs the parser's image
// loader and compares the pixmap byte by byte. Loaded takes ownership of the pixmap and drops it
// at the end of the scope. Its samples come back as a flat list with alpha after the colour
// values, so a gray pixel takes two entries and an RGB pixel four. A missing pixmap gives an empty
// list, which lets the case tables use empty samples to mean that the load must fail. Inline
// images take another route, through a content reader whose final position is checked as well.
struct Loaded
{
    int result = -1;
    gfx_pixmap_t *pix = nullptr;
    ~Loaded() { gfx_pixmap_drop(pix); }
    Bytes samples() const
    {
        return pix ? Bytes(pix->samples, pix->samples + gfx_pixmap_size(pix)) : Bytes();
    }
};

// The data may be shorter than the dictionary's sizes call for: Length is taken from the bytes
// given, not from Width and Height.
QByteArray image(const QByteArray &dict, const QByteArray &data)
{
    return stream("/Type /XObject /Subtype /Image " + dict, data);
}

} // namespace

TEST(ImageLoad, SamplesSizesAndDecode)
{
    // Worked bytes: 6C in 2-bit gray starts with 01 10, so 1 and 2 times 85 give 85 and 170. The
    // stencil byte 50 starts with 0101, and its 0 bits are painted, giving 255, 0, 255, 0 until
    // Decode [1 0] reverses it. The short RGB image has four of six bytes, so its second pixel
    // lacks two components and becomes all zero, alpha included.
    struct Case
    {
        const char *what;
        QByteArray dict;
        QByteArray data;
        Bytes samples; // empty: the load fails
        // A message can go with a successful load too: bpc 0 is logged, yet the image is read as
        // one bit. An empty message skips the text check.
        QString message;
    } cases[] = {
        {"short RGB data: the pixel without all its samples is transparent",
         "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         "\x10\x20\x30\x40",
         {0x10, 0x20, 0x30, 255, 0, 0, 0, 0},
         ""},
        {"Decode inverts gray",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
         "/Decode [1 0]",
         QByteArray("\x00\xFF", 2),
         {255, 255, 0, 255},
         ""},
        {"bpc 0 reads one bit",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 0",
         "\x80",
         {255, 255, 0, 255},
         "error load image bpc=0"},
        {"2-bit gray spreads",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2",
         "\x6C",
         {85, 255, 170, 255},
         ""},
        {"stencil paints 0 bits",
         "/Width 4 /Height 1 /ImageMask true",
         "\x50",
         {255, 0, 255, 0},
         ""},
        {"stencil with Decode [1 0]",
         "/Width 4 /Height 1 /ImageMask true /Decode [1 0]",
         "\x50",
         {0, 255, 0, 255},
         ""},
        {"width 0",
         "/Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
         "x",
         {},
         "error load image w=0"},
        {"height missing",
         "/Width 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
         "x",
         {},
         "error load image h=0"},
        {"bpc 17",
         "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 17",
         "x",
         {},
         "error load image bpc>16"},
        {"width 65537",
         "/Width 65537 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
         "x",
         {},
         "error load image w>max"},
        {"height 65537",
         "/Width 1 /Height 65537 /ColorSpace /DeviceGray /BitsPerComponent 8",
         "x",
         {},
         "error load image h>max"},
        {"unknown colour space",
         "/Width 1 /Height 1 /ColorSpace /Foo /BitsPerComponent 8",
         "x",
         {},
         "error load image ColorSpace"},
        {"unknown filter: the bytes are not samples",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /NoSuchDecode",
         "\x10\x20",
         {},
         "QPDFParser::loadImage: the image data cannot be decoded"},
        {"JPEG data without a start marker",
         "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
         "1234",
         {},
         "QPDFParser::loadImage: the image data cannot be decoded"},
        {"65536 x 65536 RGB from ten bytes",
         "/Width 65536 /Height 65536 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         "0123456789",
         {},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        File f({{5, image(c.dict, c.data)}});
        // The capture has to exist before the load, whose messages are examined below.
        LogCapture log;
        Loaded l;
        l.result = f.loader.loadImageXObject(f.state.get(), &l.pix, f.object(5));
        EXPECT_EQ(l.result, c.samples.empty() ? -1 : 0);
        EXPECT_EQ(l.samples(), c.samples);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(LogCapture::contains(c.message))
                << LogCapture::lines().join(" | ").toStdString();
        }
        // A failure must log something even where the case names no text, as with the 65536 x
        // 65536 image.
        if (c.samples.empty()) {
            EXPECT_FALSE(LogCapture::lines().isEmpty());
        }
    }
    // The largest side loads.
    File f({{5, image("/Width 65536 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x")}});
    // 65536 is the last accepted side, 65537 being refused above. One byte of data for the whole
    // row does not make the load fail.
    Loaded wide;
    EXPECT_EQ(f.loader.loadImageXObject(f.state.get(), &wide.pix, f.object(5)), 0);
    EXPECT_EQ(wide.pix->w, 65536);
}

// An image whose data cannot be decoded fails to load (nothing is drawn), yet the image
// observer still hears of it, without pixels, as pdfimages lists such an image.
TEST(ImageLoad, UndecodableImagesAreListedWithoutPixels)
{
    File f({{5,
             image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Filter /DCTDecode",
                   "1234")}});
    QStringList rows;
    // The observer writes into rows by reference and must be set before the load. It tells a
    // decoded image from a listed one by whether the pixmap pointer is null.
    f.loader.onImage = [&](const pdf_image_info_t &info, const gfx_pixmap_t *pixmap) {
        rows << QString("%1 %2x%3 %4 %5 %6")
                    .arg(info.type)
                    .arg(info.width)
                    .arg(info.height)
                    .arg(info.color)
                    .arg(info.bpc)
                    .arg(pixmap ? "pixels" : "none");
    };
    LogCapture log;
    Loaded l;
    EXPECT_EQ(f.loader.loadImageXObject(f.state.get(), &l.pix, f.object(5)), -1);
    EXPECT_EQ(l.pix, nullptr);
    // Size, colour and depth still come through although the data is no JPEG, and the image is
    // reported exactly once.
    EXPECT_EQ(rows, QStringList {"image 2x1 rgb 8 none"});
}

TEST(ImageLoad, ColourKeysOnTheSamplesScale)
{
    // Keys are given in the image's own sample range, before widening or narrowing to 8 bits. In
    // the 16-bit case 0180 is 384, inside 256 to 511, and drops out; 0200 is 512, just outside,
    // and stays as 2. In the 4-bit case 3 lies in [2 3], while F stays and widens to 255. A
    // dropped pixel loses its colour as well as its alpha, so the red one becomes four zeros.
    struct Case
    {
        const char *what;
        QByteArray dict;
        QByteArray data;
        Bytes samples;
    } cases[] = {
        {"pure red drops out",
         "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
         "/Mask [255 255 0 0 0 0]",
         QByteArray("\xFF\x00\x00\xFF\x00\x01", 6),
         {0, 0, 0, 0, 255, 0, 1, 255}},
        {"1-bit key 1 drops the white pixels",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray "
         "/BitsPerComponent 1 /Mask [1 1]",
         "\x80",
         {0, 0, 0, 255}},
        {"4-bit key range",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 "
         "/Mask [2 3]",
         "\x3F",
         {0, 0, 255, 255}},
        {"16-bit key",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 "
         "/Mask [256 511]",
         QByteArray("\x01\x80\x02\x00", 4),
         {0, 0, 2, 255}},
        // Palette indices are compared unscaled, then expanded.
        {"Indexed key on the index",
         "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 "
         "<00FF>] /BitsPerComponent 1 /Mask [1 1]",
         "\x40",
         {0, 255, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        File f({{5, image(c.dict, c.data)}});
        Loaded l;
        ASSERT_EQ(f.loader.loadImageXObject(f.state.get(), &l.pix, f.object(5)), 0);
        EXPECT_EQ(l.samples(), c.samples);
    }
}

TEST(ImageLoad, IndexedImagesExpandThroughThePalette)
{
    // 4-bit indices 0 and 1 of a two-entry palette, then Decode [1 0] swaps them.
    File f({{5,
             image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                   "/BitsPerComponent 4",
                   "\x01")},
            {6,
             image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                   "/BitsPerComponent 4 /Decode [15 0]",
                   "\xFE")}});
    // Both objects must give the same pixels. Object 5 stores the indices 0 and 1 directly; object
    // 6 stores 15 and 14, which Decode [15 0] turns into 15 - 15 = 0 and 15 - 14 = 1.
    for (int n : {5, 6}) {
        SCOPED_TRACE(n);
        Loaded l;
        ASSERT_EQ(f.loader.loadImageXObject(f.state.get(), &l.pix, f.object(n)), 0);
        // The pixmap carries the palette's base space, since the indices have already been
        // replaced by colours.
        EXPECT_STREQ(l.pix->colorspace->name, "DeviceRGB");
        EXPECT_EQ(l.samples(), (Bytes {255, 0, 0, 255, 0, 0, 255, 255}));
        // The depth of the source stays on record at 4 although the expanded samples take 8 bits.
        EXPECT_EQ(l.pix->src_bpc, 4);
    }
}

TEST(ImageLoad, MasksAndTheirGuards)
{
    // Object 5 carries both kinds of mask with different contents, so the result shows which was
    // used: 80 00 from object 6, or 255, 0 from object 7, whose byte 40 starts with the bits 0 and
    // 1. Object 11 has height 0 and cannot load, which makes object 10 fail with it instead of
    // being drawn unmasked.
    File f({
        {5,
         image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R "
               "/Mask 7 0 R",
               "\x10\x20")},
        {6,
         image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
               QByteArray("\x80\x00", 2))},
        {7, image("/Width 2 /Height 1 /ImageMask true", "\x40")},
        {8,
         image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 7 0 R",
               "\x10\x20")},
        // An image that is its own soft mask: the mask's own masks are not followed.
        {9,
         image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 9 0 R",
               "\x7F")},
        {10,
         image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 11 0 R",
               "\x7F")},
        {11, image("/Width 1 /Height 0 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x7F")},
    });
    struct Case
    {
        int object;
        Bytes mask; // empty: the image fails
    } cases[] = {
        {5, {0x80, 0x00}}, // the soft mask wins over the explicit one
        {8, {255, 0}}, // explicit mask: 0 bits show the image
        {9, {0x7F}},
        {10, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object);
        LogCapture log;
        Loaded l;
        l.result = f.loader.loadImageXObject(f.state.get(), &l.pix, f.object(c.object));
        if (c.mask.empty()) {
            EXPECT_EQ(l.result, -1);
            EXPECT_TRUE(LogCapture::contains("error load image Mask"));
            // No pixmap exists after a failure, so the checks that read the mask are skipped.
            continue;
        }
        ASSERT_EQ(l.result, 0);
        ASSERT_TRUE(l.pix->mask);
        // A mask has one byte per pixel and no alpha of its own, unlike the gray images above.
        EXPECT_EQ(l.pix->mask->n, 1);
        // Every mask here is one row high, so w bytes cover it completely.
        EXPECT_EQ(Bytes(l.pix->mask->samples, l.pix->mask->samples + l.pix->mask->w), c.mask);
        // For object 9 this is what ends the recursion: its mask is loaded from the same
        // dictionary, but that dictionary's SMask is ignored the second time.
        EXPECT_FALSE(l.pix->mask->mask);
    }
}

TEST(ImageLoad, InlineImagesFromTheContentReader)
{
    // Result 0 is a loaded image, 1 an image that failed but whose data was skipped, and -1
    // content without ID. In "EIx EI" the first EI runs into x and so counts as data, filling the
    // three gray pixels. The ASCII85 group EI/ab has the digits 36, 40, 14, 64 and 65, which make
    // the four bytes 113, 123, 30 and 139.
    struct Case
    {
        const char *what;
        QByteArray content; // after BI
        int result;
        Bytes samples;
        QByteArray rest; // what the reader has left
    } cases[] = {
        {"gray 1 x 1", " /W 1 /H 1 /BPC 8 /CS /G ID \x7F EI Q", 0, {0x7F, 255}, " Q"},
        {"EI inside the data",
         " /W 3 /H 1 /BPC 8 /CS /G ID EIx EI\n",
         0,
         {'E', 255, 'I', 255, 'x', 255},
         "\n"},
        {"filtered", " /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 10ff> EI", 0, {0x10, 255, 0xFF, 255}, ""},
        // ASCII85's alphabet holds "EI/": its data run to "~>".
        {"EI/ inside ASCII85 data",
         " /W 4 /H 1 /BPC 8 /CS /G /F [/A85] ID EI/ab~> EI Q",
         0,
         {113, 255, 123, 255, 30, 255, 139, 255},
         " Q"},
        {"a failing image goes on after EI", " /W 0 /H 1 /BPC 8 /CS /G ID x EI 1 g", 1, {}, " 1 g"},
        {"no ID", " /W 1 /H 1 /BPC 8", -1, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        File f({});
        pdf_content_reader_t reader;
        // The reader is set on the case's own bytes, which stay alive in the table while it runs.
        reader.set(c.content.constData(), int(c.content.size()));
        Loaded l;
        EXPECT_EQ(f.loader.parseInlineImage(f.state.get(), nullptr, &reader, &l.pix), c.result);
        EXPECT_EQ(l.samples(), c.samples);
        // Where the reader stops matters for 0 and 1, because the operators after EI have to be
        // read next: the failed image must leave " 1 g" intact. After -1 the position is not
        // checked.
        if (c.result >= 0) {
            EXPECT_EQ(QByteArray(reader.data + reader.position, reader.length - reader.position),
                      c.rest);
        }
    }
}
