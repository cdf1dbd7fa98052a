#pragma once

// Character-code maps: the encoding of a Type 0 font (codes to CIDs), ToUnicode maps (CIDs
// or codes to Unicode values) and the Unicode map through which a substitute face is
// searched. One counted record serves all three jobs; it is filled by a loader, sorted once
// and then only read.

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>

// One range entry: codes low .. low + span map by kind (the low two bits of spanKind).
// Codes are up to four bytes (a codespace of 3- or 4-byte codes gives codes above 0xffff);
// the results (CIDs, UTF-16 units, table positions) are 16-bit.
struct cmap_range_t
{
    uint32_t low;
    uint16_t spanKind; // (high - low) << 2 | kind
    uint16_t value;
};

struct cmap_codespace_t
{
    uint16_t n; // byte count 1..4
    uint32_t low;
    uint32_t high;
};

struct cmap_table_t
{
    enum Kind { Single = 0, Range = 1, TableRun = 2, OneToMany = 3 };
    static constexpr int maxSpan = 0x3fff;
    static constexpr int maxTableCount = 65535;
    static constexpr int maxCodespaces = 39;
    static constexpr int maxResults = 8;
    // Most codes one range maps: results are 16-bit, so a longer range (possible only with
    // codes of three or four bytes) would only repeat them, and a hostile one would make
    // hundreds of thousands of pieces.
    static constexpr uint32_t maxRangeCodes = 0x10000;
    // Parent chains are built by the loaders with a depth limit; lookups bound their walk too.
    static constexpr int maxParentHops = 16;

    int refs;
    char name[32];
    char usecmap[32];
    cmap_table_t *parent;
    int wmode;
    int codespaceCount;
    cmap_codespace_t codespace[40];
    int rangeCount;
    int rangeCapacity;
    cmap_range_t *ranges;
    int tableCount;
    int tableCapacity;
    uint16_t *table;

    // A new empty map with one reference.
    static cmap_table_t *create();
    // Drops one reference (static maps with a negative count are left alone).
    void release();
    // Holds one reference to the parent; adds its codespaces that this map lacks.
    void setUseCMap(cmap_table_t *newParent);
    void addCodespace(uint32_t low, uint32_t high, int n);
    // False when the table is full (65535 values) and the value was not stored.
    bool addTableEntry(int value);
    // Codes low .. high (at most maxRangeCodes of them; an inverted range maps nothing).
    void addRange(uint32_t low, uint32_t high, int kind, int value);
    void mapRange(uint32_t low, uint32_t high, int value);
    void mapOneToMany(uint32_t code, const int *values, int count);
    void sort();
    // The single result of a code, or -1 (also for one-to-many entries).
    int lookup(uint32_t code) const;
    // Every result of a code into out (room for 8); 0 when unmapped.
    int lookupFull(uint32_t code, int *out) const;
    // True when every code 0..0xffff maps to itself and nothing else (the Identity maps,
    // and any embedded map that says the same); a parent is not looked at, so a map with
    // one is never the identity.
    bool isIdentity() const;
    // Calls visit(low, high) for the code ranges this map and its parents give results for,
    // in no particular order and possibly overlapping: a caller that needs each code's
    // result looks it up, which also settles which of the overlapping entries holds.
    template<typename Visit> void forEachMappedRange(Visit visit) const
    {
        const cmap_table_t *map = this;
        for (int hop = 0; map && hop < maxParentHops; ++hop, map = map->parent)
            for (int i = 0; i < map->rangeCount; ++i)
                visit(map->ranges[i].low,
                      uint32_t(map->ranges[i].low + (map->ranges[i].spanKind >> 2)));
    }
    // The next character code of bytes .. end; returns the bytes it takes (at least 1 while
    // bytes remain, 0 at the end). Never reads at or past end.
    int decode(const unsigned char *bytes, const unsigned char *end, uint32_t *code) const;

private:
    const cmap_range_t *find(uint32_t code) const;
};

// The built-in Identity map: codes 0..0xffff are themselves, codespace of n bytes.
cmap_table_t *createIdentityCMap(int vertical, int n);

// Reads CMap text. 0 with *out (one reference), or -1.
int parseCMap(const QByteArray &text, cmap_table_t **out);

// Loading CMap files by name from a folder. Names are limited to [A-Za-z0-9._-], 63 bytes,
// regular files up to 4 MiB; usecmap chains are followed to a depth of 8 and a name that is
// already being loaded fails the chain.
class CMapFileLoader
{
public:
    static constexpr int maxDepth = 8;
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    explicit CMapFileLoader(const QString &cmapDir);
    // 0 with *out (one reference), or -1.
    int load(const QString &name, cmap_table_t **out);
    // True for a name that may become a file name below the folder.
    static bool isSafeName(const QString &name);

private:
    int loadAt(const QString &name, cmap_table_t **out, int depth);

    QString m_dir;
    QSet<QString> m_loading;
};
