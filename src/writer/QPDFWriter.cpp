// Object numbering, the file layout (header, information dictionary, catalog, XMP
// metadata, cross-reference table, trailer), byte output, compression and encryption.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "core/ProductVersion.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfSerializer.h"
#include "pdf/PdfUtils.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/PdfEncrypt.h"
#include "pdf/crypt/PdfFileSecurity.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSaveFile>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <utility>

QPDFWriter::QPDFWriter(const QString &fileName, int pageCount, bool signing,
                       const QString &resourceDir, const SysFontList *fonts)
    : m_pageCount(qMax(0, pageCount))
    , m_resourceDir(resourceDir)
    , m_signing(signing)
    , m_fileName(fileName)
    , m_systemFonts(fonts)
{
    // Numbers are formatted by our own functions and snprintf with the C numeric locale,
    // which the application never changes; nothing here touches the process locale.
    m_creationTime = QDateTime::currentDateTimeUtc();
    m_page = std::make_unique<PdfByteStream>();
    m_file = std::make_unique<QSaveFile>(fileName);
    if (!m_file->open(QIODevice::WriteOnly)) {
        fail(QCoreApplication::translate("QPDFWriter", "Cannot create the file: %1")
                 .arg(m_file->errorString()));
        m_file.reset();
    }
    if (!resourceDir.isEmpty())
        fallbackFontFaceIndex(m_fallbackFaces, resourceDir + QLatin1Char('/'));
}

QPDFWriter::~QPDFWriter()
{
    releaseFonts();
    // An unfinished file is never committed: the QSaveFile drops its temporary file.
    if (m_file)
        m_file->cancelWriting();
}

void QPDFWriter::setOptions(bool pdfA, bool reduceFileSize, int unitsPerInch,
                            const QString &pageMode, const doc_properties_t &properties)
{
    m_pdfA = pdfA;
    m_reduceFileSize = reduceFileSize;
    m_resolution = unitsPerInch > 0 ? unitsPerInch : 72;
    m_pageMode = pageMode;
    m_properties = properties;
    // The layers the catalog will list (see writeHeader); known now, before the pages'
    // form fields are collected, so that they are counted as they will be written.
    const pdf_document_data_t *data = properties.documentData.get();
    m_layerSource = !pdfA && data && data->ocProperties && data->ocProperties->root()
        ? data->ocProperties->source()
        : 0;
}

void QPDFWriter::setEncryption(int permissions, const QString &userPassword,
                               const QString &ownerPassword)
{
    setPermissions(permissions);
    m_encrypt = true;
    m_userPassword = userPassword;
    m_ownerPassword = ownerPassword;
}

void QPDFWriter::keepEncryption(const pdf_file_security_t &security)
{
    if (!security.decryptor || security.encryptDictionary.isEmpty())
        return;
    m_encrypt = true;
    m_keptSecurity = security.decryptor;
    m_keptDictionary = security.encryptDictionary;
    m_keptMetadataEncrypted = security.encryptMetadata;
    m_documentId = security.firstId;
    m_userPassword.clear();
    m_ownerPassword.clear();
}

void QPDFWriter::fail(const QString &reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_errorText = reason;
    debugLog(QStringLiteral("QPDFWriter: save failed: ") + reason);
}

// ---- byte output ----

// Objects longer than this are written as they come instead of being held back for an
// object stream: streams (pages, images, fonts) and the rare huge array.
constexpr qsizetype kHeldObjectLimit = 64 * 1024;
// An object stream is written when it holds this many objects or bytes of them: small
// enough that a reader inflates one quickly, large enough that flate finds the repeats.
constexpr int kObjectsPerStream = 200;
constexpr qsizetype kObjectStreamBytes = 256 * 1024;

void QPDFWriter::output(const char *bytes, qint64 length)
{
    if (length <= 0)
        return;
    if (m_capture) {
        m_capture->append(bytes, length);
        return;
    }
    m_byteCount += length;
    if (m_openObject > 0 && !m_objectInPlace) {
        m_heldObject.append(bytes, length);
        if (m_heldObject.size() > kHeldObjectLimit)
            keepObjectInPlace();
        return;
    }
    writeFile(bytes, length);
}

void QPDFWriter::writeFile(const char *bytes, qint64 length)
{
    if (length <= 0 || m_failed || !m_file)
        return;
    if (m_file->write(bytes, length) != length)
        fail(QCoreApplication::translate("QPDFWriter", "Cannot write the file: %1")
                 .arg(m_file->errorString()));
}

void QPDFWriter::xprintf(const char *format, ...)
{
    char buffer[10000];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    output(buffer, qMin<qint64>(n, qint64(sizeof buffer) - 1));
}

void QPDFWriter::writeRaw(const QByteArray &bytes)
{
    output(bytes.constData(), bytes.size());
}

void QPDFWriter::writeRaw(const char *bytes, qint64 length)
{
    output(bytes, length);
}

// The producer named in the information dictionary and the XMP packet when the document
// names none of its own.
static QString defaultProducer()
{
    return QStringLiteral("Quorvel Scrivet - v") + QLatin1String(scrivetversion::kRelease);
}

static QByteArray hexUpper(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

// The body of a literal string, escaped so that a reader gets every byte back unchanged.
static QByteArray escapeLiteral(const QByteArray &bytes)
{
    const QByteArray literal = pdfLiteralStringText(bytes);
    return literal.mid(1, literal.size() - 2);
}

static QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(2 + 2 * text.size());
    bytes.append(char(0xfe)).append(char(0xff));
    for (QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return bytes;
}

QByteArray QPDFWriter::encryptBytes(const QByteArray &data, int objectNumber, bool stream,
                                    bool embeddedFile)
{
    if (!m_encrypt)
        return data;
    if (m_keptSecurity)
        return m_keptSecurity->Encrypt(objectNumber, 0, data,
                                       embeddedFile ? PdfDecryptor::KindEmbeddedFile
                                           : stream ? PdfDecryptor::KindStream
                                                    : PdfDecryptor::KindString);
    if (!m_security)
        return data;
    return m_security->EncryptBuffer(objectNumber, 0, data);
}

void QPDFWriter::writeString(const QString &text, int objectNumber)
{
    if (encrypting()) {
        if (text.isEmpty()) {
            writeRaw("<>", 2);
            return;
        }
        writeRaw("<");
        writeRaw(hexUpper(encryptBytes(utf16WithMark(text), objectNumber)));
        writeRaw(">");
        return;
    }
    if (m_pdfA) {
        if (text.isEmpty()) {
            writeRaw("<>", 2);
            return;
        }
        writeRaw("<" + hexUpper(utf16WithMark(text)) + ">");
        return;
    }
    if (text.isEmpty()) {
        writeRaw("()", 2);
        return;
    }
    writeRaw("(" + escapeLiteral(utf16WithMark(text)) + ")");
}

void QPDFWriter::writeEscapedBytes(const QByteArray &bytes, int objectNumber)
{
    writeRaw(escapeLiteral(encryptBytes(bytes, objectNumber)));
}

void QPDFWriter::writeName(const QString &name)
{
    writeRaw(pdfNameText(name));
}

// ---- numbering ----

int QPDFWriter::beginObject(int number, bool write)
{
    if (number < 0)
        number = m_nextObject++;
    if (number >= m_nextObject)
        m_nextObject = number + 1;
    if (!write)
        return number;
    closeObject();
    if (qsizetype(m_offsets.size()) < number + 1)
        m_offsets.resize(size_t(number) + 1, 0);
    m_offsets[size_t(number)] = m_byteCount;
    m_openObject = number;
    m_objectInPlace = !m_objectStreams;
    xprintf("%d 0 obj\n", number);
    return number;
}

void QPDFWriter::keepObjectInPlace()
{
    if (m_openObject <= 0 || m_objectInPlace)
        return;
    m_objectInPlace = true;
    const QByteArray held = std::exchange(m_heldObject, QByteArray());
    writeFile(held.constData(), held.size());
}

// The body of a held object ("n 0 obj" body "endobj") when it may go into an object
// stream; empty when it is a stream, or when anything but blanks follows its "endobj".
static QByteArray packableBody(const QByteArray &object)
{
    const qsizetype header = object.indexOf(" obj");
    qsizetype end = object.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(object.at(end - 1))))
        --end;
    constexpr qsizetype kEndLength = 6; // "endobj"
    if (header < 0 || end - kEndLength < header + 4
        || object.mid(end - kEndLength, kEndLength) != "endobj")
        return {};
    const QByteArray body = object.mid(header + 4, end - kEndLength - header - 4).trimmed();
    if (body.isEmpty() || body.endsWith("endstream") || body.contains("endobj"))
        return {};
    return body;
}

void QPDFWriter::closeObject()
{
    const int number = std::exchange(m_openObject, 0);
    if (number <= 0 || m_objectInPlace)
        return;
    const QByteArray held = std::exchange(m_heldObject, QByteArray());
    const QByteArray body = packableBody(held);
    if (body.isEmpty()) {
        writeFile(held.constData(), held.size());
        return;
    }
    m_byteCount -= held.size();
    if (m_packedIn.size() < size_t(number) + 1) {
        m_packedIn.resize(size_t(number) + 1, 0);
        m_packedAt.resize(size_t(number) + 1, 0);
    }
    // The stream's number is given when it is written.
    m_packedIn[size_t(number)] = -1;
    m_packedAt[size_t(number)] = int(m_packedNumbers.size());
    m_packedIndex
        += QByteArray::number(number) + ' ' + QByteArray::number(m_packedData.size()) + ' ';
    m_packedData += body + '\n';
    m_packedNumbers.append(number);
    if (m_packedNumbers.size() >= kObjectsPerStream || m_packedData.size() >= kObjectStreamBytes)
        writeObjectStream();
}

void QPDFWriter::writeObjectStream()
{
    if (m_packedNumbers.isEmpty() || m_openObject > 0)
        return;
    const int number = m_nextObject++;
    for (int n : std::as_const(m_packedNumbers))
        m_packedIn[size_t(n)] = number;
    const QByteArray data = m_packedIndex + m_packedData;
    const QByteArray packed = flateCompress(data.constData(), int(data.size()));
    if (packed.isEmpty()) {
        debugLog("QPDFWriter::writeObjectStream: compression failed");
        fail(QCoreApplication::translate("QPDFWriter", "A stream could not be compressed."));
        return;
    }
    if (qsizetype(m_offsets.size()) < number + 1)
        m_offsets.resize(size_t(number) + 1, 0);
    m_offsets[size_t(number)] = m_byteCount;
    xprintf("%d 0 obj\n<</Type/ObjStm/N %d/First %d/Filter/FlateDecode/Length %d>>stream\n", number,
            int(m_packedNumbers.size()), int(m_packedIndex.size()), int(packed.size()));
    writeRaw(packed);
    xprintf("\nendstream\nendobj\n");
    m_packedIndex.clear();
    m_packedData.clear();
    m_packedNumbers.clear();
}

void QPDFWriter::reservePageObjects()
{
    m_pageObjects.clear();
    for (int i = 0; i < m_pageCount; ++i)
        m_pageObjects.append(m_nextObject++);
}

void QPDFWriter::begin(bool acroForm, bool outlines, bool embeddedFiles)
{
    if (m_encrypt && !m_keptSecurity)
        setupEncryption();
    // Strings inside an object stream are not encrypted on their own; an encrypted file
    // keeps the classic layout, where every object's strings carry its own key. PDF/A-1
    // knows no object streams.
    m_objectStreams = !encrypting() && !m_pdfA;
    m_acroForm = acroForm;
    m_outlines = outlines;
    m_embeddedFiles = embeddedFiles;
    writeHeader();
}

void QPDFWriter::writeHeader()
{
    if (m_offsets.empty())
        m_offsets.resize(1, 0);
    m_offsets[0] = 0;
    xprintf("%%PDF-1.7\n");
    xprintf("%%ZQV-%s\n", scrivetversion::kRelease);
    writeInfo();
    m_catalogNumber = beginObject(-1, true);
    m_pagesNumber = m_nextObject++;
    xprintf("<<\n/Type /Catalog\n/Pages %d 0 R\n", m_pagesNumber);
    const pdf_document_data_t *data = m_properties.documentData.get();
    if (m_pdfA || (data && !data->metadata.isEmpty())) {
        m_metadataNumber = m_nextObject++;
        xprintf("/Metadata %d 0 R\n", m_metadataNumber);
    } else if (data && data->metadataAsRead && data->metadataAsRead->root()) {
        writeRaw(
            "/Metadata "
            + keptValueText(data->metadataAsRead, data->metadataAsRead->root(), m_catalogNumber)
            + '\n');
    }
    if (m_outlines) {
        m_outlinesNumber = beginObject(-1, false);
        xprintf("/Outlines %d 0 R\n", m_outlinesNumber);
    }
    if (m_acroForm) {
        m_acroFormNumber = beginObject(-1, false);
        xprintf("/AcroForm %d 0 R\n", m_acroFormNumber);
    } else if (data && data->formWithoutFields && data->formWithoutFields->root()) {
        // A form read without fields, which the save gives none either, stays as read.
        writeRaw("/AcroForm "
                 + keptValueText(data->formWithoutFields, data->formWithoutFields->root(),
                                 m_catalogNumber)
                 + '\n');
    }
    reservePageObjects();
    // The named destinations as read (their pages are the written pages, numbered now),
    // or those the document set for the save in place of the kept ones of their form,
    // beside the embedded files the program writes anew.
    const bool tableTree
        = m_namedDests && !m_namedDests->fromDictionary && !m_namedDests->entries.empty();
    const bool tableDictionary
        = m_namedDests && m_namedDests->fromDictionary && !m_namedDests->entries.empty();
    const bool keptTree = !(m_namedDests && !m_namedDests->fromDictionary) && data
        && data->nameTreeDests && data->nameTreeDests->root();
    const bool keptDictionary = !(m_namedDests && m_namedDests->fromDictionary) && data
        && data->dests && data->dests->root();
    if (tableTree || tableDictionary)
        m_namedDestsNumber = beginObject(-1, false);
    if (m_embeddedFiles || tableTree || keptTree || (data && !data->nameTrees.isEmpty())) {
        writeRaw("/Names <<");
        if (m_embeddedFiles) {
            m_embeddedFilesNumber = beginObject(-1, false);
            xprintf("/EmbeddedFiles %d 0 R", m_embeddedFilesNumber);
        }
        if (tableTree)
            xprintf("/Dests %d 0 R", m_namedDestsNumber);
        else if (keptTree)
            writeRaw(
                "/Dests "
                + keptValueText(data->nameTreeDests, data->nameTreeDests->root(), m_catalogNumber));
        // The file's other name trees as read.
        const QMap<QString, PdfKeptValue> trees
            = data ? data->nameTrees : QMap<QString, PdfKeptValue>();
        for (auto tree = trees.cbegin(); tree != trees.cend(); ++tree)
            writeRaw(pdfNameText(tree.key()) + ' '
                     + keptValueText(*tree, (*tree)->root(), m_catalogNumber));
        writeRaw(">>\n");
    }
    if (tableDictionary)
        xprintf("/Dests %d 0 R\n", m_namedDestsNumber);
    else if (keptDictionary)
        writeRaw("/Dests " + writtenDestsDictionary(data->dests, m_catalogNumber) + '\n');
    // The opened file's open action stays while the user leaves the open page as read, on
    // the page its page became. One whose page is not written is left out: the open page
    // then counts the file's pages, no longer the written ones.
    int openPage = m_properties.openPage;
    const bool openAsRead = data && data->openAction && openPage == data->openPage;
    if (openAsRead && keptDestWritten(*data->openAction, data->openAction->root())) {
        const QByteArray keptOpen
            = keptValueText(data->openAction, data->openAction->root(), m_catalogNumber);
        if (!keptOpen.startsWith("[null"))
            writeRaw("/OpenAction " + keptOpen + '\n');
    } else if (!openAsRead && openPage > 1 && openPage <= m_pageObjects.size()) {
        xprintf("/OpenAction[%d 0 R /FitH null]\n", m_pageObjects[openPage - 1]);
    }
    // Catalog entries the program does not edit, as the opened file held them.
    if (data) {
        if (data->pageLabels)
            writeRaw("/PageLabels " + writtenPageLabels(data->pageLabels, m_catalogNumber) + '\n');
        const std::pair<const char *, const PdfKeptValue *> kept[]
            = {{"/Lang ", &data->lang},
               {"/MarkInfo ", &data->markInfo},
               {"/ViewerPreferences ", &data->viewerPreferences},
               {"/AA ", &data->additionalActions}};
        for (const auto &[key, value] : kept) {
            if (*value)
                writeRaw(key + keptValueText(*value, (*value)->root(), m_catalogNumber) + '\n');
        }
        writeRaw(keptEntriesText(data->catalogEntries, m_catalogNumber));
        // The structure tree is written last: which content ids stay is known once every
        // page is written.
        if (data->structTree && data->structTree->root()) {
            m_structTreeNumber = beginObject(-1, false);
            xprintf("/StructTreeRoot %d 0 R\n", m_structTreeNumber);
        }
    }
    // The layers with their default configuration: page content marks its shapes with
    // these groups, so what the file hid stays hidden. PDF/A-1 allows no optional
    // content: there hidden shapes are left out and the others written plainly.
    if (!m_pdfA)
        writeLayerProperties(data ? data->ocProperties : PdfKeptValue());
    if (!m_pageMode.isEmpty() && m_pageMode != QLatin1String("UseNone")) {
        writeRaw("/PageMode ");
        writeName(m_pageMode);
        writeRaw(" \n");
    }
    xprintf(">>\nendobj\n");
    writeKeptObjects();
    writeNamedDestinations();
    if (m_metadataNumber > 0)
        writeMetadata();
    m_gsaNumber = beginObject(-1, true);
    xprintf("<<\n/Type /ExtGState\n/SA true\n/SM 0.02\n/ca 1.0\n/CA 1.0\n/AIS false\n/SMask "
            "/None\n/BM /Normal\n>>\nendobj\n");
}

QByteArray QPDFWriter::pdfDate() const
{
    return m_creationTime.toString(QStringLiteral("'D:'yyyyMMddhhmmss'Z'")).toLatin1();
}

void QPDFWriter::writeInfo()
{
    m_infoNumber = beginObject(-1, true);
    xprintf("<<");
    // An empty text is no information: its entry is left out.
    const auto entry = [this](const char *key, const QString &text) {
        if (text.isEmpty())
            return;
        xprintf("\n/%s ", key);
        writeString(text, m_infoNumber);
    };
    entry("Title", m_title);
    entry("Author", m_author);
    entry("Subject", m_subject);
    entry("Keywords", m_keywords);
    entry("Creator", m_creator);
    xprintf("\n/Producer ");
    // The default name is a literal of its own, except in an encrypted file, where every
    // string of the dictionary is encrypted.
    const QString producer = defaultProducer();
    if (m_producer.isEmpty() && !encrypting())
        xprintf("(%s)", producer.toLatin1().constData());
    else
        writeString(m_producer.isEmpty() ? producer : m_producer, m_infoNumber);
    // The opened file's own entries (its creation date first of all) stay as they were.
    const pdf_document_data_t *data = m_properties.documentData.get();
    const PdfObject *kept = data && data->info ? data->info->root() : nullptr;
    bool keptCreation = false;
    if (kept && kept->IsDictionary()) {
        const auto &entries = static_cast<const PdfDictionary *>(kept)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            keptCreation |= it.key() == QLatin1String("CreationDate");
            writeRaw("\n" + pdfNameText(it.key()) + ' '
                     + keptValueText(data->info, it.value(), m_infoNumber));
        }
    }
    const QByteArray date = pdfDate();
    const auto dateEntry = [&](const char *key) {
        if (encrypting()) {
            xprintf("\n/%s <", key);
            writeRaw(hexUpper(encryptBytes(date, m_infoNumber)));
            xprintf(">");
        } else {
            xprintf("\n/%s (%s)", key, date.constData());
        }
    };
    // A document read from a PDF file keeps its creation date, or its lack of one: only a
    // document made here (new, or read from XPS) is dated by this save.
    if (!keptCreation && !data)
        dateEntry("CreationDate");
    dateEntry("ModDate");
    xprintf("\n>>\nendobj\n");
    writeKeptObjects();
}

static QByteArray xmlText(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// An information entry the user changed, and where the XMP packet holds it: a structured
// property (an array of one item) or a simple one, which may also be written as an
// attribute of its description.
struct xmp_info_change_t
{
    const char *name; // the property's qualified name
    const char *namespaceUri; // of its prefix
    const char *array; // "rdf:Alt" (x-default), "rdf:Seq", or null for a simple text
    QString value;
};

// The property as an element, its value escaped; empty for an empty value.
static QString xmpPropertyElement(const xmp_info_change_t &change)
{
    if (change.value.isEmpty())
        return QString();
    const QString name = QLatin1String(change.name);
    const QString text = change.value.toHtmlEscaped();
    if (!change.array)
        return '<' + name + '>' + text + "</" + name + '>';
    const QString array = QLatin1String(change.array);
    const QString item = array == QLatin1String("rdf:Alt")
        ? "<rdf:li xml:lang=\"x-default\">" + text + "</rdf:li>"
        : "<rdf:li>" + text + "</rdf:li>";
    return '<' + name + "><" + array + '>' + item + "</" + array + "></" + name + '>';
}

// Brings one changed entry into the packet: every element or attribute that holds the
// property takes the new value (or goes, when the value is empty); a packet without the
// property gets it in a description of its own at the end of its RDF.
static void setXmpProperty(QString &xmp, const xmp_info_change_t &change)
{
    const QString name = QRegularExpression::escape(QLatin1String(change.name));
    static const QString attributes
        = QStringLiteral("((?:\\s+[^\\s=/>]+\\s*=\\s*(?:\"[^\"]*\"|'[^']*'))*)\\s*");
    const QRegularExpression element("<" + name + attributes + "(?:/>|>.*?</" + name + "\\s*>)",
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression attribute("\\s" + name + "\\s*=\\s*(?:\"[^\"]*\"|'[^']*')");
    const QString replacement = xmpPropertyElement(change);
    bool found = false;
    qsizetype from = 0;
    for (QRegularExpressionMatch m = element.match(xmp, from); m.hasMatch();
         m = element.match(xmp, from)) {
        xmp.replace(m.capturedStart(), m.capturedLength(), replacement);
        from = m.capturedStart() + replacement.size();
        found = true;
    }
    // An attribute holds a simple text only.
    const QString attributeText = change.value.isEmpty()
        ? QString()
        : ' ' + QLatin1String(change.name) + "=\"" + change.value.toHtmlEscaped() + '"';
    from = 0;
    for (QRegularExpressionMatch m = attribute.match(xmp, from); m.hasMatch();
         m = attribute.match(xmp, from)) {
        // Only inside a start tag: an attribute-like text elsewhere is left alone.
        const qsizetype open = xmp.lastIndexOf('<', m.capturedStart());
        const qsizetype close = xmp.lastIndexOf('>', m.capturedStart());
        if (open < 0 || close > open) {
            from = m.capturedEnd();
            continue;
        }
        xmp.replace(m.capturedStart(), m.capturedLength(), attributeText);
        from = m.capturedStart() + attributeText.size();
        found = true;
    }
    if (found || replacement.isEmpty())
        return;
    const qsizetype end = xmp.lastIndexOf(QLatin1String("</rdf:RDF>"));
    if (end < 0)
        return;
    const QString prefix = QString::fromLatin1(change.name).section(':', 0, 0);
    xmp.insert(end,
               "<rdf:Description rdf:about=\"\" xmlns:" + prefix + "=\""
                   + QLatin1String(change.namespaceUri) + "\">" + replacement
                   + "</rdf:Description>\n");
}

// The opened file's XMP packet with its modify and metadata dates set to the save time and
// its producer to the information dictionary's, where it names them (as elements or as
// attributes), and the entries the user changed brought in step; a packet that is not
// UTF-8 stays as it was.
static QByteArray updatedXmp(const QByteArray &packet, const QDateTime &saveTime,
                             const QString &producer, const QList<xmp_info_change_t> &changes)
{
    QString xmp = QString::fromUtf8(packet);
    if (xmp.toUtf8() != packet)
        return packet;
    const QString date = saveTime.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss'Z'"));
    // Replaces the second group of every match by the value.
    const auto replaceAll = [&xmp](const QRegularExpression &re, const QString &value) {
        qsizetype from = 0;
        for (;;) {
            const QRegularExpressionMatch m = re.match(xmp, from);
            if (!m.hasMatch())
                return;
            xmp.replace(m.capturedStart(2), m.capturedLength(2), value);
            from = m.capturedStart(2) + value.size();
        }
    };
    const auto set = [&replaceAll](const QString &name, const QString &value) {
        const QString element = QRegularExpression::escape(name);
        replaceAll(QRegularExpression("(<" + element + ">)([^<]*)</" + element + ">"), value);
        replaceAll(QRegularExpression("(\\s" + element + "\\s*=\\s*)(\"[^\"]*\"|'[^']*')"),
                   '"' + value + '"');
    };
    set(QStringLiteral("xmp:ModifyDate"), date);
    set(QStringLiteral("xmp:MetadataDate"), date);
    set(QStringLiteral("pdf:Producer"), producer.toHtmlEscaped());
    for (const xmp_info_change_t &change : changes)
        setXmpProperty(xmp, change);
    return xmp.toUtf8();
}

void QPDFWriter::writeMetadata()
{
    beginObject(m_metadataNumber, true);
    if (!m_pdfA && m_properties.documentData) {
        const QString producer = m_producer.isEmpty() ? defaultProducer() : m_producer;
        // Readers that prefer the packet to the information dictionary show what the user
        // set: the entries changed since the file was read are written into it as well.
        const pdf_document_data_t &data = *m_properties.documentData;
        static const char *const dc = "http://purl.org/dc/elements/1.1/";
        const xmp_info_change_t entries[]
            = {{"dc:title", dc, "rdf:Alt", m_title},
               {"dc:creator", dc, "rdf:Seq", m_author},
               {"dc:description", dc, "rdf:Alt", m_subject},
               {"pdf:Keywords", "http://ns.adobe.com/pdf/1.3/", nullptr, m_keywords},
               {"xmp:CreatorTool", "http://ns.adobe.com/xap/1.0/", nullptr, m_creator}};
        const QString asRead[] = {data.infoTitle, data.infoAuthor, data.infoSubject,
                                  data.infoKeywords, data.infoCreator};
        QList<xmp_info_change_t> changes;
        for (size_t i = 0; i < std::size(entries); ++i) {
            if (entries[i].value != asRead[i])
                changes.append(entries[i]);
        }
        writeMetadataStream(updatedXmp(data.metadata, m_creationTime, producer, changes));
        return;
    }
    QByteArray x;
    auto line = [&x](const QByteArray &text) { x.append(text).append('\n'); };
    line("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    line("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
    line(" <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">");
    line("  <rdf:Description rdf:about=\"\"      "
         "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">");
    line("   <pdfaid:part>1</pdfaid:part>");
    line("   <pdfaid:conformance>A</pdfaid:conformance>");
    line("  </rdf:Description>");
    line("  <rdf:Description rdf:about=\"\"     xmlns:dc=\"http://purl.org/dc/elements/1.1/\">");
    line("    <dc:title>");
    line("     <rdf:Alt>");
    line("      <rdf:li xml:lang=\"x-default\">" + xmlText(m_title) + "</rdf:li>");
    line("     </rdf:Alt>");
    line("    </dc:title>");
    line("    <dc:description>");
    line("        <rdf:Alt>");
    line("         <rdf:li xml:lang=\"x-default\">" + xmlText(m_subject) + "</rdf:li>");
    line("        </rdf:Alt>");
    line("       </dc:description>");
    line("  </rdf:Description>");
    line("  <rdf:Description rdf:about=\"\"     xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">");
    line("   <pdf:Producer>" + xmlText(m_producer) + "</pdf:Producer>");
    line("   <pdf:Keywords>" + xmlText(m_keywords) + "</pdf:Keywords>");
    line("  </rdf:Description>");
    line("  <rdf:Description rdf:about=\"\"    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">");
    line("   <xmp:CreatorTool>Quorvel Scrivet</xmp:CreatorTool>");
    line("   <xmp:CreateDate>"
         + m_creationTime.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
         + "</xmp:CreateDate>");
    line("  </rdf:Description>");
    line(" </rdf:RDF>");
    line("</x:xmpmeta>");
    const QByteArray blanks(100, ' ');
    for (int i = 0; i < 21; ++i)
        line(blanks);
    line("<?xpacket end=\"w\"?>");
    writeMetadataStream(x);
}

void QPDFWriter::writeMetadataStream(const QByteArray &x)
{
    // The packet is encrypted like every other stream when the file is encrypted, unless
    // a kept protection stores metadata in clear.
    const bool clearMetadata = m_keptSecurity && !m_keptMetadataEncrypted;
    QByteArray data = clearMetadata ? x : encryptBytes(x, m_metadataNumber, true);
    xprintf("<</Type/Metadata/Subtype/XML/Length %lld\n>>stream\n", qint64(data.size()));
    writeRaw(data);
    // The end-of-line before "endstream", which a kept packet may not end with.
    xprintf(data.endsWith('\n') ? "endstream\nendobj\n" : "\nendstream\nendobj\n");
}

// ---- compression, encryption, identifier ----

bool QPDFWriter::worthCompressing(const QByteArray &data)
{
    const qsizetype n = qMin<qsizetype>(data.size(), 64 * 1024);
    if (n < 256)
        return true;
    const QByteArray trial = flateCompress(data.constData(), int(n));
    return !trial.isEmpty() && trial.size() < n - n / 32;
}

int QPDFWriter::writeCompressed(const char *data, int length, int objectNumber, bool compress,
                                bool embeddedFile)
{
    if (length < 0)
        length = 0;
    if (m_compressStreams && compress)
        return writeDeflated(flateCompress(data, length), objectNumber, embeddedFile);
    return writeStreamData(QByteArray(data, length), objectNumber, embeddedFile);
}

int QPDFWriter::writeDeflated(const QByteArray &packed, int objectNumber, bool embeddedFile)
{
    if (packed.isEmpty()) {
        debugLog("QPdfStream::writeCompressed: Error in compress()");
        fail(QCoreApplication::translate("QPDFWriter", "A stream could not be compressed."));
        return 0;
    }
    return writeStreamData(packed, objectNumber, embeddedFile);
}

int QPDFWriter::writeStreamData(const QByteArray &bytes, int objectNumber, bool embeddedFile)
{
    const QByteArray data = encryptBytes(bytes, objectNumber, true, embeddedFile);
    writeRaw(data);
    return int(data.size());
}

static QByteArray documentIdentifier()
{
    // The last 16 of the 32 lower-case hexadecimal digits of a fresh identifier digest.
    return PdfEncrypt::GenerateDocumentId().toHex().right(16);
}

void QPDFWriter::setupEncryption()
{
    // AES-256 unless the properties ask for the older RC4 with a 128-bit key.
    const bool rc4 = m_properties.encryptionMethod == 1;
    m_security = rc4 ? std::make_unique<PdfEncrypt>(3, 128) : std::make_unique<PdfEncrypt>(5, 256);
    m_documentId = documentIdentifier();
    // Passwords the method cannot store were refused before the save; what is left of them
    // is cut at a NUL as a reader would.
    if (!m_security->GenerateEncryptionKey(m_userPassword, m_ownerPassword, m_permissions,
                                           m_documentId)) {
        auto latin1 = [](const QString &password) {
            QByteArray bytes = password.toLatin1();
            qsizetype nul = bytes.indexOf('\0');
            if (nul >= 0)
                bytes.truncate(nul);
            return bytes;
        };
        m_security->GenerateEncryptionKey(latin1(m_userPassword), latin1(m_ownerPassword),
                                          m_permissions, m_documentId);
    }
}

void QPDFWriter::writeEncryptDict()
{
    if (m_keptSecurity) {
        m_encryptNumber = beginObject(-1, true);
        writeRaw(m_keptDictionary);
        xprintf("\nendobj\n");
        return;
    }
    if (!m_security)
        return;
    m_encryptNumber = beginObject(-1, true);
    if (m_security->Type() == 5) {
        writeRaw(m_security->EncryptDictionary());
        xprintf("\nendobj\n");
        return;
    }
    xprintf("<</Filter/Standard /Length 128/R 3/V 2\n");
    xprintf("/P %d\n", int(m_security->P()));
    writeRaw("/O <" + hexUpper(m_security->O()).leftJustified(64, '0', true) + "> /U <"
             + hexUpper(m_security->U()).leftJustified(64, '0', true) + ">\n>>\nendobj\n");
}

// ---- close ----

void QPDFWriter::writeXrefStream(int count, const QByteArray &trailerEntries)
{
    const int self = count;
    const qint64 start = m_byteCount;
    if (qsizetype(m_offsets.size()) < self + 1)
        m_offsets.resize(size_t(self) + 1, 0);
    m_offsets[size_t(self)] = start;
    m_packedIn.resize(size_t(self) + 1, 0);
    m_packedAt.resize(size_t(self) + 1, 0);
    // Each entry: type (0 free, 1 at an offset, 2 in an object stream), then the offset or
    // the stream's number, then the index in the stream; the fields as narrow as the
    // largest value allows.
    qint64 largest2 = start;
    qint64 largest3 = 0;
    for (int n = 1; n < self; ++n) {
        if (m_packedIn[size_t(n)] > 0) {
            largest2 = qMax<qint64>(largest2, m_packedIn[size_t(n)]);
            largest3 = qMax<qint64>(largest3, m_packedAt[size_t(n)]);
        }
    }
    const int w2 = pdfXrefFieldWidth(largest2);
    const int w3 = pdfXrefFieldWidth(largest3);
    const int columns = 1 + w2 + w3;
    // Rows with the PNG "Up" predictor: each byte less the byte above it, which turns the
    // slowly growing offsets into runs of small values that flate packs well.
    QByteArray rows;
    rows.reserve(qsizetype(self + 1) * (columns + 1));
    QByteArray previous(columns, '\0');
    QByteArray row(columns, '\0');
    const auto put = [&row](int at, int bytes, qint64 value) {
        for (int i = bytes - 1; i >= 0; --i) {
            row[at + i] = char(value & 0xff);
            value >>= 8;
        }
    };
    for (int n = 0; n <= self; ++n) {
        if (n == 0) {
            put(0, 1, 0);
            put(1, w2, 0);
            put(1 + w2, w3, 0);
        } else if (m_packedIn[size_t(n)] > 0) {
            put(0, 1, 2);
            put(1, w2, m_packedIn[size_t(n)]);
            put(1 + w2, w3, m_packedAt[size_t(n)]);
        } else {
            put(0, 1, 1);
            put(1, w2, m_offsets[size_t(n)]);
            put(1 + w2, w3, 0);
        }
        rows.append(char(2));
        for (int i = 0; i < columns; ++i)
            rows.append(char(row.at(i) - previous.at(i)));
        previous = row;
    }
    const QByteArray packed = flateCompress(rows.constData(), int(rows.size()));
    if (packed.isEmpty()) {
        debugLog("QPDFWriter::writeXrefStream: compression failed");
        fail(QCoreApplication::translate("QPDFWriter", "A stream could not be compressed."));
        return;
    }
    xprintf("%d 0 obj\n<<\n/Type /XRef\n/Size %d\n/W [1 %d %d]\n", self, self + 1, w2, w3);
    writeRaw(trailerEntries);
    xprintf("/Filter /FlateDecode\n/DecodeParms <</Columns %d /Predictor 12>>\n/Length %d\n>>"
            "stream\n",
            columns, int(packed.size()));
    writeRaw(packed);
    xprintf("\nendstream\nendobj\nstartxref\n%lld\n%%%%EOF\n", start);
}

void QPDFWriter::writeTrailer()
{
    finishPage();
    writeStructTree();
    writeFonts();
    writePagesAndForm();
    if (encrypting())
        writeEncryptDict();
    // The pattern colour space, written when a page named it.
    if (m_pcspNumber > 0) {
        beginObject(m_pcspNumber, true);
        xprintf("[/Pattern /DeviceRGB]\nendobj\n");
    }
    // Every number handed out is an object of the file: a number reserved for something
    // that was never written becomes a null object rather than a broken xref entry.
    const int written = m_nextObject;
    if (qsizetype(m_offsets.size()) < written)
        m_offsets.resize(size_t(written), 0);
    for (int n = 1; n < written; ++n) {
        if (m_offsets[size_t(n)] == 0) {
            beginObject(n, true);
            xprintf("null\nendobj\n");
        }
    }
    closeObject();
    writeObjectStream();
    const int count = m_nextObject;
    QByteArray entries = "/Info " + QByteArray::number(m_infoNumber) + " 0 R\n/Root "
        + QByteArray::number(m_catalogNumber) + " 0 R\n";
    if (m_encrypt && m_encryptNumber > 0)
        entries += "/Encrypt " + QByteArray::number(m_encryptNumber) + " 0 R\n";
    if (m_pdfA && m_documentId.isEmpty())
        m_documentId = documentIdentifier();
    if (m_keptSecurity && m_encryptNumber > 0) {
        // The first identifier is the opened file's (its key derives from it), empty when
        // the file had none: the kept /O and /U entries were made with an empty one. The
        // second says this is another file.
        const QByteArray fresh = hexUpper(documentIdentifier());
        const QByteArray first = hexUpper(m_documentId);
        entries += "/ID [ <" + first + "> <" + fresh + "> ]\n";
    } else if ((m_encrypt && m_encryptNumber > 0) || m_pdfA) {
        const QByteArray id = hexUpper(m_documentId);
        entries += "/ID [ <" + id + "> <" + id + "> ]\n";
    }
    if (m_objectStreams) {
        writeXrefStream(count, entries);
    } else {
        const qint64 xref = m_byteCount;
        xprintf("xref\n0 %d\n%010d 65535 f \n", count, 0);
        QByteArray table;
        table.reserve(qsizetype(count) * 20);
        char entry[32];
        for (int n = 1; n < count; ++n) {
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", qint64(m_offsets[size_t(n)]));
            table.append(entry, 20);
        }
        writeRaw(table);
        xprintf("trailer\n<<\n/Size %d\n", count);
        writeRaw(entries);
        xprintf(">>\nstartxref\n%lld\n%%%%EOF\n", xref);
    }
    m_security.reset();
    m_keptSecurity = nullptr;
}

bool QPDFWriter::close()
{
    if (m_file && !m_failed) {
        if (m_pagesBegun != m_pageCount)
            fail(QCoreApplication::translate("QPDFWriter", "Not every page was written."));
        writeTrailer();
    }
    if (!m_file)
        return false;
    if (m_failed) {
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    if (!m_file->commit()) {
        fail(QCoreApplication::translate("QPDFWriter", "Cannot write the file: %1")
                 .arg(m_file->errorString()));
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}
