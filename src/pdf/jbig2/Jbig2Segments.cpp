/*
 * Parses the bodies of JBIG2 segments: page information, end of stripe, custom Huffman tables,
 * generic regions and refinement regions. Flag words are unpacked into named values that the
 * parsers look up again by name. A region reads the common region header, then its own flags,
 * decodes into a separate bitmap and ends in finishRegion, which either stores that bitmap with
 * the decoder or combines it with the page. An immediate region therefore needs its page segment
 * to have been read before it, and a page of unknown height grows as regions and stripes arrive.
 */
#include "pdf/jbig2/Jbig2Segments.h"

#include <cstring>

// --- Flags -------------------------------------------------------------------------

int Flags::getFlagValue(const char *name) const
{
    // Names are compared by their text. One that was never stored gives 0, the same as a flag
    // whose value is 0, so a misspelt name goes unnoticed.
    for (const auto &v : m_values)
        if (std::strcmp(v.first, name) == 0)
            return v.second;
    return 0;
}

void PageInformationFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("DEFAULT_PIXEL_VALUE", (word >> 2) & 1);
    store("DEFAULT_COMBINATION_OPERATOR", (word >> 3) & 3);
}

void PatternDictionaryFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("HD_MMR", word & 1);
    store("HD_TEMPLATE", (word >> 1) & 3);
}

void RegionFlags::setFlags(quint32 word)
{
    m_raw = word;
    // Three bits wide, where the page's default operator has two; finishRegion passes the number
    // on to combine unchanged.
    store("EXTERNAL_COMBINATION_OPERATOR", word & 7);
}

void GenericRegionFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("MMR", word & 1);
    store("GB_TEMPLATE", (word >> 1) & 3);
    store("TPGDON", (word >> 3) & 1);
}

void HalftoneRegionFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("H_MMR", word & 1);
    store("H_TEMPLATE", (word >> 1) & 3);
    store("H_ENABLE_SKIP", (word >> 3) & 1);
    store("H_COMB_OP", (word >> 4) & 7);
    store("H_DEF_PIXEL", (word >> 7) & 1);
}

void RefinementRegionFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("GR_TEMPLATE", word & 1);
    store("TPGDON", (word >> 1) & 1);
}

void TextRegionFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("SB_HUFF", word & 1);
    store("SB_REFINE", (word >> 1) & 1);
    store("LOG_SB_STRIPES", (word >> 2) & 3);
    store("REF_CORNER", (word >> 4) & 3);
    store("TRANSPOSED", (word >> 6) & 1);
    store("SB_COMB_OP", (word >> 7) & 3);
    store("SB_DEF_PIXEL", (word >> 9) & 1);
    const int offset = (word >> 10) & 0x1F;
    // The offset is a signed five-bit number: 0x0F stays 15, 0x10 becomes -16 and 0x1F becomes -1.
    store("SB_DS_OFFSET", offset & 0x10 ? offset - 32 : offset);
    store("SB_R_TEMPLATE", (word >> 15) & 1);
}

void TextRegionHuffmanFlags::setFlags(quint32 word)
{
    m_raw = word;
    // Seven two-bit fields fill bits 0 to 13; only the last field, at bit 14, is a single bit.
    store("SB_HUFF_FS", word & 3);
    store("SB_HUFF_DS", (word >> 2) & 3);
    store("SB_HUFF_DT", (word >> 4) & 3);
    store("SB_HUFF_RDW", (word >> 6) & 3);
    store("SB_HUFF_RDH", (word >> 8) & 3);
    store("SB_HUFF_RDX", (word >> 10) & 3);
    store("SB_HUFF_RDY", (word >> 12) & 3);
    store("SB_HUFF_RSIZE", (word >> 14) & 1);
}

void SymbolDictionaryFlags::setFlags(quint32 word)
{
    m_raw = word;
    store("SD_HUFF", word & 1);
    store("SD_REF_AGG", (word >> 1) & 1);
    store("SD_HUFF_DH", (word >> 2) & 3);
    store("SD_HUFF_DW", (word >> 4) & 3);
    store("SD_HUFF_BM_SIZE", (word >> 6) & 1);
    store("SD_HUFF_AGG_INST", (word >> 7) & 1);
    store("BITMAP_CC_USED", (word >> 8) & 1);
    store("BITMAP_CC_RETAINED", (word >> 9) & 1);
    store("SD_TEMPLATE", (word >> 10) & 3);
    store("SD_R_TEMPLATE", (word >> 12) & 1);
}

// --- Segment -----------------------------------------------------------------------

Segment::Segment(Jbig2Decoder *decoder, std::unique_ptr<Jbig2SegmentHeader> header)
    : m_header(std::move(header))
    , m_huffman(&decoder->huffmanDecoder())
    , m_arithmetic(&decoder->arithmeticDecoder())
    , m_mmr(&decoder->mmrDecoder())
    , m_decoder(decoder)
{
}

Segment::~Segment() = default;

// Fills out in the order of the header's list. When a segment is missing, the ones found before it
// remain in out, so the list may be used only if the call returns true.
bool Segment::referredSegments(std::vector<Segment *> &out, const char *who) const
{
    out.clear();
    for (quint32 n : m_header->referredToSegments) {
        Segment *s = m_decoder->findSegment(n);
        if (!s) {
            Jbig2Decoder::log(QLatin1String(who)
                              + QStringLiteral(": referred-to segment %1 is missing; segment "
                                               "%2 is skipped")
                                    .arg(n)
                                    .arg(number()));
            return false;
        }
        out.push_back(s);
    }
    return true;
}

// --- Page information, end of stripe, tables --------------------------------------

bool PageInformationSegment::readSegment()
{
    m_pageWidth = readUInt32();
    m_pageHeight = readUInt32();
    m_xResolution = readUInt32();
    m_yResolution = readUInt32();
    m_flags.setFlags(quint32(m_decoder->readByte()));
    m_striping = quint16(m_decoder->reader().readUInt(2));
    // With an unknown height the page starts with the low 15 bits of the striping field as its
    // height, for example 64 rows for 0x8040, and growTo adds more later.
    const qint64 height = m_pageHeight == heightUnknown ? (m_striping & 0x7FFF) : m_pageHeight;
    m_pageBitmap = Jbig2Bitmap::create(m_pageWidth, height, m_decoder);
    if (!m_pageBitmap)
        return false;
    // growTo fills added rows with the same default pixel, so a page that grew looks like one
    // created at full height.
    m_pageBitmap->fill(defaultPixel());
    return true;
}

bool PageInformationSegment::growTo(qint64 rows)
{
    // Having nothing to do counts as success: a page with a given height keeps it, and a page that
    // is already tall enough is never shrunk.
    if (!m_pageBitmap || m_pageHeight != heightUnknown || rows <= m_pageBitmap->height())
        return true;
    return m_pageBitmap->growHeight(rows, defaultPixel(), m_decoder);
}

bool EndOfStripeSegment::readSegment()
{
    // The page grows with its regions; the stripe's end row also extends a page whose
    // height is not known, so that a last stripe without regions still counts.
    const quint32 endRow = readUInt32();
    PageInformationSegment *page = m_decoder->findPageSegment(m_header->pageAssociation);
    // endRow is an index counted from 0, so a stripe ending at row 63 needs 64 rows. The upper
    // bound keeps the row count within a positive 32-bit int.
    if (page && page->heightIsUnknown() && endRow < 0x7FFFFFFF)
        page->growTo(qint64(endRow) + 1);
    return true;
}

bool TablesSegment::readSegment()
{
    const int flags = m_decoder->readByte();
    const bool oob = flags & 1;
    // Both field widths are stored minus one and so range from 1 to 8 bits. Flags of 0x42 mean no
    // out-of-band line, 2-bit prefix lengths and 5-bit range lengths.
    const int prefixBits = ((flags >> 1) & 7) + 1;
    const int rangeBits = ((flags >> 4) & 7) + 1;
    const qint32 low = qint32(readUInt32());
    const qint32 high = qint32(readUInt32());
    if (low >= high) {
        Jbig2Decoder::log(QStringLiteral("TablesSegment::readSegment: empty value range"));
        return false;
    }
    Jbig2HuffmanTable lines;
    // Counted in 64 bits because one line may cover 2^32 values. Inside the loop cur stays below
    // high, so the cast to qint32 loses nothing.
    qint64 cur = low;
    while (cur < high) {
        // A range length of 0 advances cur by a single value, so a wide interval could ask for
        // billions of lines; the spend call, the line cap and the end-of-data test bound the loop.
        if (!m_decoder->spend(1) || lines.size() > 0xFFFF || m_decoder->reader().atEnd()) {
            Jbig2Decoder::log(QStringLiteral("TablesSegment::readSegment: table data runs "
                                             "past the segment"));
            return false;
        }
        Jbig2HuffmanLine line;
        line.value = qint32(cur);
        line.prefixLength = int(m_decoder->readBits(prefixBits));
        line.rangeLength = int(m_decoder->readBits(rangeBits));
        // An 8-bit field can hold up to 255, and shifting a 64-bit 1 that far is undefined.
        if (line.rangeLength > 32) {
            Jbig2Decoder::log(QStringLiteral("TablesSegment::readSegment: range too long"));
            return false;
        }
        // Each line starts where the previous range ended: from 0, range lengths 4 and 3 give
        // lines at 0 and 16 and leave cur at 24.
        cur += qint64(1) << line.rangeLength;
        lines.push_back(line);
    }
    // The lower, upper and optional out-of-band lines store only a prefix length, in this order.
    // The order also decides their codes when lengths are equal, so it must be kept.
    Jbig2HuffmanLine lower;
    lower.value = qint32(qint64(low) - 1);
    lower.prefixLength = int(m_decoder->readBits(prefixBits));
    lower.rangeLength = Jbig2HuffmanLine::lowerRange;
    lines.push_back(lower);
    Jbig2HuffmanLine upper;
    upper.value = high;
    upper.prefixLength = int(m_decoder->readBits(prefixBits));
    upper.rangeLength = 32;
    lines.push_back(upper);
    if (oob) {
        Jbig2HuffmanLine o;
        o.prefixLength = int(m_decoder->readBits(prefixBits));
        o.rangeLength = Jbig2HuffmanLine::outOfBand;
        lines.push_back(o);
    }
    // Counted before the end line is added, so that buildTable sees only real lines.
    const int n = int(lines.size());
    lines.push_back(Jbig2HuffmanLine {0, 0, Jbig2HuffmanLine::endOfTable, 0});
    if (!Jbig2HuffmanDecoder::buildTable(lines, n)) {
        Jbig2Decoder::log(QStringLiteral("TablesSegment::readSegment: the code lengths form "
                                         "no prefix code"));
        return false;
    }
    // Reached only when the codes are valid; a rejected table leaves m_table and m_valid
    // untouched.
    m_table = std::move(lines);
    m_valid = true;
    return true;
}

// --- Regions -----------------------------------------------------------------------

bool RegionSegment::readSegment()
{
    m_regionWidth = readUInt32();
    m_regionHeight = readUInt32();
    // The position is signed, unlike the size, so a region may begin left of the page or above it.
    m_regionX = qint32(readUInt32());
    m_regionY = qint32(readUInt32());
    m_regionFlags.setFlags(quint32(m_decoder->readByte()));
    return true;
}

PageInformationSegment *RegionSegment::page(const char *who) const
{
    PageInformationSegment *p = m_decoder->findPageSegment(m_header->pageAssociation);
    // A page segment whose bitmap could not be created counts as missing, so callers can use
    // pageBitmap() without another test.
    if (!p || !p->pageBitmap()) {
        Jbig2Decoder::log(QLatin1String(who)
                          + QStringLiteral(": page %1 of segment %2 is missing; the region is "
                                           "skipped")
                                .arg(m_header->pageAssociation)
                                .arg(number()));
        return nullptr;
    }
    return p;
}

std::unique_ptr<Jbig2Bitmap> RegionSegment::createRegionBitmap()
{
    return Jbig2Bitmap::create(m_regionWidth, m_regionHeight, m_decoder);
}

// Takes ownership of region, which must not be null because both paths dereference it; the callers
// here test the created bitmap first.
bool RegionSegment::finishRegion(std::unique_ptr<Jbig2Bitmap> region, const char *who)
{
    if (!m_immediate) {
        // The segment number is how a later refinement region finds this bitmap through
        // findBitmap. The page is not needed on this path.
        region->setNumber(number());
        m_decoder->addBitmap(std::move(region));
        return true;
    }
    PageInformationSegment *p = page(who);
    if (!p)
        return false;
    // Growing comes before combining so that the rows exist: a region at y 100 with 50 rows needs
    // a page of 150. The 64-bit sum cannot overflow.
    p->growTo(qint64(m_regionY) + region->height());
    if (!m_decoder->spend(region->pixelCount()))
        return false;
    p->pageBitmap()->combine(*region, m_regionX, m_regionY,
                             m_regionFlags.getFlagValue("EXTERNAL_COMBINATION_OPERATOR"));
    return true;
}

bool GenericRegionSegment::readSegment()
{
    static const char *who = "GenericRegionSegment::readSegment";
    RegionSegment::readSegment();
    m_flags.setFlags(quint32(m_decoder->readByte()));
    Jbig2GenericParams gp;
    gp.mmr = m_flags.getFlagValue("MMR");
    gp.templ = m_flags.getFlagValue("GB_TEMPLATE");
    gp.tpgdon = m_flags.getFlagValue("TPGDON");
    if (!gp.mmr) {
        // Template 0 has four adaptive pixels, the others one. Each is an x, y byte pair, and
        // reading too few or too many would move the start of the coded data.
        const int atCount = gp.templ == 0 ? 4 : 1;
        for (int k = 0; k < atCount; ++k) {
            gp.atX[k] = readSignedByte();
            gp.atY[k] = readSignedByte();
        }
    }
    Jbig2ByteReader &r = m_decoder->reader();
    const qint64 codedStart = r.position();
    // Stays -1 unless the length is unknown; the end of the method uses it to tell whether the
    // reader's limit was narrowed.
    qint64 segmentEnd = -1;
    if (m_header->dataLength == Jbig2SegmentHeader::lengthUnknown) {
        // The coded data end with FF AC (arithmetic) or 00 00 (MMR), followed by the
        // number of rows the region really has.
        m_lengthNotGiven = true;
        const int first = gp.mmr ? 0x00 : 0xFF;
        const int second = gp.mmr ? 0x00 : 0xAC;
        qint64 pos = codedStart;
        qint64 markerEnd = -1;
        while (pos + 1 < r.limit()) {
            if (r.byteAt(pos) != first) {
                ++pos;
            } else if (r.byteAt(pos + 1) != second) {
                pos += 2;
            } else {
                markerEnd = pos + 2;
                break;
            }
        }
        // The four bytes of the row count must also fit before the limit. Without a usable end the
        // reader is moved to the limit, since nothing tells where the next segment starts.
        if (markerEnd < 0 || markerEnd + 4 > r.limit()) {
            Jbig2Decoder::log(QStringLiteral("GenericRegionSegment::readSegment: no end of the "
                                             "coded data in segment %1")
                                  .arg(number()));
            r.setPosition(r.limit());
            return false;
        }
        // The count is big-endian: 00 00 01 2C means 300 rows.
        const quint32 rows = (quint32(r.byteAt(markerEnd)) << 24)
            | (quint32(r.byteAt(markerEnd + 1)) << 16) | (quint32(r.byteAt(markerEnd + 2)) << 8)
            | quint32(r.byteAt(markerEnd + 3));
        // The count can only shorten the region, and it must be applied before the bitmap is
        // created from m_regionHeight.
        if (rows < m_regionHeight)
            m_regionHeight = rows;
        segmentEnd = markerEnd + 4;
        gp.mmrDataLength = markerEnd - codedStart;
        // The coded data end at the marker: nothing after it belongs to them.
        r.setLimit(markerEnd);
    } else {
        gp.mmrDataLength = qMax<qint64>(0, r.limit() - codedStart);
    }
    std::unique_ptr<Jbig2Bitmap> region = createRegionBitmap();
    bool ok = region != nullptr;
    if (ok) {
        if (!gp.mmr) {
            // The statistics depend on the template, so they are reset for it before decoding
            // starts; MMR data use neither call.
            m_arithmetic->resetGenericStats(gp.templ);
            m_arithmetic->start();
        }
        region->readGenericRegion(m_decoder, gp);
        ok = finishRegion(std::move(region), who);
    }
    // Runs after a failed decode too, so that reading can go on behind the row count. The limit is
    // widened first because segmentEnd lies four bytes beyond the narrowed one.
    if (segmentEnd >= 0) {
        r.setLimit(r.length());
        r.setPosition(segmentEnd);
    }
    return ok;
}

bool RefinementRegionSegment::readSegment()
{
    static const char *who = "RefinementRegionSegment::readSegment";
    RegionSegment::readSegment();
    m_flags.setFlags(quint32(m_decoder->readByte()));
    Jbig2RefinementParams rp;
    rp.templ = m_flags.getFlagValue("GR_TEMPLATE");
    rp.tpgron = m_flags.getFlagValue("TPGDON");
    // Only template 0 is followed by adaptive pixel positions, two pairs of them; for template 1
    // the coded data begin right here.
    if (rp.templ == 0) {
        rp.atX[0] = readSignedByte();
        rp.atY[0] = readSignedByte();
        rp.atX[1] = readSignedByte();
        rp.atY[1] = readSignedByte();
    }
    const auto &refs = m_header->referredToSegments;
    if (refs.size() >= 2) {
        Jbig2Decoder::log(QStringLiteral("Bad reference in JBIG2 generic refinement Segment"));
        return false;
    }
    // Declared at this level because rp.reference is a plain pointer: the slice must live until
    // the refinement has been decoded.
    std::unique_ptr<Jbig2Bitmap> pageSlice;
    // The page is needed as the target of an immediate region or as the reference when no segment
    // is named. It grows before the slice is taken, so that the slice can cover rows added only
    // now.
    if (refs.empty() || m_immediate) {
        PageInformationSegment *p = page(who);
        if (!p)
            return false;
        p->growTo(qint64(m_regionY) + m_regionHeight);
    }
    if (refs.size() == 1) {
        rp.reference = m_decoder->findBitmap(refs[0]);
        if (!rp.reference) {
            Jbig2Decoder::log(QStringLiteral("RefinementRegionSegment::readSegment: no "
                                             "intermediate region %1 to refine; segment %2 is "
                                             "skipped")
                                  .arg(refs[0])
                                  .arg(number()));
            return false;
        }
    } else {
        PageInformationSegment *p = page(who);
        if (!p)
            return false;
        // The slice has the region's own place and size, so its pixels line up with those of the
        // region being decoded.
        pageSlice = p->pageBitmap()->getSlice(m_regionX, m_regionY, m_regionWidth, m_regionHeight,
                                              m_decoder);
        if (!pageSlice)
            return false;
        rp.reference = pageSlice.get();
    }
    m_arithmetic->resetRefinementStats(rp.templ);
    m_arithmetic->start();
    std::unique_ptr<Jbig2Bitmap> region = createRegionBitmap();
    if (!region)
        return false;
    region->readGenericRefinementRegion(m_decoder, rp);
    return finishRegion(std::move(region), who);
}
