#pragma once

#include "pdf/jbig2/Jbig2HuffmanDecoder.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class Jbig2Decoder;

// How regions, symbols and patterns are combined into the bitmap below them.
enum Jbig2CombinationOperator {
    CombineOr = 0,
    CombineAnd,
    CombineXor,
    CombineXnor,
    CombineReplace
};

struct Jbig2GenericParams
{
    bool mmr = false;
    int templ = 0;
    bool tpgdon = false;
    const class Jbig2Bitmap *skip = nullptr; // pixels set here are not decoded
    int atX[4] = {3, -3, 2, -2};
    int atY[4] = {-1, -1, -2, -2};
    // MMR: bytes the coded data take (the reader ends there); negative: unknown, the
    // data must end with an end-of-block code.
    qint64 mmrDataLength = -1;
};

struct Jbig2RefinementParams
{
    int templ = 0;
    bool tpgron = false;
    const class Jbig2Bitmap *reference = nullptr;
    qint64 dx = 0;
    qint64 dy = 0;
    int atX[2] = {-1, -1};
    int atY[2] = {-1, -1};
};

using Jbig2SymbolList = std::vector<std::shared_ptr<class Jbig2Bitmap>>;

struct Jbig2TextRegionParams
{
    bool huffman = false;
    bool refine = false;
    quint32 numInstances = 0;
    int logStrips = 0;
    const Jbig2HuffmanTable *symbolIdTable = nullptr; // Huffman: null reads fixed-length IDs
    int symbolCodeLength = 0;
    const Jbig2SymbolList *symbols = nullptr;
    quint32 numSymbols = 0; // IDs at or above it are invalid
    int defaultPixel = 0;
    int combinationOperator = CombineOr;
    bool transposed = false;
    int refCorner = 0; // 0 bottom left, 1 top left, 2 bottom right, 3 top right
    int dsOffset = 0;
    const Jbig2HuffmanTable *fs = nullptr;
    const Jbig2HuffmanTable *ds = nullptr;
    const Jbig2HuffmanTable *dt = nullptr;
    const Jbig2HuffmanTable *rdw = nullptr;
    const Jbig2HuffmanTable *rdh = nullptr;
    const Jbig2HuffmanTable *rdx = nullptr;
    const Jbig2HuffmanTable *rdy = nullptr;
    const Jbig2HuffmanTable *rsize = nullptr;
    int refTemplate = 0;
    int refAtX[2] = {-1, -1};
    int refAtY[2] = {-1, -1};
};

// A bilevel image, one byte per pixel: 0 for pixel value 0, 255 for pixel value 1.
// Pixels outside the bitmap read as 0 and writes there do nothing.
class Jbig2Bitmap
{
public:
    // A bitmap of the given size with every pixel 0, or null (with a message) when the
    // size is negative or over the decoder's limits. Without a decoder only sizes up to
    // 2^24 pixels are accepted.
    static std::unique_ptr<Jbig2Bitmap> create(qint64 width, qint64 height, Jbig2Decoder *decoder);

    int width() const { return m_width; }
    int height() const { return m_height; }
    qint64 pixelCount() const { return qint64(m_width) * m_height; }
    quint32 number() const { return m_number; }
    void setNumber(quint32 number) { m_number = number; }
    const uint8_t *data() const { return m_pixels.data(); }
    uint8_t *row(int y) { return m_pixels.data() + qint64(y) * m_width; }
    const uint8_t *row(int y) const { return m_pixels.data() + qint64(y) * m_width; }

    void fill(int value);
    int getPixel(qint64 x, qint64 y) const
    {
        return x >= 0 && y >= 0 && x < m_width && y < m_height
            ? m_pixels[size_t(y * m_width + x)] & 1
            : 0;
    }
    void setPixel(qint64 x, qint64 y, int value)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_pixels[size_t(y * m_width + x)] = value ? 255 : 0;
    }
    // Combines every pixel of the source into this bitmap at (x, y); pixels that fall
    // outside are dropped. Operators other than the five known ones change nothing.
    void combine(const Jbig2Bitmap &source, qint64 x, qint64 y, int op);
    void duplicateRow(int y);
    std::unique_ptr<Jbig2Bitmap> getSlice(qint64 x, qint64 y, qint64 width, qint64 height,
                                          Jbig2Decoder *decoder) const;
    // Enlarges the bitmap to a greater height; new rows take the pixel value.
    bool growHeight(qint64 newHeight, int value, Jbig2Decoder *decoder);

    // The decoding procedures fill a bitmap whose pixels are all 0. They return false
    // when the data cannot be decoded to the end (the pixels decoded so far stay).
    bool readGenericRegion(Jbig2Decoder *decoder, const Jbig2GenericParams &p);
    bool readGenericRefinementRegion(Jbig2Decoder *decoder, const Jbig2RefinementParams &p);
    bool readTextRegion(Jbig2Decoder *decoder, const Jbig2TextRegionParams &p);

private:
    Jbig2Bitmap(int width, int height);
    bool readMmr(Jbig2Decoder *decoder, const Jbig2GenericParams &p);
    bool readArithmetic(Jbig2Decoder *decoder, const Jbig2GenericParams &p);

    int m_width = 0;
    int m_height = 0;
    quint32 m_number = 0;
    std::vector<uint8_t> m_pixels;
};
