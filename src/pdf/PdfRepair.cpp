// Rebuilding the cross-reference table of a damaged file: the whole file is scanned for
// object headers ("num gen obj"), the newest copy of each object wins, the objects of the
// object streams found are added, an encryption dictionary named by a trailer left in the
// file sets up decryption, the catalog is found by its text (or by such a trailer's /Root)
// and the page tree is walked as a normal opening does. The old trailer is not kept: a
// repaired document has no /ID, and only the information dictionary of the newest trailer
// still in the file that names a readable one (a save then keeps its dates and titles); the
// trailer "startxref" names counts as the newest, and when found it alone decides.

#include "pdf/PdfParser.h"
#include "pdf/PdfTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The value of a token made of decimal digits only; -1 when it has other characters or
// exceeds the int range.
qint64 plainUnsigned(const char *text)
{
    if (!text || !*text)
        return -1;
    qint64 value = 0;
    for (const char *p = text; *p; ++p) {
        if (!pdfIsDigit(*p))
            return -1;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            return -1;
    }
    return value;
}

// True when the text of the object at offset holds the word before its end ("endobj") and
// before any stream data. Most objects end within the first block; longer dictionaries are
// read further, up to 4096 bytes.
bool objectHeadContains(StreamDevice &input, qint64 offset, const char *word)
{
    QByteArray head;
    for (const int size : {256, 4096}) {
        if (input.seek(offset) != offset)
            return false;
        head = input.readBytes(size);
        qsizetype end = head.indexOf("endobj");
        const qsizetype data = head.indexOf("stream");
        if (data >= 0 && (end < 0 || data < end))
            end = data;
        const qsizetype at = head.indexOf(word);
        if (at >= 0 && (end < 0 || at < end))
            return true;
        if (end >= 0 || head.size() < size)
            return false;
    }
    return false;
}

bool isAllZeroRect(const gfx_rect_t &r)
{
    return r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0;
}

// Whether the table entry may hold an object whose dictionary names `word`: an object in an
// object stream is read to find out, a plain one only when its head holds the word.
bool entryMayHold(StreamDevice &input, const PdfXRefEntry &e, const char *word)
{
    if (e.type == 1)
        return objectHeadContains(input, e.a, word);
    return e.type == 2;
}

// Where the scan met the trailer of the section the file's last "startxref" names: the
// offset of the cross-reference stream object there, or the place of the first "trailer"
// keyword after the classic table there (`trailerWords` in file order); -1 when it names
// neither.
qint64 startXRefTrailerPlace(PdfTokenizer *tokenizer, StreamDevice &input,
                             const QVector<qint64> &trailerWords)
{
    const qint64 word = tokenizer->GetStartXRef();
    if (word < 0 || input.seek(word) != word || !tokenizer->NextToken()
        || !tokenizer->IsKeyword("startxref") || !tokenizer->NextToken()
        || tokenizer->type != PdfTokenNumber)
        return -1;
    const double value = tokenizer->NumberValue();
    if (!(value >= 0) || value >= double(input.size()))
        return -1;
    const qint64 at = qint64(value);
    if (input.seek(at) != at)
        return -1;
    const QByteArray head = input.readBytes(64);
    qsizetype blank = 0;
    while (blank < head.size() && isPdfWhitespace(head[blank]))
        ++blank;
    if (head.mid(blank).startsWith("xref")) {
        const auto next = std::upper_bound(trailerWords.cbegin(), trailerWords.cend(), at);
        return next != trailerWords.cend() ? *next : -1;
    }
    return at + blank;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The light reader of the scan

bool PdfTokenizer::NextRepairRawToken()
{
    length = 0;
    m_integerValid = false;
    int c;
    do {
        c = ReadChar();
        if (input->lastCount() <= 0)
            return false;
    } while (isPdfWhitespace(c));

    int count = 0;
    if (c == '%') {
        type = PdfTokenComment;
        do {
            c = ReadChar();
        } while (input->lastCount() > 0 && c != '\r' && c != '\n');
        return true;
    }
    if (c == '+' || c == '-' || c == '.' || pdfIsDigit(c)) {
        // A number: at most 15 characters are kept and the rest of a longer one is skipped,
        // so that its tail cannot pass for a number of its own. The byte that ends it is
        // consumed.
        type = PdfTokenNumber;
        m_work[count++] = char(c);
        for (;;) {
            c = ReadChar();
            if (input->lastCount() <= 0 || !(pdfIsDigit(c) || c == '.'))
                break;
            if (count < 15)
                m_work[count++] = char(c);
        }
    } else {
        // A word: at most 4 characters are kept, enough to tell "obj" from anything else;
        // the delimiter that ends it is consumed.
        type = PdfTokenString;
        m_work[count++] = char(c);
        for (;;) {
            c = ReadChar();
            if (input->lastCount() <= 0 || isPdfDelimiter(c))
                break;
            if (count < 4)
                m_work[count++] = char(c);
        }
    }
    commitText(count);
    return true;
}

qint64 PdfTokenizer::nextRepairToken()
{
    // The last two numbers read, with the position before each: "num gen obj" is a header
    // wherever it stands, also right after other numbers (an array or a content stream
    // without "endobj" in between).
    qint64 start[2] = {-1, -1};
    char number[2][16] = {{0}, {0}};
    int numbers = 0;
    for (;;) {
        const qint64 at = input->pos();
        // The scan reads to the end of the file: reaching it is no fault.
        if (!NextRepairRawToken())
            return -1;
        if (type == PdfTokenComment)
            continue;
        if (type == PdfTokenNumber) {
            // The raw reader keeps at most 15 characters, so each fits with its terminator.
            start[0] = start[1];
            std::memcpy(number[0], number[1], sizeof number[1]);
            start[1] = at;
            std::memcpy(number[1], text, size_t(std::clamp(length, 1, 16)));
            number[1][15] = '\0';
            numbers = std::min(numbers + 1, 2);
            continue;
        }
        if (numbers == 2 && std::strcmp(text, "obj") == 0) {
            const qint64 num = plainUnsigned(number[0]);
            const qint64 gen = plainUnsigned(number[1]);
            if (num >= 0 && gen >= 0) {
                type = PdfTokenObjectHeader;
                objectNumber = int(num);
                generation = int(gen);
                return start[0];
            }
        }
        type = PdfTokenKeyword;
        return -1;
    }
}

// ---------------------------------------------------------------------------------------
// Repair

namespace {

// File position of the copy an entry stands for: its own offset, or for an object inside an
// object stream, the offset of that stream.
qint64 entryPosition(const std::vector<PdfXRefEntry> &xref, const PdfXRefEntry &e)
{
    if (e.type == 1)
        return e.a;
    if (e.type == 2 && e.b > 0 && size_t(e.b) < xref.size() && xref[size_t(e.b)].type == 1)
        return xref[size_t(e.b)].a;
    return -1;
}

// Adds the objects inside the object streams that the scan found, unless a copy of the same
// number stands later in the file than the object stream. Numbers at or beyond limit are
// dropped like those of the scan.
void addObjectStreamEntries(PdfParser *parser, std::vector<PdfXRefEntry> &xref, StreamDevice &input,
                            qint64 limit)
{
    const int scanned = int(xref.size());
    std::vector<int> streams;
    for (int s = 1; s < scanned; ++s) {
        const PdfXRefEntry e = xref[size_t(s)];
        if (e.type != 1)
            continue;
        if (objectHeadContains(input, e.a, "/ObjStm"))
            streams.push_back(s);
    }

    for (const int s : streams) {
        const qint64 streamOffset = xref[size_t(s)].a;
        PdfObject *object = parser->ParseSingleObject(s);
        if (!object || object->type != PdfTypeStream) {
            delete object;
            continue;
        }
        auto *stream = static_cast<PdfStream *>(object);
        const int count = std::max(0, PdfObject::IntOf(stream->GetKey("N")));
        QByteArray data;
        if (stream->data && !stream->undecoded)
            stream->GetData(data);
        delete stream;
        if (data.isEmpty())
            continue;

        StreamDevice device(data);
        PdfTokenizer header(&device);
        for (int index = 0; index < count; ++index) {
            if (!header.NextToken() || header.type != PdfTokenNumber)
                break;
            const qint64 n = plainUnsigned(header.text);
            if (!header.NextToken() || header.type != PdfTokenNumber)
                break;
            if (n < 1 || n >= limit || n == s)
                continue;
            if (size_t(n) >= xref.size())
                xref.resize(size_t(n) + 1, PdfXRefEntry {0, 0, 0});
            PdfXRefEntry &target = xref[size_t(n)];
            // An object stream itself is never replaced by an object inside another one.
            if (std::binary_search(streams.begin(), streams.end(), int(n)))
                continue;
            if (target.type == 0 || entryPosition(xref, target) < streamOffset)
                target = {2, index, s};
        }
    }
}

} // namespace

bool PdfParser::Repair()
{
    fileSize = int(std::min<qint64>(input.size(), StreamDevice::maxFileSize));
    version = tokenizer->ReadHeader();

    // Drop everything a failed opening may have left: its table, trailer, catalog, pages
    // and object streams.
    xref.clear();
    ClearObjectStreamCache();
    for (PdfPageEntry *p : pages)
        delete p;
    pages.clear();
    if (m_catalogOwned)
        delete catalog;
    catalog = nullptr;
    m_catalogOwned = false;
    delete trailer;
    trailer = nullptr;
    m_resolving.clear();
    m_treePath.clear();
    m_treeNumbers.clear();
    // The scan finds absolute offsets: no shift for bytes before the header applies.
    m_headerOffset = 0;
    // Decryption, when the file has it, is set up again from a trailer the scan finds: the
    // trailers' own strings are read in clear.
    DeleteDecryptor();

    // Scan. The table can never be longer than the file could describe; headers with
    // larger numbers (bytes inside compressed data that happen to read as one) are dropped.
    // The places of "trailer" keywords are kept for the fallbacks below.
    const qint64 limit = MaxXRefEntries();
    qint64 headers = 0;
    qint64 dropped = 0;
    int highest = 0;
    QVector<qint64> trailerWords;
    std::vector<int> generations; // of the copy of each object the table takes
    input.seek(0);
    while (input.pos() < fileSize) {
        const qint64 offset = tokenizer->nextRepairToken();
        if (offset < 0 || tokenizer->type != PdfTokenObjectHeader) {
            if (tokenizer->type == PdfTokenKeyword && std::strcmp(tokenizer->text, "trai") == 0
                && trailerWords.size() < 4096)
                trailerWords.append(input.pos() - 1);
            continue;
        }
        ++headers;
        const int n = tokenizer->objectNumber;
        if (n < 1)
            continue;
        if (n >= limit) {
            ++dropped;
            continue;
        }
        if (size_t(n) >= xref.size()) {
            xref.resize(size_t(n) + 1);
            generations.resize(xref.size());
        }
        // A later copy of an object is a newer revision (an incremental update): it wins.
        xref[size_t(n)] = {1, int(offset), n};
        generations[size_t(n)] = tokenizer->generation;
        highest = std::max(highest, n);
    }
    // An object a table of the file deleted (marked free with a later generation) stays
    // deleted when every copy found is older, as readers that rebuild the table agree.
    for (auto it = m_freedGenerations.cbegin(); it != m_freedGenerations.cend(); ++it) {
        const size_t n = size_t(it.key());
        if (n < xref.size() && xref[n].type == 1 && generations[n] < it.value())
            xref[n] = {0, 0, 0};
    }
    if (dropped > 0) {
        debugLog(QString("PdfParser::Repair: %1 object headers with numbers beyond %2 ignored.")
                     .arg(dropped)
                     .arg(limit));
    }
    // One object is enough when it is an object stream: a file cut right after the data of
    // an object stream that holds the whole document.
    const bool loneObjectStream = headers == 1 && highest > 0
        && objectHeadContains(input, xref[size_t(highest)].a, "/ObjStm");
    if (headers < 2 && !loneObjectStream) {
        debugLog("PdfParser::Repair: Fewer than two objects found.");
        xref.clear();
        return false;
    }
    xref.resize(size_t(highest) + 1);
    for (PdfXRefEntry &e : xref) {
        if (e.type != 1)
            e = {0, 0, 0};
    }

    // The trailer dictionaries still in the file (classic trailers and cross-reference
    // stream dictionaries), newest first. They are used only to find an encryption
    // dictionary and, when no object calls itself a catalog, the /Root.
    std::vector<std::unique_ptr<PdfObject>> trailers;
    // The section "startxref" names is the newest whatever its place in the file (a
    // linearized file's first-page section stands at its start): the index in `trailers`
    // of its dictionary, -1 when it is not among them.
    int named = -1;
    {
        const qint64 namedAt = startXRefTrailerPlace(tokenizer, input, trailerWords);
        QVector<QPair<qint64, int>> places; // offset, and -1 for "trailer" or the object
        for (const qint64 at : trailerWords)
            places.append({at, -1});
        for (int i = 1; i < int(xref.size()); ++i) {
            if (xref[size_t(i)].type != 1)
                continue;
            if (objectHeadContains(input, xref[size_t(i)].a, "/XRef"))
                places.append({xref[size_t(i)].a, i});
        }
        // A cross-reference stream whose object number a later object took is still read.
        const bool namedListed
            = std::any_of(places.cbegin(), places.cend(),
                          [namedAt](const auto &p) { return p.first == namedAt; });
        if (namedAt >= 0 && !namedListed && objectHeadContains(input, namedAt, "/XRef"))
            places.append({namedAt, 0});
        std::sort(places.begin(), places.end());
        for (auto it = places.crbegin(); it != places.crend() && trailers.size() < 64; ++it) {
            PdfObject *dict = nullptr;
            if (it->second < 0) {
                input.seek(it->first);
                dict = ParseObjectAt(0);
            } else {
                // Only the dictionary is wanted: its data may be as damaged as the rest.
                input.seek(it->first);
                PdfObject *stream = nullptr;
                if (tokenizer->NextToken() && tokenizer->NextToken() && tokenizer->NextToken())
                    stream = ParseObjectAt(0);
                if (stream && stream->type == PdfTypeStream) {
                    dict = static_cast<PdfStream *>(stream)->dict;
                    static_cast<PdfStream *>(stream)->dict = nullptr;
                }
                delete stream;
            }
            if (dict && dict->type == PdfTypeDictionary) {
                if (it->first == namedAt)
                    named = int(trailers.size());
                trailers.emplace_back(dict);
            } else {
                delete dict;
            }
        }
    }

    // An encrypted file whose table is damaged: the decryptor comes from the newest
    // trailer that names an encryption dictionary, so the objects read below are readable.
    for (auto &t : trailers) {
        PdfObject *encrypt = t->GetKey("Encrypt");
        if (!encrypt || encrypt->IsNull())
            continue;
        // The trailer is lent for the set-up only: its /Root stays a candidate below.
        trailer = t.get();
        const bool ok = SetupDecryptor();
        trailer = nullptr;
        if (!ok) {
            debugLog("PdfParser::Repair: The encrypted file cannot be read without its "
                     "password.");
            xref.clear();
            return false;
        }
        break;
    }

    addObjectStreamEntries(this, xref, input, limit);

    // The /Info of the newest trailer whose entry is a dictionary, given directly or by a
    // reference that resolves to one (a copy for the new trailer); null when none does. The
    // trailer "startxref" names, when found, alone decides, as a reader that reads the
    // table keeps the trailer it met first: an /Info only older trailers name is no longer
    // the document's.
    auto infoOfTrailers = [this, &trailers, named]() -> PdfObject * {
        const size_t first = named >= 0 ? size_t(named) : 0;
        const size_t end = named >= 0 ? first + 1 : trailers.size();
        for (size_t k = first; k < end; ++k) {
            PdfObject *info = trailers[k]->GetKey("Info");
            if (!info)
                continue;
            if (info->type == PdfTypeDictionary)
                return PdfObject::Clone(info);
            if (!info->IsReference() || info->objectNumber <= 0
                || info->objectNumber >= int(xref.size()))
                continue;
            PdfObjectHolder value(Resolve(info));
            if (value && value->type == PdfTypeDictionary)
                return new PdfIndirectReference(info->objectNumber, std::max(0, info->generation));
        }
        return nullptr;
    };

    // Find the catalog: the first object (by number) that says it is one and whose page
    // tree can be read; failing that, the /Root of a trailer still in the file.
    auto tryCatalog = [this, &infoOfTrailers](int i, bool needType) -> bool {
        PdfObject *parsed = ParseSingleObject(i);
        PdfObjectHolder candidate(parsed);
        if (parsed && parsed->IsReference())
            candidate.reset(Resolve(parsed));
        if (!candidate || candidate->type != PdfTypeDictionary
            || (needType && !PdfObject::IsNameOf(candidate->GetKey("Type"), "Catalog")))
            return false;
        // Declared after the candidate, so a /Pages borrowed from it is let go first.
        PdfObjectHolder pagesRoot(Resolve(candidate->GetKey("Pages")));
        if (!pagesRoot || pagesRoot->type != PdfTypeDictionary)
            return false;
        // Each candidate's walk starts from an empty list; the pages of a failed walk stay
        // until the next candidate, as after a failed normal opening.
        for (PdfPageEntry *p : pages)
            delete p;
        pages.clear();
        const PdfPageAttributes attributes = GetPageAttributes(pagesRoot.get());
        if (!ParsePageTree(pagesRoot.get(), attributes))
            return false;
        // Kids the tree names but the file no longer holds: the page objects the walk did
        // not reach take their places.
        if (m_treeLost)
            AddLostPages(attributes);
        {
            PdfObjectHolder v(Resolve(candidate->GetKey("Version")));
            if (v && v->IsName()) {
                const QString catalogVersion = PdfObject::TextOf(v.get()).left(3);
                if (catalogVersion > version)
                    version = catalogVersion;
            }
        }
        // A minimal trailer: /Root, and the information dictionary of a trailer still in
        // the file; no /ID.
        auto *root = new PdfDictionary;
        root->entries.insert("Root",
                             new PdfIndirectReference(i, std::max(0, candidate->generation)));
        if (PdfObject *info = infoOfTrailers())
            root->entries.insert("Info", info);
        trailer = root;
        pagesRoot.reset();
        catalog = candidate.take();
        catalog->callerOwns = false;
        m_catalogOwned = true;
        repaired = true;
        return true;
    };

    for (int i = 1; i < int(xref.size()); ++i) {
        const PdfXRefEntry e = xref[size_t(i)];
        if (!entryMayHold(input, e, "/Catalog"))
            continue;
        if (tryCatalog(i, e.type == 2))
            return true;
    }
    for (auto &t : trailers) {
        PdfObject *root = t ? t->GetKey("Root") : nullptr;
        if (root && root->IsReference() && root->objectNumber > 0
            && root->objectNumber < int(xref.size()) && tryCatalog(root->objectNumber, false))
            return true;
    }
    // No catalog leads to a page tree (a file cut short loses them when they stand at its
    // end): the page objects the file still holds make the document, in file order, under
    // a catalog of its own.
    for (PdfPageEntry *p : pages)
        delete p;
    pages.clear();
    // A part of the tree may still be there without the catalog above it: the page-tree
    // node with the largest /Count whose parent is gone gives the order of its pages, and
    // the page objects outside it take their places around them.
    PdfPageAttributes rootAttributes;
    {
        int top = -1;
        int topCount = 0;
        for (int i = 1; i < int(xref.size()); ++i) {
            if (!entryMayHold(input, xref[size_t(i)], "/Pages"))
                continue;
            m_withoutData = true;
            PdfObjectHolder node(ParseSingleObject(i));
            if (!node || node->type != PdfTypeDictionary
                || !PdfObject::IsNameOf(node->GetKey(QStringLiteral("Type")),
                                        QStringLiteral("Pages")))
                continue;
            PdfObjectHolder parent(Resolve(node->GetKey(QStringLiteral("Parent"))));
            if (parent && parent->type == PdfTypeDictionary)
                continue;
            const PdfObject *count = node->GetKey(QStringLiteral("Count"));
            const int n = count && count->IsNumber() ? PdfObject::IntOf(count) : 0;
            if (top < 0 || n > topCount) {
                top = i;
                topCount = n;
            }
        }
        PdfObjectHolder node(top > 0 ? ParseSingleObject(top) : nullptr);
        if (node && node->type == PdfTypeDictionary) {
            rootAttributes = GetPageAttributes(node.get());
            if (!ParsePageTree(node.get(), rootAttributes)) {
                for (PdfPageEntry *p : pages)
                    delete p;
                pages.clear();
            }
        }
    }
    m_declaredPages = 0;
    AddLostPages(rootAttributes);
    if (!pages.empty()) {
        auto *root = new PdfDictionary;
        if (PdfObject *info = infoOfTrailers())
            root->entries.insert("Info", info);
        trailer = root;
        auto *own = new PdfDictionary;
        own->entries.insert("Type", new PdfName(QStringLiteral("Catalog")));
        catalog = own;
        m_catalogOwned = true;
        repaired = true;
        debugLog("PdfParser::Repair: No catalog with a readable page tree found; the page "
                 "tree nodes and page objects left in the file are taken.");
        return true;
    }
    debugLog("PdfParser::Repair: No catalog with a readable page tree found.");
    return false;
}

void PdfParser::AddUnlinkedPages(const PdfPageAttributes &attributes)
{
    const qint64 maxPages = std::max<qint64>(fileSize, 100000);
    int added = 0;
    for (int i = 1; i < int(xref.size()) && qint64(pages.size()) < maxPages; ++i) {
        if (!entryMayHold(input, xref[size_t(i)], "/Page"))
            continue;
        m_withoutData = true;
        PdfObject *object = ReadSingleObject(i);
        if (!object || object->type != PdfTypeDictionary
            || !PdfObject::IsNameOf(object->GetKey("Type"), "Page")) {
            delete object;
            continue;
        }
        object->callerOwns = false;
        AddPage(object, attributes);
        ++added;
    }
    if (added > 0)
        debugLog(QString("PdfParser::AddUnlinkedPages: The page tree reaches no page; %1 page "
                         "object(s) of the file taken in their place.")
                     .arg(added));
}

void PdfParser::RecoverLostPages()
{
    // The reading of the file's own table is kept aside while the scan rebuilds it.
    std::vector<PdfXRefEntry> keptXRef = std::move(xref);
    std::vector<PdfPageEntry *> keptPages = std::move(pages);
    xref.clear();
    pages.clear();
    PdfObject *keptTrailer = std::exchange(trailer, nullptr);
    PdfObject *keptCatalog = std::exchange(catalog, nullptr);
    const bool keptCatalogOwned = std::exchange(m_catalogOwned, false);
    const qint64 keptHeaderOffset = m_headerOffset;
    const QString keptVersion = version;
    const int keptFileSize = fileSize;
    const int keptDeclared = m_declaredPages;
    const bool keptEncrypted = encrypted;
    ClearObjectStreamCache();

    const bool rebuilt = Repair();
    if (rebuilt && pages.size() > keptPages.size()) {
        for (PdfPageEntry *p : keptPages)
            delete p;
        delete keptTrailer;
        if (keptCatalogOwned)
            delete keptCatalog;
        m_declaredPages = std::max(m_declaredPages, keptDeclared);
        debugLog(QString("PdfParser::RecoverLostPages: The page tree declares %1 pages; %2 "
                         "recovered by rebuilding the file.")
                     .arg(GetDeclaredPageCount())
                     .arg(pages.size()));
        return;
    }

    // The rebuilt file reads no better: back to the file's own table, whose page list is
    // still incomplete.
    for (PdfPageEntry *p : pages)
        delete p;
    delete trailer;
    if (m_catalogOwned)
        delete catalog;
    ClearObjectStreamCache();
    xref = std::move(keptXRef);
    pages = std::move(keptPages);
    trailer = keptTrailer;
    // The scan set up decryption from a trailer it found: the table's own trailer decides
    // again (a file in clear stays in clear).
    DeleteDecryptor();
    encrypted = false;
    encryptObjectNumber = -1;
    if (keptEncrypted)
        SetupDecryptor();
    catalog = keptCatalog;
    m_catalogOwned = keptCatalogOwned;
    m_headerOffset = keptHeaderOffset;
    version = keptVersion;
    fileSize = keptFileSize;
    m_declaredPages = keptDeclared;
    repaired = true;
    debugLog(QString("PdfParser::RecoverLostPages: The page tree declares %1 pages; %2 found.")
                 .arg(GetDeclaredPageCount())
                 .arg(pages.size()));
}

int PdfParser::AddLostPages(const PdfPageAttributes &rootAttributes)
{
    // Where a copy stands in the file: the offset of the object, or of its object stream
    // and its index there.
    using Place = std::pair<qint64, int>;
    auto placeOf = [this](int number) -> Place {
        if (number <= 0 || number >= int(xref.size()))
            return {-1, 0};
        const PdfXRefEntry &e = xref[size_t(number)];
        return {entryPosition(xref, e), e.type == 2 ? e.a : 0};
    };

    QSet<int> reached;
    // The reached pages by their places in the file, with their positions in the list.
    std::vector<std::pair<Place, int>> anchors;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int number = pages[i]->objectNumber;
        reached.insert(number);
        const Place place = placeOf(number);
        if (place.first >= 0)
            anchors.push_back({place, int(i)});
    }
    std::sort(anchors.begin(), anchors.end());

    // The page objects of the file the tree does not lead to, in file order. The largest
    // /Count of a page-tree node met stands for the declared pages when the root is gone.
    struct Lost
    {
        Place place;
        PdfObject *page;
    };
    std::vector<Lost> lost;
    const qint64 maxPages = std::max<qint64>(fileSize, 100000);
    int largestCount = 0;
    for (int i = 1; i < int(xref.size()) && qint64(lost.size()) < maxPages; ++i) {
        if (reached.contains(i) || !entryMayHold(input, xref[size_t(i)], "/Page"))
            continue;
        m_withoutData = true;
        PdfObject *object = ReadSingleObject(i);
        if (!object || object->type != PdfTypeDictionary) {
            delete object;
            continue;
        }
        const PdfObject *type = object->GetKey(QStringLiteral("Type"));
        if (PdfObject::IsNameOf(type, QStringLiteral("Pages"))) {
            const PdfObject *count = object->GetKey(QStringLiteral("Count"));
            if (count && count->IsNumber())
                largestCount = std::max(largestCount, PdfObject::IntOf(count));
        }
        if (!PdfObject::IsNameOf(type, QStringLiteral("Page"))) {
            delete object;
            continue;
        }
        object->callerOwns = false;
        lost.push_back({placeOf(i), object});
    }
    if (m_declaredPages <= 0 && largestCount > 0 && largestCount <= maxPages)
        m_declaredPages = largestCount;
    std::stable_sort(lost.begin(), lost.end(),
                     [](const Lost &a, const Lost &b) { return a.place < b.place; });

    // No more pages than the tree declares: page objects an update left behind (no longer
    // in the tree) would otherwise come back. The first ones in the file are taken.
    size_t room = lost.size();
    if (m_declaredPages > 0)
        room = size_t(std::max<qint64>(0, qint64(m_declaredPages) - qint64(pages.size())));
    for (size_t k = room; k < lost.size(); ++k)
        delete lost[k].page;
    lost.resize(std::min(room, lost.size()));
    if (lost.empty())
        return 0;

    // Each lost page follows the reached page that precedes it in the file (those before
    // every reached page come first), so a tree in file order gets its pages back in order.
    std::vector<PdfPageEntry *> reachedPages = std::move(pages);
    pages.clear();
    std::vector<std::vector<PdfPageEntry *>> after(reachedPages.size() + 1);
    for (const Lost &l : lost) {
        PdfPageAttributes attributes = GetPageAttributes(l.page);
        // The page's own /Parent may be gone with the rest of the tree.
        if (isAllZeroRect(attributes.mediaBox))
            attributes.mediaBox = rootAttributes.mediaBox;
        if (isAllZeroRect(attributes.cropBox))
            attributes.cropBox = rootAttributes.cropBox;
        if (!attributes.rotateSet)
            attributes.rotate = rootAttributes.rotate;
        AddPage(l.page, attributes);
        PdfPageEntry *entry = pages.back();
        pages.pop_back();
        const auto next = std::upper_bound(
            anchors.begin(), anchors.end(), l.place,
            [](const Place &p, const std::pair<Place, int> &a) { return p < a.first; });
        const size_t slot = next == anchors.begin() ? 0 : size_t(std::prev(next)->second) + 1;
        after[slot].push_back(entry);
    }
    for (PdfPageEntry *e : after[0])
        pages.push_back(e);
    for (size_t i = 0; i < reachedPages.size(); ++i) {
        pages.push_back(reachedPages[i]);
        for (PdfPageEntry *e : after[i + 1])
            pages.push_back(e);
    }
    debugLog(QString("PdfParser::AddLostPages: %1 page object(s) the page tree does not reach "
                     "taken in its place.")
                 .arg(lost.size()));
    return int(lost.size());
}
