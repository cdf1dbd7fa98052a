/*
 * Turns the bytes of a PDF name into a QString, without allocating when the name is a common one.
 * A constant table holds each common name twice, as bytes and as UTF-16, and a hash index over it
 * is built at the first look-up that needs it. A request first passes a length check, then its
 * hash picks a slot, and the bytes are compared until a match or an empty slot is met. A match
 * returns a string that points at the literal; everything else is converted into a string of its
 * own.
 */
#include "pdf/PdfNameTable.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// One length serves both forms because the names are plain ASCII, one UTF-16 unit for each byte; a
// name beyond ASCII would break that. The macro below takes it from sizeof less the closing zero:
// "Type" has size 5 and length 4. Its u"" placed before the text makes the compiler join the two
// into one UTF-16 literal.
struct SharedName
{
    // The bytes an input is compared with; comparisons go by `length` and never look for the
    // closing zero.
    const char *latin1;
    int length;
    const char16_t *utf16;
};

// One entry: the name's bytes and the same text as a UTF-16 literal.
#define SCRIVET_NAME(text)                                                                         \
    {                                                                                              \
        text, int(sizeof(text)) - 1, u"" text                                                      \
    }

// Keys and values that real documents repeat most: page tree, resources, fonts, images,
// annotations and links, outlines, streams and cross-reference streams, forms, the
// catalog and the information dictionary.
constexpr SharedName kSharedNames[] = {
    // Single letters (keys of links, actions, outlines, borders, cross-reference streams).
    SCRIVET_NAME("A"),
    SCRIVET_NAME("B"),
    SCRIVET_NAME("C"),
    SCRIVET_NAME("D"),
    SCRIVET_NAME("E"),
    SCRIVET_NAME("F"),
    SCRIVET_NAME("G"),
    SCRIVET_NAME("H"),
    SCRIVET_NAME("I"),
    SCRIVET_NAME("J"),
    SCRIVET_NAME("K"),
    SCRIVET_NAME("L"),
    SCRIVET_NAME("M"),
    SCRIVET_NAME("N"),
    SCRIVET_NAME("O"),
    SCRIVET_NAME("P"),
    SCRIVET_NAME("Q"),
    SCRIVET_NAME("R"),
    SCRIVET_NAME("S"),
    SCRIVET_NAME("T"),
    SCRIVET_NAME("U"),
    SCRIVET_NAME("V"),
    SCRIVET_NAME("W"),
    SCRIVET_NAME("X"),
    SCRIVET_NAME("Y"),
    SCRIVET_NAME("Z"),
    // Document structure.
    SCRIVET_NAME("Type"),
    SCRIVET_NAME("Subtype"),
    SCRIVET_NAME("Catalog"),
    SCRIVET_NAME("Pages"),
    SCRIVET_NAME("Page"),
    SCRIVET_NAME("Parent"),
    SCRIVET_NAME("Kids"),
    SCRIVET_NAME("Count"),
    SCRIVET_NAME("Resources"),
    SCRIVET_NAME("MediaBox"),
    SCRIVET_NAME("CropBox"),
    SCRIVET_NAME("BleedBox"),
    SCRIVET_NAME("TrimBox"),
    SCRIVET_NAME("ArtBox"),
    SCRIVET_NAME("Rotate"),
    SCRIVET_NAME("Contents"),
    SCRIVET_NAME("Annots"),
    SCRIVET_NAME("Group"),
    SCRIVET_NAME("Tabs"),
    SCRIVET_NAME("StructParents"),
    SCRIVET_NAME("StructParent"),
    SCRIVET_NAME("StructElem"),
    SCRIVET_NAME("StructTreeRoot"),
    SCRIVET_NAME("ParentTree"),
    SCRIVET_NAME("Pg"),
    SCRIVET_NAME("Thumb"),
    SCRIVET_NAME("PieceInfo"),
    SCRIVET_NAME("LastModified"),
    SCRIVET_NAME("Root"),
    SCRIVET_NAME("Info"),
    SCRIVET_NAME("ID"),
    SCRIVET_NAME("Size"),
    SCRIVET_NAME("Prev"),
    SCRIVET_NAME("Encrypt"),
    SCRIVET_NAME("XRef"),
    SCRIVET_NAME("XRefStm"),
    SCRIVET_NAME("Index"),
    SCRIVET_NAME("ObjStm"),
    SCRIVET_NAME("First"),
    SCRIVET_NAME("Extends"),
    SCRIVET_NAME("Version"),
    SCRIVET_NAME("Metadata"),
    SCRIVET_NAME("XML"),
    SCRIVET_NAME("Names"),
    SCRIVET_NAME("Dests"),
    SCRIVET_NAME("Dest"),
    SCRIVET_NAME("Limits"),
    SCRIVET_NAME("Nums"),
    SCRIVET_NAME("PageLabels"),
    SCRIVET_NAME("St"),
    SCRIVET_NAME("PageMode"),
    SCRIVET_NAME("PageLayout"),
    SCRIVET_NAME("UseOutlines"),
    SCRIVET_NAME("UseNone"),
    SCRIVET_NAME("OpenAction"),
    SCRIVET_NAME("ViewerPreferences"),
    SCRIVET_NAME("Lang"),
    SCRIVET_NAME("MarkInfo"),
    SCRIVET_NAME("Marked"),
    SCRIVET_NAME("OutputIntents"),
    SCRIVET_NAME("OCProperties"),
    SCRIVET_NAME("AcroForm"),
    SCRIVET_NAME("Outlines"),
    SCRIVET_NAME("Last"),
    SCRIVET_NAME("Next"),
    SCRIVET_NAME("Title"),
    SCRIVET_NAME("Author"),
    SCRIVET_NAME("Subject"),
    SCRIVET_NAME("Keywords"),
    SCRIVET_NAME("Creator"),
    SCRIVET_NAME("Producer"),
    SCRIVET_NAME("CreationDate"),
    SCRIVET_NAME("ModDate"),
    SCRIVET_NAME("Trapped"),
    SCRIVET_NAME("PTEX.Fullbanner"),
    SCRIVET_NAME("PTEX.FileName"),
    SCRIVET_NAME("PTEX.PageNumber"),
    SCRIVET_NAME("PTEX.InfoDict"),
    // Streams and filters.
    SCRIVET_NAME("Length"),
    SCRIVET_NAME("Length1"),
    SCRIVET_NAME("Length2"),
    SCRIVET_NAME("Length3"),
    SCRIVET_NAME("Filter"),
    SCRIVET_NAME("DecodeParms"),
    SCRIVET_NAME("DP"),
    SCRIVET_NAME("FlateDecode"),
    SCRIVET_NAME("Fl"),
    SCRIVET_NAME("LZWDecode"),
    SCRIVET_NAME("ASCIIHexDecode"),
    SCRIVET_NAME("ASCII85Decode"),
    SCRIVET_NAME("RunLengthDecode"),
    SCRIVET_NAME("CCITTFaxDecode"),
    SCRIVET_NAME("DCTDecode"),
    SCRIVET_NAME("JPXDecode"),
    SCRIVET_NAME("JBIG2Decode"),
    SCRIVET_NAME("Crypt"),
    SCRIVET_NAME("Predictor"),
    SCRIVET_NAME("Columns"),
    SCRIVET_NAME("Colors"),
    SCRIVET_NAME("EarlyChange"),
    SCRIVET_NAME("DL"),
    // Resources and graphics.
    SCRIVET_NAME("Font"),
    SCRIVET_NAME("XObject"),
    SCRIVET_NAME("ExtGState"),
    SCRIVET_NAME("ColorSpace"),
    SCRIVET_NAME("Pattern"),
    SCRIVET_NAME("Shading"),
    SCRIVET_NAME("Properties"),
    SCRIVET_NAME("ProcSet"),
    SCRIVET_NAME("PDF"),
    SCRIVET_NAME("Text"),
    SCRIVET_NAME("ImageB"),
    SCRIVET_NAME("ImageC"),
    SCRIVET_NAME("ImageI"),
    SCRIVET_NAME("Image"),
    SCRIVET_NAME("Form"),
    SCRIVET_NAME("PS"),
    SCRIVET_NAME("FormType"),
    SCRIVET_NAME("BBox"),
    SCRIVET_NAME("Matrix"),
    SCRIVET_NAME("Transparency"),
    SCRIVET_NAME("CS"),
    SCRIVET_NAME("Width"),
    SCRIVET_NAME("Height"),
    SCRIVET_NAME("BitsPerComponent"),
    SCRIVET_NAME("Decode"),
    SCRIVET_NAME("Interpolate"),
    SCRIVET_NAME("ImageMask"),
    SCRIVET_NAME("Mask"),
    SCRIVET_NAME("SMask"),
    SCRIVET_NAME("Intent"),
    SCRIVET_NAME("DeviceGray"),
    SCRIVET_NAME("DeviceRGB"),
    SCRIVET_NAME("DeviceCMYK"),
    SCRIVET_NAME("Indexed"),
    SCRIVET_NAME("ICCBased"),
    SCRIVET_NAME("CalRGB"),
    SCRIVET_NAME("CalGray"),
    SCRIVET_NAME("Lab"),
    SCRIVET_NAME("Separation"),
    SCRIVET_NAME("DeviceN"),
    SCRIVET_NAME("Alternate"),
    SCRIVET_NAME("PatternType"),
    SCRIVET_NAME("PaintType"),
    SCRIVET_NAME("TilingType"),
    SCRIVET_NAME("XStep"),
    SCRIVET_NAME("YStep"),
    SCRIVET_NAME("ShadingType"),
    SCRIVET_NAME("Coords"),
    SCRIVET_NAME("Extend"),
    SCRIVET_NAME("Function"),
    SCRIVET_NAME("FunctionType"),
    SCRIVET_NAME("Functions"),
    SCRIVET_NAME("Domain"),
    SCRIVET_NAME("Range"),
    SCRIVET_NAME("Encode"),
    SCRIVET_NAME("Bounds"),
    SCRIVET_NAME("C0"),
    SCRIVET_NAME("C1"),
    SCRIVET_NAME("BitsPerSample"),
    SCRIVET_NAME("Order"),
    SCRIVET_NAME("Background"),
    SCRIVET_NAME("AntiAlias"),
    SCRIVET_NAME("CA"),
    SCRIVET_NAME("ca"),
    SCRIVET_NAME("BM"),
    SCRIVET_NAME("Normal"),
    SCRIVET_NAME("Multiply"),
    SCRIVET_NAME("LW"),
    SCRIVET_NAME("LC"),
    SCRIVET_NAME("LJ"),
    SCRIVET_NAME("ML"),
    SCRIVET_NAME("OP"),
    SCRIVET_NAME("op"),
    SCRIVET_NAME("OPM"),
    SCRIVET_NAME("SA"),
    SCRIVET_NAME("AIS"),
    SCRIVET_NAME("TK"),
    SCRIVET_NAME("Luminosity"),
    SCRIVET_NAME("Alpha"),
    SCRIVET_NAME("None"),
    SCRIVET_NAME("Identity"),
    SCRIVET_NAME("OC"),
    SCRIVET_NAME("OCG"),
    SCRIVET_NAME("OCMD"),
    // Fonts.
    SCRIVET_NAME("BaseFont"),
    SCRIVET_NAME("FirstChar"),
    SCRIVET_NAME("LastChar"),
    SCRIVET_NAME("Widths"),
    SCRIVET_NAME("Encoding"),
    SCRIVET_NAME("FontDescriptor"),
    SCRIVET_NAME("ToUnicode"),
    SCRIVET_NAME("Type0"),
    SCRIVET_NAME("Type1"),
    SCRIVET_NAME("Type3"),
    SCRIVET_NAME("MMType1"),
    SCRIVET_NAME("TrueType"),
    SCRIVET_NAME("CIDFontType0"),
    SCRIVET_NAME("CIDFontType2"),
    SCRIVET_NAME("DescendantFonts"),
    SCRIVET_NAME("CIDSystemInfo"),
    SCRIVET_NAME("Registry"),
    SCRIVET_NAME("Ordering"),
    SCRIVET_NAME("Supplement"),
    SCRIVET_NAME("CIDToGIDMap"),
    SCRIVET_NAME("DW"),
    SCRIVET_NAME("W2"),
    SCRIVET_NAME("DW2"),
    SCRIVET_NAME("Identity-H"),
    SCRIVET_NAME("Identity-V"),
    SCRIVET_NAME("WinAnsiEncoding"),
    SCRIVET_NAME("MacRomanEncoding"),
    SCRIVET_NAME("StandardEncoding"),
    SCRIVET_NAME("Differences"),
    SCRIVET_NAME("BaseEncoding"),
    SCRIVET_NAME("FontName"),
    SCRIVET_NAME("FontFamily"),
    SCRIVET_NAME("FontStretch"),
    SCRIVET_NAME("FontWeight"),
    SCRIVET_NAME("Flags"),
    SCRIVET_NAME("FontBBox"),
    SCRIVET_NAME("ItalicAngle"),
    SCRIVET_NAME("Ascent"),
    SCRIVET_NAME("Descent"),
    SCRIVET_NAME("Leading"),
    SCRIVET_NAME("CapHeight"),
    SCRIVET_NAME("XHeight"),
    SCRIVET_NAME("StemV"),
    SCRIVET_NAME("StemH"),
    SCRIVET_NAME("AvgWidth"),
    SCRIVET_NAME("MaxWidth"),
    SCRIVET_NAME("MissingWidth"),
    SCRIVET_NAME("CharSet"),
    SCRIVET_NAME("CIDSet"),
    SCRIVET_NAME("FontFile"),
    SCRIVET_NAME("FontFile2"),
    SCRIVET_NAME("FontFile3"),
    SCRIVET_NAME("Type1C"),
    SCRIVET_NAME("CIDFontType0C"),
    SCRIVET_NAME("OpenType"),
    SCRIVET_NAME("CharProcs"),
    SCRIVET_NAME("FontMatrix"),
    SCRIVET_NAME("Helv"),
    SCRIVET_NAME("ZaDb"),
    // Annotations, actions and forms.
    SCRIVET_NAME("Annot"),
    SCRIVET_NAME("Link"),
    SCRIVET_NAME("Widget"),
    SCRIVET_NAME("Popup"),
    SCRIVET_NAME("Square"),
    SCRIVET_NAME("Circle"),
    SCRIVET_NAME("Highlight"),
    SCRIVET_NAME("Underline"),
    SCRIVET_NAME("StrikeOut"),
    SCRIVET_NAME("Ink"),
    SCRIVET_NAME("FreeText"),
    SCRIVET_NAME("Stamp"),
    SCRIVET_NAME("FileAttachment"),
    SCRIVET_NAME("Rect"),
    SCRIVET_NAME("Border"),
    SCRIVET_NAME("BS"),
    SCRIVET_NAME("BE"),
    SCRIVET_NAME("QuadPoints"),
    SCRIVET_NAME("NM"),
    SCRIVET_NAME("AP"),
    SCRIVET_NAME("AS"),
    SCRIVET_NAME("MK"),
    SCRIVET_NAME("DA"),
    SCRIVET_NAME("DR"),
    SCRIVET_NAME("DV"),
    SCRIVET_NAME("FT"),
    SCRIVET_NAME("Ff"),
    SCRIVET_NAME("TU"),
    SCRIVET_NAME("TM"),
    SCRIVET_NAME("Opt"),
    SCRIVET_NAME("Fields"),
    SCRIVET_NAME("NeedAppearances"),
    SCRIVET_NAME("SigFlags"),
    SCRIVET_NAME("Tx"),
    SCRIVET_NAME("Btn"),
    SCRIVET_NAME("Ch"),
    SCRIVET_NAME("Sig"),
    SCRIVET_NAME("Off"),
    SCRIVET_NAME("Yes"),
    SCRIVET_NAME("On"),
    SCRIVET_NAME("Action"),
    SCRIVET_NAME("GoTo"),
    SCRIVET_NAME("GoToR"),
    SCRIVET_NAME("URI"),
    SCRIVET_NAME("Launch"),
    SCRIVET_NAME("Named"),
    SCRIVET_NAME("JavaScript"),
    SCRIVET_NAME("JS"),
    SCRIVET_NAME("SubmitForm"),
    SCRIVET_NAME("ResetForm"),
    SCRIVET_NAME("XYZ"),
    SCRIVET_NAME("Fit"),
    SCRIVET_NAME("FitH"),
    SCRIVET_NAME("FitV"),
    SCRIVET_NAME("FitR"),
    SCRIVET_NAME("FitB"),
    SCRIVET_NAME("FitBH"),
    SCRIVET_NAME("FitBV"),
    SCRIVET_NAME("Name"),
    SCRIVET_NAME("Filespec"),
    SCRIVET_NAME("EF"),
    SCRIVET_NAME("UF"),
    SCRIVET_NAME("EmbeddedFile"),
    SCRIVET_NAME("EmbeddedFiles"),
    SCRIVET_NAME("Params"),
    SCRIVET_NAME("CreationDate"),
    SCRIVET_NAME("ByteRange"),
    SCRIVET_NAME("Cert"),
    SCRIVET_NAME("DocTimeStamp"),
    SCRIVET_NAME("Reference"),
    // Security handlers.
    SCRIVET_NAME("Standard"),
    SCRIVET_NAME("CF"),
    SCRIVET_NAME("StmF"),
    SCRIVET_NAME("StrF"),
    SCRIVET_NAME("EFF"),
    SCRIVET_NAME("StdCF"),
    SCRIVET_NAME("CFM"),
    SCRIVET_NAME("AESV2"),
    SCRIVET_NAME("AESV3"),
    SCRIVET_NAME("V2"),
    SCRIVET_NAME("OE"),
    SCRIVET_NAME("UE"),
    SCRIVET_NAME("Perms"),
    SCRIVET_NAME("EncryptMetadata"),
    SCRIVET_NAME("Recipients"),
    SCRIVET_NAME("SubFilter"),
    SCRIVET_NAME("Adobe.PPKLite"),
    SCRIVET_NAME("adbe.pkcs7.detached"),
    SCRIVET_NAME("adbe.pkcs7.sha1"),
};

#undef SCRIVET_NAME

// FNV-1a over the bytes: short names spread well and it costs a few cycles a byte.
uint32_t hashName(const char *bytes, qsizetype length)
{
    // The arithmetic is meant to wrap at 32 bits. For "A" the result is 0xC40BF6CC, whose low 11
    // bits, 0x6CC, make slot 1740 the first one tried.
    uint32_t h = 2166136261u;
    for (qsizetype i = 0; i < length; ++i) {
        // The cast keeps bytes from 0x80 up in the range 128 to 255; a signed char would be
        // extended with one bits and change the upper part of the hash.
        h ^= uchar(bytes[i]);
        h *= 16777619u;
    }
    return h;
}

// Open addressing over the table above; slots hold index + 1 (0: empty). Built once, on
// first use, and only read afterwards, so any thread may look names up.
class NameIndex
{
public:
    // Must stay a power of two: masking with slotCount - 1 stands in for the remainder, both for
    // the first slot and for the wrap at the end.
    static constexpr int slotCount = 2048;
    // The empty slots are what ends a probe for a name that is not there; in a full index such a
    // look-up would go round for ever. With 2048 slots the table may grow to 1023 names before
    // this fails to compile, and then slotCount has to be doubled.
    static_assert(std::size(kSharedNames) < slotCount / 2, "keep the index at most half full");

    // Enters the names in table order, each in the first free slot at or after the one its hash
    // gives. Nothing is ever removed, which is why find() may stop at the first empty slot.
    NameIndex()
    {
        for (int i = 0; i < int(std::size(kSharedNames)); ++i) {
            const SharedName &n = kSharedNames[i];
            uint32_t slot = hashName(n.latin1, n.length) & (slotCount - 1);
            // Tells the two ways out of the loop apart: an empty slot was found, or the same name
            // is in the index already.
            bool present = false;
            while (m_slots[slot] != 0) {
                // Slots hold the index plus one, so one is taken off again to reach the entry.
                const SharedName &other = kSharedNames[m_slots[slot] - 1];
                // "CreationDate" is such a name: it stands under the document structure and again
                // under the annotations. The second one gets no slot, so repeats in the table cost
                // nothing but their own entry.
                if (other.length == n.length && std::memcmp(other.latin1, n.latin1, n.length) == 0)
                    present = true; // listed twice: the first entry serves
                if (present)
                    break;
                // Slot 2047 is followed by slot 0.
                slot = (slot + 1) & (slotCount - 1);
            }
            // The first name, "A" at index 0, is stored as 1, since 0 marks an empty slot. The
            // static_assert above keeps the largest value far below what 16 bits hold.
            if (!present)
                m_slots[slot] = uint16_t(i + 1);
        }
    }

    // Returns the entry with exactly these bytes, or null. The result points into the constant
    // table, so it stays valid for as long as the program runs. `bytes` must not be null, which
    // pdfNameText checks before it calls.
    const SharedName *find(const char *bytes, qsizetype length) const
    {
        // Hash and mask must match the constructor's, or names would be sought where they were
        // never put.
        uint32_t slot = hashName(bytes, length) & (slotCount - 1);
        // Reads the slot and tests it in one step; 0 ends the search.
        while (const uint16_t entry = m_slots[slot]) {
            const SharedName &n = kSharedNames[entry - 1];
            // The length is compared first, so "Font" does not match "FontName" and memcmp never
            // reads past either text. Case counts: "CA" and "ca" are separate entries, as are "OP"
            // and "op".
            if (n.length == length && std::memcmp(n.latin1, bytes, size_t(length)) == 0)
                return &n;
            // Another name sits here whose probe passed the same slot, so go on in the steps the
            // constructor took.
            slot = (slot + 1) & (slotCount - 1);
        }
        // An empty slot was reached. Had the name been in the table, the constructor would have
        // put it here or earlier.
        return nullptr;
    }

private:
    // Must begin as all zeros, because the constructor takes any other value for a used slot.
    uint16_t m_slots[slotCount] = {};
};

// Longest name of the table; longer bytes need no look-up.
constexpr int kLongestShared = [] {
    // Worked out at compile time from the table, so a longer name added there raises the limit by
    // itself. At present it is 19, the length of "adbe.pkcs7.detached".
    int longest = 0;
    for (const SharedName &n : kSharedNames)
        longest = n.length > longest ? n.length : longest;
    return longest;
}();

} // namespace

// Both ways out give equal text for equal bytes; they differ only in who owns the characters. A
// caller may therefore compare, copy and store the result without knowing which one it got.
QString pdfNameText(const char *bytes, qsizetype length)
{
    // A null pointer, an empty name and one longer than any in the table go straight to the
    // conversion, without a hash and without building the index.
    if (bytes && length > 0 && length <= kLongestShared) {
        // The language runs this constructor once even when several threads arrive together; the
        // others wait until it is done.
        static const NameIndex index;
        // The cast below relies on QChar being one 16-bit unit, as char16_t is. Qt copies the
        // characters before it changes such a string, so the literal itself is never written to.
        if (const SharedName *n = index.find(bytes, length)) {
            // The literal is static: the string refers to it and never frees it.
            return QString::fromRawData(reinterpret_cast<const QChar *>(n->utf16), n->length);
        }
    }
    // This string holds its own copy of the text, so the caller may release `bytes` afterwards.
    // Latin-1 maps each byte to one character, so no byte value can make it fail.
    return QString::fromLatin1(bytes, length);
}
