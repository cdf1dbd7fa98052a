// Document-level structures read when a file is opened: open action, named destinations,
// embedded files and the outline.

#include "core/DebugLog.h"
#include "interpreter/QPDFParser.h"
#include "model/DocumentSink.h"
#include "model/LoaderPanels.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"

namespace {

// Walks over file structures that link to each other (outline items, name trees, parent
// and action chains) stop at this depth and never visit one object twice.
constexpr int kMaxWalkDepth = 256;
// Direct (unnumbered) objects cannot form a cycle, but a long chain of them still ends here.
constexpr int kMaxDirectItems = 1 << 20;
// Name-tree look-ups read nodes again for every name (nothing parsed is kept). Their work is
// counted in array items read, an object parse counting as kParseWork items; once it passes
// kMaxNameSearchWork (about what reading the whole map of a large file costs), the whole map
// is read and answers from then on, so that many look-ups never cost much more than that.
constexpr int kParseWork = 64;
constexpr qint64 kMaxNameSearchWork = qint64(1) << 19;
// PdfKeptObjects::capture keeps at most this many objects of one value.
constexpr qsizetype kMaxKeptDestObjects = 4096;
// The structure tree is kept whole or not at all (half a tree is no valid tree): one of
// more objects than this is left out, with a log line.
constexpr int kMaxKeptStructObjects = 1 << 20;

// Items of a node's own /Kids or /Names array, which were parsed with the node.
int nodeItems(const PdfObject *node)
{
    return PdfObject::ArrayLength(node->GetKey("Kids"))
        + PdfObject::ArrayLength(node->GetKey("Names"));
}

int cutToInt(double v)
{
    return gfx_float_to_int_saturated(v);
}

// A text string without a byte order mark is in PDFDocEncoding: Latin-1 but for the accents
// at 0x18-0x1f and the punctuation, ligatures and letters at 0x80-0xa0 (an outline's bullet
// is 0x80). UTF-16 with its mark is read as the string reader reads it, UTF-8 with its
// mark as UTF-8.
QString documentText(const PdfObject *string)
{
    const QByteArray &bytes = static_cast<const PdfString *>(string)->bytes;
    if (bytes.startsWith("\xfe\xff"))
        return PdfObject::TextOf(string);
    if (bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes.mid(3));
    static const char16_t low[8] = {0x02d8, 0x02c7, 0x02c6, 0x02d9, 0x02dd, 0x02db, 0x02da, 0x02dc};
    static const char16_t high[33]
        = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203a, 0x2212,
           0x2030, 0x201e, 0x201c, 0x201d, 0x2018, 0x2019, 0x201a, 0x2122, 0xfb01, 0xfb02, 0x0141,
           0x0152, 0x0160, 0x0178, 0x017d, 0x0131, 0x0142, 0x0153, 0x0161, 0x017e, 0xfffd, 0x20ac};
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if (b == 0)
            break;
        if (b >= 0x18 && b <= 0x1f)
            text += QChar(low[b - 0x18]);
        else if (b >= 0x80 && b <= 0xa0)
            text += QChar(high[b - 0x80]);
        else
            text += QChar(b);
    }
    return text;
}

} // namespace

bool markVisited(const PdfObject *object, QSet<int> &visited)
{
    if (!object || object->objectNumber <= 0)
        return true;
    if (visited.contains(object->objectNumber))
        return false;
    visited.insert(object->objectNumber);
    return true;
}

int QPDFParser::pageNumberOf(int objectNumber) const
{
    return m_pageNumbers.value(objectNumber, -1);
}

double QPDFParser::pageHeightOf(int pageNumber) const
{
    if (!m_parser || pageNumber < 1 || pageNumber > m_parser->GetPageCount())
        return m_geometry.height;
    // Every link and outline item that leads to a spot measures its target page: each
    // page's boxes are read once per file parser.
    if (m_pageHeightsOf != m_parser->Serial()) {
        m_pageHeights.clear();
        m_pageHeightsOf = m_parser->Serial();
    }
    const auto known = m_pageHeights.constFind(pageNumber);
    if (known != m_pageHeights.cend())
        return known.value();
    const int i = pageNumber - 1;
    const double height = pageGeometry(m_parser->GetPageMediaBox(i), m_parser->GetPageCropBox(i),
                                       m_parser->GetPageRotate(i))
                              .height;
    m_pageHeights.insert(pageNumber, height);
    return height;
}

void QPDFParser::destinationPage(PdfObject *destination, pdf_dest_t &dest)
{
    dest.page = -1;
    if (!PdfObject::IsArray(destination))
        return;
    const PdfObject *first = destination->GetItem(0);
    if (first && first->IsReference())
        dest.page = pageNumberOf(first->objectNumber);
    else if (first && first->IsNumber())
        dest.page = cutToInt(first->NumberOf() + 1);
    if (destination->GetItemText(1) == "XYZ" && destination->ArraySize() > 4) {
        dest.left = cutToInt(PdfObject::ArrayNumber(destination, 2));
        dest.top = cutToInt(PdfObject::ArrayNumber(destination, 3));
        dest.zoom = cutToInt(PdfObject::ArrayNumber(destination, 4));
    }
}

void QPDFParser::loadOpenAction()
{
    m_openingPage = 1;
    if (!m_parser)
        return;
    PdfObjectHolder action(m_parser->GetOpenAction());
    PdfObjectHolder resolvedDest;
    PdfObject *dest = nullptr;
    if (action && action->IsDictionary()) {
        resolvedDest.reset(m_parser->Resolve(action->GetKey("D")));
        dest = resolvedDest.get();
    } else if (PdfObject::IsArray(action.get())) {
        dest = action.get();
    }
    if (PdfObject::ArrayLength(dest) < 2)
        return;
    const PdfObject *first = dest->GetItem(0);
    if (first && first->IsReference())
        m_openingPage = pageNumberOf(first->objectNumber);
    else if (first && first->IsNumber())
        m_openingPage = cutToInt(first->NumberOf() + 1);
}

void QPDFParser::loadDocumentData()
{
    m_documentData.reset();
    if (!m_parser)
        return;
    auto data = std::make_shared<pdf_document_data_t>();
    // The information entries the properties hold are written from them; the rest (the
    // creation date, a file's own keys) as read.
    static const QStringList edited {"Title",   "Author",   "Subject", "Keywords",
                                     "Creator", "Producer", "ModDate"};
    data->info = PdfKeptObjects::capture(
        *m_parser, PdfObject::Lookup(m_parser->GetTrailer(), QStringLiteral("Info")), edited);
    data->infoTitle = m_info.title();
    data->infoAuthor = m_info.author();
    data->infoSubject = m_info.subject();
    data->infoKeywords = m_info.keywords();
    data->infoCreator = m_info.creator();
    PdfObject *catalog = m_parser->GetCatalog();
    const int decodeErrors = m_parser->GetStreamDecodeErrors();
    PdfObjectHolder metadata(m_parser->Resolve(PdfObject::Lookup(catalog, "Metadata")));
    if (metadata && metadata->IsStream()) {
        // Decoded, so that a save can bring its dates up to date; a packet that cannot be
        // decoded is left out rather than written as garbage. Data that decode but hold no
        // packet are kept as read.
        QByteArray xmp;
        static_cast<PdfStream *>(metadata.get())->GetData(xmp);
        const bool decoded = m_parser->GetStreamDecodeErrors() == decodeErrors;
        if (decoded && xmp.contains("rdf:RDF"))
            data->metadata = xmp;
        else if (decoded)
            data->metadataAsRead
                = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "Metadata"));
        else
            debugLog("QPDFParser::loadDocumentData: the XMP metadata cannot be read");
    } else if (metadata && metadata->IsDictionary()) {
        // A dictionary where the stream belongs: nothing to bring up to date, kept as read.
        data->metadataAsRead
            = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "Metadata"));
    }
    data->pageLabels = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "PageLabels"));
    data->lang = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "Lang"));
    data->markInfo = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "MarkInfo"));
    if (PdfObject *tree = PdfObject::Lookup(catalog, "StructTreeRoot")) {
        data->structTree = PdfKeptObjects::captureWithin(*m_parser, tree, kMaxKeptStructObjects);
        if (!data->structTree)
            debugLog("QPDFParser::loadDocumentData: the structure tree is too large to keep");
    }
    data->viewerPreferences
        = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "ViewerPreferences"));
    data->openAction = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "OpenAction"));
    data->additionalActions = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "AA"));
    data->ocProperties
        = PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(catalog, "OCProperties"));
    {
        // A map of kMaxKeptDestObjects objects or more is not kept (a large map is no fault,
        // so nothing is logged): the names that lead into it are written as the
        // destinations they name.
        data->dests = PdfKeptObjects::captureWithin(*m_parser, PdfObject::Lookup(catalog, "Dests"),
                                                    kMaxKeptDestObjects);
        PdfObjectHolder names(m_parser->Resolve(PdfObject::Lookup(catalog, "Names")));
        if (names && names->IsDictionary())
            data->nameTreeDests = PdfKeptObjects::captureWithin(
                *m_parser, PdfObject::Lookup(names.get(), "Dests"), kMaxKeptDestObjects);
        // The other name trees as read; the embedded files are written from the attachments.
        const auto &trees = names && names->IsDictionary()
            ? static_cast<const PdfDictionary *>(names.get())->entries
            : QMap<QString, PdfObject *>();
        for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
            if (it.key() == QLatin1String("Dests") || it.key() == QLatin1String("EmbeddedFiles"))
                continue;
            if (PdfKeptValue tree
                = PdfKeptObjects::captureWithin(*m_parser, it.value(), kMaxKeptDestObjects))
                data->nameTrees.insert(it.key(), tree);
            else
                debugLog("QPDFParser::loadDocumentData: the name tree " + it.key()
                         + " cannot be kept whole");
        }
    }
    {
        // Catalog entries the writer has no part in. The header says 1.7: a /Version only
        // counts when it is higher.
        QStringList keys {"PageLayout", "OutputIntents", "Extensions", "PieceInfo", "AF"};
        const PdfObject *version = PdfObject::Lookup(catalog, "Version");
        if (PdfObject::TextOf(version).toDouble() > 1.7)
            keys << QStringLiteral("Version");
        data->catalogEntries = PdfKeptObjects::captureKeys(*m_parser, catalog, keys);
    }
    {
        PdfObjectHolder form(m_parser->GetAcroForm());
        const PdfObject *need
            = form && form->IsDictionary() ? form->GetKey("NeedAppearances") : nullptr;
        // Without a form, readers draw the widgets a file has from their appearances as
        // read, as they do for a form that does not ask.
        data->needAppearances
            = need && need->IsBoolean() && static_cast<const PdfBoolean *>(need)->value;
        data->hasForm = form && form->IsDictionary();
        data->formWithoutDA = data->hasForm && !form->GetKey("DA");
        PdfObjectHolder fields(data->hasForm ? m_parser->Resolve(form->GetKey("Fields")) : nullptr);
        if (data->hasForm && PdfObject::ArrayLength(fields.get()) <= 0)
            data->formWithoutFields = PdfKeptObjects::capture(*m_parser, form.get());
        if (data->hasForm)
            data->formDefaults
                = PdfKeptObjects::captureKeys(*m_parser, form.get(), {"DA", "Q", "DR"});
        if (data->hasForm)
            data->formXfa = PdfKeptObjects::captureKeys(*m_parser, form.get(), {"XFA"});
    }
    // As readDocumentProperties gives it.
    data->openPage = qBound(1, m_openingPage, qMax(1, pageCount()));
    m_documentData = data;
}

quint64 QPDFParser::fileSerial() const
{
    return m_parser ? m_parser->Serial() : 0;
}

int QPDFParser::documentPageOf(int filePage) const
{
    if (!m_document || m_foreignFile || m_readingOutline || filePage < 1)
        return filePage;
    if (m_importCount >= 0) {
        const qint64 k = qint64(filePage) - 1 - m_importFirstPage;
        return k >= 0 && k < m_importCount ? int(m_importSlot + k + 1) : 0;
    }
    return m_document->documentPageOfFilePage(filePage);
}

void QPDFParser::forgetNamedDestinations()
{
    m_dests.clear();
    m_destsRead = false;
    m_foundDests.clear();
    m_nameSearchWork = 0;
}

const QMap<QString, pdf_dest_t> &QPDFParser::namedDestinations()
{
    if (!m_destsRead)
        loadNamedDestinations();
    return m_dests;
}

void QPDFParser::loadNamedDestinations()
{
    m_dests.clear();
    m_foundDests.clear();
    m_destsRead = true;
    if (!m_parser)
        return;
    PdfObjectHolder root(m_parser->GetDests());
    if (!root)
        return;
    // A name that comes twice keeps the last of its values that is a destination. The
    // hash holds the same pairs for findNamedDestination.
    const auto enter = [this](const QString &name, PdfObject *value) {
        pdf_dest_t dest;
        if (destinationOf(value, dest)) {
            m_dests.insert(name, dest);
            m_foundDests.insert(name, dest);
        }
    };
    QSet<int> visited;
    walkNameTree(root.get(), 0, visited, [&enter](PdfObject *node, bool isNamesArray) {
        if (isNamesArray) {
            QString name;
            for (int i = 0; i < node->ArraySize(); ++i) {
                PdfObject *item = node->GetItem(i);
                if (item && item->IsString())
                    name = PdfObject::TextOf(item);
                else
                    enter(name, item);
            }
        } else {
            const auto &entries = static_cast<PdfDictionary *>(node)->entries;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                enter(it.key(), it.value());
        }
    });
}

std::shared_ptr<pdf_named_dests_t> QPDFParser::namedDestinationTable()
{
    if (!m_parser)
        return nullptr;
    PdfObjectHolder root(m_parser->GetDests());
    if (!root)
        return nullptr;
    auto table = std::make_shared<pdf_named_dests_t>();
    table->filePages = m_parser->GetPageCount();
    // The map comes from the name tree whenever the catalog's /Names has one (see GetDests).
    PdfObjectHolder names(
        m_parser->Resolve(PdfObject::Lookup(m_parser->GetCatalog(), QStringLiteral("Names"))));
    table->fromDictionary = !names || !PdfObject::Lookup(names.get(), QStringLiteral("Dests"));
    // As loadNamedDestinations reads them: a name that comes twice keeps the last of its
    // values that is a destination.
    std::vector<pdf_named_dest_t> &entries = table->entries;
    const auto enter = [this, &entries](const QByteArray &name, PdfObject *value) {
        if (!value)
            return;
        pdf_named_dest_t entry;
        entry.text = name;
        entry.nameSize = int(name.size());
        if (value->IsReference() && m_pageNumbers.contains(value->objectNumber)) {
            // A bare page: shown as the reader shows it now.
            entry.page = pageNumberOf(value->objectNumber) - 1;
            entry.text += "/XYZ null null null";
            entries.push_back(std::move(entry));
            return;
        }
        PdfObjectHolder resolved(m_parser->Resolve(value));
        PdfObjectHolder inner;
        PdfObject *array = resolved.get();
        if (resolved && resolved->IsDictionary()) {
            inner.reset(m_parser->Resolve(resolved->GetKey("D", "Dest")));
            array = inner.get();
        }
        if (!PdfObject::IsArray(array))
            return;
        pdf_dest_t dest;
        destinationPage(array, dest);
        entry.page = dest.page >= 1 ? dest.page - 1 : -1;
        // The view as read: its kind and numbers (or nulls); anything else there is null.
        for (int i = 1; i < array->ArraySize(); ++i) {
            PdfObjectHolder item(m_parser->Resolve(array->GetItem(i)));
            if (i > 1)
                entry.text += ' ';
            if (item && (item->IsNumber() || item->IsName() || item->type == PdfTypeNull))
                entry.text += pdfSerialized(item.get());
            else
                entry.text += "null";
        }
        if (entry.text.size() == entry.nameSize)
            entry.text += "/XYZ null null null";
        entry.text.squeeze();
        entries.push_back(std::move(entry));
    };
    QSet<int> visited;
    walkNameTree(root.get(), 0, visited, [&enter](PdfObject *node, bool isNamesArray) {
        if (isNamesArray) {
            QByteArray name;
            bool named = false;
            for (int i = 0; i < node->ArraySize(); ++i) {
                PdfObject *item = node->GetItem(i);
                if (item && item->IsString()) {
                    name = static_cast<PdfString *>(item)->bytes;
                    named = true;
                } else if (named) {
                    enter(name, item);
                }
            }
        } else {
            const auto &entries = static_cast<PdfDictionary *>(node)->entries;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                enter(it.key().toLatin1(), it.value());
        }
    });
    table->sortByName();
    return table;
}

bool QPDFParser::findNamedDestination(const QString &name, pdf_dest_t &dest)
{
    // Links of a large file name thousands of destinations: the names found so far (every
    // name once the whole map is read) answer by hash.
    const auto known = m_foundDests.constFind(name);
    if (known != m_foundDests.cend()) {
        dest = known.value();
        return true;
    }
    if (!m_destsRead) {
        PdfObjectHolder root(m_parser ? m_parser->GetDests() : nullptr);
        if (!root) {
            // No destinations at all: the (empty) map answers from now on.
            loadNamedDestinations();
            return false;
        }
        QSet<int> path;
        pdf_dest_t found;
        const NameSearch result = searchNameTree(root.get(), name, 0, path, found);
        if (m_nameSearchWork > kMaxNameSearchWork && result != NameSearch::Unsure)
            loadNamedDestinations();
        switch (result) {
        case NameSearch::Found:
            if (!m_destsRead)
                m_foundDests.insert(name, found);
            dest = found;
            return true;
        case NameSearch::Missing:
            return false;
        case NameSearch::Unsure:
            loadNamedDestinations();
            break;
        }
    }
    const auto it = m_foundDests.constFind(name);
    if (it == m_foundDests.cend())
        return false;
    dest = it.value();
    return true;
}

// Follows the same nodes as walkNameTree, at the same depths, but into one kid only.
QPDFParser::NameSearch QPDFParser::searchNameTree(PdfObject *node, const QString &name, int depth,
                                                  QSet<int> &path, pdf_dest_t &dest)
{
    if (!node || depth > kMaxWalkDepth || !markVisited(node, path))
        return NameSearch::Unsure;
    if (node->type == PdfTypeArray)
        return searchNameKids(node, name, depth, path, dest);
    if (!node->IsDictionary())
        return NameSearch::Unsure;
    m_nameSearchWork += kParseWork + nodeItems(node);
    PdfObjectHolder kids(m_parser->Resolve(node->GetKey("Kids")));
    if (kids) {
        if (!PdfObject::IsArray(kids.get()) || depth + 1 > kMaxWalkDepth
            || !markVisited(kids.get(), path))
            return NameSearch::Unsure;
        return searchNameKids(kids.get(), name, depth + 1, path, dest);
    }
    bool found = false;
    PdfObjectHolder names(m_parser->Resolve(node->GetKey("Names")));
    if (names) {
        if (!PdfObject::IsArray(names.get()))
            return NameSearch::Unsure;
        // The choice the whole walk makes: the last value under the name that is a
        // destination.
        m_nameSearchWork += names->ArraySize();
        QString current;
        for (int i = 0; i < names->ArraySize(); ++i) {
            PdfObject *item = names->GetItem(i);
            if (item && item->IsString()) {
                current = PdfObject::TextOf(item);
            } else if (current == name) {
                pdf_dest_t d;
                if (destinationOf(item, d)) {
                    dest = d;
                    found = true;
                }
            }
        }
    } else {
        // A dictionary that maps names to destinations directly.
        const auto &entries = static_cast<PdfDictionary *>(node)->entries;
        m_nameSearchWork += entries.size();
        const auto it = entries.constFind(name);
        found = it != entries.cend() && destinationOf(it.value(), dest);
    }
    if (found)
        return NameSearch::Found;
    // Only a node that holds the whole tree can tell that a name is not in it.
    return depth == 0 ? NameSearch::Missing : NameSearch::Unsure;
}

// Kids in name order, each carrying the first and last of its names in /Limits: a binary
// search picks the one kid whose range holds the name. `kids` has been checked at `depth`.
QPDFParser::NameSearch QPDFParser::searchNameKids(PdfObject *kids, const QString &name, int depth,
                                                  QSet<int> &path, pdf_dest_t &dest)
{
    int low = 0;
    int high = kids->ArraySize() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        PdfObjectHolder kid(m_parser->Resolve(kids->GetItem(middle)));
        if (!kid || !kid->IsDictionary())
            return NameSearch::Unsure;
        m_nameSearchWork += kParseWork + nodeItems(kid.get());
        PdfObjectHolder limits(m_parser->Resolve(kid->GetKey("Limits")));
        const PdfObject *first
            = PdfObject::ArrayLength(limits.get()) == 2 ? limits->GetItem(0) : nullptr;
        const PdfObject *last = first ? limits->GetItem(1) : nullptr;
        if (!first || !last || !first->IsString() || !last->IsString())
            return NameSearch::Unsure;
        if (name < PdfObject::TextOf(first)) {
            high = middle - 1;
        } else if (name > PdfObject::TextOf(last)) {
            low = middle + 1;
        } else {
            return searchNameTree(kid.get(), name, depth + 1, path, dest) == NameSearch::Found
                ? NameSearch::Found
                : NameSearch::Unsure;
        }
    }
    return NameSearch::Unsure;
}

// Walks a name tree (or a plain destinations dictionary) and hands every /Names array, or
// a dictionary that maps names to values directly, to `leaf`.
void QPDFParser::walkNameTree(PdfObject *node, int depth, QSet<int> &visited,
                              const std::function<void(PdfObject *, bool)> &leaf)
{
    if (!node || depth > kMaxWalkDepth || !markVisited(node, visited))
        return;
    if (node->type == PdfTypeArray) {
        for (int i = 0; i < node->ArraySize(); ++i) {
            PdfObjectHolder item(m_parser->Resolve(node->GetItem(i)));
            walkNameTree(item.get(), depth + 1, visited, leaf);
        }
        return;
    }
    if (!node->IsDictionary())
        return;
    PdfObjectHolder kids(m_parser->Resolve(node->GetKey("Kids")));
    if (kids) {
        walkNameTree(kids.get(), depth + 1, visited, leaf);
        return;
    }
    PdfObjectHolder names(m_parser->Resolve(node->GetKey("Names")));
    if (names) {
        if (PdfObject::IsArray(names.get()))
            leaf(names.get(), true);
        return;
    }
    leaf(node, false);
}

// One named destination: a page reference, a dictionary with /D or /Dest, or an array.
bool QPDFParser::destinationOf(PdfObject *value, pdf_dest_t &dest)
{
    if (!value)
        return false;
    dest = pdf_dest_t();
    if (value->IsReference() && m_pageNumbers.contains(value->objectNumber)) {
        dest.page = pageNumberOf(value->objectNumber);
        return true;
    }
    PdfObjectHolder resolved(m_parser->Resolve(value));
    if (resolved && resolved->IsDictionary()) {
        PdfObjectHolder d(m_parser->Resolve(resolved->GetKey("D", "Dest")));
        if (!PdfObject::IsArray(d.get()))
            return false;
        destinationPage(d.get(), dest);
    } else if (PdfObject::IsArray(resolved.get())) {
        destinationPage(resolved.get(), dest);
    } else {
        return false;
    }
    return true;
}

namespace {

// An embedded file of a document whose embedded files are encrypted, read with the password:
// false when the password does not open them or the file cannot be read.
bool readLockedFile(const QString &path, int number, int generation, const QString &password,
                    QByteArray *bytes)
{
    PdfParser parser(path, password);
    if (!parser.IsLoaded() || parser.EmbeddedFilesLocked())
        return false;
    PdfIndirectReference reference(number, generation);
    PdfObjectHolder file(parser.Resolve(&reference));
    if (!file || !file->IsStream()) {
        debugLog("QPDFParser::addEmbeddedFile: the embedded file cannot be read.");
        return false;
    }
    static_cast<PdfStream *>(file.get())->GetData(*bytes);
    return true;
}

} // namespace

void QPDFParser::loadEmbeddedFiles()
{
    if (!m_parser)
        return;
    PdfObjectHolder names(m_parser->GetNames());
    if (!names || !names->IsDictionary())
        return;
    PdfObjectHolder files(m_parser->Resolve(names->GetKey("EmbeddedFiles")));
    if (!files)
        return;
    // The whole tree, kids of kids included: files that are not listed would be lost
    // when the document is saved.
    QSet<int> visited;
    // Files kept as stored hold no more bytes in all than the file has, however many names
    // refer to one stream.
    qint64 sealedBytes = m_parser->GetFileSize();
    walkNameTree(files.get(), 0, visited, [this, &sealedBytes](PdfObject *node, bool isNamesArray) {
        if (!isNamesArray)
            return;
        for (int i = 0; i < node->ArraySize(); ++i) {
            PdfObjectHolder item(m_parser->Resolve(node->GetItem(i)));
            if (!item || !item->IsDictionary())
                continue;
            // The key before the value, kept for the save.
            PdfObjectHolder key(i > 0 ? m_parser->Resolve(node->GetItem(i - 1)) : nullptr);
            addEmbeddedFile(item.get(), sealedBytes,
                            key && key->IsString() ? static_cast<PdfString *>(key.get())->bytes
                                                   : QByteArray());
        }
    });
}

void QPDFParser::addEmbeddedFile(PdfObject *entry, qint64 &sealedBytes, const QByteArray &treeKey)
{
    QString name = m_parser->GetKeyText(entry, "UF");
    if (name.isEmpty())
        name = m_parser->GetKeyText(entry, "F");
    const QString description = m_parser->GetKeyText(entry, "Desc");
    PdfObjectHolder ef(m_parser->Resolve(entry->GetKey("EF")));
    if (!ef || !ef->IsDictionary())
        return;
    PdfObjectHolder file(m_parser->Resolve(ef->GetKey("F")));
    if (!file || !file->IsStream())
        return;
    auto *stream = static_cast<PdfStream *>(file.get());
    QString date;
    PdfObjectHolder params(m_parser->Resolve(stream->GetKey("Params")));
    if (params && params->IsDictionary()) {
        date = m_parser->GetKeyText(params.get(), "ModDate");
        // A full PDF date loses its leading "D:".
        if (date.size() >= 16)
            date.remove(0, 2);
    }
    if (m_parser->EmbeddedFilesLocked()) {
        // The file waits for the password the document opened without: its row reads it
        // when it is opened. It is read through a parser of its own, which the page
        // readers never share.
        if (!m_attachmentPanel)
            return;
        const double declared = PdfObject::LookupNumber(params.get(), "Size");
        const qsizetype size = declared > 0 && declared < 1e15 ? qsizetype(declared) : 0;
        const QString path = m_parser->GetFileName();
        const int number = file->objectNumber;
        const int generation = std::max(0, file->generation);
        // Its stream as stored goes along, so that a save can keep it without the password.
        PdfKeptValue stored
            = PdfKeptObjects::captureSealedFile(*m_parser, ef->GetKey("F"), sealedBytes);
        if (stored)
            sealedBytes -= stored->streamData(number).size();
        pdf_attachment_t a;
        a.name = name;
        a.description = description;
        a.modDate = date;
        a.sizeText = attachmentSizeText(size);
        a.lockedReader = [path, number, generation](const QString &password, QByteArray *bytes) {
            return readLockedFile(path, number, generation, password, bytes);
        };
        a.storedFile = stored;
        a.treeKey = treeKey;
        m_attachmentPanel->addTreeAttachment(a);
        return;
    }
    QByteArray bytes;
    stream->GetData(bytes);
    if (m_attachmentPanel) {
        pdf_attachment_t a;
        a.name = name;
        a.description = description;
        a.modDate = date;
        a.sizeText = attachmentSizeText(bytes.size());
        a.fileData = bytes;
        a.treeKey = treeKey;
        m_attachmentPanel->addTreeAttachment(a);
    }
}

void QPDFParser::loadOutlines()
{
    if (!m_parser || !m_bookmarkTree)
        return;
    PdfObjectHolder outlines(m_parser->GetOutlines());
    if (!outlines || !outlines->IsDictionary())
        return;
    QSet<int> visited;
    markVisited(outlines.get(), visited);
    walkOutline(outlines.get(), nullptr, 0, visited);
}

void QPDFParser::loadOutlinesAfterOpen()
{
    if (!m_parser)
        return;
    // openFile() reads the outline with the last page's geometry and with "next page"
    // counted from after the last page; page reads since have changed both.
    const int count = m_parser->GetPageCount();
    if (count > 0) {
        setSourcePage(count - 1);
        computePageGeometry();
    }
    m_sourcePage = count;
    loadOutlines();
}

// Adds the children of an outline node under its tree item, in file order, each followed
// by its own children. Siblings are followed in a loop; only nesting recurses.
void QPDFParser::walkOutline(PdfObject *node, QTreeWidgetItem *item, int depth, QSet<int> &visited)
{
    if (depth > kMaxWalkDepth)
        return;
    PdfObject *link = node->GetKey("First");
    QTreeWidgetItem *previous = nullptr;
    int direct = 0;
    // The last item the parser made for us; direct items that follow live inside it.
    PdfObject *owner = nullptr;
    while (link) {
        PdfObject *next = m_parser->Resolve(link);
        if (!next || !next->IsDictionary() || !markVisited(next, visited)
            || (next->objectNumber <= 0 && ++direct > kMaxDirectItems)) {
            PdfObject::Release(next);
            break;
        }
        if (next->callerOwns) {
            PdfObject::Release(owner);
            owner = next;
        }
        const pdf_bookmarks record = loadBookmark(next);
        QTreeWidgetItem *added = previous ? m_bookmarkTree->appendBookmark(false, record, previous)
                                          : m_bookmarkTree->appendBookmark(true, record, item);
        walkOutline(next, added, depth + 1, visited);
        previous = added;
        link = next->GetKey("Next");
    }
    PdfObject::Release(owner);
}

pdf_bookmarks QPDFParser::loadBookmark(PdfObject *item)
{
    pdf_bookmarks record;
    {
        PdfObjectHolder title(m_parser->Resolve(item->GetKey("Title")));
        record.title = title && title->IsString() ? documentText(title.get()) : QString();
    }
    record.page = -1;
    record.style = PdfObject::IntOf(item->GetKey("F"));
    {
        PdfObjectHolder count(m_parser->Resolve(item->GetKey("Count")));
        record.open = !(count && count->IsNumber() && count->NumberOf() < 0);
    }
    {
        PdfObjectHolder c(m_parser->Resolve(item->GetKey("C")));
        if (PdfObject::ArrayLength(c.get()) == 3) {
            int rgb[3];
            for (int i = 0; i < 3; ++i) {
                const PdfObject *v = c->GetItem(i);
                rgb[i] = v && v->IsNumber() ? cutToInt(v->NumberOf() * 255) : 0;
            }
            record.red = rgb[0];
            record.green = rgb[1];
            record.blue = rgb[2];
        }
    }
    PdfObjectHolder d(m_parser->Resolve(item->GetKey("D", "Dest")));
    if (d) {
        pdf_dest_t dest;
        if (PdfObject::IsNameOrString(d.get())) {
            if (!findNamedDestination(PdfObject::TextOf(d.get()), dest))
                dest = pdf_dest_t();
        } else {
            dest.left = dest.top = dest.zoom = 0;
            destinationPage(d.get(), dest);
        }
        if (dest.page >= 0) {
            pdf_action_t action = newPdfAction();
            action.kind = "GoTo";
            action.trigger = "A";
            applyNamedDest(dest, action);
            action.id = int(record.actions.size());
            record.actions.append(action);
            record.page = dest.page;
        }
        // An explicit destination is kept as read: the record holds only its page and an
        // /XYZ position, so a /Fit, /FitH or /XYZ with nulls would otherwise change on save.
        // So is a name while the map it leads into is kept.
        if (PdfObject::IsArray(d.get()) || namedDestinationsKept(d.get())) {
            record.destAsRead = PdfKeptObjects::capture(*m_parser, d.get());
            record.destFieldsAsRead = outlineDestFields(record.page, record.actions);
        }
    } else {
        m_readingOutline = true;
        loadAnnotActions(item, record.actions);
        m_readingOutline = false;
    }
    if (record.page == -1) {
        for (const pdf_action_t &a : record.actions) {
            if (a.page >= 0) {
                record.page = a.page;
                break;
            }
        }
    }
    return record;
}

bool QPDFParser::namedDestinationsKept(const PdfObject *name) const
{
    if (!m_documentData)
        return false;
    // Names are keys of the catalog's /Dests, strings keys of the name tree.
    if (name && name->IsName())
        return bool(m_documentData->dests);
    return name && name->IsString() && m_documentData->nameTreeDests;
}

// Page, left, top (turned to count from the top of the target page) and zoom in percent of
// a destination record.
void QPDFParser::applyNamedDest(const pdf_dest_t &dest, pdf_action_t &action) const
{
    action.page = dest.page;
    action.left = dest.left;
    action.top = cutToInt(pageHeightOf(dest.page) - dest.top);
    action.zoom = cutToInt(double(dest.zoom) * 100);
}
