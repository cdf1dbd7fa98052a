/*
 * Reads pattern dictionaries and the halftone regions drawn with them. A dictionary is decoded as
 * one wide bitmap and cut into equally sized patterns. A region finds its dictionary through the
 * decoder, decodes one gray value for each grid cell as a stack of bit planes, and combines the
 * pattern with that index into the region at the cell's place. Dictionaries therefore have to be
 * read before the regions that refer to them. Sizes are checked before anything is allocated from
 * them.
 */
#include "pdf/jbig2/Jbig2Segments.h"

namespace {

constexpr qint64 kMaxPatterns = qint64(1) << 16;

} // namespace

// --- Pattern dictionary ------------------------------------------------------------

bool PatternDictionarySegment::readSegment()
{
    m_flags.setFlags(quint32(m_decoder->readByte()));
    m_hdpw = m_decoder->readByte();
    m_hdph = m_decoder->readByte();
    m_grayMax = readUInt32();
    // Widened to 64 bits first: a largest gray value of 0xFFFFFFFF would otherwise wrap to a count
    // of 0.
    const qint64 count = qint64(m_grayMax) + 1;
    // The collective bitmap must fit one allocation, and the patterns (16 bits of gray
    // at most) must stay a list of modest length.
    if (m_hdpw == 0 || m_hdph == 0 || count * m_hdpw * m_hdph > m_decoder->maxBitmapPixels()
        || count > kMaxPatterns) {
        Jbig2Decoder::log(QStringLiteral("PatternDictionarySegment::readSegment: %1 patterns "
                                         "of %2 x %3 are out of range; segment %4 is skipped")
                              .arg(count)
                              .arg(m_hdpw)
                              .arg(m_hdph)
                              .arg(number()));
        return false;
    }
    Jbig2GenericParams gp;
    gp.mmr = m_flags.getFlagValue("HD_MMR");
    gp.templ = m_flags.getFlagValue("HD_TEMPLATE");
    // The first adaptive pixel looks exactly one pattern width to the left, at the same spot of
    // the neighbouring pattern, which tends to resemble this one.
    gp.atX[0] = -m_hdpw;
    gp.atY[0] = 0;
    gp.atX[1] = -3;
    gp.atY[1] = -1;
    gp.atX[2] = 2;
    gp.atY[2] = -2;
    gp.atX[3] = -2;
    gp.atY[3] = -2;
    // Seven bytes are already consumed: flags, width and height at one byte each, and the
    // four-byte largest gray value.
    gp.mmrDataLength = qMax<qint64>(0, qint64(m_header->dataLength) - 7);
    if (!gp.mmr) {
        m_arithmetic->resetGenericStats(gp.templ);
        m_arithmetic->start();
    }
    // The patterns lie side by side in one row. With a largest gray value of 15 and 4 x 4 patterns
    // the bitmap is 64 x 4, and pattern 3 starts at column 12.
    std::unique_ptr<Jbig2Bitmap> collective
        = Jbig2Bitmap::create(count * m_hdpw, m_hdph, m_decoder);
    if (!collective)
        return false;
    collective->readGenericRegion(m_decoder, gp);
    m_patterns.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        std::unique_ptr<Jbig2Bitmap> p
            = collective->getSlice(i * m_hdpw, 0, m_hdpw, m_hdph, m_decoder);
        if (!p) {
            // A partial list is dropped, so a region cannot pick from an incomplete dictionary.
            m_patterns.clear();
            return false;
        }
        m_patterns.push_back(std::move(p));
    }
    return true;
}

// --- Halftone region ---------------------------------------------------------------

bool HalftoneRegionSegment::readSegment()
{
    static const char *who = "HalftoneRegionSegment::readSegment";
    // The common region fields come first in the data, so this has to run before the flags byte is
    // read.
    RegionSegment::readSegment();
    m_flags.setFlags(quint32(m_decoder->readByte()));
    const qint64 gridWidth = readUInt32();
    const qint64 gridHeight = readUInt32();
    // The grid origin is signed and may lie outside the region. Origin and steps carry 8 fraction
    // bits, which cellX and cellY shift away.
    const qint64 gridX = qint32(readUInt32());
    const qint64 gridY = qint32(readUInt32());
    const qint64 stepX = m_decoder->reader().readUInt(2);
    const qint64 stepY = m_decoder->reader().readUInt(2);

    const auto &refs = m_header->referredToSegments;
    if (refs.size() != 1)
        Jbig2Decoder::log(QStringLiteral("Error in halftone Segment. refSegs should == 1"));
    Segment *ref = refs.empty() ? nullptr : m_decoder->findSegment(refs[0]);
    // The type check is what makes the cast below valid.
    if (!ref || ref->type() != 16) {
        Jbig2Decoder::log(QStringLiteral("Error in halftone Segment. bad symbol dictionary "
                                         "reference"));
        return false;
    }
    const auto *dict = static_cast<PatternDictionarySegment *>(ref);
    const quint32 numPatterns = dict->patternCount();
    if (numPatterns == 0) {
        Jbig2Decoder::log(QStringLiteral("HalftoneRegionSegment::readSegment: the pattern "
                                         "dictionary has no patterns; segment %1 is skipped")
                              .arg(number()));
        return false;
    }
    // Finds the fewest bits that can number the patterns: 5 patterns need 3, 16 need 4. A single
    // pattern needs 0, so no plane is read and each cell uses pattern 0.
    int bpp = 0;
    while ((quint64(1) << bpp) < numPatterns)
        ++bpp;
    const int patternWidth = dict->pattern(0)->width();
    const int patternHeight = dict->pattern(0)->height();

    const bool mmr = m_flags.getFlagValue("H_MMR");
    const int templ = m_flags.getFlagValue("H_TEMPLATE");
    const bool enableSkip = m_flags.getFlagValue("H_ENABLE_SKIP");
    const int combOp = m_flags.getFlagValue("H_COMB_OP");

    std::unique_ptr<Jbig2Bitmap> region = createRegionBitmap();
    if (!region)
        return false;
    region->fill(m_flags.getFlagValue("H_DEF_PIXEL"));
    // The grid's cells each take one gray value; the grid may not be larger than the
    // bitmap limit (each cell holds at least one pixel of the planes).
    std::unique_ptr<Jbig2Bitmap> skip;
    // The sides are tested before the product: two 32-bit sides could overflow 64 signed bits,
    // while two sides of at most 2^24 cannot.
    if (gridWidth > (qint64(1) << 24) || gridHeight > (qint64(1) << 24)
        || gridWidth * gridHeight > m_decoder->maxBitmapPixels()) {
        Jbig2Decoder::log(QStringLiteral("HalftoneRegionSegment::readSegment: grid of %1 x %2 "
                                         "is out of range; segment %3 is skipped")
                              .arg(gridWidth)
                              .arg(gridHeight)
                              .arg(number()));
        return false;
    }
    // mg is the grid row and ng the column. With origin 0, stepX 1024 and stepY 256, the cell in
    // row 2, column 3 lands at x = (512 + 3072) >> 8 = 14 and y = (2048 - 768) >> 8 = 5. A stepY
    // other than 0 tilts the grid.
    auto cellX = [&](qint64 mg, qint64 ng) { return (gridX + mg * stepY + ng * stepX) >> 8; };
    auto cellY = [&](qint64 mg, qint64 ng) { return (gridY + mg * stepX - ng * stepY) >> 8; };
    if (enableSkip) {
        skip = Jbig2Bitmap::create(gridWidth, gridHeight, m_decoder);
        if (!skip)
            return false;
        for (qint64 mg = 0; mg < gridHeight; ++mg) {
            for (qint64 ng = 0; ng < gridWidth; ++ng) {
                const qint64 x = cellX(mg, ng);
                const qint64 y = cellY(mg, ng);
                // Marks cells whose pattern lies wholly outside the region. A pattern 4 wide at x
                // = -4 ends just before column 0 and is skipped; at x = -3 one column still shows.
                if (x + patternWidth <= 0 || x >= m_regionWidth || y + patternHeight <= 0
                    || y >= m_regionHeight)
                    skip->setPixel(ng, mg, 1);
            }
        }
    }
    std::vector<quint32> gray(size_t(gridWidth * gridHeight), 0);
    if (!m_decoder->spend(qint64(gray.size())))
        return false;
    if (bpp > 0) {
        if (!mmr) {
            // Done once, ahead of the loop: the planes are one continuous coded run and share the
            // statistics learned so far.
            m_arithmetic->resetGenericStats(templ);
            m_arithmetic->start();
        }
        Jbig2GenericParams gp;
        gp.mmr = mmr;
        gp.templ = templ;
        gp.skip = skip.get();
        gp.atX[0] = templ <= 1 ? 3 : 2;
        gp.atY[0] = -1;
        gp.atX[1] = -3;
        gp.atY[1] = -1;
        gp.atX[2] = 2;
        gp.atY[2] = -2;
        gp.atX[3] = -2;
        gp.atY[3] = -2;
        // The planes follow each other without lengths of their own, so there is no byte count to
        // give.
        gp.mmrDataLength = -1;
        for (int j = bpp - 1; j >= 0; --j) {
            std::unique_ptr<Jbig2Bitmap> plane
                = Jbig2Bitmap::create(gridWidth, gridHeight, m_decoder);
            if (!plane)
                return false;
            plane->readGenericRegion(m_decoder, gp);
            const uint8_t *bits = plane->data();
            // The planes are Gray coded, highest bit first, so each bit is XORed with the one
            // decoded before it, which is the low bit of gray[i]. Plane bits 1, 1, 0 become 1, 0,
            // 0, the value 4.
            for (size_t i = 0; i < gray.size(); ++i)
                gray[i] = (gray[i] << 1) | (quint32(bits[i] & 1) ^ (gray[i] & 1));
        }
    }
    // Tested for the whole grid before anything is drawn, since the bits can exceed the list: 5
    // patterns use 3 bits, which also allow 5 to 7. Skipped cells are exempt because they never
    // look up a pattern.
    for (size_t i = 0; i < gray.size(); ++i) {
        if (gray[i] >= numPatterns && !(skip && (skip->data()[i] & 1))) {
            Jbig2Decoder::log(QStringLiteral("HalftoneRegionSegment::readSegment: gray value %1 "
                                             "has no pattern (%2 patterns); segment %3 is "
                                             "skipped")
                                  .arg(gray[i])
                                  .arg(numPatterns)
                                  .arg(number()));
            return false;
        }
    }
    for (qint64 mg = 0; mg < gridHeight; ++mg) {
        for (qint64 ng = 0; ng < gridWidth; ++ng) {
            const size_t i = size_t(mg * gridWidth + ng);
            if (skip && (skip->data()[i] & 1))
                continue;
            const Jbig2Bitmap *pattern = dict->pattern(gray[i]);
            // Charged for each cell, because many overlapping patterns can cost far more than the
            // region has pixels.
            if (!m_decoder->spend(pattern->pixelCount()))
                return false;
            region->combine(*pattern, cellX(mg, ng), cellY(mg, ng), combOp);
        }
    }
    return finishRegion(std::move(region), who);
}
