/*
 * Builds TIFF files through the libtiff function table, in two separate ways. bmpToTiff() parses
 * one BMP by hand, checks it against its own size and writes a single-page TIFF. open(),
 * appendFile() and close() belong together in that order and gather the pages of existing TIFF
 * files into one output, row by row. A failed append is remembered in m_failed, so close() reports
 * it even when the caller went on. Both ways share the JPEG quality: the value a conversion stores
 * is the one later appended JPEG pages are written with.
 */
#include "export/TiffWriter.h"

#include "core/DebugLog.h"
#include "export/TiffLibrary.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Joins the bytes one by one, so neither alignment nor the machine's byte order matters: 36 00 00
// 00 reads as 54. There is no bounds check; the caller must know that at + 4 lies within the
// array.
quint32 le32(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}

// Largest page side the writer takes, in pixels.
constexpr qint64 kMaxSide = 1 << 18;
// Largest BMP file read.
constexpr qint64 kMaxBmpBytes = 2ll << 30;

// libtiff's functions, once a command has found the library there (tiffAvailable): a file
// handle exists only then.
const TiffLibrary &lib()
{
    return *tiffLibrary();
}

// Whether libtiff could be loaded; when not, the reason is logged for the command `what`.
bool tiffAvailable(const char *what)
{
    QString error;
    if (tiffLibrary(&error))
        return true;
    debugLog(QString("TiffWriter::%1: %2").arg(QString::fromLatin1(what), error));
    return false;
}

// Closes the handle on every early return. Setting tif to null takes the handle back, so that it
// is not closed twice.
struct TiffCloser
{
    TIFF *tif;
    ~TiffCloser()
    {
        if (tif)
            lib().TIFFClose(tif);
    }
};

} // namespace

TiffWriter::~TiffWriter()
{
    // Reached with a file still open when close() was not called; the outcome of this closing is
    // reported to nobody.
    if (m_output)
        lib().TIFFClose(m_output);
}

int TiffWriter::tiffCompression(int code)
{
    // The cases are TIFF's own compression tag values. Both deflate codes, 32946 and 8, are
    // written as the Adobe form, and an unknown code means no compression rather than an error.
    switch (code) {
    case 5:
        return COMPRESSION_LZW;
    case 32946:
    case 8:
        return COMPRESSION_ADOBE_DEFLATE;
    case 3:
        return COMPRESSION_CCITTFAX3;
    case 4:
        return COMPRESSION_CCITTFAX4;
    case 7:
        return COMPRESSION_JPEG;
    default:
        return COMPRESSION_NONE;
    }
}

bool TiffWriter::bmpToTiff(const QString &bmpPath, const QString &tiffPath, int compression,
                           int jpegQuality)
{
    const auto fail = [&](const char *why) {
        debugLog(QString("TiffWriter::bmpToTiff: %1: %2").arg(bmpPath, QString::fromLatin1(why)));
        return false;
    };
    QFile file(bmpPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot open");
    if (file.size() > kMaxBmpBytes)
        return fail("too large");
    const QByteArray bmp = file.readAll();
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed offsets read
    // below, up to 46 + 4, are inside the data.
    if (bmp.size() < 54 || !bmp.startsWith("BM"))
        return fail("no BMP file");
    const qint64 dataOffset = le32(bmp, 10);
    const qint64 headerSize = le32(bmp, 14);
    // The older 12-byte header lays its fields out differently and is refused here.
    if (headerSize < 40 || 14 + headerSize > bmp.size())
        return fail("unsupported header");
    const qint64 width = qint32(le32(bmp, 18));
    // A negative height marks rows stored from the top down. Held in 64 bits, even the smallest
    // 32-bit value can be negated by abs() without overflow.
    const qint64 signedHeight = qint32(le32(bmp, 22));
    const int bits = le16(bmp, 28);
    const quint32 bmpCompression = le32(bmp, 30);
    const quint32 xPerMetre = le32(bmp, 38), yPerMetre = le32(bmp, 42);
    const quint32 coloursUsed = le32(bmp, 46);
    const qint64 height = std::abs(signedHeight);
    // With both sides at most 2^18, a row takes at most 2^20 bytes and the image 2^38, so the
    // 64-bit products below cannot overflow.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return fail("bad size");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail("unsupported depth");
    // Uncompressed rows, or bit fields for 16 and 32 bits (the masks are read below).
    if (bmpCompression != 0 && !(bmpCompression == 3 && (bits == 16 || bits == 32)))
        return fail("unsupported compression");
    // BMP rows are padded to 4 bytes: 10 pixels of 24 bits use 30 bytes, and (240 + 31) / 32 * 4
    // gives 32.
    const qint64 rowBytes = ((width * bits + 31) / 32) * 4;
    // The row loop relies on this check: it reads from bmp without testing bounds again.
    if (dataOffset < 14 + headerSize || dataOffset + rowBytes * height > bmp.size())
        return fail("truncated");

    // The palette (blue, green, red, reserved) of palette images.
    std::vector<QRgb> palette;
    if (bits <= 8) {
        // A colour count of 0 stands for the full palette, 256 entries at 8 bits; a count above
        // that is ignored in the same way.
        qint64 entries = qint64(1) << bits;
        if (coloursUsed > 0 && coloursUsed <= quint32(entries))
            entries = coloursUsed;
        const qint64 at = 14 + headerSize;
        // The palette follows the header directly and has to end before the pixels begin.
        if (at + entries * 4 > dataOffset)
            return fail("truncated palette");
        for (qint64 i = 0; i < entries; ++i) {
            const auto *p = reinterpret_cast<const uchar *>(bmp.constData()) + at + i * 4;
            palette.push_back(qRgb(p[2], p[1], p[0]));
        }
    }
    // 16-bit pixels: 5-5-5 unless bit fields say 5-6-5.
    bool rgb565 = false;
    if (bits == 16 && bmpCompression == 3 && 14 + headerSize + 12 <= bmp.size()
        && headerSize >= 40) {
        // Headers of 52 bytes or more hold the three masks inside, at byte 54 of the file; shorter
        // ones have them right behind the header. The green mask, second in the row, decides
        // alone: 0x07E0 covers six bits, 5 to 10.
        const qint64 masks = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
        if (masks + 12 <= bmp.size())
            rgb565 = le32(bmp, masks + 4) == 0x07E0;
    }

    const int tiffCode = tiffCompression(compression);
    const bool fax = tiffCode == COMPRESSION_CCITTFAX3 || tiffCode == COMPRESSION_CCITTFAX4;
    if (fax && bits != 1)
        return fail("fax compression needs a one-bit image");
    // Palette images stay palette images, except under JPEG, which takes RGB only.
    const bool asPalette = bits <= 8 && !fax && tiffCode != COMPRESSION_JPEG;
    const bool asRgb = !fax && !asPalette;
    bool invertBits = false;
    if (fax) {
        // Min-is-white: a set bit is black. The BMP's bits mean what its palette says.
        const auto light = [](QRgb c) { return qGray(c); };
        // With a palette of black then white, a set BMP bit means white, so the bits are flipped.
        // With white first they already fit, and a palette of fewer than two entries leaves them
        // alone.
        invertBits = palette.size() >= 2 && light(palette[0]) < light(palette[1]);
    }

    if (!tiffAvailable("bmpToTiff"))
        return false;
    // Opening with "w" empties an existing file, which is why the BMP is checked completely before
    // this point.
    TIFF *tif = lib().TIFFOpen(QFile::encodeName(tiffPath).constData(), "w");
    if (!tif)
        return fail("cannot create the TIFF file");
    TiffCloser closer {tif};
    // The BMP gives pixels per metre: 2835 * 0.0254 is 72.009, rounded to 72 below. A value of 0
    // means unknown and becomes 96.
    const double dpiX = xPerMetre > 0 ? xPerMetre * 0.0254 : 96.0;
    const double dpiY = yPerMetre > 0 ? yPerMetre * 0.0254 : 96.0;
    lib().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, quint32(width));
    lib().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, quint32(height));
    lib().TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    lib().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, asRgb ? 3 : 1);
    lib().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, asRgb ? 8 : bits);
    lib().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    lib().TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(std::round(dpiX)));
    lib().TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(std::round(dpiY)));
    lib().TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    lib().TIFFSetField(tif, TIFFTAG_SOFTWARE, "Quorvel Scrivet");
    // Has to come before the fax options, JPEG settings and predictor below: libtiff knows those
    // tags only once their codec is chosen.
    lib().TIFFSetField(tif, TIFFTAG_COMPRESSION, tiffCode);
    if (fax) {
        lib().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        lib().TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        lib().TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
        if (tiffCode == COMPRESSION_CCITTFAX3)
            lib().TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
        else
            lib().TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0);
    } else if (asPalette) {
        lib().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // The TIFF colour map needs 2^bits entries per channel whatever the BMP supplied; the
        // missing ones stay black.
        const size_t n = size_t(1) << bits;
        std::vector<quint16> r(n, 0), g(n, 0), b(n, 0);
        for (size_t i = 0; i < palette.size() && i < n; ++i) {
            // TIFF colour maps use 16 bits, and multiplying by 257 spreads 0..255 over the full
            // range: 255 becomes 65535.
            r[i] = quint16(qRed(palette[i]) * 257);
            g[i] = quint16(qGreen(palette[i]) * 257);
            b[i] = quint16(qBlue(palette[i]) * 257);
        }
        lib().TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    } else {
        lib().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    if (tiffCode == COMPRESSION_JPEG) {
        lib().TIFFSetField(tif, TIFFTAG_JPEGQUALITY, qBound(1, jpegQuality, 100));
        lib().TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // JPEG strips must hold whole blocks, so their row count is a multiple of 8; 16 meets
        // that, and a lower image is one strip.
        lib().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, quint32(std::min<qint64>(height, 16)));
    } else {
        // The predictor stores differences between neighbouring pixels, which usually pack better
        // than the colour samples themselves.
        if ((tiffCode == COMPRESSION_LZW || tiffCode == COMPRESSION_ADOBE_DEFLATE) && asRgb)
            lib().TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // libtiff derives its default from the row size, so width, depth and samples must be set
        // by now.
        lib().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lib().TIFFDefaultStripSize(tif, 0));
    }
    m_jpegQuality = qBound(1, jpegQuality, 100);

    const tmsize_t lineBytes = lib().TIFFScanlineSize(tif);
    if (lineBytes <= 0)
        return fail("bad row size");
    std::vector<uchar> line(size_t(lineBytes) + 8, 0);
    const auto *data = reinterpret_cast<const uchar *>(bmp.constData());
    for (qint64 r = 0; r < height; ++r) {
        // A positive height means the bottom row comes first: of 100 rows, output row 0 is read
        // from row 99.
        const qint64 source = signedHeight > 0 ? height - 1 - r : r;
        const uchar *in = data + dataOffset + source * rowBytes;
        uchar *out = line.data();
        if (fax || asPalette) {
            // Copies the used bytes without the BMP's padding: 10 pixels of 4 bits take 5 bytes of
            // an 8-byte row.
            const size_t n = size_t((width * bits + 7) / 8);
            std::memcpy(out, in, std::min(n, line.size()));
            if (invertBits) {
                // The unused bits at the end of the last byte flip as well, which does no harm
                // because they lie beyond the image width.
                for (size_t i = 0; i < n; ++i)
                    out[i] = uchar(~out[i]);
            }
        } else {
            for (qint64 x = 0; x < width; ++x, out += 3) {
                QRgb c;
                switch (bits) {
                case 1:
                case 4:
                case 8: {
                    // Palette pixels get here only under JPEG. The leftmost pixel sits in the
                    // highest bits: at 4 bits, x = 3 is in byte 1 with shift 8 - 4 - 4 = 0, the
                    // low half.
                    const int per = 8 / bits;
                    const int shift = 8 - bits - int(x % per) * bits;
                    const size_t index = (in[x / per] >> shift) & ((1 << bits) - 1);
                    // An index past a shortened palette gives black instead of reading beyond its
                    // end.
                    c = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
                    break;
                }
                case 16: {
                    const int v = in[x * 2] | in[x * 2 + 1] << 8;
                    // Samples of 5 or 6 bits are widened to 8 by repeating their top bits.
                    const auto widen5 = [](int s) { return (s << 3) | (s >> 2); };
                    // Green has six bits, so its top two are repeated: 63 becomes 252 | 3 = 255,
                    // just as widen5 turns 31 into 255.
                    if (rgb565)
                        c = qRgb(widen5((v >> 11) & 31), ((v >> 5) & 63) << 2 | ((v >> 9) & 3),
                                 widen5(v & 31));
                    else
                        c = qRgb(widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31));
                    break;
                }
                case 24:
                    // BMP stores blue first, so the bytes are taken in reverse order.
                    c = qRgb(in[x * 3 + 2], in[x * 3 + 1], in[x * 3]);
                    break;
                default:
                    c = qRgb(in[x * 4 + 2], in[x * 4 + 1], in[x * 4]);
                    break;
                }
                out[0] = uchar(qRed(c));
                out[1] = uchar(qGreen(c));
                out[2] = uchar(qBlue(c));
            }
        }
        if (lib().TIFFWriteScanline(tif, line.data(), quint32(r), 0) < 0)
            return fail("cannot write a row");
    }
    if (!lib().TIFFWriteDirectory(tif))
        return fail("cannot write the directory");
    // From here the handle is closed by hand, so that the flush result can be read first;
    // TIFFClose itself returns nothing.
    closer.tif = nullptr;
    // Closing flushes what is still buffered; a failure there shows in the flush.
    const bool flushed = lib().TIFFFlush(tif) != 0;
    lib().TIFFClose(tif);
    return flushed || fail("cannot finish the file");
}

bool TiffWriter::open(const QString &path, int compression)
{
    // A file left open by an earlier open() is closed first, or its handle would be lost.
    if (m_output)
        lib().TIFFClose(m_output);
    m_output = nullptr;
    if (!tiffAvailable("open"))
        return false;
    // A negative code makes appendFile() keep the compression that each input page already has.
    m_compression = compression;
    m_failed = false;
    m_output = lib().TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!m_output)
        debugLog("TiffWriter::open: cannot create " + path);
    return m_output != nullptr;
}

bool TiffWriter::appendFile(const QString &path)
{
    if (!m_output)
        return false;
    TIFF *in = lib().TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!in) {
        debugLog("TiffWriter::appendFile: cannot open " + path);
        // Set so that close() returns false even when the caller ignores this result.
        m_failed = true;
        return false;
    }
    TiffCloser closer {in};
    const auto fail = [&](const char *why) {
        debugLog(QString("TiffWriter::appendFile: %1: %2").arg(path, QString::fromLatin1(why)));
        m_failed = true;
        return false;
    };
    // One round per page of the input: opening has read the first directory, and TIFFReadDirectory
    // moves on until none is left. When a later page fails, the pages written before it stay in
    // the output.
    do {
        quint32 width = 0, length = 0;
        // TIFFGetField leaves a variable untouched when the tag is absent, so these values serve
        // as defaults. The pointers pass through "...", unchecked by the compiler, so their types
        // must be exactly those libtiff writes.
        quint16 bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
        quint16 inCompression = COMPRESSION_NONE, unit = RESUNIT_INCH;
        float xres = 96, yres = 96;
        lib().TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
        lib().TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length);
        lib().TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
        lib().TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samples);
        lib().TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
        lib().TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
        lib().TIFFGetField(in, TIFFTAG_COMPRESSION, &inCompression);
        lib().TIFFGetField(in, TIFFTAG_XRESOLUTION, &xres);
        lib().TIFFGetField(in, TIFFTAG_YRESOLUTION, &yres);
        lib().TIFFGetFieldDefaulted(in, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Tiled images are refused because the copy below reads by scanline, and separate colour
        // planes because it makes one pass over the rows.
        if (width == 0 || length == 0 || width > kMaxSide || length > kMaxSide
            || planar != PLANARCONFIG_CONTIG || lib().TIFFIsTiled(in))
            return fail("unsupported image");
        const int code = m_compression >= 0 ? tiffCompression(m_compression) : inCompression;
        const bool fax = code == COMPRESSION_CCITTFAX3 || code == COMPRESSION_CCITTFAX4;
        // Tested before the output gets any tag of this page: fax codecs take one-bit rows, and
        // JPEG is limited here to three samples of 8 bits.
        if ((fax && bits != 1) || (code == COMPRESSION_JPEG && (bits != 8 || samples != 3)))
            return fail("the compression does not fit the image");
        TIFF *out = m_output;
        lib().TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
        lib().TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
        lib().TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
        lib().TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samples);
        lib().TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        lib().TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
        lib().TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        lib().TIFFSetField(out, TIFFTAG_XRESOLUTION, xres);
        lib().TIFFSetField(out, TIFFTAG_YRESOLUTION, yres);
        lib().TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
        lib().TIFFSetField(out, TIFFTAG_SOFTWARE, "Quorvel Scrivet");
        lib().TIFFSetField(out, TIFFTAG_COMPRESSION, code);
        if (photometric == PHOTOMETRIC_PALETTE) {
            // The three arrays belong to the input handle and are not freed here; libtiff copies
            // them into the output's directory.
            quint16 *r = nullptr, *g = nullptr, *b = nullptr;
            if (lib().TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b))
                lib().TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
        }
        if (fax) {
            lib().TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
            if (code == COMPRESSION_CCITTFAX3)
                lib().TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, 0);
            else
                lib().TIFFSetField(out, TIFFTAG_GROUP4OPTIONS, 0);
        }
        if (code == COMPRESSION_JPEG) {
            lib().TIFFSetField(out, TIFFTAG_JPEGQUALITY, m_jpegQuality);
            lib().TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            lib().TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, std::min<quint32>(length, 16));
        } else {
            if ((code == COMPRESSION_LZW || code == COMPRESSION_ADOBE_DEFLATE) && bits == 8
                && photometric == PHOTOMETRIC_RGB)
                lib().TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            lib().TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, lib().TIFFDefaultStripSize(out, 0));
        }
        if (inCompression == COMPRESSION_JPEG)
            lib().TIFFSetField(in, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // Row sizes follow from the tags, so they are asked for after the tags of both files are
        // set. The rows are passed on without conversion, which works only if both sizes agree.
        const tmsize_t inLine = lib().TIFFScanlineSize(in);
        const tmsize_t outLine = lib().TIFFScanlineSize(out);
        if (inLine <= 0 || outLine != inLine)
            return fail("row sizes differ");
        std::vector<uchar> row(static_cast<size_t>(inLine));
        for (quint32 r = 0; r < length; ++r) {
            if (lib().TIFFReadScanline(in, row.data(), r, 0) < 0)
                return fail("cannot read a row");
            if (lib().TIFFWriteScanline(out, row.data(), r, 0) < 0)
                return fail("cannot write a row");
        }
        // Ends this page and starts an empty directory, which is why every round sets the full
        // list of tags again.
        if (!lib().TIFFWriteDirectory(out))
            return fail("cannot write the directory");
    } while (lib().TIFFReadDirectory(in));
    return true;
}

bool TiffWriter::close()
{
    if (!m_output)
        return false;
    // The flush comes first because it can report a write error, which TIFFClose cannot.
    const bool flushed = lib().TIFFFlush(m_output) != 0;
    lib().TIFFClose(m_output);
    m_output = nullptr;
    const bool ok = flushed && !m_failed;
    // Cleared so that the failure does not carry over; a second close() finds no output and
    // returns false.
    m_failed = false;
    return ok;
}
