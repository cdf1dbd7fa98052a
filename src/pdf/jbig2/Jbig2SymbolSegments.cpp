/*
 * Decodes the two JBIG2 segment types that work with symbols: dictionaries, which build a list of
 * small bitmaps and export part of it, and text regions, which place such bitmaps in a region.
 * Both read flags and counts, then call gatherReferredInputs() for the symbols and custom Huffman
 * tables of the referred-to segments, which must have been read before. Next they choose Huffman
 * tables or reset and start the arithmetic decoder. A dictionary goes on to decodeSymbols() and
 * readExportFlags(), a text region to Jbig2Bitmap::readTextRegion() and finishRegion(). All steps
 * share one reader position, so their order is the order of the data.
 */
#include "pdf/jbig2/Jbig2Segments.h"

namespace {

// Most symbols one dictionary or text region may see; keeps the symbol ID contexts small.
constexpr qint64 kMaxSymbols = qint64(1) << 20;

// Smallest n with 2^n >= count, the number of bits a fixed-length symbol ID needs. A count of 9
// gives 4, since 8 is too few and 16 is enough; counts of 0 and 1 give 0.
int codeLengthFor(qint64 count)
{
    int n = 0;
    while ((qint64(1) << n) < count)
        ++n;
    return n;
}

// Hands out the custom tables of the referred-to tables segments in order.
struct CustomTables
{
    // Entries can be null: TablesSegment::table() returns null for a table that was not read
    // successfully.
    std::vector<const Jbig2HuffmanTable *> tables;
    size_t next = 0;

    // Null means either that the tables are used up or that the next one is invalid; the callers
    // report both as a missing table.
    const Jbig2HuffmanTable *take() { return next < tables.size() ? tables[next++] : nullptr; }
};

const Jbig2HuffmanTable *stdTable(int n)
{
    return Jbig2HuffmanDecoder::standardTable(n);
}

// Returns false in every case, so that a caller can log and fail in one return statement.
bool logFailure(const char *who, const QString &what, quint32 segment)
{
    Jbig2Decoder::log(QLatin1String(who) + QStringLiteral(": ") + what
                      + QStringLiteral("; segment %1 is skipped").arg(segment));
    return false;
}

// Appends the symbols exported by the referred symbol dictionaries and the tables of the
// referred table segments, in the order they are referred to. Fails (logging `tooMany`)
// when the symbols would pass the limit.
bool gatherReferredInputs(const std::vector<Segment *> &refs, Jbig2SymbolList &symbols,
                          CustomTables &custom, const char *who, const QString &tooMany,
                          quint32 segment)
{
    for (Segment *s : refs) {
        // The static casts rest on the segment type number alone, so type 0 must stay tied to
        // SymbolDictionarySegment and 53 to TablesSegment. Other types are passed over.
        if (s->type() == 0) {
            const auto &ex = static_cast<SymbolDictionarySegment *>(s)->exportedSymbols();
            // Checked before the insert, so the list never grows past the limit, not even for a
            // moment.
            if (qint64(symbols.size() + ex.size()) > kMaxSymbols)
                return logFailure(who, tooMany, segment);
            symbols.insert(symbols.end(), ex.begin(), ex.end());
        } else if (s->type() == 53) {
            custom.tables.push_back(static_cast<TablesSegment *>(s)->table());
        }
    }
    return true;
}

} // namespace

// --- Symbol dictionary -------------------------------------------------------------

bool SymbolDictionarySegment::readDictionaryFlags()
{
    // The fields are read in stream order, and which of them are present depends on the flags. A
    // wrong condition here would shift the reads of both counts and of all that follows.
    m_flags.setFlags(m_decoder->reader().readUInt(2));
    if (!m_flags.getFlagValue("SD_HUFF")) {
        // Template 0 has four adaptive pixels, the others one. Entries that are not read keep
        // their initial 0.
        const int count = m_flags.getFlagValue("SD_TEMPLATE") == 0 ? 4 : 1;
        for (int k = 0; k < count; ++k) {
            m_atX[k] = readSignedByte();
            m_atY[k] = readSignedByte();
        }
    }
    if (m_flags.getFlagValue("SD_REF_AGG") && m_flags.getFlagValue("SD_R_TEMPLATE") == 0) {
        for (int k = 0; k < 2; ++k) {
            m_refAtX[k] = readSignedByte();
            m_refAtY[k] = readSignedByte();
        }
    }
    m_numExported = readUInt32();
    m_numNew = readUInt32();
    return true;
}

// Runs the whole dictionary: fields, inputs, limits, tables or contexts, symbols, export list. The
// symbol list holds the inputs first and the new symbols after them, and symbol IDs and export
// runs both index this joint list.
bool SymbolDictionarySegment::readSegment()
{
    static const char *who = "SymbolDictionarySegment::readSegment";
    readDictionaryFlags();
    std::vector<Segment *> refs;
    if (!referredSegments(refs, who))
        return false;
    Jbig2SymbolList symbols;
    CustomTables custom;
    if (!gatherReferredInputs(refs, symbols, custom, who, QStringLiteral("too many input symbols"),
                              number()))
        return false;
    const quint32 numInputs = quint32(symbols.size());
    // Widened to 64 bits first, because m_numNew can be any 32-bit value and the sum could wrap.
    // The limit is applied before the list is resized to this total.
    const qint64 total = qint64(numInputs) + m_numNew;
    if (total > kMaxSymbols || m_numExported > total)
        return logFailure(who,
                          QStringLiteral("symbol counts out of range (%1 new, %2 exported)")
                              .arg(m_numNew)
                              .arg(m_numExported),
                          number());
    // Sized for inputs and new symbols together, as an aggregate symbol may refer to either. With
    // 3 inputs and 6 new symbols the total is 9 and an ID takes 4 bits, even while few symbols are
    // decoded.
    m_codeLength = codeLengthFor(total);
    const bool huffman = m_flags.getFlagValue("SD_HUFF");
    if (huffman) {
        // Custom tables are handed out in the order of these choices: height, width, bitmap size,
        // aggregate count. Reordering them would give a field the wrong table. A selector without
        // a case leaves the member null, which the check below turns into a failure.
        switch (m_flags.getFlagValue("SD_HUFF_DH")) {
        case 0:
            m_tableDh = stdTable(4);
            break;
        case 1:
            m_tableDh = stdTable(5);
            break;
        case 3:
            m_tableDh = custom.take();
            break;
        }
        switch (m_flags.getFlagValue("SD_HUFF_DW")) {
        case 0:
            m_tableDw = stdTable(2);
            break;
        case 1:
            m_tableDw = stdTable(3);
            break;
        case 3:
            m_tableDw = custom.take();
            break;
        }
        m_tableBmSize = m_flags.getFlagValue("SD_HUFF_BM_SIZE") ? custom.take() : stdTable(1);
        m_tableAggInst = m_flags.getFlagValue("SD_HUFF_AGG_INST") ? custom.take() : stdTable(1);
        if (!m_tableDh || !m_tableDw || !m_tableBmSize || !m_tableAggInst)
            return logFailure(who, QStringLiteral("a Huffman table is missing"), number());
    } else {
        // The integer contexts depend on m_codeLength, so it must be known by now. start() comes
        // last, when the reader stands at the first byte of the coded data.
        m_arithmetic->resetGenericStats(m_flags.getFlagValue("SD_TEMPLATE"));
        m_arithmetic->resetIntStats(m_codeLength);
        m_arithmetic->start();
    }
    // Needed in Huffman mode too, since refinement bitmaps are arithmetic coded there as well.
    // This is done once per dictionary, so the statistics carry over from one refined symbol to
    // the next.
    if (m_flags.getFlagValue("SD_REF_AGG"))
        m_arithmetic->resetRefinementStats(m_flags.getFlagValue("SD_R_TEMPLATE"));
    // The slots of the new symbols stay null until they are decoded, and the ID checks rely on
    // that.
    symbols.resize(size_t(total));
    if (!decodeSymbols(symbols, numInputs))
        return false;
    if (!readExportFlags(symbols))
        return false;
    m_decoder->alignToByte();
    return true;
}

// Symbols come in height classes: a class reads one height delta, then width deltas until an
// out-of-band value ends it. With plain Huffman coding the class only collects widths, and its
// symbols are cut from one collective bitmap afterwards. In the other modes a symbol is decoded at
// once, as a generic region, as a refinement of one earlier symbol, or as a small text region of
// several.
bool SymbolDictionarySegment::decodeSymbols(Jbig2SymbolList &symbols, quint32 numInputs)
{
    static const char *who = "SymbolDictionarySegment::readSegment";
    const bool huffman = m_flags.getFlagValue("SD_HUFF");
    const bool refAgg = m_flags.getFlagValue("SD_REF_AGG");
    const int refTemplate = m_flags.getFlagValue("SD_R_TEMPLATE");
    Jbig2HuffmanDecoder &hd = *m_huffman;
    Jbig2ArithmeticDecoder &ad = *m_arithmetic;
    // Returns false for out of band as well as for a failed read, so the caller decides what that
    // means: an error for a height, the end of the class for a width. In arithmetic mode the table
    // is ignored and may be null.
    auto readInt
        = [&](const Jbig2HuffmanTable *table, Jbig2ArithmeticDecoder::IntSet set, qint64 &value) {
              if (huffman) {
                  value = hd.decodeInt(table);
                  return hd.valid();
              }
              value = ad.decodeInt(set);
              return ad.valid();
          };

    qint64 hcHeight = 0;
    quint32 decoded = 0;
    while (decoded < m_numNew) {
        // A class without symbols does not advance `decoded`, so m_numNew alone does not bound
        // this loop; spend() can stop it.
        if (!m_decoder->spend(1))
            return false;
        qint64 hcdh = 0;
        if (!readInt(m_tableDh, Jbig2ArithmeticDecoder::IADH, hcdh))
            return logFailure(who, QStringLiteral("no height class height"), number());
        // Only logged here; the range check below decides. From height 10 a delta of -10 gives 0
        // and passes that check, while -11 gives -1 and fails.
        if (hcdh < 0 && -hcdh >= hcHeight)
            Jbig2Decoder::log(QStringLiteral("Bad delta-height value in JBIG2 symbol dictionary"));
        hcHeight += hcdh;
        if (hcHeight < 0 || hcHeight > (qint64(1) << 24))
            return logFailure(who, QStringLiteral("height class height out of range"), number());
        qint64 symWidth = 0;
        qint64 totWidth = 0;
        const quint32 firstInClass = decoded;
        std::vector<qint64> widths;
        for (;;) {
            if (!m_decoder->spend(1))
                return false;
            qint64 dw = 0;
            if (!readInt(m_tableDw, Jbig2ArithmeticDecoder::IADW, dw))
                break; // out of band: the class ends
            // Tested after the read because the last class still has its out-of-band value to
            // consume once all symbols are decoded. A further width at that point is an error.
            if (decoded >= m_numNew)
                return logFailure(who, QStringLiteral("more symbols than declared"), number());
            if (dw < 0 && -dw >= symWidth)
                Jbig2Decoder::log(
                    QStringLiteral("Bad delta-width value in JBIG2 symbol dictionary"));
            // Widths accumulate within a class and start again at 0 in the next one: deltas 5, 3,
            // -2 give widths 5, 8, 6.
            symWidth += dw;
            if (symWidth < 0 || symWidth > (qint64(1) << 24))
                return logFailure(who, QStringLiteral("symbol width out of range"), number());
            const size_t slot = size_t(numInputs) + decoded;
            // No bitmap data follow the width in this mode. The symbol is counted now, and its
            // slot is filled when the class has ended.
            if (huffman && !refAgg) {
                widths.push_back(symWidth);
                totWidth += symWidth;
                if (totWidth > (qint64(1) << 24))
                    return logFailure(who, QStringLiteral("height class too wide"), number());
                ++decoded;
                continue;
            }
            std::unique_ptr<Jbig2Bitmap> bitmap
                = Jbig2Bitmap::create(symWidth, hcHeight, m_decoder);
            if (!bitmap)
                return false;
            if (refAgg) {
                qint64 nInst = 0;
                if (!readInt(m_tableAggInst, Jbig2ArithmeticDecoder::IAAI, nInst) || nInst < 1)
                    return logFailure(who, QStringLiteral("bad aggregate instance count"),
                                      number());
                // Only the inputs and the symbols decoded so far may be referred to, not the one
                // being built.
                const quint32 available = numInputs + decoded;
                // A single instance has a short form: an ID and an offset, followed by the
                // refinement of that symbol, without the strip and position fields of a text
                // region.
                if (nInst == 1) {
                    quint32 id;
                    qint64 rdx = 0, rdy = 0;
                    qint64 bmSize = 0;
                    qint64 dataStart = 0;
                    if (huffman) {
                        id = m_decoder->readBits(m_codeLength);
                        rdx = hd.decodeInt(stdTable(15));
                        rdy = hd.decodeInt(stdTable(15));
                        bmSize = hd.decodeInt(stdTable(1));
                        m_decoder->alignToByte();
                        // The refinement data take BMSIZE bytes from here.
                        dataStart = m_decoder->reader().position();
                        // The arithmetic decoder restarts at the aligned byte for this symbol's
                        // data. Its statistics are not reset here.
                        ad.start();
                    } else {
                        id = ad.decodeIAID(m_codeLength);
                        rdx = ad.decodeInt(Jbig2ArithmeticDecoder::IARDX);
                        rdy = ad.decodeInt(Jbig2ArithmeticDecoder::IARDY);
                    }
                    // An ID past the list fails the whole dictionary here, whereas
                    // readTextRegion() below merely skips such an instance.
                    if (id >= available || !symbols[id])
                        return logFailure(who, QStringLiteral("symbol ID %1 past the list").arg(id),
                                          number());
                    Jbig2RefinementParams rp;
                    rp.templ = refTemplate;
                    rp.reference = symbols[id].get();
                    rp.dx = rdx;
                    rp.dy = rdy;
                    for (int k = 0; k < 2; ++k) {
                        rp.atX[k] = m_refAtX[k];
                        rp.atY[k] = m_refAtY[k];
                    }
                    if (!bitmap->readGenericRefinementRegion(m_decoder, rp))
                        return false;
                    // An arithmetic decoder does not stop exactly at the end of its data, so the
                    // next Huffman field is found from the stated size: data at byte 100 with size
                    // 12 continue at 112. A negative size counts as 0.
                    if (huffman)
                        m_decoder->reader().setPosition(dataStart + qMax<qint64>(bmSize, 0));
                } else {
                    Jbig2TextRegionParams tp;
                    tp.huffman = huffman;
                    tp.refine = true;
                    // Clamped before the narrowing, so a huge count cannot wrap to a small one.
                    tp.numInstances = quint32(qMin<qint64>(nInst, 0xFFFFFFFF));
                    tp.logStrips = 0;
                    // The ID width follows the final list size, while numSymbols below limits
                    // which IDs are accepted at this point.
                    tp.symbolCodeLength = m_codeLength;
                    tp.symbols = &symbols;
                    tp.numSymbols = available;
                    tp.combinationOperator = CombineOr;
                    // Fixed settings for aggregates: strips of one row, OR, and corner 1, for
                    // which readTextRegion() puts the symbol's top left at the decoded position.
                    tp.refCorner = 1;
                    tp.fs = stdTable(6);
                    tp.ds = stdTable(8);
                    tp.dt = stdTable(11);
                    tp.rdw = tp.rdh = tp.rdx = tp.rdy = stdTable(15);
                    tp.rsize = stdTable(1);
                    tp.refTemplate = refTemplate;
                    for (int k = 0; k < 2; ++k) {
                        tp.refAtX[k] = m_refAtX[k];
                        tp.refAtY[k] = m_refAtY[k];
                    }
                    if (!bitmap->readTextRegion(m_decoder, tp))
                        return logFailure(who, QStringLiteral("aggregate symbol not decoded"),
                                          number());
                }
            } else {
                // Reached in arithmetic mode only, as Huffman coding without refinement has left
                // the loop body above.
                Jbig2GenericParams gp;
                gp.templ = m_flags.getFlagValue("SD_TEMPLATE");
                for (int k = 0; k < 4; ++k) {
                    gp.atX[k] = m_atX[k];
                    gp.atY[k] = m_atY[k];
                }
                if (!bitmap->readGenericRegion(m_decoder, gp))
                    return false;
            }
            // Stored before the count goes up, so the next symbol in the class can already refer
            // to this one.
            symbols[slot] = std::move(bitmap);
            ++decoded;
        }
        if (!huffman || refAgg)
            continue;
        // The class's symbols come from one collective bitmap.
        const qint64 bmSize = hd.decodeInt(m_tableBmSize);
        // An out-of-band result has no meaning for a size, so it is an error here.
        if (!hd.valid() || bmSize < 0)
            return logFailure(who, QStringLiteral("no collective bitmap size"), number());
        m_decoder->alignToByte();
        std::unique_ptr<Jbig2Bitmap> collective
            = Jbig2Bitmap::create(totWidth, hcHeight, m_decoder);
        if (!collective)
            return false;
        // Size 0 marks an uncompressed bitmap: rows of whole bytes, leftmost pixel in the highest
        // bit. A total width of 13 takes (13 + 7) / 8 = 2 bytes per row.
        if (bmSize == 0) {
            const qint64 rowBytes = (totWidth + 7) / 8;
            for (qint64 y = 0; y < hcHeight; ++y) {
                for (qint64 i = 0; i < rowBytes; ++i) {
                    const int b = m_decoder->readByte();
                    for (int bit = 0; bit < 8; ++bit)
                        if (b & (0x80 >> bit))
                            collective->setPixel(i * 8 + bit, y, 1);
                }
            }
        } else {
            // Otherwise the collective bitmap is MMR coded and bmSize gives the length of its
            // data.
            Jbig2GenericParams gp;
            gp.mmr = true;
            gp.mmrDataLength = bmSize;
            collective->readGenericRegion(m_decoder, gp);
        }
        // Cuts the symbols out from left to right in the order their widths were read: widths 5,
        // 8, 6 start at x = 0, 5 and 13.
        qint64 x = 0;
        for (size_t i = 0; i < widths.size(); ++i) {
            symbols[size_t(numInputs) + firstInClass + i]
                = collective->getSlice(x, 0, widths[i], hcHeight, m_decoder);
            if (!symbols[size_t(numInputs) + firstInClass + i])
                return false;
            x += widths[i];
        }
    }
    return true;
}

// Export flags are run lengths that alternate between skipped and exported symbols, beginning with
// skipped ones. In a list of 3 inputs and 6 new symbols, runs 3, 6 export just the new ones, and
// runs 0, 9 export all.
bool SymbolDictionarySegment::readExportFlags(const Jbig2SymbolList &symbols)
{
    static const char *who = "SymbolDictionarySegment::readSegment";
    const bool huffman = m_flags.getFlagValue("SD_HUFF");
    const qint64 total = qint64(symbols.size());
    qint64 index = 0;
    bool exporting = false;
    Jbig2SymbolList exported;
    while (index < total) {
        // Runs of 0 are valid but do not advance the index, so the list size alone does not bound
        // this loop.
        if (!m_decoder->spend(1))
            return false;
        qint64 run;
        bool valid;
        if (huffman) {
            run = m_huffman->decodeInt(stdTable(1));
            valid = m_huffman->valid();
        } else {
            run = m_arithmetic->decodeInt(Jbig2ArithmeticDecoder::IAEX);
            valid = m_arithmetic->valid();
        }
        // Keeps the iterators of the insert below within the list.
        if (!valid || run < 0 || index + run > total)
            return logFailure(who, QStringLiteral("export run past the symbol list"), number());
        if (exporting) {
            if (qint64(exported.size()) + run > m_numExported)
                return logFailure(who, QStringLiteral("more exported symbols than declared"),
                                  number());
            exported.insert(exported.end(), symbols.begin() + index, symbols.begin() + index + run);
        }
        index += run;
        exporting = !exporting;
    }
    // Only a shortfall can get here, since a surplus has failed above. It is logged and the
    // shorter list is kept.
    if (exported.size() != m_numExported)
        Jbig2Decoder::log(QStringLiteral("SymbolDictionarySegment::readSegment: %1 symbols "
                                         "exported, %2 declared")
                              .arg(exported.size())
                              .arg(m_numExported));
    // Set only on success, so a dictionary that failed earlier offers no symbols to the segments
    // that refer to it.
    m_exported = std::move(exported);
    return true;
}

// --- Text region -------------------------------------------------------------------

bool TextRegionSegment::readTextRegionFlags()
{
    m_flags.setFlags(m_decoder->reader().readUInt(2));
    // The Huffman selector word is present in Huffman mode only, and it comes before the adaptive
    // pixels.
    if (m_flags.getFlagValue("SB_HUFF"))
        m_huffmanFlags.setFlags(m_decoder->reader().readUInt(2));
    if (m_flags.getFlagValue("SB_REFINE") && m_flags.getFlagValue("SB_R_TEMPLATE") == 0) {
        for (int k = 0; k < 2; ++k) {
            m_refAtX[k] = readSignedByte();
            m_refAtY[k] = readSignedByte();
        }
    }
    return true;
}

// Builds the Huffman table for symbol IDs in two stages. 35 code lengths of 4 bits each form a run
// code table, and with it the code length of each symbol is read, with runs for repeats and zeros.
// The table position of a symbol is its ID.
bool TextRegionSegment::readSymbolIdTable(quint32 numSymbols, Jbig2HuffmanTable &table)
{
    m_decoder->alignToByte();
    Jbig2HuffmanTable runCodes(36);
    for (int i = 0; i < 35; ++i) {
        Jbig2HuffmanLine &l = runCodes[size_t(i)];
        l.prefixLength = int(m_decoder->readBits(4));
        // Values 0 to 31 are literal code lengths. The last three lines are runs, told apart by an
        // added 0x100 or 0x200: 0x103 with 2 extra bits repeats the previous length 3 to 6 times,
        // 0x203 with 3 bits gives 3 to 10 zeros, 0x20B with 7 bits gives 11 to 138 zeros.
        if (i < 32) {
            l.value = i;
            l.rangeLength = 0;
        } else if (i == 32) {
            l.value = 0x103;
            l.rangeLength = 2;
        } else if (i == 33) {
            l.value = 0x203;
            l.rangeLength = 3;
        } else {
            l.value = 0x20B;
            l.rangeLength = 7;
        }
    }
    runCodes[35].rangeLength = Jbig2HuffmanLine::endOfTable;
    if (!Jbig2HuffmanDecoder::buildTable(runCodes, 35))
        return false;
    // One line more than there are symbols, for the end marker set below.
    table.assign(size_t(numSymbols) + 1, Jbig2HuffmanLine {});
    quint32 i = 0;
    int previous = 0;
    while (i < numSymbols) {
        if (!m_decoder->spend(1))
            return false;
        const int v = m_huffman->decodeInt(&runCodes);
        if (!m_huffman->valid())
            return false;
        quint32 count = 1;
        int length = v;
        // The larger mark is tested first because it also passes the second test. 0x20D gives 13
        // zero lengths, 0x105 gives 5 copies of the previous length.
        if (v > 0x200) {
            count = quint32(v - 0x200);
            length = 0;
        } else if (v > 0x100) {
            count = quint32(v - 0x100);
            length = previous;
        }
        // A run that reaches past the last symbol is cut off there.
        for (quint32 k = 0; k < count && i < numSymbols; ++k, ++i) {
            table[i].value = qint32(i);
            table[i].prefixLength = length;
            table[i].rangeLength = 0;
        }
        // After a run of zeros the previous length is 0, so a repeat code that follows gives more
        // zeros.
        previous = length;
    }
    table[numSymbols].rangeLength = Jbig2HuffmanLine::endOfTable;
    const bool ok = Jbig2HuffmanDecoder::buildTable(table, int(numSymbols));
    // Done whether or not the table could be built; the instance data begin at a byte boundary.
    m_decoder->alignToByte();
    return ok;
}

// Collects the parameters for Jbig2Bitmap::readTextRegion() and hands the finished bitmap to
// finishRegion(). The symbol list and the ID table are locals passed by pointer, so they must
// outlive that call.
bool TextRegionSegment::readSegment()
{
    static const char *who = "TextRegionSegment::readSegment";
    RegionSegment::readSegment();
    readTextRegionFlags();
    m_numInstances = readUInt32();
    std::vector<Segment *> refs;
    if (!referredSegments(refs, who))
        return false;
    Jbig2SymbolList symbols;
    CustomTables custom;
    if (!gatherReferredInputs(refs, symbols, custom, who, QStringLiteral("too many symbols"),
                              number()))
        return false;
    const quint32 numSymbols = quint32(symbols.size());
    const int codeLength = codeLengthFor(numSymbols);
    const bool huffman = m_flags.getFlagValue("SB_HUFF");
    const bool refine = m_flags.getFlagValue("SB_REFINE");
    Jbig2TextRegionParams tp;
    Jbig2HuffmanTable symbolIdTable;
    if (huffman) {
        // Maps a selector to a table: 3 takes a custom one, and so does 1 when there is a single
        // standard choice. For {6, 7}, 0 gives table 6, 1 gives table 7, and 2 gives null.
        auto pick = [&](const char *flag, std::initializer_list<int> tables) {
            const int v = m_huffmanFlags.getFlagValue(flag);
            if (v == 3 || (tables.size() == 1 && v == 1))
                return custom.take();
            return v < int(tables.size()) ? stdTable(*(tables.begin() + v)) : nullptr;
        };
        // The calls must stay in this order, as each custom choice takes the next referred-to
        // table.
        tp.fs = pick("SB_HUFF_FS", {6, 7});
        tp.ds = pick("SB_HUFF_DS", {8, 9, 10});
        tp.dt = pick("SB_HUFF_DT", {11, 12, 13});
        tp.rdw = pick("SB_HUFF_RDW", {14, 15});
        tp.rdh = pick("SB_HUFF_RDH", {14, 15});
        tp.rdx = pick("SB_HUFF_RDX", {14, 15});
        tp.rdy = pick("SB_HUFF_RDY", {14, 15});
        tp.rsize = pick("SB_HUFF_RSIZE", {1});
        // Without refinement the refinement tables are not used, so null is accepted for them.
        if (!tp.fs || !tp.ds || !tp.dt
            || (refine && (!tp.rdw || !tp.rdh || !tp.rdx || !tp.rdy || !tp.rsize)))
            return logFailure(who, QStringLiteral("a Huffman table is missing"), number());
        if (!readSymbolIdTable(numSymbols, symbolIdTable))
            return logFailure(who, QStringLiteral("bad symbol ID table"), number());
        tp.symbolIdTable = &symbolIdTable;
    } else {
        m_arithmetic->resetIntStats(codeLength);
        m_arithmetic->start();
    }
    // Applies to both modes, as refined instances are arithmetic coded even in a Huffman region.
    if (refine)
        m_arithmetic->resetRefinementStats(m_flags.getFlagValue("SB_R_TEMPLATE"));
    std::unique_ptr<Jbig2Bitmap> region = createRegionBitmap();
    if (!region)
        return false;
    tp.huffman = huffman;
    tp.refine = refine;
    tp.numInstances = m_numInstances;
    tp.logStrips = m_flags.getFlagValue("LOG_SB_STRIPES");
    tp.symbolCodeLength = codeLength;
    tp.symbols = &symbols;
    tp.numSymbols = numSymbols;
    tp.defaultPixel = m_flags.getFlagValue("SB_DEF_PIXEL");
    tp.combinationOperator = m_flags.getFlagValue("SB_COMB_OP");
    tp.transposed = m_flags.getFlagValue("TRANSPOSED");
    tp.refCorner = m_flags.getFlagValue("REF_CORNER");
    tp.dsOffset = m_flags.getFlagValue("SB_DS_OFFSET");
    tp.refTemplate = m_flags.getFlagValue("SB_R_TEMPLATE");
    for (int k = 0; k < 2; ++k) {
        tp.refAtX[k] = m_refAtX[k];
        tp.refAtY[k] = m_refAtY[k];
    }
    if (!region->readTextRegion(m_decoder, tp))
        return logFailure(who, QStringLiteral("text region not decoded"), number());
    const bool ok = finishRegion(std::move(region), who);
    m_decoder->alignToByte();
    return ok;
}
