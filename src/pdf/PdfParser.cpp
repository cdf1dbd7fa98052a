#include "pdf/PdfParser.h"

#include "pdf/PdfNameTable.h"
#include "pdf/PdfSerializer.h"
#include "pdf/PdfTokenizer.h"

#include "core/gfx_geometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Reads the next token that is not a comment, without folding references: the
// cross-reference readers and object headers need no look-ahead.
bool nextRawToken(PdfTokenizer *t)
{
    do {
        if (!t->NextToken())
            return false;
    } while (t->type == PdfTokenComment);
    return true;
}

// The text of the last name or keyword token (null for a token without text), up to its
// first zero byte; common names share static data (see pdfNameText).
QString tokenText(const PdfTokenizer *t)
{
    return t->length > 0 ? pdfNameText(t->text, qsizetype(std::strlen(t->text))) : QString();
}

int clampToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// Offsets of the texts that read as object headers ("num gen obj") in the bytes from `from`
// to the end of the file (at most the last megabyte is looked at).
QVector<qint64> headerTextsAfter(StreamDevice &input, qint64 from)
{
    QVector<qint64> offsets;
    const qint64 size = input.size();
    const qint64 start = std::max(from, size - qint64(1048576));
    if (start < 0 || start >= size || input.seek(start) != start)
        return offsets;
    const QByteArray tail = input.readBytes(int(size - start));
    static const QRegularExpression header(QStringLiteral("(^|[^0-9])([0-9]+[ \\t\\r\\n\\f\\x00]+"
                                                          "[0-9]+[ \\t\\r\\n\\f\\x00]+obj)"));
    auto matches = header.globalMatch(QString::fromLatin1(tail));
    while (matches.hasNext() && offsets.size() < 64)
        offsets.append(start + matches.next().capturedStart(2));
    return offsets;
}

bool isAllZero(const gfx_rect_t &r)
{
    return r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0;
}

} // namespace

quint64 PdfParser::nextSerial()
{
    static std::atomic<quint64> counter {0};
    return ++counter;
}

PdfParser::PdfParser(const QString &name, const QString &pass)
    : fileName(name)
    , password(pass)
{
    input.setFileName(fileName);
    if (!input.isFileMode())
        return;
    tokenizer = new PdfTokenizer(&input);
    loaded = Load();
    // A table whose entries point at other objects than they name can read as a document
    // without pages: such a file is rebuilt like one whose table cannot be read.
    // An encrypted file is rebuilt only once its password opened it: a wrong password
    // must not read as damage.
    const bool mayRepair = !encrypted || m_passwordAccepted;
    if ((!loaded || pages.empty()) && mayRepair)
        loaded = Repair();
    else if (loaded && m_treeLost && mayRepair)
        RecoverLostPages();
    // A tree whose links break before they reach any page, also in the rebuilt file, would
    // open as a document without pages although its pages are in the file: those are taken
    // instead. A tree that is sound and simply empty stays empty.
    if (loaded && pages.empty() && m_treeBroken)
        AddUnlinkedPages(m_treeAttributes);
}

PdfParser::PdfParser(const char *bytes, int length)
{
    if (bytes && length > 0)
        input.write(bytes, length);
    input.close();
    tokenizer = new PdfTokenizer(&input);
}

PdfParser::~PdfParser()
{
    ClearObjectStreamCache();
    for (PdfPageEntry *p : pages)
        delete p;
    delete trailer;
    if (m_catalogOwned)
        delete catalog;
    if (m_acroFormOwned)
        delete m_acroForm;
    delete tokenizer;
    delete m_objStmTokenizer;
    DeleteDecryptor();
    input.close();
}

bool PdfParser::IsLoaded() const
{
    return input.size() > 0 && loaded;
}

// ---------------------------------------------------------------------------------------
// Values

PdfObject *PdfParser::HandOut(PdfObject *object)
{
    if (object)
        object->callerOwns = true;
    return object;
}

PdfObject *PdfParser::ParseObject()
{
    return HandOut(ParseObjectAt(0));
}

PdfObject *PdfParser::ParseArray()
{
    m_stopParse = false;
    return HandOut(ParseArrayAt(1));
}

PdfObject *PdfParser::ParseDictionary()
{
    m_stopParse = false;
    return HandOut(ParseDictionaryAt(1));
}

PdfObject *PdfParser::ParseObjectAt(int depth)
{
    if (depth == 0)
        m_stopParse = false;
    if (m_stopParse)
        return nullptr;
    if (!tokenizer->NextValidToken()) {
        m_stopParse = true;
        return nullptr;
    }
    return ParseTokenValue(depth);
}

PdfObject *PdfParser::ParseTokenValue(int depth)
{
    PdfTokenizer *t = tokenizer;
    switch (t->type) {
    case PdfTokenBoolean:
        return new PdfBoolean(std::strcmp(t->text, "true") == 0);
    case PdfTokenNumber:
        return new PdfNumber(t->NumberValue());
    case PdfTokenString: {
        QByteArray bytes = t->TokenBytes();
        if (encrypted && !bytes.isEmpty()) {
            const int n = DecryptBytes(bytes.data(), int(bytes.size()), currentObjectNumber,
                                       currentGeneration, false);
            bytes.truncate(std::clamp<qsizetype>(n, 0, bytes.size()));
        }
        auto *s = new PdfString(bytes);
        s->hex = t->hex;
        return s;
    }
    case PdfTokenName:
        return new PdfName(tokenText(t));
    case PdfTokenArrayStart:
    case PdfTokenDictStart:
        if (depth >= maxNesting) {
            // Deeper nesting ends the value here; the enclosing containers keep what they
            // read so far.
            debugLog("PdfParser::ParseObject: Arrays and dictionaries nested too deeply.");
            m_stopParse = true;
            return nullptr;
        }
        if (t->type == PdfTokenArrayStart)
            return ParseArrayAt(depth + 1);
        break;
    case PdfTokenReference:
        return new PdfIndirectReference(t->objectNumber, t->generation);
    case PdfTokenNull:
        return new PdfNull;
    default:
        return new PdfLiteral(-t->type, tokenText(t));
    }

    // A dictionary, and the test whether a stream follows it.
    PdfObject *dict = ParseDictionaryAt(depth + 1);
    StreamDevice *in = t->input;
    const qint64 mark = in->pos();
    // A comment may stand between the dictionary and its "stream" keyword.
    bool more = t->NextToken();
    while (more && t->type == PdfTokenComment)
        more = t->NextToken();
    if (more && t->IsKeyword("stream")) {
        // The data begin on the line after the keyword (after LF, CR LF or a lone CR);
        // anything else on the keyword's line is passed over, as poppler and Ghostscript
        // read it.
        for (int c = t->ReadChar(); c != -1 && c != '\n'; c = t->ReadChar()) {
            if (c == '\r') {
                c = t->ReadChar();
                if (c != '\n')
                    t->Unread(c);
                break;
            }
        }
        auto *stream = new PdfStream(clampToInt(in->pos()));
        stream->dict = static_cast<PdfDictionary *>(dict);
        return stream;
    }
    in->seek(mark);
    return dict;
}

PdfObject *PdfParser::ParseArrayAt(int depth)
{
    // The items wait on a stack that every nesting level shares (a nested array takes and
    // gives back the room above its parent's items), so the array's list is allocated once,
    // at its final size, instead of growing item by item.
    const size_t base = m_itemStack.size();
    for (;;) {
        if (m_stopParse)
            break;
        if (!tokenizer->NextValidToken()) {
            NoteValueCutShort();
            break;
        }
        if (tokenizer->type == PdfTokenArrayEnd)
            break;
        if (tokenizer->type == PdfTokenDictEnd) {
            debugLog("PdfParser::ParseArray: Unexpected '>>'.");
            break;
        }
        PdfObject *value = ParseTokenValue(depth);
        if (!value)
            break;
        m_itemStack.push_back(value);
    }
    auto *array = new PdfArray;
    if (m_itemStack.size() > base) {
        array->items = QList<PdfObject *>(m_itemStack.begin() + qsizetype(base), m_itemStack.end());
        m_itemStack.resize(base);
    }
    return array;
}

PdfObject *PdfParser::ParseDictionaryAt(int depth)
{
    auto *dict = new PdfDictionary;
    // A signature's /Contents is stored in clear even in an encrypted file: it is read as
    // it stands and decrypted at the end only when the dictionary is no signature.
    bool clearContents = false;
    bool strayLogged = false;
    auto done = [&]() -> PdfObject * {
        if (clearContents) {
            auto *s = static_cast<PdfString *>(dict->entries.value(QStringLiteral("Contents")));
            const bool signature = pdfIsSignatureDictionary(dict);
            if (s && s->IsString() && !signature && !s->bytes.isEmpty()) {
                QByteArray bytes = s->bytes;
                const int n = DecryptBytes(bytes.data(), int(bytes.size()), currentObjectNumber,
                                           currentGeneration, false);
                bytes.truncate(std::clamp<qsizetype>(n, 0, bytes.size()));
                auto *plain = new PdfString(bytes);
                plain->hex = s->hex;
                dict->SetKey(QStringLiteral("Contents"), plain);
            }
        }
        return dict;
    };
    for (;;) {
        if (m_stopParse)
            return done();
        if (!tokenizer->NextValidToken()) {
            NoteValueCutShort();
            return done();
        }
        if (tokenizer->type != PdfTokenName) {
            // A stray simple value where a key belongs (a reference with an extra "0 R",
            // a number left over) is skipped, and the entries after it still count, as
            // other readers take them; anything else ends the dictionary.
            const bool stray = tokenizer->type == PdfTokenNumber
                || tokenizer->type == PdfTokenString || tokenizer->type == PdfTokenBoolean
                || tokenizer->type == PdfTokenNull || tokenizer->type == PdfTokenReference
                || tokenizer->IsKeyword("R");
            if (!stray)
                return done();
            if (!strayLogged)
                debugLog("PdfParser::ParseDictionary: Dictionary key must be a name; skipped.");
            strayLogged = true;
            continue;
        }
        const QString key = tokenText(tokenizer);
        const bool rawString = encrypted && key == QLatin1String("Contents");
        // The value; a ">>" or "]" in its place ends the dictionary.
        PdfObject *value = nullptr;
        if (!tokenizer->NextValidToken()) {
            NoteValueCutShort();
        } else if (tokenizer->type == PdfTokenDictEnd) {
            debugLog("PdfParser::ParseDictionary: Unexpected '>>'.");
        } else if (tokenizer->type == PdfTokenArrayEnd) {
            debugLog("PdfParser::ParseDictionary: Unexpected ']'.");
        } else {
            if (rawString)
                encrypted = false;
            value = ParseTokenValue(depth);
            if (rawString)
                encrypted = true;
        }
        if (rawString)
            clearContents = value && value->IsString();
        if (!value)
            return done();
        dict->SetKey(key, value);
    }
}

void PdfParser::NoteValueCutShort()
{
    // The input ended inside an array or a dictionary: every enclosing container ends too.
    // The object is reported once, however often it is parsed again (nothing is cached).
    m_stopParse = true;
    if (m_cutShortReported.contains(currentObjectNumber))
        return;
    m_cutShortReported.insert(currentObjectNumber);
    if (currentObjectNumber >= 0)
        debugLog(QString("PdfParser::ParseObject: Object %1 ends inside an array or a "
                         "dictionary.")
                     .arg(currentObjectNumber));
    else
        debugLog("PdfParser::ParseObject: The data end inside an array or a dictionary.");
}

PdfObject *PdfParser::ParseInlineImageDict()
{
    m_stopParse = false;
    PdfObject *dict = ParseDictionaryAt(1);
    if (dict && dict->type == PdfTypeDictionary)
        dict->SetKey(QStringLiteral("Subtype"), new PdfName(QStringLiteral("Image")));
    return HandOut(dict);
}

// ---------------------------------------------------------------------------------------
// Indirect objects

bool PdfParser::IsResolving(int number) const
{
    return m_resolving.contains(number);
}

PdfObject *PdfParser::ParseSingleObject(int n)
{
    return HandOut(ReadSingleObject(n));
}

PdfObject *PdfParser::ReadSingleObject(int n)
{
    // Only the object asked for goes without data; what it leads to is read whole.
    const bool withoutData = m_withoutData;
    m_withoutData = false;
    if (n < 0 || n >= int(xref.size()))
        return nullptr;
    const PdfXRefEntry e = xref[size_t(n)];
    if (e.type != 1 && e.type != 2)
        return nullptr;
    if (IsResolving(n)) {
        debugLog(QString("PdfParser::ParseSingleObject: Object %1 refers to itself.").arg(n));
        return nullptr;
    }
    if (m_resolving.size() >= maxResolveDepth) {
        debugLog("PdfParser::ParseSingleObject: Objects refer to each other too deeply.");
        return nullptr;
    }

    if (!m_prefetched.isEmpty()) {
        // Read ahead for the page-tree walk: handed over once.
        auto it = m_prefetched.find(n);
        if (it != m_prefetched.end()) {
            PdfObject *ahead = it.value();
            m_prefetched.erase(it);
            return ahead;
        }
    }

    m_resolving.append(n);
    PdfObject *result = nullptr;
    PdfStream *objStm = nullptr;
    qint64 offset = -1;
    int objStmNumber = -1;
    bool pushedObjStm = false;
    bool ok = true;
    if (e.type == 2) {
        objStmNumber = e.b;
        if (IsResolving(objStmNumber)) {
            // Reading the object stream needs this very object (its /Length, /First or
            // /N lives inside it).
            debugLog(QString("PdfParser::ParseSingleObject: Object stream %1 refers to itself.")
                         .arg(objStmNumber));
            ok = false;
        } else if (PdfStream *cached = objStmCache.value(objStmNumber, nullptr)) {
            objStm = cached;
            m_objStmLastUse[objStmNumber] = ++m_objStmUseClock;
        } else if (objStmNumber < 0 || objStmNumber >= int(xref.size())
                   || xref[size_t(objStmNumber)].type != 1) {
            ok = false;
        } else {
            offset = xref[size_t(objStmNumber)].a;
        }
        if (ok) {
            m_resolving.append(objStmNumber);
            pushedObjStm = true;
        }
    } else {
        offset = e.a;
    }

    if (ok && !objStm) {
        PdfObject *value = ParseIndirectAt(offset, e.type == 2 ? objStmNumber : n);
        if (e.type == 2) {
            if (value && value->type == PdfTypeStream) {
                objStm = static_cast<PdfStream *>(value);
                objStm->SetObjectNumber(currentObjectNumber, currentGeneration);
                CacheObjectStream(objStmNumber, objStm);
            } else {
                delete value;
            }
        } else {
            result = value;
        }
    }

    if (objStm) {
        currentObjectNumber = n;
        currentGeneration = 0;
        result = ReadFromObjStm(objStm, e.a);
    }
    if (pushedObjStm)
        m_resolving.removeLast();

    if (result) {
        if (e.type == 2) {
            result->SetObjectNumber(n, 0);
            if (result->type == PdfTypeStream) {
                // A stream cannot live inside an object stream: its data offset would point
                // into the decoded object stream, not the file.
                static_cast<PdfStream *>(result)->SetData(new StreamDevice);
            }
        } else {
            result->SetObjectNumber(currentObjectNumber, currentGeneration);
            if (result->type == PdfTypeStream && !withoutData) {
                auto *stream = static_cast<PdfStream *>(result);
                ReadStreamData(stream);
                GetStreamBytes(stream);
            }
        }
    }
    m_resolving.removeLast();
    return result;
}

PdfObject *PdfParser::ParseIndirectAt(qint64 offset, int number)
{
    if (m_headerOffset > 0 && offset >= 0 && !HasObjectHeaderAt(offset, number)
        && HasObjectHeaderAt(offset + m_headerOffset, number))
        offset += m_headerOffset;
    if (offset < 0 || input.seek(offset) != offset) {
        debugLog("PdfParser::ParseSingleObject: Invalid object number.");
        return nullptr;
    }
    if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber) {
        debugLog("PdfParser::ParseSingleObject: Invalid object number.");
        return nullptr;
    }
    currentObjectNumber = gfx_float_to_int_saturated(tokenizer->NumberValue());
    if (number >= 0 && currentObjectNumber != number) {
        // Other readers take such an entry as null too; returning the object found would
        // answer a reference with an unrelated object (another page's content, say).
        debugLog(QString("PdfParser::ParseSingleObject: Object %1 found where object %2 was "
                         "expected.")
                     .arg(currentObjectNumber)
                     .arg(number));
        return nullptr;
    }
    if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber) {
        debugLog("PdfParser::ParseSingleObject: Invalid generation number.");
        return nullptr;
    }
    currentGeneration = gfx_float_to_int_saturated(tokenizer->NumberValue());
    if (!nextRawToken(tokenizer) || !tokenizer->IsKeyword("obj")) {
        debugLog("PdfParser::ParseSingleObject: Token 'obj' expected.");
        return nullptr;
    }
    return ParseObjectAt(0);
}

PdfStream *PdfParser::LoadObjectStream(int number)
{
    if (number < 0 || number >= int(xref.size()) || xref[size_t(number)].type != 1
        || IsResolving(number) || m_resolving.size() >= maxResolveDepth)
        return nullptr;
    m_resolving.append(number);
    PdfObject *value = ParseIndirectAt(xref[size_t(number)].a, number);
    m_resolving.removeLast();
    if (!value || value->type != PdfTypeStream) {
        delete value;
        return nullptr;
    }
    auto *stream = static_cast<PdfStream *>(value);
    stream->SetObjectNumber(currentObjectNumber, currentGeneration);
    return stream;
}

void PdfParser::CacheObjectStream(int number, PdfStream *stream)
{
    objStmCache.insert(number, stream);
    m_objStmLastUse.insert(number, ++m_objStmUseClock);
}

void PdfParser::NoteObjectStreamDecoded(PdfStream *stream)
{
    int number = stream->objectNumber;
    if (objStmCache.value(number, nullptr) != stream)
        number = objStmCache.key(stream, -1); // its header gave another number
    if (number < 0 || !stream->data)
        return; // not one of the cache's
    // A file with thousands of object streams would otherwise keep every one decoded (tens
    // or hundreds of megabytes); objects are mostly read in stream order, so recent streams
    // serve nearly every look-up. Streams being read now are never dropped.
    const qint64 bytes = stream->data->size();
    if (m_objStmDropped.contains(number))
        m_objStmRedecodedBytes += bytes;
    m_objStmCachedBytes += bytes;
    while (m_objStmCachedBytes > m_objStmCacheLimit
           && m_objStmRedecodedBytes < m_objStmRedecodeLimit) {
        int oldest = -1;
        quint64 oldestUse = 0;
        for (auto it = objStmCache.cbegin(); it != objStmCache.cend(); ++it) {
            const quint64 use = m_objStmLastUse.value(it.key());
            if (it.value() != stream && !IsResolving(it.key()) && (oldest < 0 || use < oldestUse)) {
                oldest = it.key();
                oldestUse = use;
            }
        }
        if (oldest < 0)
            break;
        PdfStream *dropped = objStmCache.take(oldest);
        m_objStmLastUse.remove(oldest);
        m_objStmNumberIndex.remove(dropped);
        m_objStmCachedBytes -= dropped->data ? dropped->data->size() : 0;
        m_objStmDropped.insert(oldest);
        delete dropped;
    }
}

void PdfParser::ClearObjectStreamCache()
{
    qDeleteAll(objStmCache);
    objStmCache.clear();
    m_objStmLastUse.clear();
    m_objStmNumberIndex.clear();
    m_objStmCachedBytes = 0;
    m_objStmRedecodedBytes = 0;
    m_objStmDropped.clear();
}

bool PdfParser::ReadObjStmHeaderDigits(const QByteArray &data, int count, qint64 first,
                                       PdfStream *stream)
{
    // The header of an object stream is pairs of plain whole numbers: read here without the
    // tokenizer (a large file has hundreds of thousands). Anything else (a sign, a point, a
    // comment, a number too long) gives up and leaves the header to the tokenizer.
    const char *p = data.constData();
    const char *end = p + data.size();
    auto number = [&](qint64 &value) {
        while (p < end && isPdfWhitespace(uchar(*p)))
            ++p;
        const char *start = p;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - start < 15)
            value = value * 10 + (*p++ - '0');
        return p > start && (p == end || isPdfWhitespace(uchar(*p)));
    };
    const qint64 dataSize = data.size();
    QVector<int> numbers;
    QVector<int> offsets;
    // Every pair takes at least four bytes: a wrong /N reserves no more than the data allow.
    const qsizetype pairs = qMin<qsizetype>(count, dataSize / 4 + 1);
    numbers.reserve(pairs);
    offsets.reserve(pairs);
    for (int i = 0; i < count; ++i) {
        qint64 n = 0;
        qint64 o = 0;
        if (!number(n) || !number(o) || n > std::numeric_limits<int>::max())
            return false;
        o += first;
        numbers.append(int(n));
        offsets.append(o > 0 && o < dataSize ? int(o) : -1);
    }
    stream->objectNumbers = std::move(numbers);
    stream->offsets = std::move(offsets);
    return true;
}

PdfObject *PdfParser::ParseOneObjStm(PdfStream *stream, int index)
{
    return HandOut(ReadFromObjStm(stream, index));
}

PdfObject *PdfParser::ReadFromObjStm(PdfStream *stream, int index)
{
    if (!stream)
        return nullptr;
    PdfObject *firstObj = Resolve(stream->GetKey(QStringLiteral("First")));
    const bool haveFirst = firstObj && firstObj->IsNumber();
    const qint64 first = haveFirst ? gfx_float_to_int64_saturated(firstObj->NumberOf()) : 0;
    PdfObject::Release(firstObj);
    if (!haveFirst || first < 0) {
        debugLog("PdfParser::ParseOneObjStm: Error reading ObjStm.");
        return nullptr;
    }
    if (!stream->data) {
        ReadStreamData(stream);
        GetStreamBytes(stream);
        NoteObjectStreamDecoded(stream);
    }
    if (!stream->data)
        return nullptr;

    int count = 0;
    if (!stream->offsetsCached) {
        PdfObject *nObj = Resolve(stream->GetKey(QStringLiteral("N")));
        count = PdfObject::IntOf(nObj);
        PdfObject::Release(nObj);
    }

    // The objects inside were decrypted with the whole stream, so they are not decrypted
    // again; a tokenizer over the decoded data stands in for the file's meanwhile. Nothing
    // below may resolve references.
    const bool wasEncrypted = encrypted;
    encrypted = false;
    PdfTokenizer *saved = tokenizer;
    // One tokenizer serves every object-stream read (its buffers are large): only its
    // input changes.
    if (!m_objStmTokenizer)
        m_objStmTokenizer = new PdfTokenizer(stream->data);
    m_objStmTokenizer->input = stream->data;
    tokenizer = m_objStmTokenizer;
    const qint64 dataSize = stream->data->size();

    if (!stream->offsetsCached) {
        // The header is read once: every later object of this stream is one seek away.
        stream->offsets.clear();
        stream->objectNumbers.clear();
        stream->data->seek(0);
        if (!stream->data->isFileMode()
            && ReadObjStmHeaderDigits(stream->data->buffer(), count, first, stream))
            count = 0; // read: the tokenizer below has nothing left to do
        for (int i = 0; i < count; ++i) {
            if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber)
                break;
            const int number = gfx_float_to_int_saturated(tokenizer->NumberValue());
            if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber)
                break;
            const qint64 o = gfx_float_to_int64_saturated(tokenizer->NumberValue()) + first;
            stream->objectNumbers.append(number);
            stream->offsets.append(o > 0 && o < dataSize ? int(o) : -1);
        }
        stream->offsetsCached = true;
    }
    // The entry at the index normally holds the object asked for. When the header lists
    // that object elsewhere (writers that number the index wrongly), the header wins.
    int at = index;
    const int wanted = currentObjectNumber;
    if (at < 0 || at >= stream->objectNumbers.size() || stream->objectNumbers.at(at) != wanted) {
        // Built on the first miss only, so well-numbered streams never pay for it.
        QHash<int, int> &byNumber = m_objStmNumberIndex[stream];
        if (byNumber.isEmpty()) {
            for (int i = int(stream->objectNumbers.size()) - 1; i >= 0; --i)
                byNumber.insert(stream->objectNumbers.at(i), i);
        }
        at = byNumber.value(wanted, at);
    }
    qint64 offset = -1;
    const int o = stream->GetObjectOffset(at);
    if (o > 0)
        offset = o;

    PdfObject *value = nullptr;
    if (offset > 0 && offset < dataSize) {
        stream->data->seek(offset);
        value = ParseObjectAt(0);
    } else {
        debugLog("PdfParser::ParseOneObjStm: Error reading ObjStm.");
    }
    tokenizer = saved;
    encrypted = wasEncrypted;
    return value;
}

void PdfParser::ReadStreamData(PdfStream *stream)
{
    const bool viewRaw = m_viewRawStreams;
    m_viewRawStreams = false; // not for streams read on the way (an indirect /Length)
    if (!stream)
        return;
    const int objNum = currentObjectNumber;
    const int objGen = currentGeneration;

    qint64 length = -1;
    PdfObject *lengthObj = stream->GetKey(QStringLiteral("Length"));
    if (lengthObj && lengthObj->IsReference()) {
        PdfObject *resolved = ReadSingleObject(lengthObj->objectNumber);
        if (resolved && resolved->IsNumber())
            length = gfx_float_to_int64_saturated(resolved->NumberOf());
        delete resolved;
    } else if (lengthObj && lengthObj->IsNumber()) {
        length = gfx_float_to_int64_saturated(lengthObj->NumberOf());
    }
    // A /Length that does not end at "endstream" (too short, too long, past the end of the
    // file) is wrong: the data then end where the keyword is found, as other readers do.
    // Without the keyword anywhere after the data, a declared length still counts as far as
    // the file goes.
    if (length < 0 || !EndstreamFollows(stream->dataOffset, length)) {
        const qint64 found = LengthUpToEndstream(stream->dataOffset);
        if (found > 0 || length < 0) {
            if (length >= 0)
                debugLog(QString("PdfParser::ReadStreamData: /Length %1 of object %2 does not "
                                 "end at endstream; the data end after %3 bytes.")
                             .arg(length)
                             .arg(stream->objectNumber >= 0 ? stream->objectNumber : objNum)
                             .arg(found));
            length = found;
        } else {
            length = std::clamp<qint64>(input.size() - stream->dataOffset, 0, length);
        }
    }

    auto *data = new StreamDevice;
    if (length > 0 && input.seek(stream->dataOffset) == stream->dataOffset
        && input.size() - stream->dataOffset >= length) {
        // Streams that live no longer than the parser may refer to the file's bytes in
        // place of a copy (see m_viewRawStreams).
        const char *view = viewRaw && !encrypted ? input.viewBytes(int(length)) : nullptr;
        data->setBuffer(view ? QByteArray::fromRawData(view, length)
                             : input.readBytes(int(length)));
    }
    if (encrypted && length > 0 && data->size() == length) {
        // The key is the stream's own object's. A stream without a number of its own is
        // an object stream read on behalf of one of its objects: its number is in that
        // object's entry.
        int number = objNum;
        int gen = objGen;
        if (stream->objectNumber >= 0) {
            number = stream->objectNumber;
            gen = stream->generation;
        } else if (objNum > 0 && objNum < int(xref.size())) {
            number = xref[size_t(objNum)].b;
        }
        QByteArray bytes = data->buffer();
        const int n
            = DecryptBytes(bytes.data(), int(bytes.size()), number, gen, true, stream->dict);
        bytes.truncate(std::clamp<qsizetype>(n, 0, bytes.size()));
        data->setBuffer(bytes);
    }
    data->seek(0);
    stream->SetData(data);
    stream->undecoded = false;
    currentObjectNumber = objNum;
    currentGeneration = objGen;
}

void PdfParser::ReadRawStreamData(PdfStream *stream)
{
    if (!stream)
        return;
    // The decryption key follows the object being read: the stream's own number.
    const int objNum = currentObjectNumber;
    const int objGen = currentGeneration;
    currentObjectNumber = stream->objectNumber;
    currentGeneration = stream->generation;
    ReadStreamData(stream);
    currentObjectNumber = objNum;
    currentGeneration = objGen;
}

bool PdfParser::EndstreamFollows(qint64 dataOffset, qint64 length)
{
    const qint64 end = dataOffset + length;
    if (dataOffset < 0 || end > input.size() || input.seek(end) != end)
        return false;
    // An end of line (or any white space) may stand between the data and the keyword.
    const QByteArray after = input.readBytes(64);
    qsizetype i = 0;
    while (i < after.size() && isPdfWhitespace(uchar(after[i])))
        ++i;
    return after.mid(i).startsWith("endstream");
}

qint64 PdfParser::LengthUpToEndstream(qint64 dataOffset)
{
    // No usable /Length: the data end where "endstream" begins, without the end of line
    // before it. The file is searched in blocks, each overlapping the previous one by the
    // keyword's length.
    static constexpr char keyword[] = "endstream";
    const int keyLen = int(sizeof keyword) - 1;
    qint64 at = dataOffset;
    QByteArray carry;
    while (at < input.size()) {
        input.seek(at);
        const QByteArray block = carry + input.readBytes(1 << 16);
        if (block.size() <= carry.size())
            break;
        const qsizetype hit = block.indexOf(keyword);
        if (hit >= 0) {
            qint64 end = at - carry.size() + hit;
            input.seek(std::max<qint64>(end - 2, dataOffset));
            const QByteArray eol = input.readBytes(int(std::min<qint64>(2, end - dataOffset)));
            if (eol.endsWith('\n'))
                --end;
            if (eol.endsWith("\r\n") || eol.endsWith('\r'))
                --end;
            return std::max<qint64>(end - dataOffset, 0);
        }
        at += block.size() - carry.size();
        carry = block.right(keyLen - 1);
    }
    return 0;
}

PdfObject *PdfParser::Resolve(PdfObject *object)
{
    if (!object || object->type != PdfTypeReference)
        return object;
    const int n = object->objectNumber;
    if (n < 0 || n >= int(xref.size()))
        return nullptr;
    return HandOut(ReadSingleObject(n));
}

PdfObject *PdfParser::ResolveWithoutData(PdfObject *object)
{
    if (!object || object->type != PdfTypeReference)
        return object;
    m_withoutData = true;
    PdfObject *result = Resolve(object);
    m_withoutData = false;
    return result;
}

void PdfParser::LoadStreamData(PdfStream *stream, bool decode)
{
    if (!stream || stream->data)
        return;
    ReadStreamData(stream);
    if (decode)
        GetStreamBytes(stream);
}

bool PdfParser::IsPlainFlate(PdfStream *stream)
{
    if (!stream)
        return false;
    PdfObjectHolder filter(Resolve(stream->GetKey(QStringLiteral("Filter"), QStringLiteral("F"))));
    PdfObject *name = filter.get();
    if (PdfObject::ArrayLength(name) == 1)
        name = name->GetItem(0);
    if (!PdfObject::IsNameOf(name, QStringLiteral("FlateDecode"))
        && !PdfObject::IsNameOf(name, QStringLiteral("Fl")))
        return false;
    PdfObjectHolder params(
        Resolve(stream->GetKey(QStringLiteral("DecodeParms"), QStringLiteral("DP"))));
    PdfObject *p = params.get();
    if (PdfObject::ArrayLength(p) == 1)
        p = p->GetItem(0);
    if (!p || p->IsNull())
        return true;
    if (!p->IsDictionary())
        return false;
    PdfObjectHolder predictor(Resolve(p->GetKey(QStringLiteral("Predictor"))));
    return !predictor || (predictor->IsNumber() && PdfObject::IntOf(predictor.get()) <= 1);
}

PdfObject *PdfParser::GetObject(int number)
{
    if (number < 0 || number >= int(xref.size()))
        return nullptr;
    PdfIndirectReference ref(number, 0);
    return Resolve(&ref);
}

int PdfParser::GetInt(PdfObject *object, const QString &key, const QString &alternate)
{
    PdfObject *value = nullptr;
    if (object && object->type == PdfTypeDictionary)
        value = object->GetKey(key, alternate);
    else if (object && object->type == PdfTypeStream)
        value = static_cast<PdfStream *>(object)->GetKey(key, alternate);
    PdfObjectHolder resolved(Resolve(value));
    return PdfObject::IntOf(resolved.get());
}

gfx_rect_t PdfParser::GetRect(PdfObject *object, const QString &key, const QString &alternate)
{
    PdfObject *value = nullptr;
    if (object && object->type == PdfTypeDictionary)
        value = object->GetKey(key, alternate);
    else if (object && object->type == PdfTypeStream)
        value = static_cast<PdfStream *>(object)->GetKey(key, alternate);
    PdfObjectHolder resolved(Resolve(value));
    PdfObject *array = resolved.get();
    if (PdfObject::ArrayLength(array) != 4)
        return gfx_empty_rect;
    // Items given as references are followed, as other readers do.
    float v[4];
    for (int i = 0; i < 4; ++i) {
        PdfObject *item = array->GetItem(i);
        if (item && item->IsReference()) {
            PdfObjectHolder r(Resolve(item));
            PdfArray one;
            one.Append(PdfObject::Clone(r.get()));
            v[i] = float(PdfObject::ArrayNumber(&one, 0));
        } else {
            v[i] = float(PdfObject::ArrayNumber(array, i));
        }
    }
    return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

// ---------------------------------------------------------------------------------------
// Cross-reference data and opening

qint64 PdfParser::MaxXRefEntries() const
{
    // No file can describe more objects than it has bytes (small files still get room for
    // sparse numbering), nor more than the format allows.
    return std::min<qint64>(maxObjectNumbers, std::max<qint64>(fileSize, 262144));
}

bool PdfParser::GrowXRef(qint64 n)
{
    if (n <= qint64(xref.size()))
        return true;
    if (n > MaxXRefEntries()) {
        debugLog(QString("PdfParser::GrowXRef: A table of %1 entries is more than the file "
                         "can hold.")
                     .arg(n));
        return false;
    }
    xref.resize(size_t(n));
    return true;
}

bool PdfParser::Load()
{
    fileSize = clampToInt(input.size());
    version = tokenizer->ReadHeader();
    if (version.isEmpty())
        return false;
    // Bytes before the header (a mail or download wrapper) shift every offset of the
    // file; sections and objects not found where the file says are looked for that much
    // further on.
    m_headerOffset = input.pos();
    if (!ParseXRef())
        return false;
    if (!SetupDecryptor())
        return false;
    m_passwordAccepted = encrypted;

    PdfObject *root = trailer->GetKey(QStringLiteral("Root"));
    if (root && root->IsReference()) {
        if (root->objectNumber >= 0 && root->objectNumber < int(xref.size()))
            catalog = ReadSingleObject(root->objectNumber);
        m_catalogOwned = catalog != nullptr;
    } else if (root && root->type == PdfTypeDictionary) {
        catalog = root;
    }
    if (!catalog || catalog->type != PdfTypeDictionary) {
        debugLog("PdfParser::Load: Document catalog not found.");
        return false;
    }

    {
        PdfObjectHolder v(Resolve(catalog->GetKey(QStringLiteral("Version"))));
        if (v && v->IsName()) {
            const QString catalogVersion = PdfObject::TextOf(v.get()).left(3);
            if (catalogVersion > version)
                version = catalogVersion;
        }
    }

    PdfObjectHolder pagesRoot(Resolve(catalog->GetKey(QStringLiteral("Pages"))));
    if (!pagesRoot || pagesRoot->type != PdfTypeDictionary) {
        debugLog("PdfParser::Load: Page tree root not found.");
        return false;
    }
    const PdfPageAttributes attributes = GetPageAttributes(pagesRoot.get());
    return ParsePageTree(pagesRoot.get(), attributes);
}

PdfObject *PdfParser::ReadXRefStreamSection(qint64 offset)
{
    if (offset < 0 || input.seek(offset) != offset)
        return nullptr;
    if (!tokenizer->NextToken() || tokenizer->type != PdfTokenNumber)
        return nullptr;
    const int selfNumber = gfx_float_to_int_saturated(tokenizer->NumberValue());
    if (!tokenizer->NextToken() || tokenizer->type != PdfTokenNumber)
        return nullptr;
    if (!tokenizer->NextToken() || !tokenizer->IsKeyword("obj"))
        return nullptr;
    PdfObject *value = ParseObjectAt(0);
    if (!value || value->type != PdfTypeStream
        || !PdfObject::IsNameOf(static_cast<PdfStream *>(value)->GetKey(QStringLiteral("Type")),
                                QStringLiteral("XRef"))) {
        delete value;
        return nullptr;
    }
    auto *stream = static_cast<PdfStream *>(value);
    stream->SetObjectNumber(selfNumber, 0);

    const PdfObject *sizeObj = stream->GetKey(QStringLiteral("Size"));
    const qint64 size
        = sizeObj && sizeObj->IsNumber() ? gfx_float_to_int64_saturated(sizeObj->NumberOf()) : 0;
    // The ranges: /Index pairs, or 0 to /Size.
    QVector<qint64> ranges;
    const PdfObject *index = stream->GetKey(QStringLiteral("Index"));
    if (PdfObject::IsArray(index)) {
        for (int i = 0; i + 1 < index->ArraySize(); i += 2) {
            ranges << gfx_float_to_int64_saturated(PdfObject::ArrayNumber(index, i))
                   << gfx_float_to_int64_saturated(PdfObject::ArrayNumber(index, i + 1));
        }
    } else {
        ranges << 0 << size;
    }
    const PdfObject *w = stream->GetKey(QStringLiteral("W"));
    int widths[3] = {0, 0, 0};
    bool widthsOk = PdfObject::ArrayLength(w) >= 3;
    for (int i = 0; widthsOk && i < 3; ++i) {
        const PdfObject *item = w->GetItem(i);
        widths[i] = item && item->IsNumber() ? PdfObject::IntOf(item) : -1;
        if (widths[i] < 0 || widths[i] > 8)
            widthsOk = false;
    }
    if (!widthsOk) {
        debugLog("PdfParser::ParseXRefStream: Invalid /W in cross-reference stream.");
        delete stream;
        return nullptr;
    }

    GrowXRef(std::min<qint64>(size, MaxXRefEntries()));
    currentObjectNumber = selfNumber;
    currentGeneration = 0;
    ReadStreamData(stream);
    GetStreamBytes(stream);

    const QByteArray data = stream->data ? stream->data->buffer() : QByteArray();
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qint64 recordSize = widths[0] + widths[1] + widths[2];
    qint64 at = 0;
    auto field = [&](int width, qint64 fallback) -> qint64 {
        if (width == 0)
            return fallback;
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | bytes[at++];
        return qint64(std::min<quint64>(v, quint64(INT_MAX)));
    };
    for (int r = 0; r + 1 < ranges.size() && recordSize > 0; r += 2) {
        const qint64 start = ranges.at(r);
        qint64 count = ranges.at(r + 1);
        if (start < 0 || count < 0)
            break;
        // Never more records than the data hold.
        count = std::min(count, (data.size() - at) / recordSize);
        if (!GrowXRef(start + count))
            break;
        for (qint64 j = 0; j < count; ++j) {
            const qint64 type = field(widths[0], 1);
            const qint64 f2 = field(widths[1], 0);
            const qint64 f3 = field(widths[2], 0);
            PdfXRefEntry &e = xref[size_t(start + j)];
            if (e.isSet())
                continue;
            if (type == 0) {
                e = {0, -1, 0};
                NoteFreed(start + j, f3);
            } else if (type == 1)
                e = {1, int(f2), int(f3)};
            else if (type == 2)
                e = {2, int(f3), int(f2)};
        }
    }
    // The stream's own number is reserved: no older section may give it an offset.
    if (selfNumber >= 0 && selfNumber < int(xref.size()) && !xref[size_t(selfNumber)].isSet())
        xref[size_t(selfNumber)].a = -1;

    PdfObject *dict = stream->dict;
    stream->dict = nullptr;
    delete stream;
    return dict;
}

bool PdfParser::ParseXRefStream(int offset, bool first)
{
    qint64 at = offset;
    bool any = false;
    // Sections already read by this chain; the main chain keeps its own list, since a
    // hybrid file's /XRefStm stream may also be the /Prev of a later section.
    QVector<qint64> seen;
    while (at >= 0) {
        if (seen.contains(at)) {
            debugLog("PdfParser::ParseXRefStream: Loop in the /Prev chain.");
            break;
        }
        seen.append(at);
        PdfObject *dict = ReadXRefStreamSection(at);
        if (!dict)
            return any;
        any = true;
        const PdfObject *prev = dict->GetKey(QStringLiteral("Prev"));
        at = prev && prev->IsNumber() ? gfx_float_to_int64_saturated(prev->NumberOf()) : -1;
        if (first && !trailer)
            trailer = dict;
        else
            delete dict;
        first = false;
    }
    return any;
}

PdfObject *PdfParser::ParseXRefSection()
{
    if (!tokenizer->NextValidToken() || !tokenizer->IsKeyword("xref")) {
        debugLog("PdfParser::ParseXRefSection: xref subsection not found.");
        return nullptr;
    }
    for (;;) {
        if (!nextRawToken(tokenizer))
            return nullptr;
        if (tokenizer->IsKeyword("trailer"))
            break;
        if (tokenizer->type != PdfTokenNumber) {
            debugLog("PdfParser::ParseXRefSection: Object number of the first object in this "
                     "xref subsection not found.");
            return nullptr;
        }
        qint64 start = gfx_float_to_int64_saturated(tokenizer->NumberValue());
        if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber) {
            debugLog("PdfParser::ParseXRefSection: Number of entries in this xref subsection "
                     "not found.");
            return nullptr;
        }
        const qint64 count = gfx_float_to_int64_saturated(tokenizer->NumberValue());
        // Every entry takes at least a few bytes of the file.
        const qint64 left = input.size() - input.pos();
        if (start < 0 || count < 0 || count > left / 6 + 1) {
            debugLog("PdfParser::ParseXRefSection: Invalid xref subsection.");
            return nullptr;
        }
        if (start == 1 && count > 0) {
            // Writers that number the first subsection from 1 while listing object 0's
            // free entry first: take it as starting at 0.
            const qint64 mark = input.pos();
            if (nextRawToken(tokenizer) && tokenizer->type == PdfTokenNumber
                && tokenizer->NumberValue() == 0 && nextRawToken(tokenizer)
                && tokenizer->type == PdfTokenNumber && tokenizer->NumberValue() == 65535)
                start = 0;
            input.seek(mark);
        }
        if (!GrowXRef(start + count))
            return nullptr;
        for (qint64 i = 0; i < count; ++i) {
            if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber)
                return nullptr;
            const qint64 offset = gfx_float_to_int64_saturated(tokenizer->NumberValue());
            if (!nextRawToken(tokenizer) || tokenizer->type != PdfTokenNumber)
                return nullptr;
            const int gen = gfx_float_to_int_saturated(tokenizer->NumberValue());
            if (!nextRawToken(tokenizer))
                return nullptr;
            // The entry's kind is its letter; anything written after it on the same line
            // is not part of the table (some writers leave remarks there).
            const char kind = tokenizer->type == PdfTokenKeyword ? tokenizer->text[0] : 0;
            SkipRemarkAfterEntry();
            PdfXRefEntry &e = xref[size_t(start + i)];
            if (kind == 'n') {
                if (!e.isSet())
                    e = {1, clampToInt(offset), gen};
            } else if (kind == 'f') {
                if (!e.isSet()) {
                    e = {0, -1, 0};
                    NoteFreed(start + i, gen);
                }
            } else {
                debugLog("PdfParser:ReadXRefSection: Invalid cross-reference entry in this "
                         "xref subsection.");
                return nullptr;
            }
        }
    }

    PdfObject *dict = ParseObjectAt(0);
    if (!dict || dict->type != PdfTypeDictionary) {
        delete dict;
        return nullptr;
    }
    const PdfObject *size = dict->GetKey(QStringLiteral("Size"));
    if (size && size->IsNumber())
        GrowXRef(
            std::min<qint64>(gfx_float_to_int64_saturated(size->NumberOf()), MaxXRefEntries()));
    const PdfObject *xrefStm = dict->GetKey(QStringLiteral("XRefStm"));
    if (xrefStm && xrefStm->IsNumber()) {
        const qint64 mark = input.pos();
        ParseXRefStream(gfx_float_to_int_saturated(xrefStm->NumberOf()), false);
        input.seek(mark);
    }
    return dict;
}

void PdfParser::SkipRemarkAfterEntry()
{
    // Blanks, then the end of the line (or the next entry of a table written on one line)
    // are left alone; other text up to the end of the line is dropped.
    int c = tokenizer->ReadChar();
    while (c == ' ' || c == '\t')
        c = tokenizer->ReadChar();
    if (c == -1 || c == '\r' || c == '\n' || (c >= '0' && c <= '9') || c == 't') {
        tokenizer->Unread(c);
        return;
    }
    while (c != -1 && c != '\r' && c != '\n')
        c = tokenizer->ReadChar();
    tokenizer->Unread(c);
}

bool PdfParser::HasObjectHeaderAt(qint64 offset, int number)
{
    if (offset < 0 || input.seek(offset) != offset)
        return false;
    return nextRawToken(tokenizer) && tokenizer->type == PdfTokenNumber
        && (number < 0 || gfx_float_to_int_saturated(tokenizer->NumberValue()) == number)
        && nextRawToken(tokenizer) && tokenizer->type == PdfTokenNumber && nextRawToken(tokenizer)
        && tokenizer->IsKeyword("obj");
}

bool PdfParser::ObjectFollows(qint64 from)
{
    // Only a header that parses as an object counts: a value, then "endobj", its stream, or
    // the end of the file (an update cut inside the object). Text that merely reads like a
    // header, as mail clients and web servers append ("garbage 12 0 obj trailing bytes"),
    // leaves a file whose table is sound whole.
    const int number = currentObjectNumber;
    const int generation = currentGeneration;
    currentObjectNumber = -1;
    currentGeneration = -1;
    bool found = false;
    for (const qint64 at : headerTextsAfter(input, from)) {
        if (!HasObjectHeaderAt(at))
            continue;
        std::unique_ptr<PdfObject> value(ParseObjectAt(0));
        if (!value || value->type < 0)
            continue;
        if (m_stopParse || value->IsStream()) {
            found = true;
            break;
        }
        const qint64 after = input.pos();
        if (!nextRawToken(tokenizer)) {
            found = true; // the file ends right after the value
            break;
        }
        if (tokenizer->IsKeyword("endobj")) {
            found = true;
            break;
        }
        input.seek(after);
    }
    m_stopParse = false;
    currentObjectNumber = number;
    currentGeneration = generation;
    return found;
}

PdfObject *PdfParser::ReadSectionAt(qint64 offset)
{
    if (PdfObject *dict = ReadXRefStreamSection(offset))
        return dict;
    if (input.seek(offset) != offset)
        return nullptr;
    return ParseXRefSection();
}

bool PdfParser::ParseXRef()
{
    const qint64 startXRef = tokenizer->GetStartXRef();
    // Objects after the last "startxref": the file was cut inside a later update, whose
    // table is gone. Reading the older table would open an older revision of the document
    // as if it were whole; the scan takes the newest copy of each object instead. A file
    // without any "startxref" near its end lost its last table too.
    m_endsCutShort = startXRef < 0 || ObjectFollows(startXRef);
    if (startXRef >= 0 && m_endsCutShort) {
        debugLog("PdfParser::ParseXRef: Objects follow the last 'startxref': the file is cut "
                 "short.");
        return false;
    }
    input.seek(startXRef);
    if (!tokenizer->NextToken() || !tokenizer->IsKeyword("startxref")) {
        debugLog("PdfParser::ParseXRef: 'startxref' not found.");
        return false;
    }
    if (!tokenizer->NextToken() || tokenizer->type != PdfTokenNumber) {
        debugLog("PdfParser::ParseXRef:'startxref' is not followed by a number.");
        return false;
    }
    qint64 at = gfx_float_to_int64_saturated(tokenizer->NumberValue());

    // The chain of sections from the newest: each may be a cross-reference stream or a
    // classic table, so files updated by writers of either kind read in full.
    bool first = true;
    bool searched = false;
    while (at >= 0) {
        if (m_sectionOffsets.contains(at)) {
            debugLog("PdfParser::ParseXRef: Loop in the /Prev chain.");
            break;
        }
        m_sectionOffsets.append(at);
        PdfObject *dict = ReadSectionAt(at);
        if (!dict && m_headerOffset > 0)
            dict = ReadSectionAt(at + m_headerOffset);
        if (!dict && first) {
            // No section where "startxref" says: look for the last table near the end.
            tokenizer->ReadXRef();
            dict = ParseXRefSection();
            searched = dict != nullptr;
        }
        if (!dict)
            break;
        const PdfObject *prev = dict->GetKey(QStringLiteral("Prev"));
        at = prev && prev->IsNumber() ? gfx_float_to_int64_saturated(prev->NumberOf()) : -1;
        if (first)
            trailer = dict;
        else
            delete dict;
        first = false;
    }
    // A table found by searching belongs to a file whose offsets are already wrong once;
    // when its entries do not lead to their objects either (bytes were cut or inserted),
    // the file is rebuilt by a scan as other readers do, instead of losing those objects.
    // An encrypted file is never rebuilt, so its table is kept as found.
    if (searched && trailer && !trailer->GetKey(QStringLiteral("Encrypt"))
        && !EntriesPointAtTheirObjects()) {
        debugLog("PdfParser::ParseXRef: The table found does not lead to its objects.");
        return false;
    }
    return trailer != nullptr;
}

void PdfParser::NoteFreed(qint64 number, qint64 generation)
{
    // 65535 marks an entry that is never used again (object 0, and some writers' blank
    // entries), not a deletion; no more entries than the table may hold are noted.
    if (number > 0 && generation > 0 && generation < 65535
        && m_freedGenerations.size() < MaxXRefEntries())
        m_freedGenerations.insert(int(number), int(generation));
}

bool PdfParser::EntriesPointAtTheirObjects()
{
    for (int n = 1; n < int(xref.size()); ++n) {
        const PdfXRefEntry &e = xref[size_t(n)];
        if (e.type != 1)
            continue;
        if (!HasObjectHeaderAt(e.a, n)
            && !(m_headerOffset > 0 && HasObjectHeaderAt(e.a + m_headerOffset, n)))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Page tree

PdfPageAttributes PdfParser::GetPageAttributes(PdfObject *node)
{
    PdfPageAttributes a;
    a.rotate = GetInheritedNumber(QStringLiteral("Rotate"), node, &a.rotateSet);
    a.mediaBox = GetInheritedRect(QStringLiteral("MediaBox"), node);
    a.cropBox = GetInheritedRect(QStringLiteral("CropBox"), node);
    return a;
}

namespace {

// Walks up the /Parent chain from a node, handing each node to `visit` until it returns
// true. Parents parsed on the way are deleted as soon as the next one is reached; a chain
// that comes back to a node already seen, or grows too long, ends the walk.
template<typename Visit> void climbParents(PdfParser *parser, PdfObject *node, Visit visit)
{
    PdfObject *current = node;
    PdfObject *owned = nullptr;
    QVector<int> seen;
    if (node && node->objectNumber >= 0)
        seen << node->objectNumber;
    for (int depth = 0; current && depth < PdfParser::maxTreeDepth; ++depth) {
        if (visit(current))
            break;
        PdfObject *parentRef = current->IsDictOrStream()
            ? PdfObject::Lookup(current, QStringLiteral("Parent"))
            : nullptr;
        if (!parentRef)
            break;
        if (parentRef->IsReference()) {
            if (seen.contains(parentRef->objectNumber)) {
                debugLog("PdfParser::GetInherited: Loop in the /Parent chain.");
                break;
            }
            seen << parentRef->objectNumber;
        }
        PdfObject *parent = parser->Resolve(parentRef);
        if (parent && parent->type != PdfTypeDictionary) {
            PdfObject::Release(parent);
            parent = nullptr;
        }
        PdfObject::Release(owned);
        owned = parent && parent->callerOwns ? parent : nullptr;
        current = parent;
    }
    PdfObject::Release(owned);
}

} // namespace

PdfPageAttributes PdfParser::InheritAttributes(PdfObject *node, const PdfPageAttributes &parent)
{
    PdfPageAttributes a = parent;
    if (PdfObject *rotate = PdfObject::Lookup(node, QStringLiteral("Rotate"))) {
        PdfObjectHolder value(Resolve(rotate));
        a.rotate = value && value->IsNumber() ? PdfObject::IntOf(value.get()) : 0;
        a.rotateSet = true;
    }
    for (const char *key : {"MediaBox", "CropBox"}) {
        PdfObject *box = PdfObject::Lookup(node, key);
        if (!box)
            continue;
        if (box->IsReference()) {
            PdfObjectHolder value(Resolve(box));
            if (!value)
                continue; // as if the key were absent
        }
        (key[0] == 'M' ? a.mediaBox : a.cropBox) = GetRect(node, key);
    }
    return a;
}

int PdfParser::GetInheritedNumber(const QString &key, PdfObject *node, bool *found)
{
    int result = 0;
    if (found)
        *found = false;
    climbParents(this, node, [&](PdfObject *n) {
        PdfObject *v = PdfObject::Lookup(n, key);
        if (!v)
            return false;
        if (found)
            *found = true;
        // A reference is followed: other readers do, and files rely on it.
        PdfObjectHolder value(Resolve(v));
        result = value && value->IsNumber() ? PdfObject::IntOf(value.get()) : 0;
        return true;
    });
    return result;
}

gfx_rect_t PdfParser::GetInheritedRect(const QString &key, PdfObject *node)
{
    gfx_rect_t result = gfx_empty_rect;
    climbParents(this, node, [&](PdfObject *n) {
        PdfObject *v = PdfObject::Lookup(n, key);
        if (!v)
            return false;
        if (v->IsReference()) {
            PdfObjectHolder value(Resolve(v));
            if (!value)
                return false; // as if the key were absent
        }
        result = GetRect(n, key);
        return true;
    });
    return result;
}

bool PdfParser::ParsePageTree(PdfObject *node, const PdfPageAttributes &attributes)
{
    m_treeNumbers.clear();
    m_treePath.clear();
    if (node && node->objectNumber >= 0)
        m_treeNumbers << node->objectNumber;
    m_treePath << node;
    m_treeBroken = false;
    m_treeLost = false;
    {
        // What the root declares, for telling how many pages a damaged file lost. A count
        // beyond what the file could hold is no count.
        PdfObjectHolder count(Resolve(PdfObject::Lookup(node, QStringLiteral("Count"))));
        const qint64 declared = count && count->IsNumber() ? PdfObject::IntOf(count.get()) : 0;
        m_declaredPages
            = declared > 0 && declared <= std::max<qint64>(fileSize, 100000) ? int(declared) : 0;
    }
    // A root typed /Page is a tree of that one page, as other readers show it. The caller
    // keeps the root, so the entry gets its own copy.
    if (node && node->IsDictOrStream()
        && PdfObject::IsNameOf(PdfObject::Lookup(node, QStringLiteral("Type")),
                               QStringLiteral("Page"))) {
        PdfObject *page = PdfObject::Clone(node);
        page->callerOwns = false;
        AddPage(page, attributes);
        m_treeNumbers.clear();
        m_treePath.clear();
        m_treeAttributes = attributes;
        return true;
    }
    PrefetchPageTree(node);
    const bool ok = ParsePageTreeAt(node, attributes, 0);
    // Objects read ahead that the walk did not take (a loop or a cut-off it skipped).
    qDeleteAll(m_prefetched);
    m_prefetched.clear();
    m_treeNumbers.clear();
    m_treePath.clear();
    m_treeAttributes = attributes;
    return ok;
}

bool PdfParser::ParsePageTreeAt(PdfObject *node, const PdfPageAttributes &attributes, int depth)
{
    PdfObject *kidsValue = PdfObject::Lookup(node, QStringLiteral("Kids"));
    PdfObjectHolder kids(Resolve(kidsValue));
    if (!kids) {
        debugLog("PdfParser::ParsePageTree: Cannot find /Kids in current /Page-Dictionary");
        return false;
    }
    if (depth >= maxTreeDepth) {
        debugLog("PdfParser::ParsePageTree: Page tree nested too deeply.");
        return false;
    }
    // A lone kid given in place of an array is taken as the only kid.
    QList<PdfObject *> items;
    if (kids->type == PdfTypeArray)
        items = static_cast<PdfArray *>(kids.get())->items;
    else if (kids->type == PdfTypeDictionary)
        items << kids.get();

    // A tree that lists more pages than the file has bytes is a bomb of shared subtrees.
    const qint64 maxPages = std::max<qint64>(fileSize, 100000);
    bool result = true;
    for (PdfObject *item : items) {
        if (!item || item->type == PdfTypeNull)
            continue;
        if (qint64(pages.size()) >= maxPages) {
            debugLog("PdfParser::ParsePageTree: Too many pages.");
            break;
        }
        PdfObjectHolder kid;
        if (item->IsReference()) {
            if (m_treeNumbers.contains(item->objectNumber)) {
                debugLog(QString("PdfParser::ParsePageTree: Loop in the page tree at object %1.")
                             .arg(item->objectNumber));
                m_treeBroken = true;
                continue;
            }
            kid.reset(Resolve(item));
        } else if (!m_treePath.contains(item)) {
            // Borrowed from the /Kids array, or the lone kid that /Kids resolved to, whose
            // ownership moves here so that it is released once.
            kid.reset(item == kids.get() ? kids.take() : item);
        }
        // A page written as a stream (a dictionary with stream data after it) is the page
        // its dictionary describes, as other readers take it; its data mean nothing.
        if (kid && kid->type == PdfTypeStream
            && PdfObject::IsNameOf(PdfObject::Lookup(kid.get(), QStringLiteral("Type")),
                                   QStringLiteral("Page"))) {
            const auto *stream = static_cast<const PdfStream *>(kid.get());
            PdfObject *dictionary = stream->dict ? PdfObject::Clone(stream->dict) : nullptr;
            if (dictionary) {
                dictionary->objectNumber = kid->objectNumber;
                dictionary->generation = kid->generation;
                dictionary->callerOwns = true;
            }
            kid.reset(dictionary);
        }
        if (!kid || kid->type != PdfTypeDictionary) {
            m_treeBroken = true;
            // A kid named by reference that does not read as a dictionary is a page or a
            // subtree the file no longer holds.
            if (item->IsReference())
                m_treeLost = true;
            continue;
        }

        // An intermediate node is one typed /Pages, or an untyped one that has kids.
        const PdfObject *kidType = kid->GetKey(QStringLiteral("Type"));
        const bool isNode = PdfObject::IsNameOf(kidType, QStringLiteral("Pages"))
            || (!PdfObject::IsNameOf(kidType, QStringLiteral("Page"))
                && kid->GetKey(QStringLiteral("Kids")));
        if (isNode) {
            if (!result)
                continue;
            // The node's own entries, else what its parent in this walk hands down: the
            // same as climbing /Parent in a sound tree, linear in the tree's depth, and
            // right also when a /Parent entry points elsewhere.
            const PdfPageAttributes own = InheritAttributes(kid.get(), attributes);
            m_treePath << kid.get();
            m_treeNumbers << kid->objectNumber;
            result = ParsePageTreeAt(kid.get(), own, depth + 1);
            m_treePath.removeLast();
            m_treeNumbers.removeLast();
            continue;
        }
        // A page: its entry owns a dictionary that nothing else owns, so a direct kid (which
        // belongs to the /Kids array) is copied.
        PdfObject *page = kid->callerOwns ? kid.take() : PdfObject::Clone(kid.get());
        page->callerOwns = false;
        AddPage(page, attributes);
    }
    return result;
}

void PdfParser::AddPage(PdfObject *page, const PdfPageAttributes &attributes)
{
    auto *entry = new PdfPageEntry;
    entry->objectNumber = page ? page->objectNumber : -1;
    entry->page = page;

    // The page's own /Rotate wins whenever it is there, 0 included; only a missing (or
    // unusable) value inherits.
    PdfObjectHolder rotate(Resolve(PdfObject::Lookup(page, QStringLiteral("Rotate"))));
    entry->rotate
        = rotate && rotate->IsNumber() ? PdfObject::IntOf(rotate.get()) : attributes.rotate;

    gfx_rect_t media = GetRect(page, QStringLiteral("MediaBox"));
    if (isAllZero(media))
        media = attributes.mediaBox;
    if (isAllZero(media))
        media = {0, 0, 612, 792};
    entry->mediaBox = media;

    gfx_rect_t crop = GetRect(page, QStringLiteral("CropBox"));
    if (isAllZero(crop))
        crop = attributes.cropBox;
    // What lies outside the media box is not part of the page: a crop box reaching beyond it
    // is cut to it, and one that misses it altogether stands for the whole media box.
    if (!isAllZero(crop)) {
        const gfx_rect_t cut = {std::max(crop.x0, media.x0), std::max(crop.y0, media.y0),
                                std::min(crop.x1, media.x1), std::min(crop.y1, media.y1)};
        crop = cut.x0 < cut.x1 && cut.y0 < cut.y1 ? cut : media;
    }
    entry->cropBox = crop;
    pages.push_back(entry);
}

int PdfParser::GetPageIndex(int objectNumber) const
{
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i]->objectNumber == objectNumber)
            return int(i) + 1;
    }
    return -1;
}

int PdfParser::GetPageRotate(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages[size_t(index)]->rotate : 0;
}

gfx_rect_t PdfParser::GetPageMediaBox(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages[size_t(index)]->mediaBox : gfx_empty_rect;
}

gfx_rect_t PdfParser::GetPageCropBox(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages[size_t(index)]->cropBox : gfx_empty_rect;
}

int PdfParser::GetPageObjectNumber(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages[size_t(index)]->objectNumber : -1;
}

PdfObject *PdfParser::GetPageDictionary(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages[size_t(index)]->page : nullptr;
}

PdfObject *PdfParser::GetPageAnnots(int index)
{
    PdfObject *page = GetPageDictionary(index);
    PdfObject *annots = PdfObject::Lookup(page, QStringLiteral("Annots"));
    if (!annots || !annots->IsReference())
        return annots;
    PdfObject *resolved = Resolve(annots);
    if (resolved && resolved->IsReference()) {
        PdfObject *again = Resolve(resolved);
        PdfObject::Release(resolved);
        resolved = again;
    }
    return resolved;
}

bool PdfParser::PageMayHoldFields(int index)
{
    if (index < 0 || index >= GetPageCount())
        return false;
    PdfObjectHolder annots(GetPageAnnots(index));
    if (!PdfObject::IsArray(annots.get()))
        return false;
    for (int i = 0; i < annots->ArraySize(); ++i) {
        PdfObjectHolder annot(ResolveWithoutData(annots->GetItem(i)));
        if (!annot || !annot->IsDictionary())
            continue;
        if (annot->GetKey(QStringLiteral("FT")) || annot->GetKey(QStringLiteral("Parent"))
            || !PdfObject::IsNameOf(annot->GetKey(QStringLiteral("Subtype")),
                                    QStringLiteral("Link")))
            return true;
    }
    return false;
}

PdfObject *PdfParser::GetPageResources(int index)
{
    PdfObject *page = GetPageDictionary(index);
    return page ? FindResources(page) : nullptr;
}

void PdfParser::GetPageContents(int index, QVector<PdfObject *> &contents)
{
    PdfObject *value = PdfObject::Lookup(GetPageDictionary(index), QStringLiteral("Contents"));
    if (value)
        CollectContents(value, contents);
}

PdfObject *PdfParser::FindResources(PdfObject *node)
{
    PdfObject *result = nullptr;
    climbParents(this, node, [&](PdfObject *n) {
        PdfObject *res = PdfObject::Lookup(n, QStringLiteral("Resources"));
        if (!res)
            return false;
        if (!res->IsReference()) {
            // Found directly in the node: borrowed when the node is the caller's; a copy
            // when the node is a parent parsed on the way up, which is deleted next.
            if (n == node || !n->callerOwns) {
                result = res;
            } else {
                result = PdfObject::Clone(res);
                result->callerOwns = true;
            }
            return true;
        }
        PdfObject *resolved = Resolve(res);
        if (resolved && resolved->IsReference()) {
            PdfObject *again = Resolve(resolved);
            PdfObject::Release(resolved);
            resolved = again;
        }
        if (!resolved)
            return false;
        result = resolved;
        return true;
    });
    return result;
}

void PdfParser::CollectContents(PdfObject *value, QVector<PdfObject *> &contents)
{
    // Nested arrays are flattened; the depth bound ends arrays that contain themselves.
    struct Collector
    {
        PdfParser *parser;
        QVector<PdfObject *> &out;
        void run(PdfObject *v, int depth)
        {
            if (!v || depth > 16)
                return;
            if (v->IsReference()) {
                PdfObject *r = parser->Resolve(v);
                if (!r)
                    return;
                if (r->type == PdfTypeArray) {
                    for (PdfObject *item : static_cast<PdfArray *>(r)->items)
                        run(item, depth + 1);
                    PdfObject::Release(r);
                } else {
                    out.append(r);
                }
            } else if (v->type == PdfTypeArray) {
                for (PdfObject *item : static_cast<PdfArray *>(v)->items)
                    run(item, depth + 1);
            }
        }
    };
    Collector {this, contents}.run(value, 0);
}

// ---------------------------------------------------------------------------------------
// Catalog and trailer

namespace {

// A catalog entry: a reference is resolved (caller-owned), a direct value is borrowed.
PdfObject *catalogEntry(PdfParser *parser, const QString &key)
{
    PdfObject *v = PdfObject::Lookup(parser->GetCatalog(), key);
    return v && v->IsReference() ? parser->Resolve(v) : v;
}

} // namespace

PdfObject *PdfParser::GetOpenAction()
{
    return catalogEntry(this, "OpenAction");
}

PdfObject *PdfParser::GetNames()
{
    return catalogEntry(this, "Names");
}

PdfObject *PdfParser::GetOutlines()
{
    return catalogEntry(this, "Outlines");
}

PdfObject *PdfParser::GetDests()
{
    PdfObject *namesValue = PdfObject::Lookup(catalog, QStringLiteral("Names"));
    PdfObjectHolder names(namesValue ? Resolve(namesValue) : nullptr);
    // The name tree when there is one, else the catalog's dictionary (a file whose /Names
    // holds only other trees, such as its scripts, names its destinations there).
    PdfObject *dests = names ? PdfObject::Lookup(names.get(), QStringLiteral("Dests")) : nullptr;
    if (dests) {
        if (dests->IsReference())
            return Resolve(dests);
        if (!names->callerOwns)
            return dests;
        // The /Names dictionary goes when this returns: hand out a copy that outlives it.
        PdfObject *copy = PdfObject::Clone(dests);
        copy->callerOwns = true;
        return copy;
    }
    return catalogEntry(this, "Dests");
}

QString PdfParser::GetPageMode()
{
    PdfObjectHolder mode(catalogEntry(this, "PageMode"));
    return mode && mode->IsName() ? PdfObject::TextOf(mode.get()) : QString();
}

PdfObject *PdfParser::GetAcroForm()
{
    // Every widget of a form asks for the form's defaults: a form dictionary parsed anew each
    // time (with a /Fields array of thousands of references) would make reading a page cost
    // widgets times fields. It is read once and kept while the parser lives.
    if (m_acroFormRead)
        return m_acroForm;
    m_acroFormRead = true;
    PdfObject *form = catalogEntry(this, "AcroForm");
    if (form && form->IsReference()) {
        PdfObject *again = Resolve(form);
        PdfObject::Release(form);
        form = again;
    }
    if (form && form->callerOwns) {
        // The parser's own from now on: callers borrow it.
        form->callerOwns = false;
        m_acroFormOwned = true;
    }
    m_acroForm = form;
    return m_acroForm;
}
