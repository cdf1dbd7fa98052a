// Image XObjects: each distinct picture is written once per file, one-bit pictures as
// one-bit images or stencil masks (Flate or JBIG2), all others as RGB (JPEG, JPEG 2000 or
// Flate) with their transparency as a one-bit /Mask or an 8-bit /SMask.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "graphics/device/QtConversions.h"
#include "pdf/PdfDecoders.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfSerializer.h"
#include "pdf/PdfUtils.h"
#include "pdf/jbig2/Jbig2GenericEncoder.h"

#include <QCryptographicHash>

#include <memory>

namespace {

// Images whose RGB data are at most this many bytes skip the JPEG and JPEG 2000 encoders:
// Flate is cheaper and smaller for them.
constexpr qint64 kSmallImageBytes = 8000;

bool isThirtyTwoBit(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32
        || f == QImage::Format_ARGB32_Premultiplied;
}

// Rows of whole bytes, most significant bit first, from a one-bit image in that format.
QByteArray packedRows(const QImage &mono)
{
    const int w = mono.width();
    const int h = mono.height();
    const int rowBytes = (w + 7) / 8;
    QByteArray out(qsizetype(rowBytes) * h, '\0');
    for (int y = 0; y < h; ++y)
        memcpy(out.data() + qsizetype(y) * rowBytes, mono.constScanLine(y), size_t(rowBytes));
    return out;
}

// The whole bytes of the image's rows, filler bits included (one-bit rows padded to 32-bit
// words).
QByteArray allBytes(const QImage &image)
{
    return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

// Rows in words of 32 bits (1 meaning black or painted) repacked to whole bytes with every
// bit inverted: the layout of a Flate-coded one-bit image or stencil with /Decode [0 1].
QByteArray wordRowsToPackedInverted(const QByteArray &data, int w, int h)
{
    const qsizetype stride = ((qsizetype(w) + 31) / 32) * 4;
    const int rowBytes = (w + 7) / 8;
    QByteArray out(qsizetype(rowBytes) * h, '\0');
    for (int y = 0; y < h && (y + 1) * stride <= data.size(); ++y) {
        const char *from = data.constData() + y * stride;
        char *to = out.data() + qsizetype(y) * rowBytes;
        for (int i = 0; i < rowBytes; ++i)
            to[i] = char(~uchar(from[i]));
    }
    return out;
}

// The JBIG2 stream of one-bit rows padded to 32-bit words (1 black); empty, logged, when the
// rows do not hold the picture or the encoder refuses it.
QByteArray jbig2FromWordRows(const char *data, qsizetype length, int w, int h)
{
    const qsizetype stride = ((qsizetype(w) + 31) / 32) * 4;
    QByteArray coded;
    if (data && w > 0 && h > 0 && length >= stride * h)
        coded = Jbig2GenericEncoder::encode(reinterpret_cast<const uchar *>(data), stride, w, h);
    if (coded.isEmpty())
        debugLog("QPDFWriter::writeJBIG2Image: Error in compress()");
    return coded;
}

} // namespace

void maskBitsToImage(int width, int height, const QByteArray &packed, QImage &target)
{
    target = QImage(width, height, QImage::Format_Mono);
    if (target.isNull())
        return;
    target.setColorCount(2);
    target.setColor(0, qRgb(255, 255, 255));
    target.setColor(1, qRgb(0, 0, 0));
    target.fill(0);
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height && qsizetype(y + 1) * rowBytes <= packed.size(); ++y)
        memcpy(target.scanLine(y), packed.constData() + qsizetype(y) * rowBytes, size_t(rowBytes));
    target.invertPixels();
}

QByteArray QPDFWriter::imageCacheKey(const QImage &image, qint64 cacheKey, bool asMask)
{
    // The loader decodes an image afresh for every page, so QImage::cacheKey differs for the
    // same picture: the key is a digest of the pixels (and the format and colours that give
    // them their meaning). The digest is kept per cacheKey so one QImage is read once.
    QByteArray digest = m_imageDigests.value(cacheKey);
    if (digest.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const qint32 header[4]
            = {image.width(), image.height(), qint32(image.format()), qint32(image.colorCount())};
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(header), sizeof(header)));
        const QList<QRgb> colours = image.colorTable();
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(colours.constData()),
                                    colours.size() * qsizetype(sizeof(QRgb))));
        const qsizetype rowBytes = (qsizetype(image.width()) * image.depth() + 7) / 8;
        for (int y = 0; y < image.height(); ++y)
            hash.addData(
                QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes));
        digest = hash.result();
        m_imageDigests.insert(cacheKey, digest);
    }
    // A stencil and an image of the same pixels are different objects.
    return digest + (asMask ? 'M' : 'I');
}

// The use of image XObject n, drawn width x height at the target's corner (the scale kept
// in full precision: one rounded to a float moves a whole-number edge off its pixel): an
// image under "/GSa gs" (which resets the opacity) unless the caller set its state
// (stateSet, with its state open), a stencil in the colour; "Q" closes the caller's open
// state or the "q" written here.
static void appendImageUse(PdfByteStream &s, int n, const QRectF &target, double width,
                           double height, bool asMask, const QColor &colour, bool stateOpen,
                           const QTransform *placement = nullptr, bool stateSet = false)
{
    if (asMask) {
        if (!stateOpen)
            s.appendLiteral("q\n");
        s.appendLiteral("/CSp cs ");
        s.appendNumber(colour.redF()).appendNumber(colour.greenF()).appendNumber(colour.blueF());
        s.appendLiteral("scn\n");
    } else if (!stateSet) {
        s.appendLiteral(stateOpen ? "/GSa gs\n" : "q\n/GSa gs\n");
    }
    if (placement) {
        // The image's unit square onto the target's unit square, then onto the target.
        const QTransform m = *placement * QTransform::fromScale(width, height)
            * QTransform::fromTranslate(target.x(), target.y());
        s.appendNumber(m.m11()).appendNumber(m.m12()).appendNumber(m.m21());
        s.appendNumber(m.m22()).appendNumber(m.dx()).appendNumber(m.dy());
        s.appendLiteral("cm /Im").appendInteger(n).appendLiteral(" Do\n");
        PdfByteStream::addUnique(s.m_images, n);
    } else {
        s.appendImageDraw(target.x(), target.y(), width, height, n);
    }
    s.appendLiteral("Q\n");
}

bool QPDFWriter::drawSourceImage(const QRectF &target, const pdf_object_graph_t &source,
                                 const QTransform &placement, bool asMask, const QColor &colour,
                                 bool stateOpen, double opacity)
{
    // Reduce File Size re-encodes every image; PDF/A files keep to the encodings the
    // writer chooses.
    if (m_reduceFileSize || m_pdfA || !(target.width() > 0) || !(target.height() > 0)
        || source.objects.empty() || !source.root().isStream())
        return false;
    // The object must be an image of the role the shape draws it in.
    const auto *root = static_cast<const PdfStream *>(source.root().value.get());
    if (!PdfObject::IsNameOf(root->GetKey(QStringLiteral("Subtype")), QStringLiteral("Image"))
        || isImageMask(source) != asMask)
        return false;
    if (!(opacity > 0) || opacity > 1 || (asMask && opacity < 1))
        return false;
    const int n = copyObjectGraph(source);
    if (n < 0)
        return false;
    m_alphaStale = true;
    // Image space is the unit square: the target's size is the scale whatever the samples.
    // An upright image is written with the plain matrix, which keeps whole numbers whole.
    const bool upright = placement == QTransform(1, 0, 0, -1, 0, 1);
    if (opacity < 1) {
        // A faded image is drawn with its opacity, in a state of its own that the image's
        // "Q" closes.
        if (!stateOpen)
            m_page->appendLiteral("q\n");
        m_page->appendLiteral("/GSa gs\n");
        setOpacity(opacity, 1.0);
        stateOpen = true;
    }
    appendImageUse(*m_page, n, target, target.width(), target.height(), asMask, colour, stateOpen,
                   upright ? nullptr : &placement, opacity < 1);
    return true;
}

bool QPDFWriter::isImageMask(const pdf_object_graph_t &image)
{
    if (image.objects.empty() || !image.root().isStream())
        return false;
    const auto *root = static_cast<const PdfStream *>(image.root().value.get());
    const PdfObject *mask = root->GetKey(QStringLiteral("ImageMask"));
    return mask && mask->IsBoolean() && static_cast<const PdfBoolean *>(mask)->value;
}

QByteArray QPDFWriter::graphDigest(const pdf_object_graph_t &graph)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    PdfSerializeOptions canonical;
    canonical.referenceText = [&graph](int number, int generation) {
        const pdf_copied_object_t *o = graph.find(number, generation);
        return QByteArray::number(o ? qint64(o - graph.objects.data()) : -1) + " R";
    };
    for (const pdf_copied_object_t &o : graph.objects) {
        // A stream's length as its data have it: the file may give it by a reference (which
        // the copy does not follow) where a written file gives the number.
        canonical.streamLength = o.isStream() ? o.data.size() : -1;
        const QByteArray value = pdfSerialized(o.value.get(), canonical);
        const qint64 sizes[2] = {value.size(), o.data.size()};
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(sizes), sizeof(sizes)));
        hash.addData(value);
        hash.addData(o.data);
    }
    return hash.result();
}

int QPDFWriter::copyObjectGraph(const pdf_object_graph_t &graph)
{
    if (graph.objects.empty() || !graph.kept || graph.root().number < 0)
        return -1;
    // A direct root (number 0: a shading dictionary in the resources, an inline image made an
    // image XObject, an image given another colour space) has no number in the source to be
    // found by: only its content tells whether it was written before.
    const bool directRoot = graph.root().number == 0;
    const int rootNumber = graph.root().number;
    if (const int n = directRoot ? 0 : keptNumber(*graph.kept, rootNumber); n > 0)
        return n;
    // Files often hold one picture as several objects of the same bytes (one per page that
    // shows it): a graph whose content equals one written before is that one.
    const QByteArray digest = graphDigest(graph);
    if (const int n = m_copiedGraphs.value(digest, 0); n > 0)
        return n;
    // Written with every other object kept from the opened files: an object shared with
    // another image, a shading or a widget's appearance is written once.
    int n = -1;
    if (directRoot) {
        // A fresh object: a dictionary, or a stream with its data as stored.
        n = m_nextObject++;
        const bool stream = graph.root().isStream();
        const QByteArray data = stream ? encryptBytes(graph.root().data, n, true) : QByteArray();
        const QByteArray text
            = keptValueText(graph.kept, graph.root().value.get(), n, stream ? data.size() : -1);
        beginObject(n, true);
        if (stream) {
            writeRaw(text + "\nstream\n");
            writeRaw(data);
            writeRaw("\nendstream\nendobj\n");
        } else {
            writeRaw(text + "\nendobj\n");
        }
    } else {
        const PdfIndirectReference root(rootNumber, graph.root().generation);
        keptValueText(graph.kept, &root, 0);
        n = keptNumber(*graph.kept, rootNumber);
    }
    writeKeptObjects();
    if (n > 0)
        m_copiedGraphs.insert(digest, n);
    return n;
}

void QPDFWriter::drawImage(const QRectF &target, const QImage &image, const QRectF &source,
                           bool stateOpen)
{
    m_alphaStale = true;
    const auto closeOpenState = [&]() {
        // The caller's "q" and clip are closed even when nothing is drawn.
        if (stateOpen)
            m_page->appendLiteral("Q\n");
    };
    if (source.width() <= 0 || source.height() <= 0 || target.width() <= 0 || target.height() <= 0
        || image.isNull()) {
        closeOpenState();
        return;
    }
    const int n = addImage(image, image.cacheKey(), false);
    if (n < 0) {
        closeOpenState();
        return;
    }
    const double width = target.width() / source.width() * image.width();
    const double height = target.height() / source.height() * image.height();
    appendImageUse(*m_page, n, target, width, height, false, QColor(), stateOpen);
}

void QPDFWriter::drawImageMask(const QRectF &target, const QImage &image, const QRectF &source,
                               const QColor &colour, bool stateOpen)
{
    m_alphaStale = true;
    if (source.width() <= 0 || source.height() <= 0 || target.width() <= 0 || target.height() <= 0
        || image.isNull()) {
        if (stateOpen)
            m_page->appendLiteral("Q\n");
        return;
    }
    const int n = addImage(image, image.cacheKey(), true);
    if (n < 0) {
        if (stateOpen)
            m_page->appendLiteral("Q\n");
        return;
    }
    const double width = target.width() / source.width() * image.width();
    const double height = target.height() / source.height() * image.height();
    appendImageUse(*m_page, n, target, width, height, true, colour, stateOpen);
}

int QPDFWriter::addImage(const QImage &image, qint64 cacheKey, bool asMask)
{
    if (image.isNull())
        return -1;
    const QByteArray key = imageCacheKey(image, cacheKey, asMask);
    if (const int cached = m_imageCache.value(key, 0); cached > 0)
        return cached;

    QImage copy = image;
    const int w = copy.width();
    const int h = copy.height();
    const bool jbig2 = m_properties.monochromeCompression == 3;
    int n = -1;
    if (copy.depth() == 1 && copy.colorCount() == 2) {
        // One-bit: bit 1 white for an image; a stencil keeps its bits (0 paints).
        if (copy.color(1) != 0xFFFFFFFFu && !asMask)
            copy.invertPixels();
        if (copy.format() == QImage::Format_MonoLSB)
            copy = copy.convertToFormat(QImage::Format_Mono);
        QByteArray data;
        if (jbig2) {
            // JBIG2 codes 1 as black (painted), in rows of whole 32-bit words.
            copy.invertPixels();
            data = allBytes(copy);
        } else {
            data = packedRows(copy);
        }
        n = writeImage(data, w, h, 1, 0, 0, asMask, false);
    } else {
        const QImage::Format passed = copy.format();
        if (passed != QImage::Format_RGB32 && passed != QImage::Format_ARGB32)
            copy = copy.convertToFormat(QImage::Format_ARGB32);
        const bool opaque = copy.format() == QImage::Format_RGB32;
        // A picture the reader made of the file's content is written losslessly on a plain
        // save: the compression settings are for images the user inserted or changed.
        const int compression
            = isReadPicture(image) && !m_reduceFileSize ? 2 : m_properties.colorImageCompression;
        QByteArray data;
        bool encoded = false;
        if ((compression == 0 || compression == 1) && isThirtyTwoBit(passed)
            && qint64(w) * h * 3 > kSmallImageBytes) {
            if (compression == 1) {
                int length = 0;
                Jpeg2000Encoder encoder;
                std::unique_ptr<unsigned char[]> bytes(
                    encoder.encode(copy, m_properties.lossless, &length));
                if (bytes && length > 0)
                    data = QByteArray(reinterpret_cast<const char *>(bytes.get()), length);
            } else {
                const QImage rgb = copy.convertToFormat(QImage::Format_RGB888);
                QByteArray rows;
                rows.reserve(qsizetype(w) * h * 3);
                for (int y = 0; y < h; ++y)
                    rows.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), w * 3);
                encodeRgbToJpeg(reinterpret_cast<const uchar *>(rows.constData()), w, h,
                                m_properties.jpegQuality, data);
            }
            // An encoder that fails leaves the picture to Flate rather than to an empty stream.
            encoded = !data.isEmpty();
            if (!encoded)
                debugLog(QStringLiteral("QPDFWriter::addImage: Image of %1 x %2 pixels written "
                                        "with Flate: its encoder failed")
                             .arg(w)
                             .arg(h));
        }
        QByteArray alpha;
        bool hasMask = false;
        bool hasAlpha = false;
        if (!encoded)
            data.resize(qsizetype(w) * h * 3);
        if (!opaque)
            alpha.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(copy.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb p = row[x];
                const qsizetype i = qsizetype(y) * w + x;
                if (!encoded) {
                    data[3 * i] = char(qRed(p));
                    data[3 * i + 1] = char(qGreen(p));
                    data[3 * i + 2] = char(qBlue(p));
                }
                if (!opaque) {
                    const int a = qAlpha(p);
                    alpha[i] = char(a);
                    hasMask = hasMask || a < 255;
                    hasAlpha = hasAlpha || (a > 0 && a < 255);
                }
            }
        }
        int softMask = 0;
        int mask = 0;
        if (hasAlpha) {
            softMask = writeImage(alpha, w, h, 8, 0, 0, false, false);
        } else if (hasMask) {
            // A stencil: bit 1 (not painted under /Decode [0 1]) where the alpha is 0.
            const int rowBytes = (w + 7) / 8;
            QByteArray rows(qsizetype(rowBytes) * h, '\0');
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (alpha[qsizetype(y) * w + x] == 0)
                        rows[qsizetype(y) * rowBytes + x / 8] |= char(0x80 >> (x % 8));
                }
            }
            if (jbig2) {
                QImage bits;
                maskBitsToImage(w, h, rows, bits);
                rows = allBytes(bits);
            }
            mask = writeImage(rows, w, h, 1, 0, 0, true, false);
        }
        n = writeImage(data, w, h, 32, mask, softMask, false, encoded);
    }
    m_imageCache.insert(key, n);
    return n;
}

int QPDFWriter::writeImage(const QByteArray &data, int width, int height, int depth, int maskObject,
                           int softMaskObject, bool stencil, bool encoded)
{
    const bool jbig2 = m_properties.monochromeCompression == 3;
    QByteArray bytes = data;
    bool jbig2Coded = false;
    bool decodeEntry = depth == 1 && !jbig2;
    if (depth == 1 && jbig2 && m_compressStreams) {
        bytes = jbig2FromWordRows(data.constData(), data.size(), width, height);
        jbig2Coded = !bytes.isEmpty();
        if (!jbig2Coded) {
            // A picture the encoder refuses is written with Flate, not left empty.
            bytes = wordRowsToPackedInverted(data, width, height);
            decodeEntry = true;
        }
    }
    const int n = beginObject(-1, true);
    xprintf("<<\n/Type /XObject\n/Subtype /Image\n/Width %d\n/Height %d\n", width, height);
    if (depth == 1) {
        if (stencil)
            xprintf("/ImageMask true\n");
        else
            xprintf("/BitsPerComponent 1\n/ColorSpace /DeviceGray\n");
        if (decodeEntry)
            xprintf("/Decode [0 1]\n");
    } else {
        xprintf("/BitsPerComponent 8\n/ColorSpace %s\n",
                depth == 32 ? "/DeviceRGB" : "/DeviceGray");
    }
    if (maskObject > 0)
        xprintf("/Mask %d 0 R\n", maskObject);
    if (softMaskObject > 0)
        xprintf("/SMask %d 0 R\n", softMaskObject);
    const int lengthObject = m_nextObject++;
    xprintf("/Length %d 0 R\n", lengthObject);
    int count = 0;
    if (encoded || jbig2Coded) {
        if (jbig2Coded)
            xprintf("/Filter /JBIG2Decode\n>>\nstream\n");
        else if (m_properties.colorImageCompression == 0)
            xprintf("/Filter /DCTDecode\n>>\nstream\n");
        else
            xprintf("/Filter /JPXDecode\n>>\nstream\n");
        // Coded image data are stored as they are (encrypted when encrypting), never deflated.
        const QByteArray out = encryptBytes(bytes, n, true);
        writeRaw(out);
        count = int(out.size());
    } else {
        xprintf(m_compressStreams ? "/Filter /FlateDecode\n>>\nstream\n" : ">>\nstream\n");
        count = writeCompressed(bytes.constData(), int(bytes.size()), n);
    }
    xprintf("endstream\nendobj\n");
    beginObject(lengthObject, true);
    xprintf("%d\nendobj\n", count);
    return n;
}

int QPDFWriter::writeJBIG2Image(const char *data, int length, int objectNumber, int width,
                                int height)
{
    const QByteArray coded = jbig2FromWordRows(data, length, width, height);
    if (coded.isEmpty())
        return 0;
    const QByteArray out = encryptBytes(coded, objectNumber, true);
    writeRaw(out);
    return int(out.size());
}
