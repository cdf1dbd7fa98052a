/*
 * Turns a JBIG2 stream into a list of segments and hands out the bitmap of page 1. decode() sets
 * the work budget, tells a standalone file from embedded data by its signature, and runs
 * readSegments(), which parses each header, creates the matching segment object and lets it read
 * its own data. Segments find earlier ones through findSegment(), so the list has to grow in
 * stream order, globals first. One byte reader is shared by the decoder, its segments and the
 * three entropy decoders, and one budget, charged through spend(), can stop the whole run. The
 * free functions at the end wrap this for callers that hold only a handle.
 */
#include "pdf/jbig2/Jbig2Decoder.h"

#include "core/DebugLog.h"
#include "pdf/jbig2/Jbig2Bitmap.h"
#include "pdf/jbig2/Jbig2Segments.h"

namespace {

constexpr uint8_t kFileSignature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// Limits when the image's size is not known.
constexpr qint64 kDefaultMaxBitmapPixels = qint64(1) << 28;
constexpr qint64 kDefaultBudget = qint64(1) << 32;

} // namespace

// The three entropy decoders receive the address of m_reader, which is declared before them and so
// is constructed first. Because they keep to this object's own reader, the decoder cannot be
// copied.
Jbig2Decoder::Jbig2Decoder()
    : m_arithmetic(&m_reader)
    , m_huffman(&m_reader)
    , m_mmr(&m_reader)
    , m_maxBitmapPixels(kDefaultMaxBitmapPixels)
    , m_budget(kDefaultBudget)
{
}

// Defined here because the header only forward-declares Segment and Jbig2Bitmap, and the
// unique_ptr members need the complete types to delete them.
Jbig2Decoder::~Jbig2Decoder() = default;

void Jbig2Decoder::log(const QString &message)
{
    debugLog(message);
}

void Jbig2Decoder::setImageSize(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return;
    // Each side is cut to 2^24 first, so the product is at most 2^48 and the later factors of 4
    // and 256 still fit 64 bits. An image of 1000 x 1000 gives 1,000,000 declared pixels and a
    // bitmap limit of 4,000,000.
    const qint64 declared = qMin(width, qint64(1) << 24) * qMin(height, qint64(1) << 24);
    // Room for collective symbol and pattern bitmaps wider than the page, and for a
    // page somewhat larger than declared; never room for a bomb.
    m_maxBitmapPixels = qBound(qint64(1) << 20, declared * 4, qint64(1) << 30);
    m_declaredPixels = declared;
}

// The budget is a running balance that goes down by the given units plus the arithmetic decisions
// made since the previous call. Once it is negative, m_aborted stays set and each later call
// returns false at once, so callers must stop their loops on false.
bool Jbig2Decoder::spend(qint64 units)
{
    if (m_aborted)
        return false;
    // Arithmetic decisions since the last call count as well: loops over values decoded
    // from endless fill data are bounded by them.
    const quint64 decisions = m_arithmetic.decisions();
    // At least one unit is charged even for a count of zero, so a loop over empty items also uses
    // up the budget.
    m_budget -= qMax<qint64>(units, 1) + qint64(decisions - m_chargedDecisions);
    m_chargedDecisions = decisions;
    if (m_budget < 0) {
        m_aborted = true;
        log(QStringLiteral("Jbig2Decoder::spend: decoding work exceeds the limit for this "
                           "image; decoding stops"));
        return false;
    }
    return true;
}

bool Jbig2Decoder::checkFileSignature()
{
    if (m_reader.length() < 8)
        return false;
    // byteAt() leaves the position alone, so on a mismatch the embedded path still starts at byte
    // 0.
    for (int i = 0; i < 8; ++i)
        if (m_reader.byteAt(i) != kFileSignature[i])
            return false;
    m_reader.skip(8);
    return true;
}

void Jbig2Decoder::readFileHeader()
{
    const int flags = m_reader.readByte();
    if (flags & 0xFC)
        log(QStringLiteral("Warning, reserved bits (2-7) of file header flags are not zero ")
            + QString::number(flags));
    // A clear bit 0 means random access: the headers come first, then the data parts. A clear bit
    // 1 means that a four-byte page count follows, which has to be consumed here or the first
    // segment header would be read from the wrong place.
    m_randomAccess = !(flags & 1);
    m_pagesKnown = !(flags & 2);
    if (m_pagesKnown)
        m_numberOfPages = int(m_reader.readUInt(4) & 0x7FFFFFFF);
}

// The previous run's segments and intermediate bitmaps are dropped here, so pointers obtained from
// them end with the next call. The budget is set anew only when a declared size is known.
void Jbig2Decoder::decode(const uint8_t *data, qint64 length, const uint8_t *globals,
                          qint64 globalsLength)
{
    if (m_declaredPixels > 0) {
        // Work in proportion to the image, or to the data for dictionaries that serve
        // many pages; a few bytes cannot keep the decoder busy for long.
        const qint64 bytes = qMax<qint64>(length, 0) + qMax<qint64>(globalsLength, 0);
        // For 1000 x 1000 declared pixels and 10,000 bytes of data the budget is the larger of
        // 256,000,000 and 10,240,000. The bounds keep it between 2^20 and 2^36.
        m_budget
            = qBound(qint64(1) << 20, qMax(m_declaredPixels * 256, bytes * 1024), qint64(1) << 36);
    }
    m_reader.setData(data, length);
    m_pagesKnown = false;
    m_randomAccess = false;
    m_numberOfPages = -1;
    m_segments.clear();
    m_intermediate.clear();
    if (checkFileSignature()) {
        readFileHeader();
        readSegments();
        return;
    }
    // Data embedded in PDF: a sequence of segments; the globals' segments come first so
    // that the page's segments find the global dictionaries by number.
    m_pagesKnown = true;
    m_numberOfPages = 1;
    if (globals && globalsLength > 0) {
        m_reader.setData(globals, globalsLength);
        readSegments();
        // Replacing the buffer also resets position and limit. m_segments is kept, so the page's
        // segments can refer to those just read from the globals.
        m_reader.setData(data, length);
    }
    m_endOfFile = false;
    m_reader.setPosition(0);
    readSegments();
}

// Fills the header field by field and returns false as soon as the remaining data cannot hold the
// next part. The checks come before the reads because the reader would otherwise supply 0xFF bytes
// that look like real values.
bool Jbig2Decoder::readSegmentHeader(Jbig2SegmentHeader &h)
{
    Jbig2ByteReader &r = m_reader;
    // Six bytes cover the segment number (4), the flags (1) and the byte that holds the short
    // reference count (1).
    if (r.remaining() < 6)
        return false;
    h.segmentNumber = r.readUInt(4);
    const int flags = r.readByte();
    h.type = flags & 0x3F;
    h.pageAssociationIs4Bytes = flags & 0x40;
    const int b = r.readByte();
    // The top three bits are the count and the low five the retention flags. The value 7 announces
    // the long form, in which the low five bits and three more bytes make a 29-bit count.
    quint32 count = quint32(b) >> 5;
    if (count == 5 || count == 6) {
        // Values the format reserves: said, then read as a short count without retention
        // flags, so that a writer's slip costs no more than this segment's references.
        log(QStringLiteral("Error, 3 bit Segment count field = ") + QString::number(count));
    } else if (count == 7) {
        if (r.remaining() < 3)
            return false;
        count = ((quint32(b) & 0x1F) << 24) | r.readUInt(3);
        // Each referred-to number takes at least one byte: a count beyond the data
        // cannot be real.
        const qint64 retentionBytes = (qint64(count) + 8) / 8;
        if (qint64(count) + retentionBytes > r.remaining()) {
            log(QStringLiteral("Jbig2Decoder::readSegmentHeader: referred-to segment count %1 "
                               "exceeds the data")
                    .arg(count));
            return false;
        }
        h.retentionFlags.reserve(size_t(retentionBytes));
        for (qint64 i = 0; i < retentionBytes; ++i)
            h.retentionFlags.push_back(quint16(r.readByte()));
    } else {
        h.retentionFlags.push_back(quint16(b & 0x1F));
    }
    h.referredToCount = count;
    // The width of a reference follows from this segment's own number, since a segment refers only
    // to lower numbers: segment 256 uses one byte each, segment 257 two.
    const int refSize = h.segmentNumber <= 256 ? 1 : (h.segmentNumber <= 65536 ? 2 : 4);
    // Checked before the reserve below, so the list cannot grow larger than the data could fill.
    if (qint64(count) * refSize > r.remaining())
        return false;
    h.referredToSegments.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        h.referredToSegments.push_back(r.readUInt(refSize));
    const int pageSize = h.pageAssociationIs4Bytes ? 4 : 1;
    if (r.remaining() < pageSize + 4)
        return false;
    h.pageAssociation = r.readUInt(pageSize);
    h.dataLength = r.readUInt(4);
    return true;
}

// Maps the type number to its segment class and hands the header over to it. The immediate region
// types pass true, the intermediate ones (4, 20, 36, 40) false. A null result tells readSegments()
// that the data is to be stepped over.
std::unique_ptr<Segment> Jbig2Decoder::createSegment(std::unique_ptr<Jbig2SegmentHeader> h)
{
    switch (h->type) {
    case 0:
        return std::make_unique<SymbolDictionarySegment>(this, std::move(h));
    case 4:
        return std::make_unique<TextRegionSegment>(this, std::move(h), false);
    case 6:
    case 7:
        return std::make_unique<TextRegionSegment>(this, std::move(h), true);
    case 16:
        return std::make_unique<PatternDictionarySegment>(this, std::move(h));
    case 20:
        return std::make_unique<HalftoneRegionSegment>(this, std::move(h), false);
    case 22:
    case 23:
        return std::make_unique<HalftoneRegionSegment>(this, std::move(h), true);
    case 36:
        return std::make_unique<GenericRegionSegment>(this, std::move(h), false);
    case 38:
    case 39:
        return std::make_unique<GenericRegionSegment>(this, std::move(h), true);
    case 40:
        return std::make_unique<RefinementRegionSegment>(this, std::move(h), false);
    case 42:
    case 43:
        return std::make_unique<RefinementRegionSegment>(this, std::move(h), true);
    case 48:
        return std::make_unique<PageInformationSegment>(this, std::move(h));
    case 50:
        return std::make_unique<EndOfStripeSegment>(this, std::move(h));
    case 53:
        return std::make_unique<TablesSegment>(this, std::move(h));
    case 62:
        return std::make_unique<ExtensionSegment>(this, std::move(h));
    default:
        // End of page, end of file, profiles and unknown types: nothing to keep.
        return nullptr;
    }
}

bool Jbig2Decoder::readSegmentData(Segment *segment, qint64 dataStart)
{
    const quint32 length = segment->header().dataLength;
    const bool known = length != Jbig2SegmentHeader::lengthUnknown;
    const qint64 end
        = known ? qMin(dataStart + qint64(length), m_reader.length()) : m_reader.length();
    // The limit is opened before the move because setPosition() clamps to the current limit. It is
    // then narrowed to this segment's end, so that its reader gets fill bytes instead of the next
    // segment's data.
    m_reader.setLimit(m_reader.length());
    m_reader.setPosition(dataStart);
    m_reader.setLimit(end);
    if (!spend(1))
        return false;
    // The result is not used: a segment that gives up costs only itself, and reading goes on after
    // its data. Only a spent budget stops the stream.
    segment->readSegment();
    m_reader.setLimit(m_reader.length());
    // The next segment starts where this one's data ends, whatever its reader consumed.
    // Without a stated length the reader has found the end itself.
    if (known)
        m_reader.setPosition(end);
    return !m_aborted;
}

// Sequential data is read header, data, header, data. With random access the loop gathers headers
// alone, and the second loop reads the data parts once the last header is behind the reader.
void Jbig2Decoder::readSegments()
{
    m_endOfFile = false;
    std::vector<Segment *> pending; // random access: headers first, data afterwards
    while (!m_reader.atEnd() && !m_endOfFile && !m_aborted) {
        auto header = std::make_unique<Jbig2SegmentHeader>();
        if (!readSegmentHeader(*header)) {
            if (!m_reader.atEnd())
                log(QStringLiteral("Jbig2Decoder::readSegments: truncated or invalid segment "
                                   "header; reading stops"));
            break;
        }
        // Copied now, because the header is moved away into createSegment() below and must not be
        // used afterwards.
        const int type = header->type;
        const quint32 length = header->dataLength;
        // The flag ends the loop after this pass. In random-access data it also marks where the
        // headers stop and the data parts begin.
        if (type == 51)
            m_endOfFile = true;
        std::unique_ptr<Segment> segment = createSegment(std::move(header));
        if (m_randomAccess) {
            if (segment) {
                // The raw pointer stays valid while m_segments grows: the vector moves its
                // unique_ptrs, not the segments they own.
                pending.push_back(segment.get());
                m_segments.push_back(std::move(segment));
            } else if (!m_endOfFile) {
                // Placeholder so that the data parts stay in step with the headers.
                auto skipped = std::make_unique<Jbig2SegmentHeader>();
                // Type -1 keeps the placeholder out of findSegment(), where its default number 0
                // could otherwise match, and makes the data loop pass over it while still counting
                // its length.
                skipped->type = -1;
                skipped->dataLength = length;
                m_segments.push_back(std::make_unique<Segment>(this, std::move(skipped)));
                pending.push_back(m_segments.back().get());
            }
            continue;
        }
        if (!segment) {
            if (length == Jbig2SegmentHeader::lengthUnknown) {
                log(QStringLiteral("Jbig2Decoder::readSegments: segment of type %1 without a "
                                   "data length; reading stops")
                        .arg(type));
                break;
            }
            m_reader.skip(qint64(length));
            continue;
        }
        Segment *s = segment.get();
        // The list takes ownership before the data is read, so the segment stays listed even when
        // its reading fails.
        m_segments.push_back(std::move(segment));
        if (!readSegmentData(s, m_reader.position()))
            break;
    }
    if (!m_randomAccess)
        return;
    // Random access: the data parts follow the headers in the same order.
    qint64 pos = m_reader.position();
    for (Segment *s : pending) {
        const quint32 length = s->header().dataLength;
        // Without a length the start of the following data part cannot be worked out.
        if (length == Jbig2SegmentHeader::lengthUnknown) {
            log(QStringLiteral("Jbig2Decoder::readSegments: random-access segment without a "
                               "data length; reading stops"));
            break;
        }
        if (s->type() >= 0 && !readSegmentData(s, pos))
            break;
        // The next start comes from the stated length alone. Data parts of 100 and 40 bytes after
        // headers that end at 60 start at 60 and 160.
        pos += qint64(length);
        if (pos >= m_reader.length())
            pos = m_reader.length();
    }
}

Segment *Jbig2Decoder::findSegment(quint32 number) const
{
    // The first match wins, so on a duplicate number a segment from the globals comes before one
    // from the page data. The list keeps ownership of the result.
    for (const auto &s : m_segments)
        if (s->type() >= 0 && s->number() == number)
            return s.get();
    return nullptr;
}

PageInformationSegment *Jbig2Decoder::findPageSegment(quint32 page) const
{
    // The cast holds because createSegment() makes type 48 only as a PageInformationSegment.
    for (const auto &s : m_segments)
        if (s->type() == 48 && s->header().pageAssociation == page)
            return static_cast<PageInformationSegment *>(s.get());
    return nullptr;
}

Jbig2Bitmap *Jbig2Decoder::findBitmap(quint32 number) const
{
    for (const auto &b : m_intermediate)
        if (b->number() == number)
            return b.get();
    return nullptr;
}

// Takes ownership; a null bitmap is ignored, so findBitmap() can dereference each entry.
void Jbig2Decoder::addBitmap(std::unique_ptr<Jbig2Bitmap> bitmap)
{
    if (bitmap)
        m_intermediate.push_back(std::move(bitmap));
}

const Jbig2Bitmap *Jbig2Decoder::pageBitmap() const
{
    PageInformationSegment *page = findPageSegment(1);
    return page ? page->pageBitmap() : nullptr;
}

// The caller owns the new decoder and ends it with jbig2Destroy(). The other calls accept a null
// handle or a null decoder and then do nothing or return 0 or null.
void jbig2Create(Jbig2Decoder **handle)
{
    if (handle)
        *handle = new Jbig2Decoder;
}

void jbig2SetImageSize(Jbig2Decoder **handle, qint64 width, qint64 height)
{
    if (handle && *handle)
        (*handle)->setImageSize(width, height);
}

void jbig2Decode(Jbig2Decoder **handle, const uint8_t *data, qint64 length, const uint8_t *globals,
                 qint64 globalsLength)
{
    if (handle && *handle)
        (*handle)->decode(data, length, globals, globalsLength);
}

quint32 jbig2PageByteSize(Jbig2Decoder **handle)
{
    const Jbig2Bitmap *page = handle && *handle ? (*handle)->pageBitmap() : nullptr;
    // Pixels take one byte each, so the pixel count is also the size in bytes.
    return page ? quint32(page->pixelCount()) : 0;
}

// The pixels still belong to the decoder: copy them before jbig2Destroy() or another decode.
const uint8_t *jbig2PageData(Jbig2Decoder **handle)
{
    const Jbig2Bitmap *page = handle && *handle ? (*handle)->pageBitmap() : nullptr;
    return page ? page->data() : nullptr;
}

int jbig2PageWidth(Jbig2Decoder **handle)
{
    const Jbig2Bitmap *page = handle && *handle ? (*handle)->pageBitmap() : nullptr;
    return page ? page->width() : 0;
}

int jbig2PageHeight(Jbig2Decoder **handle)
{
    const Jbig2Bitmap *page = handle && *handle ? (*handle)->pageBitmap() : nullptr;
    return page ? page->height() : 0;
}

void jbig2Destroy(Jbig2Decoder **handle)
{
    if (handle) {
        // Deleting null does nothing, and the pointer is cleared afterwards, so a second call has
        // no effect.
        delete *handle;
        *handle = nullptr;
    }
}
