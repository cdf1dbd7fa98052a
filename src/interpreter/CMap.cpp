/*
 * Turns CMap text into range tables that translate character codes, and answers queries on them.
 * CMapReader cuts the text into tokens, and parseCMap passes each section to a parser that adds
 * codespaces and ranges to a counted cmap_table_t. sort() has to follow the last addition, because
 * lookups search the ranges by halving. decode() takes a code from a byte string by the
 * codespaces; lookup() or lookupFull() then translates it, asking the parent map where the map has
 * no entry. CMapFileLoader reads files by name and links the map named by usecmap as parent.
 */
#include "interpreter/CMap.h"

#include "core/DebugLog.h"
#include "core/gfx_geometry.h"
#include "core/gfx_memory.h"
#include "core/gfx_string.h"
#include "pdf/PdfTokenizer.h"
#include "pdf/StreamDevice.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Growth by half keeps the number of reallocations low: 0, 256, 384, 576 and so on.
int grownCapacity(int capacity)
{
    // In integer arithmetic 1 * 3 / 2 is still 1, so the smallest capacities need a fixed start or
    // the array would not grow.
    if (capacity <= 1)
        return 256;
    return capacity * 3 / 2;
}

// The upper 14 bits hold high - low, not the number of codes: a single code has span 0. The
// largest span is therefore maxSpan, 0x3fff.
int spanOf(const cmap_range_t &r)
{
    return r.spanKind >> 2;
}

int kindOf(const cmap_range_t &r)
{
    return r.spanKind & 3;
}

// The last code of an entry; 64-bit so that the code after it never wraps to 0.
int64_t highOf(const cmap_range_t &r)
{
    return int64_t(r.low) + spanOf(r);
}

} // namespace

// The record is raw memory cleared to zero and no constructor runs, so its members must stay plain
// types for which zero bytes are a valid start. A member such as a QString would not work here.
cmap_table_t *cmap_table_t::create()
{
    auto *cmap = static_cast<cmap_table_t *>(gfx_malloc(sizeof(cmap_table_t)));
    std::memset(cmap, 0, sizeof(cmap_table_t));
    cmap->refs = 1;
    return cmap;
}

// The count reaching zero also gives up the reference held on the parent, which may free a whole
// chain. The pointer must not be used afterwards unless the caller holds another reference.
void cmap_table_t::release()
{
    if (refs < 0)
        return;
    if (--refs > 0)
        return;
    if (parent)
        parent->release();
    std::free(ranges);
    std::free(table);
    std::free(this);
}

// The map takes a reference of its own, so a caller that owns one still has to release it. Passing
// null only detaches the parent; codespaces taken over earlier stay.
void cmap_table_t::setUseCMap(cmap_table_t *newParent)
{
    if (parent)
        parent->release();
    parent = newParent;
    if (!newParent)
        return;
    if (newParent->refs >= 0)
        ++newParent->refs;
    // The parent's codespace ranges join this map's own: its codes of other lengths (a
    // parent that adds codes of three or four bytes to a map of short ones) are read too.
    for (int i = 0; i < newParent->codespaceCount; ++i) {
        const cmap_codespace_t &cs = newParent->codespace[i];
        // A codespace counts as known only when length and both bounds agree. Skipping duplicates
        // saves slots, since a map takes at most maxCodespaces of them.
        const bool known = std::any_of(
            codespace, codespace + codespaceCount, [&cs](const cmap_codespace_t &own) {
                return own.n == cs.n && own.low == cs.low && own.high == cs.high;
            });
        if (!known)
            addCodespace(cs.low, cs.high, cs.n);
    }
}

// n is the code length in bytes and belongs to the key: 0x41 as one byte and 0x0041 as two bytes
// are different codespaces. Once the array is full, further ones are dropped silently.
void cmap_table_t::addCodespace(uint32_t low, uint32_t high, int n)
{
    if (codespaceCount >= maxCodespaces)
        return;
    codespace[codespaceCount].n = uint16_t(n);
    codespace[codespaceCount].low = low;
    codespace[codespaceCount].high = high;
    ++codespaceCount;
}

bool cmap_table_t::addTableEntry(int value)
{
    if (tableCount >= maxTableCount)
        return false;
    if (tableCount + 1 > tableCapacity) {
        // The cap stops the growth at exactly maxTableCount entries, so positions in the table fit
        // the 16-bit value of a range entry.
        tableCapacity = std::min(grownCapacity(tableCapacity), maxTableCount);
        table = static_cast<uint16_t *>(gfx_realloc_array(table, tableCapacity, 2));
    }
    table[tableCount++] = uint16_t(value);
    return true;
}

// Appends without looking at order or overlap; sort() brings the entries into the form find()
// needs. A span has only 14 bits, so a longer range is stored as several pieces.
void cmap_table_t::addRange(uint32_t low, uint32_t high, int kind, int value)
{
    // Values are 16-bit, so a range reaches at most maxRangeCodes codes: a 32-bit bound
    // never turns into hundreds of thousands of pieces. An inverted range maps nothing.
    value &= 0xffff;
    if (high < low)
        return;
    // high - low is compared instead of the count high - low + 1, which would wrap to 0 for a
    // range over the full 32 bits.
    if (high - low > maxRangeCodes - 1)
        high = low + (maxRangeCodes - 1);
    // Each piece starts on the last code of the one before, with the value advanced equally, so
    // both give the shared code the same result. For 0 to 0xffff mapped from 0 the pieces start at
    // 0, 0x3fff, 0x7ffe, 0xbffd and 0xfffc, the last with span 3. The inner call gets a span of
    // exactly maxSpan and so does not split again.
    while (high - low > uint32_t(maxSpan)) {
        addRange(low, low + maxSpan, kind, value);
        low += maxSpan;
        value = (value + maxSpan) & 0xffff;
    }
    if (rangeCount + 1 > rangeCapacity) {
        rangeCapacity = grownCapacity(rangeCapacity);
        ranges = static_cast<cmap_range_t *>(
            gfx_realloc_array(ranges, rangeCapacity, sizeof(cmap_range_t)));
    }
    ranges[rangeCount].low = low;
    ranges[rangeCount].spanKind = uint16_t((high - low) << 2 | kind);
    ranges[rangeCount].value = uint16_t(value);
    ++rangeCount;
}

void cmap_table_t::mapRange(uint32_t low, uint32_t high, int value)
{
    addRange(low, high, low == high ? Single : Range, value);
}

// Stores the results in the table as a count followed by the values, and the entry's value is the
// position of the count. Two results 0x66, 0x69 at position 10 give table[10] = 2, table[11] =
// 0x66, table[12] = 0x69. A single result needs no table space and becomes a Single entry.
void cmap_table_t::mapOneToMany(uint32_t code, const int *values, int count)
{
    if (count <= 0)
        return;
    if (count == 1) {
        addRange(code, code, Single, values[0]);
        return;
    }
    if (count > maxResults)
        count = maxResults;
    // Room is tested for the count and the values together before anything is written, so a nearly
    // full table drops the whole mapping instead of keeping a part of it.
    if (tableCount + count + 1 >= maxTableCount)
        return;
    const int p = tableCount;
    addTableEntry(count);
    for (int i = 0; i < count; ++i)
        addTableEntry(values[i]);
    addRange(code, code, OneToMany, p);
}

// Orders the entries by first code, then joins neighbours in place: ranges[a] is the last entry
// kept and b runs ahead of it. Entries join when their codes follow on directly and the joined
// span still fits 14 bits.
void cmap_table_t::sort()
{
    if (rangeCount <= 0)
        return;
    // The stable sort keeps entries with the same first code in the order they were added.
    std::stable_sort(ranges, ranges + rangeCount,
                     [](const cmap_range_t &x, const cmap_range_t &y) { return x.low < y.low; });
    if (tableCount >= maxTableCount)
        return;
    int a = 0;
    for (int b = 1; b < rangeCount; ++b) {
        cmap_range_t &ra = ranges[a];
        const cmap_range_t rb = ranges[b];
        const int aKind = kindOf(ra);
        const int bKind = kindOf(rb);
        bool absorbed = false;
        // A OneToMany entry is never joined, because its value is the position of a counted list
        // and cannot be stepped from code to code.
        const bool inputContiguous
            = bKind != OneToMany && aKind != OneToMany && highOf(ra) + 1 == rb.low;
        const bool fits = highOf(rb) - ra.low <= maxSpan;
        if (inputContiguous) {
            // Results that run on need no table: 0x41 to 5 and 0x42 to 6 become one Range at 0x41
            // with span 1 and value 5.
            const bool outputContiguous = ra.value + spanOf(ra) + 1 == rb.value;
            if (outputContiguous && (aKind == Single || aKind == Range) && fits) {
                ra.spanKind = uint16_t((highOf(rb) - ra.low) << 2 | Range);
                absorbed = true;
            } else if (aKind == TableRun && bKind == Single && fits) {
                // Only absorb a value the table can still take: a run must never
                // reach past the values actually stored.
                if (addTableEntry(rb.value)) {
                    ra.spanKind = uint16_t((highOf(rb) - ra.low) << 2 | TableRun);
                    absorbed = true;
                }
            } else if (!outputContiguous && aKind == Single && bKind == Single
                       && tableCount + 2 <= maxTableCount) {
                // Two neighbouring single codes with unrelated results start a run. With 0x41 to 5
                // and 0x42 to 9 the table gets 5, 9 and the entry's value becomes the position of
                // the 5; a following 0x43 to 2 then appends 2 and raises the span to 2.
                const int first = ra.value;
                addTableEntry(first);
                addTableEntry(rb.value);
                ra.value = uint16_t(tableCount - 2);
                ra.spanKind = uint16_t((highOf(rb) - ra.low) << 2 | TableRun);
                absorbed = true;
            }
        }
        if (!absorbed)
            ranges[++a] = rb;
    }
    rangeCount = a + 1;
}

// Halves the interval lo to hi until an entry covers the code. It relies on the order made by
// sort(); null means this map has no entry, and the parents are left to the callers.
const cmap_range_t *cmap_table_t::find(uint32_t code) const
{
    int lo = 0;
    int hi = rangeCount - 1;
    const cmap_range_t *found = nullptr;
    // Pieces may overlap in one code; any covering entry maps that code alike.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const cmap_range_t &r = ranges[mid];
        if (code < r.low) {
            hi = mid - 1;
        } else if (code > highOf(r)) {
            lo = mid + 1;
        } else {
            found = &r;
            break;
        }
    }
    return found;
}

// The first map in the chain with an entry decides, so a map's own entries override those of its
// parents.
int cmap_table_t::lookup(uint32_t code) const
{
    const cmap_table_t *map = this;
    for (int hop = 0; map && hop < maxParentHops; ++hop, map = map->parent) {
        const cmap_range_t *r = map->find(code);
        if (!r)
            continue;
        const int offset = int(code - r->low);
        switch (kindOf(*r)) {
        case TableRun: {
            const int index = r->value + offset;
            // The table is that of the map in which the entry was found, since positions mean
            // nothing in another map of the chain.
            return index < map->tableCount ? map->table[index] : -1;
        }
        // The search ends here without asking the parents: the code is mapped, but has no single
        // result. lookupFull() returns its list.
        case OneToMany:
            return -1;
        default:
            return (r->value + offset) & 0xffff;
        }
    }
    return -1;
}

// Follows the same chain as lookup(), but also unpacks one-to-many lists. The return value tells
// how many elements of out were set; the rest are left untouched.
int cmap_table_t::lookupFull(uint32_t code, int *out) const
{
    const cmap_table_t *map = this;
    for (int hop = 0; map && hop < maxParentHops; ++hop, map = map->parent) {
        const cmap_range_t *r = map->find(code);
        if (!r)
            continue;
        const int offset = int(code - r->low);
        switch (kindOf(*r)) {
        case TableRun: {
            const int index = r->value + offset;
            if (index >= map->tableCount)
                return 0;
            out[0] = map->table[index];
            return 1;
        }
        case OneToMany: {
            const int p = r->value;
            if (p >= map->tableCount)
                return 0;
            const int k = std::min<int>(map->table[p], maxResults);
            // p + k is the position of the list's last value, so it has to lie below tableCount
            // before the values are copied.
            if (p + k >= map->tableCount)
                return 0;
            for (int i = 0; i < k; ++i)
                out[i] = map->table[p + 1 + i];
            return k;
        }
        default:
            out[0] = (r->value + offset) & 0xffff;
            return 1;
        }
    }
    return 0;
}

// next is the first code not yet covered. With the five pieces of createIdentityCMap() it goes
// through 0x4000, 0x7fff, 0xbffe and 0xfffd to 0x10000. An entry above 0xffff fails the test, as
// its 16-bit value cannot equal its first code. Call it after sort(), which orders the entries and
// joins single codes.
bool cmap_table_t::isIdentity() const
{
    if (parent)
        return false;
    // Sorted ranges that run on without a gap from 0 to 0xffff, each mapping its codes onto
    // themselves. Long ranges are stored as pieces that share their end codes, so a piece
    // may start at or before the code after the last one.
    int64_t next = 0;
    for (int i = 0; i < rangeCount; ++i) {
        const cmap_range_t &r = ranges[i];
        const int kind = kindOf(r);
        if ((kind != Single && kind != Range) || r.low > next || r.value != r.low)
            return false;
        next = std::max(next, highOf(r) + 1);
    }
    return next == 0x10000;
}

// Tries lengths from one byte up and takes the first codespace that holds the number read so far.
// With one-byte codes 0x00 to 0x80 and two-byte codes 0x8140 to 0x9ffc, the bytes 81 40 fail as
// 0x81 and match as 0x8140, which takes 2 bytes.
int cmap_table_t::decode(const unsigned char *bytes, const unsigned char *end, uint32_t *code) const
{
    *code = 0;
    if (bytes >= end)
        return 0;
    const int available = int(std::min<ptrdiff_t>(end - bytes, 4));
    uint32_t c = 0;
    for (int i = 1; i <= available; ++i) {
        c = c << 8 | bytes[i - 1];
        for (int s = 0; s < codespaceCount; ++s) {
            const cmap_codespace_t &cs = codespace[s];
            if (cs.n == i && c >= cs.low && c <= cs.high) {
                *code = c;
                return i;
            }
        }
    }
    // Without a match one byte is consumed and the code stays 0, so a caller looping over a string
    // still moves forward.
    return 1;
}

// n sets only the length of the codes; the mapping is the same for any n. The caller owns the one
// reference.
cmap_table_t *createIdentityCMap(int vertical, int n)
{
    cmap_table_t *cmap = cmap_table_t::create();
    std::snprintf(cmap->name, sizeof(cmap->name), "Identity-%c", vertical ? 'V' : 'H');
    cmap->addCodespace(0, 0xffff, n);
    cmap->addRange(0, 0xffff, cmap_table_t::Range, 0);
    cmap->wmode = vertical ? 1 : 0;
    cmap->sort();
    return cmap;
}

// ---- CMap text ----

namespace {

// The values from TokUsecmap to TokEndCMap run on in the order of words[] in classify(), which
// computes the token from the word's index. A new keyword must be added at the same place in both.
enum CMapToken {
    TokEnd = -1,
    TokError = -2,
    TokKeyword = 12,
    TokUsecmap = 24,
    TokBeginCodespace,
    TokEndCodespace,
    TokBeginBfChar,
    TokEndBfChar,
    TokBeginBfRange,
    TokEndBfRange,
    TokBeginCidChar,
    TokEndCidChar,
    TokBeginCidRange,
    TokEndCidRange,
    TokEndCMap,
    // Other token kinds of the lexer, for what the sections test.
    TokInteger = 100,
    TokReal,
    TokName,
    TokString,
    TokArrayStart,
    TokArrayEnd,
    TokOther,
};

class CMapReader
{
public:
    explicit CMapReader(const QByteArray &text)
        : m_device(text)
        , m_tokenizer(&m_device)
    {
    }

    // The next token that is not a comment.
    int next()
    {
        for (;;) {
            int c;
            do {
                c = m_tokenizer.ReadChar();
            } while (c != -1 && isPdfWhitespace(c));
            if (c == -1)
                return TokEnd;
            // The character that ended the blank run belongs to the next token and is put back for
            // the tokenizer.
            m_tokenizer.Unread(c);
            if (!m_tokenizer.NextToken()) {
                debugLog("ERROR parse cmap");
                return TokError;
            }
            if (m_tokenizer.type == PdfTokenComment)
                continue;
            return classify();
        }
    }

    // The accessors below read the tokenizer's current token, so they are valid until the
    // following next().
    QByteArray bytes() const { return m_tokenizer.TokenBytes(); }
    int integer() const { return gfx_float_to_int_saturated(m_tokenizer.NumberValue()); }
    // A string read as a big-endian number (its last four bytes).
    uint32_t stringNumber() const
    {
        // Earlier bytes are shifted out of the 32 bits. Leading zeros vanish too: <41> and <0041>
        // both give 0x41, so only a codespace keeps the length.
        const QByteArray b = bytes();
        uint32_t v = 0;
        for (char ch : b)
            v = v << 8 | uchar(ch);
        return v;
    }
    int stringLength() const { return int(bytes().size()); }

private:
    int classify()
    {
        switch (m_tokenizer.type) {
        case PdfTokenNumber: {
            const QByteArray t = bytes();
            // A number written with a point, such as 5.0, is no TokInteger, and the sections that
            // expect a CID end on it.
            return t.contains('.') ? TokReal : TokInteger;
        }
        case PdfTokenName:
            return TokName;
        case PdfTokenString:
            return TokString;
        case PdfTokenArrayStart:
            return TokArrayStart;
        case PdfTokenArrayEnd:
            return TokArrayEnd;
        case PdfTokenKeyword:
            break;
        default:
            return TokOther;
        }
        static const char *const words[] = {
            "usecmap",    "begincodespacerange", "endcodespacerange", "beginbfchar",
            "endbfchar",  "beginbfrange",        "endbfrange",        "begincidchar",
            "endcidchar", "begincidrange",       "endcidrange",       "endcmap",
        };
        for (int i = 0; i < int(sizeof(words) / sizeof(words[0])); ++i)
            if (m_tokenizer.IsKeyword(words[i]))
                return TokUsecmap + i;
        return TokKeyword;
    }

    // The device must be declared before the tokenizer: members are built in this order, and the
    // tokenizer is given the device's address.
    StreamDevice m_device;
    PdfTokenizer m_tokenizer;
};

// UTF-16 units of a destination string (an odd last byte is ignored), at most 8.
int unitsOf(const QByteArray &b, int *units)
{
    const int n = std::min<int>(int(b.size()) / 2, cmap_table_t::maxResults);
    for (int i = 0; i < n; ++i)
        units[i] = uchar(b[2 * i]) << 8 | uchar(b[2 * i + 1]);
    return n;
}

// Each section returns false only for a failure of the whole parse.
bool parseCodespaceRanges(CMapReader &r, cmap_table_t *cmap)
{
    for (;;) {
        int t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t lo = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        // Number and length both come from the upper bound's string, the reader's current token.
        cmap->addCodespace(lo, r.stringNumber(), r.stringLength());
    }
}

bool parseBfChars(CMapReader &r, cmap_table_t *cmap)
{
    for (;;) {
        int t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t src = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        int units[cmap_table_t::maxResults];
        const int n = unitsOf(r.bytes(), units);
        if (n > 0)
            cmap->mapOneToMany(src, units, n);
    }
}

// The token after the two bounds selects the form: a string is the result of the first code and
// counts up, while an array holds one string for each code.
bool parseBfRanges(CMapReader &r, cmap_table_t *cmap)
{
    for (;;) {
        int t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t lo = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t hi = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t == TokString) {
            const QByteArray dst = r.bytes();
            if (dst.size() == 2) {
                cmap->mapRange(lo, hi, uchar(dst[0]) << 8 | uchar(dst[1]));
                continue;
            }
            int units[cmap_table_t::maxResults];
            const int n = unitsOf(dst, units);
            if (n == 0)
                continue;
            if (n == 1) {
                // One unit counting up is a plain range.
                cmap->mapRange(lo, hi, units[0]);
                continue;
            }
            // One mapping per code: bounded by the codes a range may map and by the table.
            const int last = units[n - 1];
            // The sum is made in 64 bits, so bounds 0 and 0xffffffff do not wrap to a count of 0.
            // For an inverted range the subtraction wraps instead, and hi >= lo in the loop
            // condition keeps it from running.
            const uint64_t count
                = std::min<uint64_t>(uint64_t(hi) - lo + 1, cmap_table_t::maxRangeCodes);
            for (uint64_t k = 0; hi >= lo && k < count; ++k) {
                // This is the test mapOneToMany() makes itself; leaving here saves up to 65536
                // calls that would store nothing.
                if (cmap->tableCount + n + 1 >= cmap_table_t::maxTableCount && n > 1)
                    break;
                // Only the last unit counts up. Codes 0x10 to 0x12 with <00660066> give 66 66,
                // then 66 67, then 66 68, and the last unit wraps within 16 bits.
                units[n - 1] = int((uint64_t(last) + k) & 0xffff);
                cmap->mapOneToMany(uint32_t(lo + k), units, n);
            }
        } else if (t == TokArrayStart) {
            // 64 bits let the counter pass 0xffffffff without wrapping to code 0; strings beyond
            // that are read but not mapped.
            uint64_t code = lo;
            for (;;) {
                t = r.next();
                if (t == TokError)
                    return false;
                if (t != TokString)
                    break;
                int units[cmap_table_t::maxResults];
                const int n = unitsOf(r.bytes(), units);
                if (code <= 0xffffffffu && n > 0)
                    cmap->mapOneToMany(uint32_t(code), units, n);
                // A string too short for a unit still uses up its code, so the following strings
                // keep their places.
                ++code;
            }
        } else {
            debugLog("ERROR in endbfrange");
            return false;
        }
    }
}

bool parseCidChars(CMapReader &r, cmap_table_t *cmap)
{
    for (;;) {
        int t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t code = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t != TokInteger)
            return true;
        cmap->mapRange(code, code, r.integer());
    }
}

// The integer is the CID of the first code and the others follow in steps of one; addRange() keeps
// its low 16 bits.
bool parseCidRanges(CMapReader &r, cmap_table_t *cmap)
{
    for (;;) {
        int t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t lo = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t != TokString)
            return true;
        const uint32_t hi = r.stringNumber();
        t = r.next();
        if (t == TokError)
            return false;
        if (t != TokInteger)
            return true;
        cmap->mapRange(lo, hi, r.integer());
    }
}

} // namespace

// Names and numbers outside the sections are skipped, apart from the values of CMapName and WMode.
// Text without any section gives an empty map and 0. A usecmap is only recorded by name here;
// loadAt() finds the parent.
int parseCMap(const QByteArray &text, cmap_table_t **out)
{
    *out = nullptr;
    CMapReader reader(text);
    cmap_table_t *cmap = cmap_table_t::create();
    // The operand comes before its operator, as in "/Base-H usecmap", so the latest name is kept
    // until a usecmap asks for it. The names CMapName and WMode and the values read after them do
    // not replace it.
    QByteArray remembered = ".notdef";
    bool ok = true;
    for (;;) {
        const int t = reader.next();
        if (t == TokEnd || t == TokEndCMap)
            break;
        if (t == TokError) {
            ok = false;
            break;
        }
        if (t == TokName) {
            const QByteArray name = reader.bytes();
            if (name == "CMapName") {
                const int n = reader.next();
                if (n == TokError) {
                    ok = false;
                    break;
                }
                if (n == TokName)
                    gfx_copy_string(cmap->name, reader.bytes().constData(), sizeof(cmap->name));
            } else if (name == "WMode") {
                const int n = reader.next();
                if (n == TokError) {
                    ok = false;
                    break;
                }
                if (n == TokInteger)
                    cmap->wmode = reader.integer();
            } else {
                remembered = name.left(63);
            }
            continue;
        }
        switch (t) {
        case TokUsecmap:
            gfx_copy_string(cmap->usecmap, remembered.constData(), sizeof(cmap->usecmap));
            break;
        case TokBeginCodespace:
            ok = parseCodespaceRanges(reader, cmap);
            break;
        case TokBeginBfChar:
            ok = parseBfChars(reader, cmap);
            break;
        case TokBeginBfRange:
            ok = parseBfRanges(reader, cmap);
            break;
        case TokBeginCidChar:
            ok = parseCidChars(reader, cmap);
            break;
        case TokBeginCidRange:
            ok = parseCidRanges(reader, cmap);
            break;
        default:
            break;
        }
        if (!ok)
            break;
    }
    // Sections already read are dropped with the map, and *out stays null, so a failed parse
    // leaves the caller nothing to release.
    if (!ok) {
        cmap->release();
        debugLog("error parse cmap");
        return -1;
    }
    cmap->sort();
    *out = cmap;
    return 0;
}

// ---- CMap files ----

CMapFileLoader::CMapFileLoader(const QString &cmapDir)
    : m_dir(cmapDir)
{
}

// Slashes and backslashes are not among the accepted characters, so a name cannot contain a
// folder; "." and ".." would pass the character test and are refused by themselves.
bool CMapFileLoader::isSafeName(const QString &name)
{
    if (name.isEmpty() || name.size() > 63 || name == "." || name == "..")
        return false;
    for (QChar ch : name) {
        const ushort u = ch.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// m_loading is shared by the steps of one chain, so a loader can serve only one load at a time.
int CMapFileLoader::load(const QString &name, cmap_table_t **out)
{
    m_loading.clear();
    return loadAt(name, out, 0);
}

int CMapFileLoader::loadAt(const QString &name, cmap_table_t **out, int depth)
{
    *out = nullptr;
    // No separator is inserted, so the folder given to the constructor has to end with one.
    const QString path = m_dir + name;
    QFileInfo info(path);
    // A document's name never reaches outside the folder: the name is limited to plain
    // characters and the file must be a regular file of sensible size.
    if (!isSafeName(name) || !info.isFile() || info.size() > maxFileSize) {
        debugLog("error open cmap file:");
        debugLog(path);
        return -1;
    }
    // Depth starts at 0, so a chain may have eight maps and the ninth fails. If A uses B and B
    // uses A, the second request for A finds it in m_loading and the whole chain fails.
    if (depth >= maxDepth || m_loading.contains(name)) {
        debugLog("CMapFileLoader::loadAt: usecmap chain too deep or circular at " + name);
        return -1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog("error open cmap file:");
        debugLog(path);
        return -1;
    }
    // One byte more than the limit is requested, so a file that grew after its size was checked is
    // noticed below.
    const QByteArray text = file.read(maxFileSize + 1);
    file.close();
    cmap_table_t *cmap = nullptr;
    if (text.size() > maxFileSize || parseCMap(text, &cmap) != 0) {
        debugLog("error load cmap:");
        debugLog(path);
        return -1;
    }
    if (cmap->usecmap[0] && !cmap->parent) {
        m_loading.insert(name);
        cmap_table_t *parent = nullptr;
        const int result = loadAt(QString::fromLatin1(cmap->usecmap), &parent, depth + 1);
        m_loading.remove(name);
        // A map whose parent cannot be loaded is refused as a whole, because codes left to the
        // parent would otherwise come out unmapped.
        if (result != 0) {
            cmap->release();
            return -1;
        }
        // setUseCMap() adds the child's own reference; releasing the one from loadAt() leaves the
        // child as the parent's holder.
        cmap->setUseCMap(parent);
        parent->release();
    }
    *out = cmap;
    return 0;
}
