#pragma once

#include "pdf/jbig2/Jbig2Bitmap.h"
#include "pdf/jbig2/Jbig2Decoder.h"

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// The flag fields of the segment types, parsed into named values.
class Flags
{
public:
    virtual ~Flags() = default;
    quint32 rawWord() const { return m_raw; }
    // The named value; 0 for a name the class does not store.
    int getFlagValue(const char *name) const;

protected:
    void store(const char *name, int value) { m_values.emplace_back(name, value); }
    quint32 m_raw = 0;
    std::vector<std::pair<const char *, int>> m_values;
};

class PageInformationFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class PatternDictionaryFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class RegionFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class GenericRegionFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class HalftoneRegionFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class RefinementRegionFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class TextRegionFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class TextRegionHuffmanFlags : public Flags
{
public:
    void setFlags(quint32 word);
};
class SymbolDictionaryFlags : public Flags
{
public:
    void setFlags(quint32 word);
};

// One segment of the data. readSegment() reads the segment's data from the decoder's
// reader, which stands at its first byte and is limited to its stated length.
class Segment
{
public:
    Segment(Jbig2Decoder *decoder, std::unique_ptr<Jbig2SegmentHeader> header);
    virtual ~Segment();
    // Returns false when the segment could not be decoded (a message says why).
    virtual bool readSegment() { return true; }

    const Jbig2SegmentHeader &header() const { return *m_header; }
    quint32 number() const { return m_header->segmentNumber; }
    int type() const { return m_header->type; }

protected:
    int readSignedByte() { return int(qint8(quint8(m_decoder->readByte()))); }
    quint32 readUInt32() { return m_decoder->reader().readUInt(4); }
    // The referred-to segments in order; false (with a message naming the reader) when
    // one of them is not in the data.
    bool referredSegments(std::vector<Segment *> &out, const char *who) const;

    std::unique_ptr<Jbig2SegmentHeader> m_header;
    Jbig2HuffmanDecoder *m_huffman;
    Jbig2ArithmeticDecoder *m_arithmetic;
    Jbig2MmrDecoder *m_mmr;
    Jbig2Decoder *m_decoder;
};

class ExtensionSegment : public Segment
{
public:
    using Segment::Segment;
};

class EndOfStripeSegment : public Segment
{
public:
    using Segment::Segment;
    bool readSegment() override;
};

class PageInformationSegment : public Segment
{
public:
    static constexpr quint32 heightUnknown = 0xFFFFFFFF;

    using Segment::Segment;
    bool readSegment() override;

    Jbig2Bitmap *pageBitmap() const { return m_pageBitmap.get(); }
    bool heightIsUnknown() const { return m_pageHeight == heightUnknown; }
    int defaultPixel() const { return m_flags.getFlagValue("DEFAULT_PIXEL_VALUE"); }
    // Grows a page of unknown height to hold rows up to `rows`.
    bool growTo(qint64 rows);

private:
    PageInformationFlags m_flags;
    quint32 m_pageHeight = 0;
    quint32 m_pageWidth = 0;
    quint32 m_yResolution = 0;
    quint32 m_xResolution = 0;
    quint16 m_striping = 0;
    std::unique_ptr<Jbig2Bitmap> m_pageBitmap;
};

// A custom Huffman table for the text regions and symbol dictionaries that refer to it.
class TablesSegment : public Segment
{
public:
    using Segment::Segment;
    bool readSegment() override;
    const Jbig2HuffmanTable *table() const { return m_valid ? &m_table : nullptr; }

private:
    Jbig2HuffmanTable m_table;
    bool m_valid = false;
};

class PatternDictionarySegment : public Segment
{
public:
    using Segment::Segment;
    bool readSegment() override;
    quint32 patternCount() const { return quint32(m_patterns.size()); }
    const Jbig2Bitmap *pattern(quint32 i) const
    {
        return i < m_patterns.size() ? m_patterns[i].get() : nullptr;
    }

private:
    PatternDictionaryFlags m_flags;
    int m_hdpw = 0;
    int m_hdph = 0;
    quint32 m_grayMax = 0;
    std::vector<std::unique_ptr<Jbig2Bitmap>> m_patterns;
};

class SymbolDictionarySegment : public Segment
{
public:
    using Segment::Segment;
    bool readSegment() override;
    quint32 exportedSymbolCount() const { return quint32(m_exported.size()); }
    const Jbig2SymbolList &exportedSymbols() const { return m_exported; }

private:
    bool readDictionaryFlags();
    bool decodeSymbols(Jbig2SymbolList &symbols, quint32 numInputs);
    bool readExportFlags(const Jbig2SymbolList &symbols);

    int m_atX[4] = {};
    int m_atY[4] = {};
    int m_refAtX[2] = {};
    int m_refAtY[2] = {};
    quint32 m_numExported = 0;
    quint32 m_numNew = 0;
    Jbig2SymbolList m_exported;
    SymbolDictionaryFlags m_flags;
    // Custom tables referred to by the dictionary, in the order the flags use them.
    const Jbig2HuffmanTable *m_tableDh = nullptr;
    const Jbig2HuffmanTable *m_tableDw = nullptr;
    const Jbig2HuffmanTable *m_tableBmSize = nullptr;
    const Jbig2HuffmanTable *m_tableAggInst = nullptr;
    int m_codeLength = 0;
};

class RegionSegment : public Segment
{
public:
    RegionSegment(Jbig2Decoder *decoder, std::unique_ptr<Jbig2SegmentHeader> header, bool immediate)
        : Segment(decoder, std::move(header))
        , m_immediate(immediate)
    {
    }
    // Reads the region segment information field.
    bool readSegment() override;

protected:
    // The page of this segment's page association; null with a message when missing.
    PageInformationSegment *page(const char *who) const;
    // Immediate: combines the region into the page (growing a page of unknown height);
    // intermediate: keeps it numbered for later refinement.
    bool finishRegion(std::unique_ptr<Jbig2Bitmap> region, const char *who);
    std::unique_ptr<Jbig2Bitmap> createRegionBitmap();

    RegionFlags m_regionFlags;
    qint64 m_regionWidth = 0;
    qint64 m_regionHeight = 0;
    qint32 m_regionX = 0;
    qint32 m_regionY = 0;
    bool m_immediate;
};

class GenericRegionSegment : public RegionSegment
{
public:
    using RegionSegment::RegionSegment;
    bool readSegment() override;

private:
    GenericRegionFlags m_flags;
    bool m_lengthNotGiven = false;
};

class RefinementRegionSegment : public RegionSegment
{
public:
    using RegionSegment::RegionSegment;
    bool readSegment() override;

private:
    RefinementRegionFlags m_flags;
};

class TextRegionSegment : public RegionSegment
{
public:
    using RegionSegment::RegionSegment;
    bool readSegment() override;

private:
    bool readTextRegionFlags();
    bool readSymbolIdTable(quint32 numSymbols, Jbig2HuffmanTable &table);

    TextRegionFlags m_flags;
    TextRegionHuffmanFlags m_huffmanFlags;
    quint32 m_numInstances = 0;
    int m_refAtX[2] = {};
    int m_refAtY[2] = {};
};

class HalftoneRegionSegment : public RegionSegment
{
public:
    using RegionSegment::RegionSegment;
    bool readSegment() override;

private:
    HalftoneRegionFlags m_flags;
};
