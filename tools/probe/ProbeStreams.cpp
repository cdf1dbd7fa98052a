// scrivet-probe stream, walk and image: the filter chain seen from the command line.
#include "ProbeCommands.h"

#include "pdf/PdfDecoders.h"
#include "pdf/PdfParser.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace {

// Exit status when a filter of the chain failed or is not supported.
constexpr int kExitUndecoded = 3;

// Opens the file named by the first positional argument. A null result means the message has
// already been printed, so callers just return status 1.
std::unique_ptr<PdfParser> openParser(const ProbeArgs &a)
{
    auto parser = std::make_unique<PdfParser>(a.at(0), a.value("password"));
    if (!parser->IsLoaded()) {
        probeErr(QString("cannot open %1%2")
                     .arg(a.at(0), parser->IsEncrypted() ? " (password needed)" : ""));
        return nullptr;
    }
    return parser;
}

// toInt clears ok for empty text, stray characters and values beyond int, so "12x" is refused, as
// is "-1". number is overwritten even then, so test the result before using it.
bool parseObjectNumber(const QString &text, int &number)
{
    bool ok = false;
    number = text.toInt(&ok);
    return ok && number >= 0;
}

// Names of the stream's filters, in chain order (resolved when the value is a reference).
QStringList filterNames(PdfParser &parser, PdfStream *stream)
{
    QStringList names;
    // A single name gives one entry, an array one per item, and anything else an empty list.
    // Decoding runs in this order, so the last entry tells probeImage what form the decoded
    // samples have.
    PdfObjectHolder filter(parser.Resolve(stream->GetKey("Filter", "F")));
    if (filter && filter->IsName()) {
        names << PdfObject::TextOf(filter.get());
    } else if (filter && filter->type == PdfTypeArray) {
        for (PdfObject *item : static_cast<PdfArray *>(filter.get())->items)
            names << PdfObject::TextOf(item);
    }
    return names;
}

QByteArray streamBytes(PdfStream *stream)
{
    QByteArray bytes;
    stream->GetData(bytes);
    return bytes;
}

} // namespace

int probeStream(const QStringList &args)
{
    const ProbeArgs a(args, {"raw"});
    int number = 0;
    if (!a.ok() || a.count() != 2 || !parseObjectNumber(a.at(1), number)) {
        probeErr("usage: scrivet-probe stream FILE NUM [--raw] [--password P]");
        return 2;
    }
    auto parser = openParser(a);
    if (!parser)
        return 1;
    // The error count is taken after opening and before the object is read, so that errors met
    // while opening the file do not change the exit status.
    const int errorsBefore = parser->GetStreamDecodeErrors();
    PdfObjectHolder object(parser->GetObject(number));
    if (!object || !object->IsStream()) {
        probeErr(QString("object %1 is not a stream").arg(number));
        return 1;
    }
    auto *stream = static_cast<PdfStream *>(object.get());
    // This branch returns 0 even if the filter chain failed on the object, because its result is
    // not what gets printed.
    if (a.has("raw")) {
        // Read the stored (decrypted) bytes again, without the filter chain.
        parser->ReadRawStreamData(stream);
        probeOut(streamBytes(stream));
        return 0;
    }
    probeOut(streamBytes(stream));
    // The bytes are already on standard output here, so a caller that gets status 3 still has
    // whatever was decoded.
    return stream->undecoded || parser->GetStreamDecodeErrors() != errorsBefore ? kExitUndecoded
                                                                                : 0;
}

int probeWalk(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() != 1) {
        probeErr("usage: scrivet-probe walk FILE [--password P]");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    auto parser = openParser(a);
    if (!parser)
        return 1;
    int objects = 0, unreadable = 0, streams = 0, undecoded = 0, damaged = 0;
    qint64 decodedBytes = 0;
    const int size = parser->GetXRefSize();
    // Object 0 heads the list of free entries in a PDF cross-reference table, so the walk begins
    // at 1.
    for (int n = 1; n < size; ++n) {
        const PdfXRefEntry e = parser->GetXRefEntry(n);
        // In PDF cross-reference data, type 1 is an object at a file offset and type 2 one inside
        // an object stream. Other entries, such as free ones, are left out of the counts.
        if (e.type != 1 && e.type != 2)
            continue;
        // Taken anew for each object, so that an error is charged to the object whose reading
        // raised it.
        const int errorsBefore = parser->GetStreamDecodeErrors();
        PdfObjectHolder object(parser->GetObject(n));
        if (!object) {
            ++unreadable;
            continue;
        }
        ++objects;
        if (object->IsStream()) {
            auto *stream = static_cast<PdfStream *>(object.get());
            ++streams;
            // The two counts exclude each other: a stream marked undecoded is not also counted as
            // damaged when the error count rose. With 10 streams, 1 undecoded and 2 damaged, 7
            // were read without a recorded error.
            if (stream->undecoded)
                ++undecoded;
            else if (parser->GetStreamDecodeErrors() != errorsBefore)
                ++damaged;
            if (stream->data)
                decodedBytes += stream->data->size();
        }
    }
    probeOutLine(QString("objects %1 unreadable %2 streams %3 undecoded %4 damaged %5 "
                         "bytes %6 ms %7")
                     .arg(objects)
                     .arg(unreadable)
                     .arg(streams)
                     .arg(undecoded)
                     .arg(damaged)
                     .arg(decodedBytes)
                     .arg(timer.elapsed()));
    // Damaged or unreadable objects do not change the status; a caller has to read the counts in
    // the line above.
    return probeFinish(0);
}

namespace {

// Colour components of an image's colour space, 0 when unknown.
int colorComponents(PdfParser &parser, PdfObject *space, int depth = 0)
{
    PdfObjectHolder cs(parser.Resolve(space));
    // The depth limit ends the recursion at the bottom for an array whose first item leads back to
    // itself: calls at depth 0 to 4 are examined, and depth 5 gives 0.
    if (!cs || depth > 4)
        return 0;
    if (cs->IsName()) {
        const QString n = PdfObject::TextOf(cs.get());
        if (n == "DeviceGray" || n == "G" || n == "CalGray" || n == "Indexed" || n == "I")
            return 1;
        if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB" || n == "Lab")
            return n == "Lab" ? 3 : 3;
        if (n == "DeviceCMYK" || n == "CMYK")
            return 4;
        return 0;
    }
    if (cs->type != PdfTypeArray || cs->ArraySize() == 0)
        return 0;
    const QString family = cs->GetItemText(0);
    if (family == "ICCBased") {
        PdfObjectHolder profile(parser.Resolve(cs->GetItem(1)));
        // N in the profile's dictionary is the component count. A missing profile or another count
        // gives 0, which probeImage refuses.
        const int n = profile ? PdfObject::IntOf(PdfObject::Lookup(profile.get(), "N")) : 0;
        return n == 1 || n == 3 || n == 4 ? n : 0;
    }
    // One number per pixel: a palette index or a tint. No palette is applied, so an Indexed image
    // is written with its indexes as grey levels.
    if (family == "Indexed" || family == "I" || family == "Separation")
        return 1;
    // One component per colorant name in the array; probeImage refuses more than four.
    if (family == "DeviceN")
        return PdfObject::ArrayLength(cs->GetItem(1));
    if (family == "CalRGB" || family == "Lab")
        return 3;
    if (family == "CalGray")
        return 1;
    // Any other array is judged by its first item: [/DeviceRGB] recurses on the name and gives 3,
    // while a Pattern array ends as an unknown name and gives 0.
    return colorComponents(parser, cs->GetItem(0), depth + 1);
}

// Picks the simplest format that holds the channels: P4 for one-bit single-channel images, P5 for
// other single-channel ones, P6 for three colours, P7 for the rest. Surplus sample bytes are cut
// off and missing ones filled with zeros, so the data matches the size in the header. False means
// that the file could not be opened or a write fell short.
bool writePnm(const QString &path, int width, int height, int components, int bits,
              const QByteArray &samples, bool hasAlpha, bool invert1Bit)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int channels = components + (hasAlpha ? 1 : 0);
    QByteArray header;
    if (bits == 1 && channels == 1) {
        header = QString("P4\n%1 %2\n").arg(width).arg(height).toLatin1();
        // PBM rows are padded to whole bytes just as PDF rows are, so they can be copied without
        // shifting: 10 pixels take 2 bytes.
        const int bpr = (width + 7) / 8;
        QByteArray rows = samples.left(qsizetype(bpr) * height);
        rows.resize(qsizetype(bpr) * height, '\0');
        // PBM: 1 is black. A gray image's 0 sample (and an image mask's painted 0) is black.
        if (!invert1Bit) {
            // With an inverting Decode the stored 1 already means black, so the bits then go out
            // unchanged.
            for (char &c : rows)
                c = char(~c);
        }
        // Clears the padding bits, which the flip above may have set. For width 10 the tail is 2
        // and the mask keeps the top 2 bits of each row's last byte.
        const int tail = width % 8;
        if (tail) {
            for (int y = 0; y < height; ++y)
                rows[qsizetype(y) * bpr + bpr - 1]
                    = char(rows[qsizetype(y) * bpr + bpr - 1] & (0xFF << (8 - tail)));
        }
        return f.write(header) == header.size() && f.write(rows) == rows.size();
    }
    // Samples are not scaled; the header states the largest value instead, such as 3 for 2 bits or
    // 255 for 8.
    const int maxValue = bits >= 16 ? 65535 : (1 << bits) - 1;
    const int bytesPerSample = bits >= 16 ? 2 : 1;
    // Unpack samples of 1, 2 or 4 bits to one byte each.
    QByteArray out;
    const qsizetype count = qsizetype(width) * height * channels;
    if (bits < 8) {
        // Source rows start on a byte boundary: 5 pixels of 3 channels at 2 bits are 30 bits, so 4
        // bytes.
        const qsizetype bpr = (qsizetype(width) * channels * bits + 7) / 8;
        out.resize(count);
        for (int y = 0; y < height; ++y) {
            for (qsizetype j = 0; j < qsizetype(width) * channels; ++j) {
                const qsizetype bit = j * bits;
                const qsizetype at = y * bpr + (bit >> 3);
                // With 1, 2 or 4 bits a sample never straddles two bytes. For 2 bits and j = 5,
                // bit is 10, so byte 1 is shifted right by 4 and masked with 3. Positions past the
                // end of the data read as 0.
                const int v = at < samples.size()
                    ? (uchar(samples[at]) >> (8 - bits - (bit & 7))) & maxValue
                    : 0;
                out[y * qsizetype(width) * channels + j] = char(v);
            }
        }
    } else {
        // PDF and PNM both store 16-bit samples high byte first, so no swapping is needed.
        out = samples.left(count * bytesPerSample);
        out.resize(count * bytesPerSample, '\0');
    }
    if (channels == 1 || (channels == 3 && !hasAlpha)) {
        header = QString("%1\n%2 %3\n%4\n")
                     .arg(channels == 1 ? "P5" : "P6")
                     .arg(width)
                     .arg(height)
                     .arg(maxValue)
                     .toLatin1();
    } else {
        // PGM and PPM have no place for alpha or a fourth colour, so PAM names the layout. Four
        // channels alone are ambiguous: hasAlpha decides between CMYK and RGB with alpha.
        const char *tuple = channels == 4 && !hasAlpha ? "CMYK"
            : channels == 2                            ? "GRAYSCALE_ALPHA"
            : channels == 4                            ? "RGB_ALPHA"
                                                       : "CMYK_ALPHA";
        header = QString("P7\nWIDTH %1\nHEIGHT %2\nDEPTH %3\nMAXVAL %4\nTUPLTYPE %5\nENDHDR\n")
                     .arg(width)
                     .arg(height)
                     .arg(channels)
                     .arg(maxValue)
                     .arg(tuple)
                     .toLatin1();
    }
    return f.write(header) == header.size() && f.write(out) == out.size();
}

} // namespace

// Writes the decoded samples in the image's own colour space, without conversion. Size, depth and
// components come from the dictionary first; the last filter may then override them, because some
// decoders deliver another layout than the dictionary describes.
int probeImage(const QStringList &args, ProbeJpxDecoder jpxDecoder)
{
    const ProbeArgs a(args);
    int number = 0;
    if (!a.ok() || a.count() != 2 || !parseObjectNumber(a.at(1), number) || !a.has("out")) {
        probeErr("usage: scrivet-probe image FILE NUM --out F.pnm [--password P]");
        return 2;
    }
    auto parser = openParser(a);
    if (!parser)
        return 1;
    const int errorsBefore = parser->GetStreamDecodeErrors();
    PdfObjectHolder object(parser->GetObject(number));
    if (!object || !object->IsStream()) {
        probeErr(QString("object %1 is not a stream").arg(number));
        return 1;
    }
    auto *stream = static_cast<PdfStream *>(object.get());
    // A failed decode does not stop the command: what was decoded is still written, and the
    // failure shows in the final status.
    const bool decodeFailed = stream->undecoded || parser->GetStreamDecodeErrors() != errorsBefore;
    const int width = parser->GetInt(stream, "Width", "W");
    const int height = parser->GetInt(stream, "Height", "H");
    // An image mask has one bit per pixel and no colour space, so those two entries are not
    // consulted for it.
    const bool mask = stream->dict->GetKeyBool("ImageMask") || stream->dict->GetKeyBool("IM");
    int bits = mask ? 1 : parser->GetInt(stream, "BitsPerComponent", "BPC");
    int components = mask ? 1 : colorComponents(*parser, stream->GetKey("ColorSpace", "CS"));
    const QStringList filters = filterNames(*parser, stream);
    const QString last = filters.isEmpty() ? QString() : filters.last();
    QByteArray samples = streamBytes(stream);
    bool hasAlpha = false;
    int w = width, h = height;
    if (last == "JPXDecode") {
        if (!jpxDecoder)
            return kProbeHandOver;
        JpxImage jpx;
        if (!jpxDecoder(samples, jpx)) {
            probeErr(QString("object %1: JPEG 2000 data cannot be decoded").arg(number));
            return kExitUndecoded;
        }
        // The JPEG 2000 data carries its own size and channels, which replace the dictionary's;
        // PDF lets such an image omit its colour space and bit depth.
        w = jpx.width;
        h = jpx.height;
        components = jpx.components;
        hasAlpha = jpx.hasAlpha;
        bits = 8;
        samples = jpx.samples;
    } else if (last == "JBIG2Decode" && !stream->undecoded
               && samples.size() == qsizetype(width) * height) {
        // One byte per pixel, 255 for black: written as grey levels, black 0.
        bits = 8;
        // The size test above tells unpacked pixels from packed rows: a 16 by 8 image has 128
        // bytes unpacked but 16 packed.
        components = 1;
        for (char &c : samples)
            c = char(255 - uchar(c));
    } else if (last == "DCTDecode" || last == "DCT") {
        bits = 8;
        // The component count follows from the decoded size: 100 by 50 pixels in 15000 bytes gives
        // 3. If the division leaves a remainder, the colour space's count stands; empty data gives
        // 0 and is refused below.
        if (w > 0 && h > 0 && samples.size() % (qsizetype(w) * h) == 0)
            components = int(samples.size() / (qsizetype(w) * h));
    }
    // writePnm relies on these ranges: its row arithmetic needs positive sizes, and its unpacking
    // needs depths that divide a byte evenly.
    if (w <= 0 || h <= 0 || w > 1000000 || h > 1000000 || components < 1 || components > 4
        || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
        probeErr(QString("object %1: not an image the probe can write (%2 x %3, %4 components, "
                         "%5 bits)")
                     .arg(number)
                     .arg(w)
                     .arg(h)
                     .arg(components)
                     .arg(bits));
        return 1;
    }
    // A Decode array [1 0] on a one-bit image swaps black and white.
    bool invert = false;
    PdfObjectHolder decode(parser->Resolve(stream->GetKey("Decode", "D")));
    // Only the first pair is compared: [1 0] inverts, while [0 1] or no array does not. writePnm
    // uses the result just for one-bit, single-channel output.
    if (decode && decode->type == PdfTypeArray && decode->ArraySize() >= 2)
        invert = PdfObject::ArrayNumber(decode.get(), 0) > PdfObject::ArrayNumber(decode.get(), 1);
    if (!writePnm(a.value("out"), w, h, components, bits, samples, hasAlpha, invert)) {
        probeErr(QString("cannot write %1").arg(a.value("out")));
        return 1;
    }
    return decodeFailed ? kExitUndecoded : 0;
}
