/*
 * Draws a text region by decoding symbol instances and combining their bitmaps into this one.
 * Instances come in strips: a strip has a T position and a first S position, and further instances
 * move along S until an out-of-band value ends the strip. S runs along x and T along y, or the
 * reverse when transposed. Integers come from the Huffman or the arithmetic decoder, which share
 * the reader position, so fields must be read in exactly this order. Symbol dictionaries use the
 * same code for aggregate symbols.
 */
#include "pdf/jbig2/Jbig2Bitmap.h"
#include "pdf/jbig2/Jbig2Decoder.h"

namespace {

constexpr qint64 kMaxCoordinate = qint64(1) << 31;

// Decodes one integer with the Huffman table or the arithmetic integer set.
struct IntReader
{
    Jbig2Decoder *decoder;
    bool huffman;

    // True and the value when one was decoded; false for out of band or no code.
    bool read(const Jbig2HuffmanTable *table, Jbig2ArithmeticDecoder::IntSet set,
              qint64 &value) const
    {
        if (huffman) {
            Jbig2HuffmanDecoder &h = decoder->huffmanDecoder();
            value = h.decodeInt(table);
            return h.valid();
        }
        Jbig2ArithmeticDecoder &a = decoder->arithmeticDecoder();
        value = a.decodeInt(set);
        return a.valid();
    }
};

} // namespace

// In arithmetic mode the caller must have reset and started the decoder. On failure the bitmap may
// already hold some of the instances.
bool Jbig2Bitmap::readTextRegion(Jbig2Decoder *decoder, const Jbig2TextRegionParams &p)
{
    fill(p.defaultPixel);
    if (!p.symbols)
        return false;
    const IntReader ints {decoder, p.huffman};
    Jbig2ArithmeticDecoder &ad = decoder->arithmeticDecoder();
    Jbig2HuffmanDecoder &hd = decoder->huffmanDecoder();
    const int logStrips = qBound(0, p.logStrips, 3);
    const qint64 strips = qint64(1) << logStrips;
    auto fail = [](const char *what) {
        Jbig2Decoder::log(QStringLiteral("Jbig2Bitmap::readTextRegion: ") + QLatin1String(what));
        return false;
    };

    qint64 dt = 0;
    if (!ints.read(p.dt, Jbig2ArithmeticDecoder::IADT, dt))
        return fail("no strip position");
    // The initial position is negated and counts in strips, like the deltas after it. With 4 rows
    // per strip, a first value of 1 gives -4, and a delta of 3 then leads to 8.
    qint64 stripT = -dt * strips;
    qint64 firstS = 0;
    quint32 instances = 0;
    while (instances < p.numInstances) {
        if (!decoder->spend(1))
            return false;
        if (!ints.read(p.dt, Jbig2ArithmeticDecoder::IADT, dt))
            return fail("no strip position");
        stripT += dt * strips;
        qint64 dfs = 0;
        if (!ints.read(p.fs, Jbig2ArithmeticDecoder::IAFS, dfs))
            return fail("no first symbol position");
        // The start of a strip is relative to the start of the previous one, not to where that
        // strip ended; hence firstS is kept apart from curS.
        firstS += dfs;
        qint64 curS = firstS;
        if (qAbs(stripT) > kMaxCoordinate || qAbs(firstS) > kMaxCoordinate)
            return fail("symbol position out of range");
        for (;;) {
            qint64 curT = 0;
            // With strips of one row there is no offset field in the data, and reading one would
            // shift all later fields.
            if (strips > 1) {
                if (p.huffman)
                    curT = decoder->readBits(logStrips);
                else
                    curT = ad.decodeInt(Jbig2ArithmeticDecoder::IAIT);
            }
            const qint64 ti = stripT + curT;
            quint32 id;
            if (p.huffman) {
                if (p.symbolIdTable) {
                    const int v = hd.decodeInt(p.symbolIdTable);
                    // A failed decode becomes an ID that the check below rejects, so it skips the
                    // instance like any other bad ID.
                    id = hd.valid() ? quint32(v) : 0xFFFFFFFF;
                } else {
                    id = decoder->readBits(p.symbolCodeLength);
                }
            } else {
                id = ad.decodeIAID(p.symbolCodeLength);
            }
            // An ID outside the symbols skips this one instance: no refinement fields are
            // read, nothing is placed and the position does not move.
            if (id >= p.numSymbols || id >= p.symbols->size() || !(*p.symbols)[id]) {
                Jbig2Decoder::log(QStringLiteral("Invalid symbol number in JBIG2 text region"));
                if (!decoder->spend(1))
                    return false;
            } else {
                const Jbig2Bitmap *symbol = (*p.symbols)[id].get();
                std::unique_ptr<Jbig2Bitmap> refined;
                int ri = 0;
                if (p.refine)
                    ri = p.huffman ? decoder->readBit()
                                   : ad.decodeInt(Jbig2ArithmeticDecoder::IARI);
                if (ri) {
                    qint64 rdw = 0, rdh = 0, rdx = 0, rdy = 0;
                    // Out of band has no meaning for these values, so unlike the S delta it is an
                    // error.
                    if (!ints.read(p.rdw, Jbig2ArithmeticDecoder::IARDW, rdw)
                        || !ints.read(p.rdh, Jbig2ArithmeticDecoder::IARDH, rdh)
                        || !ints.read(p.rdx, Jbig2ArithmeticDecoder::IARDX, rdx)
                        || !ints.read(p.rdy, Jbig2ArithmeticDecoder::IARDY, rdy))
                        return fail("no refinement values");
                    qint64 bmSize = 0;
                    if (p.huffman) {
                        bmSize = hd.decodeInt(p.rsize);
                        if (!hd.valid() || bmSize < 0)
                            return fail("no refinement data size");
                        decoder->alignToByte();
                    }
                    const qint64 dataStart = decoder->reader().position();
                    // The refined bitmap may differ in size from the symbol, since rdw and rdh are
                    // added to its width and height.
                    refined = Jbig2Bitmap::create(symbol->width() + rdw, symbol->height() + rdh,
                                                  decoder);
                    if (!refined)
                        return false;
                    // In Huffman mode the refinement data are a separate arithmetic stream that
                    // starts at the aligned byte. In arithmetic mode they continue the running
                    // stream, which must not be restarted.
                    if (p.huffman)
                        ad.start();
                    Jbig2RefinementParams rp;
                    rp.templ = p.refTemplate;
                    rp.reference = symbol;
                    // Halving rounds towards minus infinity.
                    rp.dx = (rdw >> 1) + rdx;
                    // A shift is used because division rounds towards zero: -3 >> 1 is -2, while
                    // -3 / 2 is -1.
                    rp.dy = (rdh >> 1) + rdy;
                    for (int k = 0; k < 2; ++k) {
                        rp.atX[k] = p.refAtX[k];
                        rp.atY[k] = p.refAtY[k];
                    }
                    if (!refined->readGenericRefinementRegion(decoder, rp))
                        return false;
                    // Continues after the stated size, wherever the arithmetic decoder stopped
                    // reading.
                    if (p.huffman)
                        decoder->reader().setPosition(dataStart + bmSize);
                    symbol = refined.get();
                }
                const qint64 w = symbol->width();
                const qint64 h = symbol->height();
                // Charged by area, since a short run of data can place a large symbol many times.
                if (!decoder->spend(w * h))
                    return false;
                qint64 x, y;
                if (!p.transposed) {
                    x = curS;
                    // Corners 0 and 2 are the bottom ones, where T names the last row: T = 20 and
                    // height 8 give y = 13.
                    y = (p.refCorner == 0 || p.refCorner == 2) ? ti - (h - 1) : ti;
                    combine(*symbol, x, y, p.combinationOperator);
                    // Leaves S on the last column of the symbol. From S = 10 with width 8 it moves
                    // to 17, and a delta of 2 puts the next symbol at 19.
                    curS += w - 1;
                } else {
                    // Here T is the x axis, and corners 2 and 3 are the right-hand ones.
                    x = (p.refCorner == 2 || p.refCorner == 3) ? ti - (w - 1) : ti;
                    y = curS;
                    combine(*symbol, x, y, p.combinationOperator);
                    curS += h - 1;
                }
            }
            // Skipped instances count too.
            ++instances;
            qint64 ids = 0;
            if (!ints.read(p.ds, Jbig2ArithmeticDecoder::IADS, ids))
                break; // out of band: the strip ends
            curS += ids + p.dsOffset;
            if (qAbs(curS) > kMaxCoordinate)
                return fail("symbol position out of range");
            // The declared count is tested only between strips, so past it spend() can still stop
            // a strip that does not end.
            if (instances >= p.numInstances && !decoder->spend(1))
                return false;
        }
    }
    return true;
}
