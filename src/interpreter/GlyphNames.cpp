/*
 * Links character codes, glyph names and Unicode values for fonts. baseEncodingTable() picks one
 * of four tables that are indexed by character code and hold glyph names, and glyphNameToUnicode()
 * turns such a name into a value by binary search in a sorted list, or by reading digits in the
 * name when the list lacks it. glyphNameAlternatives() goes the other way, through a map that is
 * derived from the same list on first use. The tables and the list are constant data with static
 * lifetime, so callers get pointers they must not free, and no setup call is needed.
 */
#include "interpreter/GlyphNames.h"

#include <QMap>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One name with its value. Names are the search key, while a value may occur in several entries;
// alternatives() is built from those repeats.
struct GlyphListEntry
{
    // Compared with strcmp during the search, so it must be a zero-terminated string and not null.
    const char *name;
    // Returned as it stands when the name is found; the 16-bit limit in glyphNameToUnicode()
    // applies only to values read from digits.
    int unicode;
};

// Sorted by byte value, generated at configure time from the Adobe Glyph List.
const GlyphListEntry glyphList[] = {
#include "interpreter/GlyphListData.inc"
};
// Taken from the array itself, so it follows the generated data without a number to keep in step.
// It also sets the end of the binary search.
constexpr int glyphListCount = int(sizeof(glyphList) / sizeof(glyphList[0]));

// Values that several names map to, with those names in list order; built once.
const QMap<int, QList<QByteArray>> &alternatives()
{
    // A function-local static is initialised on the first call, and the language makes that safe
    // when several threads arrive at once. Later calls return the same map without touching the
    // list.
    static const QMap<int, QList<QByteArray>> map = [] {
        // The first pass groups every name under its value. Since names are appended while walking
        // the list, each group keeps list order, which is byte order.
        QMap<int, QList<QByteArray>> all;
        for (const GlyphListEntry &e : glyphList)
            all[e.unicode].append(QByteArray(e.name));
        // The second pass keeps only groups of two or more. If Delta and increment both carry
        // 0x2206, that value stays with both names; a value with a single name is dropped, so a
        // missing key here does not mean that the value is unknown.
        QMap<int, QList<QByteArray>> shared;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it.value().size() > 1)
                shared.insert(it.key(), it.value());
        return shared;
    }();
    return map;
}

} // namespace

// Indexed by character code. The number after every eighth entry is the code of the first entry in
// that group, so the group marked 64 starts with "at" at 64 and has "A" at 65. Inserting or
// removing an entry would shift all later codes. Codes 39 and 96 are the curly quoteright and
// quoteleft here, where the Mac Roman and Windows tables have quotesingle and grave. Accents stand
// alone, such as acute at 194, and there are no composed letters such as Aacute.
const char *const standardEncoding[256] = {
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 0
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 8
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 16
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 24
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quoteright", // 32
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash", // 40
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven", // 48
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question", // 56
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G", // 64
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O", // 72
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W", // 80
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore", // 88
    "quoteleft",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g", // 96
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o", // 104
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w", // 112
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "", // 120
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 128
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 136
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 144
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 152
    "",
    "exclamdown",
    "cent",
    "sterling",
    "fraction",
    "yen",
    "florin",
    "section", // 160
    "currency",
    "quotesingle",
    "quotedblleft",
    "guillemotleft",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl", // 168
    "",
    "endash",
    "dagger",
    "daggerdbl",
    "periodcentered",
    "",
    "paragraph",
    "bullet", // 176
    "quotesinglbase",
    "quotedblbase",
    "quotedblright",
    "guillemotright",
    "ellipsis",
    "perthousand",
    "",
    "questiondown", // 184
    "",
    "grave",
    "acute",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent", // 192
    "dieresis",
    "",
    "ring",
    "cedilla",
    "",
    "hungarumlaut",
    "ogonek",
    "caron", // 200
    "emdash",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 208
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 216
    "",
    "AE",
    "",
    "ordfeminine",
    "",
    "",
    "",
    "", // 224
    "Lslash",
    "Oslash",
    "OE",
    "ordmasculine",
    "",
    "",
    "",
    "", // 232
    "",
    "ae",
    "",
    "",
    "",
    "dotlessi",
    "",
    "", // 240
    "lslash",
    "oslash",
    "oe",
    "germandbls",
    "",
    "",
    "",
    "", // 248
};

// Agrees with the standard table on letters and digits but differs in the upper half: composed
// letters start at 128 with Adieresis, and fi and fl are at 222 and 223 instead of 174 and 175.
// The name "space" appears at both 32 and 202, so a search from name to code can find more than
// one answer.
const char *const macRomanEncoding[256] = {
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 0
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 8
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 16
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 24
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quotesingle", // 32
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash", // 40
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven", // 48
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question", // 56
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G", // 64
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O", // 72
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W", // 80
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore", // 88
    "grave",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g", // 96
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o", // 104
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w", // 112
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "", // 120
    "Adieresis",
    "Aring",
    "Ccedilla",
    "Eacute",
    "Ntilde",
    "Odieresis",
    "Udieresis",
    "aacute", // 128
    "agrave",
    "acircumflex",
    "adieresis",
    "atilde",
    "aring",
    "ccedilla",
    "eacute",
    "egrave", // 136
    "ecircumflex",
    "edieresis",
    "iacute",
    "igrave",
    "icircumflex",
    "idieresis",
    "ntilde",
    "oacute", // 144
    "ograve",
    "ocircumflex",
    "odieresis",
    "otilde",
    "uacute",
    "ugrave",
    "ucircumflex",
    "udieresis", // 152
    "dagger",
    "degree",
    "cent",
    "sterling",
    "section",
    "bullet",
    "paragraph",
    "germandbls", // 160
    "registered",
    "copyright",
    "trademark",
    "acute",
    "dieresis",
    "",
    "AE",
    "Oslash", // 168
    "",
    "plusminus",
    "",
    "",
    "yen",
    "mu",
    "",
    "", // 176
    "",
    "",
    "",
    "ordfeminine",
    "ordmasculine",
    "",
    "ae",
    "oslash", // 184
    "questiondown",
    "exclamdown",
    "logicalnot",
    "",
    "florin",
    "",
    "",
    "guillemotleft", // 192
    "guillemotright",
    "ellipsis",
    "space",
    "Agrave",
    "Atilde",
    "Otilde",
    "OE",
    "oe", // 200
    "endash",
    "emdash",
    "quotedblleft",
    "quotedblright",
    "quoteleft",
    "quoteright",
    "divide",
    "", // 208
    "ydieresis",
    "Ydieresis",
    "fraction",
    "currency",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl", // 216
    "daggerdbl",
    "periodcentered",
    "quotesinglbase",
    "quotedblbase",
    "perthousand",
    "Acircumflex",
    "Ecircumflex",
    "Aacute", // 224
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Oacute",
    "Ocircumflex", // 232
    "",
    "Ograve",
    "Uacute",
    "Ucircumflex",
    "Ugrave",
    "dotlessi",
    "circumflex",
    "tilde", // 240
    "macron",
    "breve",
    "dotaccent",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron", // 248
};

// A set for expert fonts, where codes do not have their usual ASCII meaning. Codes 48 to 57 are
// old-style digits, 97 to 122 are small capitals, and places where capital letters would be
// expected hold fractions and ligatures: 72 is onehalf and 87 is fi. Reading text of such a font
// with one of the other tables would give wrong names without any failure.
const char *const macExpertEncoding[256] = {
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 0
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 8
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 16
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 24
    "space",
    "exclamsmall",
    "Hungarumlautsmall",
    "centoldstyle",
    "dollaroldstyle",
    "dollarsuperior",
    "ampersandsmall",
    "Acutesmall", // 32
    "parenleftsuperior",
    "parenrightsuperior",
    "twodotenleader",
    "onedotenleader",
    "comma",
    "hyphen",
    "period",
    "fraction", // 40
    "zerooldstyle",
    "oneoldstyle",
    "twooldstyle",
    "threeoldstyle",
    "fouroldstyle",
    "fiveoldstyle",
    "sixoldstyle",
    "sevenoldstyle", // 48
    "eightoldstyle",
    "nineoldstyle",
    "colon",
    "semicolon",
    "",
    "threequartersemdash",
    "",
    "questionsmall", // 56
    "",
    "",
    "",
    "",
    "Ethsmall",
    "",
    "",
    "onequarter", // 64
    "onehalf",
    "threequarters",
    "oneeighth",
    "threeeighths",
    "fiveeighths",
    "seveneighths",
    "onethird",
    "twothirds", // 72
    "",
    "",
    "",
    "",
    "",
    "",
    "ff",
    "fi", // 80
    "fl",
    "ffi",
    "ffl",
    "parenleftinferior",
    "",
    "parenrightinferior",
    "Circumflexsmall",
    "hypheninferior", // 88
    "Gravesmall",
    "Asmall",
    "Bsmall",
    "Csmall",
    "Dsmall",
    "Esmall",
    "Fsmall",
    "Gsmall", // 96
    "Hsmall",
    "Ismall",
    "Jsmall",
    "Ksmall",
    "Lsmall",
    "Msmall",
    "Nsmall",
    "Osmall", // 104
    "Psmall",
    "Qsmall",
    "Rsmall",
    "Ssmall",
    "Tsmall",
    "Usmall",
    "Vsmall",
    "Wsmall", // 112
    "Xsmall",
    "Ysmall",
    "Zsmall",
    "colonmonetary",
    "onefitted",
    "rupiah",
    "Tildesmall",
    "", // 120
    "asuperior",
    "centsuperior",
    "",
    "",
    "",
    "",
    "Aacutesmall",
    "Agravesmall", // 128
    "Acircumflexsmall",
    "Adieresissmall",
    "Atildesmall",
    "Aringsmall",
    "Ccedillasmall",
    "Eacutesmall",
    "Egravesmall",
    "Ecircumflexsmall", // 136
    "Edieresissmall",
    "Iacutesmall",
    "Igravesmall",
    "Icircumflexsmall",
    "Idieresissmall",
    "Ntildesmall",
    "Oacutesmall",
    "Ogravesmall", // 144
    "Ocircumflexsmall",
    "Odieresissmall",
    "Otildesmall",
    "Uacutesmall",
    "Ugravesmall",
    "Ucircumflexsmall",
    "Udieresissmall",
    "", // 152
    "",
    "eightsuperior",
    "fourinferior",
    "threeinferior",
    "sixinferior",
    "eightinferior",
    "seveninferior",
    "Scaronsmall", // 160
    "",
    "centinferior",
    "twoinferior",
    "",
    "Dieresissmall",
    "",
    "Caronsmall",
    "osuperior", // 168
    "fiveinferior",
    "",
    "commainferior",
    "periodinferior",
    "Yacutesmall",
    "",
    "dollarinferior",
    "", // 176
    "",
    "Thornsmall",
    "",
    "nineinferior",
    "zeroinferior",
    "Zcaronsmall",
    "AEsmall",
    "Oslashsmall", // 184
    "questiondownsmall",
    "oneinferior",
    "Lslashsmall",
    "",
    "",
    "",
    "",
    "", // 192
    "",
    "Cedillasmall",
    "",
    "",
    "",
    "",
    "",
    "OEsmall", // 200
    "figuredash",
    "hyphensuperior",
    "",
    "",
    "",
    "",
    "exclamdownsmall",
    "", // 208
    "Ydieresissmall",
    "",
    "onesuperior",
    "twosuperior",
    "threesuperior",
    "foursuperior",
    "fivesuperior",
    "sixsuperior", // 216
    "sevensuperior",
    "ninesuperior",
    "zerosuperior",
    "",
    "esuperior",
    "rsuperior",
    "tsuperior",
    "", // 224
    "",
    "isuperior",
    "ssuperior",
    "dsuperior",
    "",
    "",
    "",
    "", // 232
    "",
    "lsuperior",
    "Ogoneksmall",
    "Brevesmall",
    "Macronsmall",
    "bsuperior",
    "nsuperior",
    "msuperior", // 240
    "commasuperior",
    "periodsuperior",
    "Dotaccentsmall",
    "Ringsmall",
    "",
    "",
    "",
    "", // 248
};

// Several codes share a name on purpose. The bullet proper is at 149, and it also fills 127, 129,
// 141, 143, 144 and 157, which have no character of their own. Code 160 is named "space" and 173
// "hyphen", so the no-break space and soft hyphen positions draw ordinary glyphs. From 161 upwards
// the positions follow Latin-1, for example Eacute at 201.
const char *const winAnsiEncoding[256] = {
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 0
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 8
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 16
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "", // 24
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quotesingle", // 32
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash", // 40
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven", // 48
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question", // 56
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G", // 64
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O", // 72
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W", // 80
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore", // 88
    "grave",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g", // 96
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o", // 104
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w", // 112
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "bullet", // 120
    "Euro",
    "bullet",
    "quotesinglbase",
    "florin",
    "quotedblbase",
    "ellipsis",
    "dagger",
    "daggerdbl", // 128
    "circumflex",
    "perthousand",
    "Scaron",
    "guilsinglleft",
    "OE",
    "bullet",
    "Zcaron",
    "bullet", // 136
    "bullet",
    "quoteleft",
    "quoteright",
    "quotedblleft",
    "quotedblright",
    "bullet",
    "endash",
    "emdash", // 144
    "tilde",
    "trademark",
    "scaron",
    "guilsinglright",
    "oe",
    "bullet",
    "zcaron",
    "Ydieresis", // 152
    "space",
    "exclamdown",
    "cent",
    "sterling",
    "currency",
    "yen",
    "brokenbar",
    "section", // 160
    "dieresis",
    "copyright",
    "ordfeminine",
    "guillemotleft",
    "logicalnot",
    "hyphen",
    "registered",
    "macron", // 168
    "degree",
    "plusminus",
    "twosuperior",
    "threesuperior",
    "acute",
    "mu",
    "paragraph",
    "periodcentered", // 176
    "cedilla",
    "onesuperior",
    "ordmasculine",
    "guillemotright",
    "onequarter",
    "onehalf",
    "threequarters",
    "questiondown", // 184
    "Agrave",
    "Aacute",
    "Acircumflex",
    "Atilde",
    "Adieresis",
    "Aring",
    "AE",
    "Ccedilla", // 192
    "Egrave",
    "Eacute",
    "Ecircumflex",
    "Edieresis",
    "Igrave",
    "Iacute",
    "Icircumflex",
    "Idieresis", // 200
    "Eth",
    "Ntilde",
    "Ograve",
    "Oacute",
    "Ocircumflex",
    "Otilde",
    "Odieresis",
    "multiply", // 208
    "Oslash",
    "Ugrave",
    "Uacute",
    "Ucircumflex",
    "Udieresis",
    "Yacute",
    "Thorn",
    "germandbls", // 216
    "agrave",
    "aacute",
    "acircumflex",
    "atilde",
    "adieresis",
    "aring",
    "ae",
    "ccedilla", // 224
    "egrave",
    "eacute",
    "ecircumflex",
    "edieresis",
    "igrave",
    "iacute",
    "icircumflex",
    "idieresis", // 232
    "eth",
    "ntilde",
    "ograve",
    "oacute",
    "ocircumflex",
    "otilde",
    "odieresis",
    "divide", // 240
    "oslash",
    "ugrave",
    "uacute",
    "ucircumflex",
    "udieresis",
    "yacute",
    "thorn",
    "ydieresis", // 248
};

// The comparison is exact and case-sensitive, and the name comes without its leading slash. The
// result points at the first of 256 entries, so a caller may index it with a code from 0 to 255
// and no further.
const char *const *baseEncodingTable(const QByteArray &name)
{
    if (name == "StandardEncoding")
        return standardEncoding;
    if (name == "MacRomanEncoding")
        return macRomanEncoding;
    if (name == "MacExpertEncoding")
        return macExpertEncoding;
    if (name == "WinAnsiEncoding")
        return winAnsiEncoding;
    // Any other name, including an empty one or a CMap name such as "Identity-H", has no table
    // here. Callers must test for null before indexing.
    return nullptr;
}

// Tries the cheapest certain answer first: the name is cut to its base part, looked up in the
// list, and only then read as digits. The list has to win, because ordinary names also begin with
// 'u' or 'a'. Zero means that no value was found, so it cannot be told apart from a null name.
int glyphNameToUnicode(const char *name)
{
    if (!name)
        return 0;
    // A working copy, since the name is cut in place below and the caller's string is constant.
    char key[64];
    std::strncpy(key, name, 63);
    // strncpy adds no terminator when the name has 63 characters or more, and the searches below
    // would then run past the buffer. Longer names are cut to their first 63 characters.
    key[63] = 0;
    // A suffix marks a variant of the same character, so "a.sc" is looked up as "a". A name that
    // starts with the dot, such as ".notdef", leaves an empty key, which none of the digit forms
    // accept.
    if (char *dot = std::strchr(key, '.'))
        *dot = 0;
    // Underscores join the parts of a ligature name. Only the first part is kept, so "f_i" gives
    // the value of "f", as the function returns a single value.
    if (char *underscore = std::strchr(key, '_'))
        *underscore = 0;
    // One past the last entry: the search may return it, but it must not be read.
    const GlyphListEntry *end = glyphList + glyphListCount;
    // Finds the first entry that is not less than the key. This depends on the list being sorted
    // in the same order as the comparison; a list sorted without regard to case would make some
    // names impossible to find.
    const GlyphListEntry *found
        = std::lower_bound(glyphList, end, key, [](const GlyphListEntry &e, const char *k) {
              // strcmp compares bytes as unsigned values, so all capitals come before small
              // letters, just as in the list.
              return std::strcmp(e.name, k) < 0;
          });
    // When the name is absent the search stops at its nearest successor, so equality has to be
    // checked. The end test comes first because the end has no name to compare.
    if (found != end && std::strcmp(found->name, key) == 0)
        return found->unicode;
    // Starts at the failure value. strtol also gives 0 when it meets no digits, so a name without
    // a number needs no check of its own.
    long value = 0;
    // "uni" must be tested before plain 'u', because "uni20AC" fits both and the shorter prefix
    // would leave "ni20AC", which reads as 0. With the right prefix it gives 0x20AC. "u1F600"
    // gives 0x1F600, which is above 0xffff and so ends as 0, as does "uni00410042", whose eight
    // digits are read as one number. The 'a' form is decimal, so "a65" gives 65, and it needs at
    // least two characters after the letter.
    if (std::strncmp(key, "uni", 3) == 0)
        value = std::strtol(key + 3, nullptr, 16);
    else if (key[0] == 'u')
        value = std::strtol(key + 1, nullptr, 16);
    else if (key[0] == 'a' && std::strlen(key) >= 3)
        value = std::strtol(key + 1, nullptr, 10);
    // Values are 16-bit Unicode units throughout the font code.
    return value > 0 && value <= 0xffff ? int(value) : 0;
}

// The result includes every name of the value, also the one a caller may have started from. It is
// empty both for a value with just one name and for a value that is not in the list, so it cannot
// serve as a test for either.
QList<QByteArray> glyphNameAlternatives(int unicode)
{
    // value() returns an empty list for a missing key and inserts nothing, which a constant map
    // could not allow anyway.
    return alternatives().value(unicode);
}

// Counts names and not distinct values, so a value listed under three names adds three.
int glyphListSize()
{
    return glyphListCount;
}

// Counts only values with two or more names, each of them once. Like glyphNameAlternatives(), it
// builds the map if nothing has asked for it before, so the first call walks the whole list.
int glyphAlternativeValueCount()
{
    return int(alternatives().size());
}
