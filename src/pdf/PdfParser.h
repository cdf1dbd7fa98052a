#pragma once

#include "pdf/PdfObject.h"
#include "pdf/StreamDevice.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

#include <algorithm>
#include <functional>
#include <vector>

class PdfTokenizer;
enum class DecodeResult;
class PdfDecryptor;
struct pdf_file_security_t;
class PdfInfo;

// One cross-reference entry. type: -1 unset, 0 free, 1 at file offset a (b: the listed
// generation), 2 inside object stream b at index a. An entry counts as set once a or b
// is non-zero; the readers only fill entries that are not set yet, so the newest section
// wins.
struct PdfXRefEntry
{
    int type = -1;
    int a = 0;
    int b = 0;
    bool isSet() const { return a != 0 || b != 0; }
};

// The inheritable attributes handed down the page tree.
struct PdfPageAttributes
{
    gfx_rect_t mediaBox = {0, 0, 0, 0};
    gfx_rect_t cropBox = {0, 0, 0, 0};
    int rotate = 0;
    // Whether a node on the way states /Rotate (0 included): a page rebuilt without its tree
    // takes the root's rotation only where its own nodes say none.
    bool rotateSet = false;
};

// One page of the page list, with its boxes and rotation resolved through inheritance.
class PdfPageEntry
{
public:
    PdfPageEntry() = default;
    ~PdfPageEntry() { delete page; }
    PdfPageEntry(const PdfPageEntry &) = delete;
    PdfPageEntry &operator=(const PdfPageEntry &) = delete;

    int objectNumber = -1;
    // The page dictionary, owned by the entry.
    PdfObject *page = nullptr;
    gfx_rect_t mediaBox = {0, 0, 612, 792};
    gfx_rect_t cropBox = {0, 0, 0, 0};
    // The /Rotate value as written (not reduced to 0..359).
    int rotate = 0;
};

// One open PDF file: cross-reference data, trailer, catalog, page list, and on-demand
// parsing of any object. There is no cache of parsed objects: every Resolve parses the
// object again; only decoded object streams stay in memory. One parser serves one thread
// at a time: every call moves the shared input position.
//
// Disposal: every object a method returns is given back with PdfObject::Release (or held
// in a PdfObjectHolder). Objects parsed for the caller carry callerOwns and are deleted
// there; objects the parser keeps (trailer, catalog, page dictionaries, decoded object
// streams) and values borrowed from inside other objects never carry it and stay.
class PdfParser
{
public:
    // Opens the file and reads header, cross-reference data, catalog and page tree; a
    // damaged unencrypted file is repaired. The outcome is read through IsLoaded() and
    // `encrypted` (not loaded + encrypted = password missing or wrong).
    PdfParser(const QString &fileName, const QString &password);
    // Memory mode over a copy of the bytes: nothing is opened. Used for inline images
    // (ParseInlineImageDict, GetStreamBytes).
    PdfParser(const char *bytes, int length);
    ~PdfParser();

    PdfParser(const PdfParser &) = delete;
    PdfParser &operator=(const PdfParser &) = delete;

    bool IsLoaded() const;
    // A number no other parser of this process has had: caches of what was read from a
    // parser's objects key on it, as an address may come back for a later parser.
    quint64 Serial() const { return serial; }
    // The loader's outcome: 0 open; 1 a password is needed (none given, or a wrong one);
    // -1 unreadable (damaged beyond repair, or encrypted in a way that no password opens).
    int OpenResult() const;
    // Why an encrypted file cannot be opened with any password, for the user; else empty.
    QString EncryptionProblem() const;

    // Object parsing at the tokenizer's position (caller-owned results).
    PdfObject *ParseObject();
    PdfObject *ParseArray();
    PdfObject *ParseDictionary();
    PdfObject *ParseInlineImageDict();

    // The object n through its cross-reference entry (caller-owned; null when unreadable).
    PdfObject *ParseSingleObject(int n);
    // The object at this index of a decoded object stream (caller-owned).
    PdfObject *ParseOneObjStm(PdfStream *stream, int index);
    void ReadStreamData(PdfStream *stream);
    // Runs the stream's data through its filter chain, replacing the data.
    void GetStreamBytes(PdfStream *stream);
    // Output cap of one decoding stage for streams that are not images (images follow their
    // declared size when it is larger); kMaxDecodedStreamBytes unless set.
    void SetDecodeLimit(qint64 bytes) { m_decodeLimit = bytes; }
    // Reads the stream's stored bytes again, decrypted with the stream's own object key but
    // not run through the filter chain, replacing the data. The stream must carry its object
    // number (streams handed out by GetObject and Resolve do).
    void ReadRawStreamData(PdfStream *stream);

    // A reference is parsed anew (caller-owned; null when it cannot be read); anything
    // else is returned unchanged and stays borrowed. Either way PdfObject::Release (or a
    // PdfObjectHolder) disposes of the result correctly.
    PdfObject *Resolve(PdfObject *object);
    // Like Resolve, but a stream comes without its data (none is read or decoded), for
    // callers that look at its dictionary first; LoadStreamData reads them later.
    PdfObject *ResolveWithoutData(PdfObject *object);
    // Reads and decodes the data of a stream that ResolveWithoutData gave; a stream that
    // has data already is left as it is. Without decode the data stay as stored (decrypted,
    // not run through the filters), for a reader that decodes them itself.
    void LoadStreamData(PdfStream *stream, bool decode = true);
    // Whether the stream's only filter is Flate without a predictor.
    bool IsPlainFlate(PdfStream *stream);
    // The object with this number, parsed anew (caller-owned, like Resolve's).
    PdfObject *GetObject(int number);
    int GetInt(PdfObject *object, const QString &key, const QString &alternate = QString());
    gfx_rect_t GetRect(PdfObject *object, const QString &key, const QString &alternate = QString());

    // Page list: the index arguments below are 0-based and kept within 0..count-1 by the
    // caller; GetPageIndex alone answers with a 1-based page number.
    int GetPageCount() const { return int(pages.size()); }
    // The 1-based page number of the page with this object number, -1 when no page has it.
    int GetPageIndex(int objectNumber) const;
    int GetPageRotate(int index) const;
    gfx_rect_t GetPageMediaBox(int index) const;
    gfx_rect_t GetPageCropBox(int index) const;
    // The page's object number and dictionary (borrowed), -1/null outside the list.
    int GetPageObjectNumber(int index) const;
    PdfObject *GetPageDictionary(int index) const;
    PdfObject *GetPageAnnots(int index);
    // False when none of the page's annotations can be a form field: every entry of its
    // /Annots is a link (named directly, without /FT or /Parent) or no dictionary at all, or
    // the page has no annotations. True for anything else, a page outside the list aside.
    bool PageMayHoldFields(int index);
    PdfObject *GetPageResources(int index);
    void GetPageContents(int index, QVector<PdfObject *> &contents);

    // Catalog and trailer.
    PdfObject *GetOpenAction();
    PdfObject *GetNames();
    PdfObject *GetOutlines();
    PdfObject *GetDests();
    QString GetPageMode();
    // The catalog's /AcroForm, resolved on the first call and kept by the parser: the result
    // is borrowed (it never carries callerOwns) and lives as long as the parser.
    PdfObject *GetAcroForm();
    bool GetInfo(PdfInfo &info);
    // The text under a key of a dictionary or a stream's dictionary, resolved: a stream's
    // filtered data as Latin-1, a string's or a name's text; "" for anything else.
    QString GetKeyText(PdfObject *object, const QString &key);

    // Inherited page attributes, for any page-tree node.
    PdfPageAttributes GetPageAttributes(PdfObject *node);
    // The node's own attributes, with the parent's where the node has none.
    PdfPageAttributes InheritAttributes(PdfObject *node, const PdfPageAttributes &parent);
    int GetInheritedNumber(const QString &key, PdfObject *node, bool *found = nullptr);
    gfx_rect_t GetInheritedRect(const QString &key, PdfObject *node);
    PdfObject *FindResources(PdfObject *node);
    void CollectContents(PdfObject *value, QVector<PdfObject *> &contents);

    // Read access for tools and the writer.
    QString GetVersion() const { return version; }
    PdfObject *GetTrailer() const { return trailer; }
    PdfObject *GetCatalog() const { return catalog; }
    int GetXRefSize() const { return int(xref.size()); }
    PdfXRefEntry GetXRefEntry(int n) const
    {
        return n >= 0 && n < int(xref.size()) ? xref[size_t(n)] : PdfXRefEntry();
    }
    const QString &GetFileName() const { return fileName; }
    qint64 GetFileSize() const { return fileSize; }
    // Set when the file is encrypted (whether or not the password opened it).
    bool IsEncrypted() const { return encrypted; }
    // Set when the file was opened by rebuilding its cross-reference table, or when its page
    // tree declares pages that cannot be reached (the page list is then what could be
    // recovered): the file is damaged.
    bool IsRepaired() const { return repaired; }
    // The number of pages the damaged file's page tree declares (its root's /Count, else the
    // largest /Count of a page-tree node found), at least the page count.
    int GetDeclaredPageCount() const { return std::max(m_declaredPages, GetPageCount()); }
    // True when the file ends without the table of its last revision: no "startxref" near
    // its end, or objects follow the last one (a file cut short, also right after the
    // end-of-file marker of an earlier revision with part of a later update after it).
    bool EndsCutShort() const { return m_endsCutShort; }
    // The security handler of an encrypted file that opened, else null.
    const PdfDecryptor *GetDecryptor() const { return decryptor; }
    // True when the file opened without its password because only its embedded files are
    // encrypted: their streams stay encrypted (a parser opened with the password reads them).
    bool EmbeddedFilesLocked() const;
    // Number of the indirect /Encrypt dictionary (its strings are stored in clear), or -1.
    int GetEncryptObjectNumber() const { return encryptObjectNumber; }
    // The protection of an encrypted file that opened, for a save that keeps it; false
    // for a file in clear or one whose password did not open it (but for embedded files
    // alone locked under AES-256, which a save keeps as stored).
    bool GetFileSecurity(pdf_file_security_t &security);
    // Decoding stages that failed or met damaged data, counted over the parser's life (the
    // probe and the walk compare it before and after a parse).
    int GetStreamDecodeErrors() const { return streamDecodeErrors; }
    // The input position: where the last parse stopped reading.
    qint64 GetInputPosition() const { return input.pos(); }
    // Decoded object streams kept for the parser's life, by object number (borrowed).
    int GetCachedObjectStreamCount() const { return int(objStmCache.size()); }
    // Sets the two amounts of the decoded object-stream cache (tests use small ones).
    void SetObjectStreamCacheLimits(qint64 cachedBytes, qint64 redecodeBytes)
    {
        m_objStmCacheLimit = cachedBytes;
        m_objStmRedecodeLimit = redecodeBytes;
    }
    const PdfStream *GetCachedObjectStream(int number) const
    {
        return objStmCache.value(number, nullptr);
    }

    // Nesting of arrays and dictionaries deeper than this is cut off.
    static constexpr int maxNesting = 256;
    // Chains of objects parsed on behalf of one another (a stream's /Length, object
    // streams) deeper than this are refused.
    static constexpr int maxResolveDepth = 32;
    // Decoded bytes of object streams kept at once; beyond it the least recently used stream
    // is dropped, until decoding dropped streams again has cost the second amount (then
    // every stream stays, so that no file can make reading spin on decoding).
    static constexpr qint64 defaultObjectStreamCacheBytes = qint64(32) << 20;
    static constexpr qint64 defaultObjectStreamRedecodeBytes = qint64(512) << 20;
    // Page-tree depth and parent chains longer than this are cut off.
    static constexpr int maxTreeDepth = 256;
    // No object number can exceed this (the format's own limit).
    static constexpr int maxObjectNumbers = 8388608;

    // Stream decoders of the filter chain (PdfParserFilters.cpp). Each takes the current
    // data, rewound to offset 0, and returns a new memory stream, the data itself (no
    // change) or null (the stage failed and the chain keeps the data it had).
    StreamDevice *FlateDecode(StreamDevice *data);
    StreamDevice *DecodePredictor(StreamDevice *data, PdfObject *params);
    StreamDevice *LZWDecode(StreamDevice *data, int earlyChange = 1);
    StreamDevice *ASCIIHexDecode(StreamDevice *data);
    StreamDevice *ASCII85Decode(StreamDevice *data);
    StreamDevice *RunLengthDecode(StreamDevice *data);
    // Without a parameter dictionary every entry takes the format's default; with one,
    // the image's Height and Width stand in for missing Rows and Columns.
    StreamDevice *CCITTFaxDecode(StreamDevice *data, PdfObject *params, int rows, int columns);
    StreamDevice *DCTDecode(StreamDevice *data, PdfObject *params = nullptr);
    StreamDevice *JBIG2Decode(StreamDevice *data, StreamDevice *globals, int width = 0,
                              int height = 0);

private:
    // Marks an object parsed for a caller as the caller's (see Disposal above).
    static PdfObject *HandOut(PdfObject *object);
    // ParseSingleObject and ParseOneObjStm without the caller-owns flag, for the parser's
    // own reads.
    PdfObject *ReadSingleObject(int n);
    PdfObject *ReadFromObjStm(PdfStream *stream, int index);
    // Reads an object stream's header of `count` pairs when it holds plain whole numbers
    // only; false (nothing stored) otherwise.
    static bool ReadObjStmHeaderDigits(const QByteArray &data, int count, qint64 first,
                                       PdfStream *stream);
    // Parses "N G obj" and the value after it at a file offset (currentObjectNumber and
    // currentGeneration take N and G). With a number of 0 or more, a header naming another
    // number gives null: a table entry answered by another object points at nothing.
    PdfObject *ParseIndirectAt(qint64 offset, int number = -1);
    // Keeps an object stream for later objects of the same stream.
    void CacheObjectStream(int number, PdfStream *stream);
    // Counts a cached object stream's data just decoded, dropping the least recently used
    // others beyond the cache's size.
    void NoteObjectStreamDecoded(PdfStream *stream);
    void ClearObjectStreamCache();

    // Opening steps.
    bool Load();
    bool ParseXRef();
    bool ParseXRefStream(int offset, bool first);
    PdfObject *ParseXRefSection();
    bool SetupDecryptor();
    // Rebuilds the cross-reference table by scanning the file (damaged files).
    bool Repair();
    bool ParsePageTree(PdfObject *node, const PdfPageAttributes &attributes);
    void AddPage(PdfObject *page, const PdfPageAttributes &attributes);
    // Adds every page object the file holds, in object-number order, with the root's
    // attributes: the page list of a tree whose links break before they reach any page.
    void AddUnlinkedPages(const PdfPageAttributes &attributes);
    // After an opening whose page tree lost kids (missing, beyond the table, not pages):
    // rebuilds the file by its scan and keeps whichever reading holds more pages.
    void RecoverLostPages();
    // Adds the page objects of the table that the tree did not reach, each placed after the
    // reached page that precedes it in the file, up to the pages the tree declares. Returns
    // how many were added.
    int AddLostPages(const PdfPageAttributes &rootAttributes);

    int streamDecodeErrors = 0;

    bool loaded = false;
    const quint64 serial = nextSerial();
    static quint64 nextSerial();
    // Set when the file was opened by rebuilding its cross-reference table.
    bool repaired = false;
    int fileSize = 0;
    QString fileName;
    QString password;
    QString version;
    StreamDevice input;
    PdfTokenizer *tokenizer = nullptr;
    PdfObject *trailer = nullptr;
    PdfObject *catalog = nullptr;
    std::vector<PdfPageEntry *> pages;
    bool encrypted = false;
    // Set when the file is encrypted and the password opened it (or only its embedded files
    // are encrypted): damage found later is repaired like a file in clear.
    bool m_passwordAccepted = false;
    PdfDecryptor *decryptor = nullptr;
    // Number of the indirect /Encrypt dictionary, whose strings are stored in clear.
    int encryptObjectNumber = -1;
    // Decoded object streams by object number, the most recently used kept (see
    // CacheObjectStream); each one's last use for choosing which to drop.
    QMap<int, PdfStream *> objStmCache;
    QHash<int, quint64> m_objStmLastUse;
    quint64 m_objStmUseClock = 0;
    qint64 m_objStmCachedBytes = 0;
    qint64 m_objStmCacheLimit = defaultObjectStreamCacheBytes;
    qint64 m_objStmRedecodeLimit = defaultObjectStreamRedecodeBytes;
    qint64 m_objStmRedecodedBytes = 0;
    // Object streams decoded before (to count what decoding them again costs).
    QSet<int> m_objStmDropped;
    int currentObjectNumber = -1;
    int currentGeneration = -1;
    std::vector<PdfXRefEntry> xref;

    // Decoder parameters: a resolved number, or a boolean (-1 when absent), of a DecodeParms
    // item.
    bool DecodeParam(PdfObject *params, const QString &key, double &value);
    int DecodeParamBool(PdfObject *params, const QString &key);
    void NoteDecodeResult(DecodeResult result);
    // The decoded size an image stream declares (rows padded to whole bytes, a predictor
    // tag per row, a margin); 0 for a stream that is not an image.
    qint64 DeclaredImageBytes(PdfStream *stream);
    // Counts a stage's output against the chain's budget.
    void SpendDecodeBudget(qint64 bytes);
    // A stream's decoding caps: each stage's output, and all stages' output together.
    struct ChainLimits
    {
        qint64 cap = 0;
        qint64 budget = 0;
    };
    ChainLimits ChainLimitsOf(PdfStream *stream, qint64 declared) const;
    // The cap GetStreamBytes gives a first stage that is Flate.
    qint64 FirstFlateStageLimit(PdfStream *stream);

    // Reading the page tree ahead (PdfParserPrefetch.cpp): the tree's objects are read level
    // by level, the object streams that hold each level inflated on several threads at once,
    // and the parsed objects kept until the walk asks for them.
    void PrefetchPageTree(PdfObject *root);
    // Reads and decodes the object streams with these numbers (those not in the cache yet);
    // Flate runs on worker threads, every other step here.
    // `decoded` is called with each number, in order, once its stream is in the cache.
    // `objectsOf` names, by object stream, objects that `decoded` is going to read: the
    // workers parse those of a plain Flate stream right after inflating it, and they wait
    // in m_prefetched.
    void DecodeObjectStreams(const QVector<int> &numbers, const std::function<void(int)> &decoded,
                             const QHash<int, QVector<int>> *objectsOf = nullptr);
    // Parses an object stream's own object (dictionary and data offset), not cached.
    PdfStream *LoadObjectStream(int number);
    // A Flate stage inflated ahead of GetStreamBytes; FlateDecode takes it when its input
    // and cap are these.
    struct PreInflated
    {
        const StreamDevice *input = nullptr;
        QByteArray bytes;
        qint64 limit = 0;
        QByteArray output;
        DecodeResult result {}; // Ok
        bool limitReached = false;
        bool ready = false; // inflated
    };
    PreInflated *m_preInflated = nullptr;
    // Objects read ahead for the page-tree walk, by number (null: the read failed).
    QHash<int, PdfObject *> m_prefetched;
    // Decrypts a string's or a stream's bytes in place; returns the new length.
    // A stream's dictionary lets streams stored in clear (unencrypted metadata, the
    // Identity crypt filter) pass unchanged.
    // The filter of /CF a stream names in its own /Crypt filter (first in its chain), else
    // empty (also for the Identity filter given without a name).
    static QString ownCryptFilterName(const PdfObject *streamDict);
    int DecryptBytes(char *data, int length, int number, int gen, bool isStream,
                     const PdfObject *streamDict = nullptr);
    // Releases the decryptor.
    void DeleteDecryptor();

    // Grows the table to n entries, within what the file could describe.
    bool GrowXRef(qint64 n);
    qint64 MaxXRefEntries() const;
    PdfObject *ParseObjectAt(int depth);
    // The value that starts with the token just read (ParseObjectAt after its NextValidToken).
    PdfObject *ParseTokenValue(int depth);
    PdfObject *ParseArrayAt(int depth);
    PdfObject *ParseDictionaryAt(int depth);
    bool ParsePageTreeAt(PdfObject *node, const PdfPageAttributes &attributes, int depth);
    bool IsResolving(int number) const;
    qint64 LengthUpToEndstream(qint64 dataOffset);
    // True when "endstream" follows the data of this length (after white space).
    bool EndstreamFollows(qint64 dataOffset, qint64 length);
    // One cross-reference stream section at the offset: its entries go into the table
    // and its dictionary is returned (caller-owned); null when none stands there.
    PdfObject *ReadXRefStreamSection(qint64 offset);
    // A stream section or a classic table at the offset.
    PdfObject *ReadSectionAt(qint64 offset);
    bool HasObjectHeaderAt(qint64 offset, int number = -1);
    // True when an object (a header and its value) stands after this offset: the file ends
    // in an update whose table is gone.
    bool ObjectFollows(qint64 from);
    // True when every in-use entry of the table points at the header of its own object
    // (shifted by bytes before the header where the file has them).
    bool EntriesPointAtTheirObjects();
    void SkipRemarkAfterEntry();

    // Output cap of a stage for streams that are not images (0: kMaxDecodedStreamBytes).
    qint64 m_decodeLimit = 0;
    // Output cap of the stage running now (negative: the default), and what the running chain may
    // still produce (-1 outside a chain).
    qint64 m_stageLimit = -1;
    // The output the next Flate stage expects (an image's declared size), or 0.
    qint64 m_flateHint = 0;
    qint64 m_chainBudget = -1;
    // The number of the stream whose filters run now (-1: a direct stream), for log lines.
    int m_decodingObject = -1;
    // Set once a stream with PNG rows of an unknown tag was logged: the file's others are not.
    bool m_unknownPngTagLogged = false;

    // Object numbers parsed on behalf of one another right now (cycle guard).
    QVector<int> m_resolving;
    // Page-tree nodes on the path being walked (cycle guard).
    QVector<PdfObject *> m_treePath;
    QVector<int> m_treeNumbers;
    // Set when the walk met a broken link: a loop, or a kid that cannot be read.
    bool m_treeBroken = false;
    // Set when the walk skipped a kid that is missing, beyond the table or no dictionary: the
    // tree declares a page (or a subtree) that is not in the file.
    bool m_treeLost = false;
    // The /Count of the root of the last tree walked (0 when it has none).
    int m_declaredPages = 0;
    // See EndsCutShort().
    bool m_endsCutShort = false;
    // The inherited attributes at the root of the last tree walked, for pages taken from
    // the file when that tree reached none.
    PdfPageAttributes m_treeAttributes;
    // Offsets of cross-reference sections read so far (cycle guard for /Prev).
    QVector<qint64> m_sectionOffsets;
    // Objects the newest section that lists them marks free with a generation above 0:
    // an update deleted them. A rebuild does not bring back their older copies.
    QHash<int, int> m_freedGenerations;
    void NoteFreed(qint64 number, qint64 generation);
    // Object number -> header position, for object streams whose index entries are off.
    QHash<const PdfStream *, QHash<int, int>> m_objStmNumberIndex;
    bool m_catalogOwned = false;
    // The form dictionary, read once (GetAcroForm); owned when it was parsed for it.
    PdfObject *m_acroForm = nullptr;
    bool m_acroFormRead = false;
    bool m_acroFormOwned = false;
    PdfTokenizer *m_objStmTokenizer = nullptr;
    qint64 m_headerOffset = 0;
    // Set when the value being parsed ran into the end of the input or the nesting limit:
    // every enclosing container then ends at once.
    bool m_stopParse = false;
    // Sets m_stopParse for a value that the end of the input cut short, and reports it once
    // per object.
    void NoteValueCutShort();
    QSet<int> m_cutShortReported;
    // Set for the next ReadStreamData: the stream read is the parser's own for its whole
    // life (an object stream for the cache), so its raw data may refer to the file's bytes
    // held in memory instead of copying them.
    bool m_viewRawStreams = false;
    // Set for the next ReadSingleObject: a stream object is handed out without its data.
    bool m_withoutData = false;
    // Items of the arrays being parsed, innermost last (see ParseArrayAt).
    std::vector<PdfObject *> m_itemStack;
};
