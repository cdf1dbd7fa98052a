/*
 * Opens an XPS package, announces its pages to a document sink and later draws single pages into
 * that sink on request. The open calls end in openPackage, which drops the previous document,
 * resets the state and reads the document record; a full open then reads the core properties and
 * the outline and adds the pages and thumbnails. Drawing goes through loadPage, which notes the
 * target slot and passes the page to the device and the reader. The reader is built on the package
 * and the device, so it is released before the package.
 */
#include "xps/XpsParser.h"

#include "core/DebugLog.h"
#include "core/gfx_string.h"
#include "model/DocumentSink.h"
#include "model/LoaderPanels.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"
#include "xps/XpsMarkup.h"
#include "xps/XpsPackage.h"
#include "xps/XpsPageDevice.h"
#include "xps/XpsPageReader.h"
#include "xps/ZipPackage.h"

#include <cstring>
#include <vector>

namespace {

// A parsed part, freed with the holder.
struct ParsedPart
{
    // Stays null for a missing or empty part, which users of the holder have to expect.
    xml_node_t *root = nullptr;
    ParsedPart(const XpsPackage &package, const char *name)
    {
        const QByteArray bytes = package.readPartBytes(name);
        if (!bytes.isEmpty())
            root = xml_parse_buffer(bytes.constData(), int(bytes.size()));
    }
    ~ParsedPart() { xml_node_free(root); }
    ParsedPart(const ParsedPart &) = delete;
    ParsedPart &operator=(const ParsedPart &) = delete;
};

} // namespace

// Works on the UTF-8 bytes and converts to QString once at the end, so multibyte characters pass
// through unchanged: "x&#65;y" becomes "xAy".
QString xpsDecodeEntities(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    const QByteArray text = utf8 + '\0';
    for (qsizetype i = 0; i < utf8.size();) {
        if (text[i] == '&') {
            char ref[16];
            // The decoder gets a terminated copy of at most 15 bytes, so a stray ampersand cannot
            // send it through the rest of the text.
            const qsizetype n = std::min<qsizetype>(utf8.size() - i, qsizetype(sizeof(ref) - 1));
            std::memcpy(ref, text.constData() + i, size_t(n));
            ref[n] = 0;
            int cp = 0;
            const int used = xml_decode_entity(ref, &cp);
            char buf[4];
            out.append(buf, gfx_utf8_encode(buf, cp));
            i += used;
        } else {
            out.append(text[i++]);
        }
    }
    return QString::fromUtf8(out);
}

xpsParser::xpsParser(QObject *parent)
    : QObject(parent)
    , m_device(new XpsPageDevice)
{
    // The callback captures this, which holds because the parser owns the device. It searches
    // whatever document is open at the time of the call.
    m_device->setLinkResolver([this](const QString &target) { return linkedPage(target); });
}

int xpsParser::linkedPage(const QString &target) const
{
    // A name after "#" is a LinkTarget of the FixedDocument (whichever part the address
    // names before it); an address without one names a page part, compared by its last
    // two parts ("Pages/2.fpage") since relative addresses climb from the linking page.
    // The package gathered the names while it read the FixedDocument: a loader opened
    // without the document structure (a page-reading thread's) knows them as well.
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        return (m_package ? m_package->linkTargets() : m_linkTargets)
            .value(target.mid(hash + 1), 0);
    const QStringList wanted = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (wanted.isEmpty())
        return 0;
    // For "../Pages/2.fpage" the tail is "Pages/2.fpage"; an address of one part is its own tail.
    const QString tail
        = wanted.size() >= 2 ? wanted.at(wanted.size() - 2) + "/" + wanted.last() : wanted.last();
    int page = 1;
    for (xps_page_entry_t *p = m_doc ? m_doc->first_page : nullptr; p; p = p->next, ++page) {
        const QString name = QString::fromUtf8(p->name);
        // The slash in front makes the tail match complete name parts, so "2.fpage" does not find
        // "12.fpage". The first matching page wins.
        if (name.endsWith(QLatin1Char('/') + tail, Qt::CaseInsensitive))
            return page;
    }
    return 0;
}

xpsParser::~xpsParser()
{
    freeDocument();
}

void xpsParser::freeDocument()
{
    // The reader was given a plain pointer to the package, so it goes first and the package last.
    m_reader.reset();
    xps_document_free(m_doc);
    m_doc = nullptr;
    m_package.reset();
}

void xpsParser::readDocumentProperties(doc_properties_t &properties) const
{
    properties.title = m_info.title();
    properties.author = m_info.author();
    properties.subject = m_info.subject();
    properties.keywords = m_info.keywords();
    // readCoreProperties sets neither creator nor producer: the package's dc:creator is stored as
    // the author.
    properties.creator = m_info.creator();
    properties.producer = m_info.producer();
    properties.category = m_info.category();
    properties.description = m_info.description();
}

QString xpsParser::pagePartName(int pageNumber) const
{
    if (!m_doc || pageNumber < 0)
        return QString();
    xps_page_entry_t *p = m_doc->first_page;
    for (int i = 0; p && i < pageNumber; ++i)
        p = p->next;
    return p ? QString::fromUtf8(p->name) : QString();
}

bool xpsParser::openFile(const QString &fileName, ThumbnailSink *thumbnails, DocumentSink *document)
{
    return openPackage(std::make_unique<XpsPackage>(fileName, m_device.get()), thumbnails, document,
                       true);
}

bool xpsParser::openMemory(const QByteArray &bytes, ThumbnailSink *thumbnails,
                           DocumentSink *document)
{
    return openPackage(
        std::make_unique<XpsPackage>(ZipPackageReader::fromMemory(bytes), m_device.get()),
        thumbnails, document, true);
}

// Reports no result; a caller learns of a failure from pageCount() or lastError(). Properties and
// outline of the earlier open are cleared and not read again.
void xpsParser::reopenFile(const QString &fileName, ThumbnailSink *thumbnails,
                           DocumentSink *document)
{
    openPackage(std::make_unique<XpsPackage>(fileName, m_device.get()), thumbnails, document,
                false);
}

bool xpsParser::openPackage(std::unique_ptr<XpsPackage> package, ThumbnailSink *thumbnails,
                            DocumentSink *document, bool full)
{
    freeDocument();
    m_document = document;
    m_thumbnails = thumbnails;
    m_device->setDocument(document);
    m_abort.store(false);
    m_lastError.clear();
    m_outline.clear();
    m_linkTargets.clear();
    m_info = PdfInfo();
    m_pageCount = 0;
    m_package = std::move(package);
    // Made before the package is tested, so pageReader() returns an object even after a failed
    // open.
    m_reader = std::make_unique<XpsPageReader>(m_package.get(), m_device.get());
    if (!m_package->isReadable()) {
        m_lastError = "not a zip package";
        return false;
    }
    m_package->readDocument(&m_doc);
    m_pageCount = XpsPackage::pageCount(m_doc);
    if (!full)
        return m_pageCount > 0;
    readCoreProperties();
    // The outline is read for a bookmark panel only.
    if (m_bookmarkTree)
        readDocumentStructure(m_doc);
    for (int i = 0; i < m_pageCount; ++i) {
        xps_page_entry_t *page = nullptr;
        double width = 0, height = 0;
        // The page is fetched here for its size alone and released at once; loadPage fetches it
        // again to draw it.
        if (m_package->getPage(&page, m_doc, i) == 0) {
            width = page->width;
            height = page->height;
            XpsPackage::releasePage(page);
        } else {
            // An unreadable page keeps its place as an empty page, so that every later page
            // stays at its position; its PageContent's size, else a letter page.
            xps_page_entry_t *p = m_doc->first_page;
            for (int k = 0; p && k < i; ++k)
                p = p->next;
            width = p ? p->width : 0;
            height = p ? p->height : 0;
            debugLog(QString("xpsParser::openFile: page %1 cannot be read").arg(i + 1));
        }
        // The negated tests also catch NaN. One bad side replaces both, by 816 x 1056 units of
        // 1/96 inch, which is 8.5 x 11 inches.
        if (!(width > 0) || !(height > 0) || width > 1e6 || height > 1e6) {
            width = 816;
            height = 1056;
        }
        if (m_document)
            m_document->addPage(width, height, gfx_rect_t {0, 0, float(width), float(height)});
        if (m_thumbnails)
            m_thumbnails->appendThumbnail(false);
    }
    if (m_pageCount == 0) {
        m_lastError = "the package holds no page";
        return false;
    }
    return true;
}

// Uses the first core properties relationship and ignores later ones. The part is searched as text
// and not parsed, so a field is filled only where its tags are written exactly as in the table;
// the others stay as openPackage reset them.
void xpsParser::readCoreProperties()
{
    ParsedPart rels(*m_package, "/_rels/.rels");
    if (!xml_named(rels.root, "Relationships"))
        return;
    for (xml_node_t *c = rels.root->first_child; c; c = c->next_sibling) {
        const char *type = xml_node_attr(c, "Type");
        const char *target = xml_node_attr(c, "Target");
        if (!type || !target || std::strcmp(type, kOpcCoreProperties) != 0)
            continue;
        // Relative targets name parts beside the relationships' source, the package root.
        char name[1024];
        part_name_resolve(name, "", target, sizeof(name));
        const QByteArray bytes = m_package->readPartBytes(name);
        if (bytes.isEmpty())
            return;
        static const struct
        {
            const char *open;
            const char *close;
            void (PdfInfo::*set)(const QString &);
        } tags[] = {
            {"<dc:title>", "</dc:title>", &PdfInfo::setTitle},
            {"<dc:subject>", "</dc:subject>", &PdfInfo::setSubject},
            {"<dc:description>", "</dc:description>", &PdfInfo::setDescription},
            {"<dc:creator>", "</dc:creator>", &PdfInfo::setAuthor},
            {"<keywords>", "</keywords>", &PdfInfo::setKeywords},
            {"<category>", "</category>", &PdfInfo::setCategory},
        };
        for (const auto &t : tags) {
            const qsizetype open = bytes.indexOf(t.open);
            const qsizetype close = bytes.indexOf(t.close);
            const qsizetype from = open + qsizetype(std::strlen(t.open));
            // A missing tag gives -1. The last test rejects a closing tag that stands before the
            // end of the opening one, so the length handed to mid is not negative.
            if (open > 0 && close > 0 && close >= from)
                (m_info.*t.set)(xpsDecodeEntities(bytes.mid(from, close - from)));
        }
        return;
    }
}

void xpsParser::readLinkTargets(xps_document_t *doc)
{
    // The package gathered them while it read the FixedDocument for its pages: that document
    // is not inflated and parsed a second time.
    if (doc && doc->first_fixdoc)
        m_linkTargets = m_package->linkTargets();
}

void xpsParser::readDocumentStructure(xps_document_t *doc)
{
    // Must come before readOutline, which looks its page numbers up in m_linkTargets.
    readLinkTargets(doc);
    if (!doc || !doc->first_fixdoc)
        return;
    const char *fixdoc = doc->first_fixdoc->name;
    const QByteArray folder = xpsPartFolder(fixdoc);
    const char *slash = std::strrchr(fixdoc, '/');
    const QByteArray file = slash ? QByteArray(slash + 1) : QByteArray(fixdoc);
    // Relationships of a part lie in a "_rels" folder beside it: "/Documents/1/FixedDoc.fdoc" has
    // "/Documents/1/_rels/FixedDoc.fdoc.rels".
    const QByteArray relsName = folder + "/_rels/" + file + ".rels";
    ParsedPart rels(*m_package, relsName.constData());
    if (!xml_named(rels.root, "Relationships"))
        return;
    for (xml_node_t *c = rels.root->first_child; c; c = c->next_sibling) {
        const char *type = xml_node_attr(c, "Type");
        const char *target = xml_node_attr(c, "Target");
        if (!type || !target || std::strcmp(type, kXpsDocumentStructure) != 0)
            continue;
        // A relative target names a part beside the FixedDocument, the relationships'
        // source.
        char name[1024];
        part_name_resolve(name, folder.constData(), target, sizeof(name));
        ParsedPart structure(*m_package, name);
        if (structure.root)
            readOutline(structure.root);
        return;
    }
}

void xpsParser::readOutline(xml_node_t *root)
{
    xml_node_t *node = root;
    while (node && !xml_named(node, "DocumentStructure.Outline"))
        node = node->first_child;
    if (!node)
        return;
    // Elements around the entries are stepped into through their first child; the entries
    // themselves are a flat list of siblings whose nesting is given by OutlineLevel. The size
    // limit bounds the list for huge outlines.
    while (node && m_outline.size() < kMaxOutlineEntries) {
        if (!xml_named(node, "OutlineEntry")) {
            node = node->first_child;
            continue;
        }
        pdf_bookmarks b;
        const char *level = xml_node_attr(node, "OutlineLevel");
        // Levels count from 1 and depths from 0. A missing level gives -1, which buildOutlineTree
        // treats as the top.
        b.depth = (level ? std::atoi(level) : 0) - 1;
        const char *description = xml_node_attr(node, "Description");
        b.title = QString::fromUtf8(description ? description : "");
        b.red = b.green = b.blue = 0;
        b.style = 0;
        QString target = QString::fromUtf8(xml_node_attr(node, "OutlineTarget"));
        const qsizetype hash = target.indexOf('#');
        if (hash >= 0)
            target = target.mid(hash + 1);
        // An unknown target gives page 0, which is no page since pages count from 1; the entry is
        // kept with its title.
        b.page = m_linkTargets.value(target, 0);
        pdf_action_t action = newPdfAction();
        action.kind = "GoTo";
        action.trigger = "A";
        action.left = 0;
        action.top = 0;
        action.zoom = 0;
        action.page = b.page;
        b.actions.append(action);
        m_outline.append(b);
        node = node->next_sibling;
    }
    buildOutlineTree();
}

// Turns the flat list into a tree by depth. For depths 0, 2, 1 the second entry is pulled up to
// depth 1 below the first, and the third becomes its sibling.
void xpsParser::buildOutlineTree()
{
    if (!m_bookmarkTree)
        return;
    // The last item placed at each depth; an entry goes below the last one of the depth
    // above it (depths that skip a level are pulled up to the next one).
    std::vector<QTreeWidgetItem *> levels;
    for (const pdf_bookmarks &record : m_outline) {
        size_t depth = record.depth > 0 ? size_t(record.depth) : 0;
        if (depth > levels.size())
            depth = levels.size();
        QTreeWidgetItem *parent = depth > 0 ? levels[depth - 1] : nullptr;
        QTreeWidgetItem *item = m_bookmarkTree->appendBookmark(true, record, parent);
        // Drops the items at this depth and deeper, so later entries cannot be placed below a
        // branch that has ended.
        levels.resize(depth);
        levels.push_back(item);
    }
}

// Draws package page pageNumber into document page slot; the two numbers are separate and may
// differ. A slot that is already loaded is left alone.
void xpsParser::loadPage(int slot, int pageNumber, bool notify)
{
    // Reset before the checks, so a call that returns early does not report the page read before
    // it.
    m_lastPageRead = false;
    if (!m_doc || pageNumber < 0 || pageNumber >= m_pageCount)
        return;
    if (!m_document || slot < 0 || slot >= m_document->pageCount()
        || m_document->isPageLoaded(slot))
        return;
    m_currentSlot = slot;
    xps_page_entry_t *page = nullptr;
    if (m_package->getPage(&page, m_doc, pageNumber) == 0) {
        renderPage(m_doc, page);
        // Released after the drawing, which still uses the page.
        XpsPackage::releasePage(page);
        m_lastPageRead = true;
    } else {
        m_lastError = QString("page %1 (%2) cannot be read")
                          .arg(pageNumber + 1)
                          .arg(pagePartName(pageNumber));
        debugLog("xpsParser::loadPage: " + m_lastError);
    }
    // Sent after a failed read too, but not when one of the checks above returned early.
    if (notify)
        emit updatePage(slot);
}

void xpsParser::renderPage(xps_document_t *doc, xps_page_entry_t *page)
{
    // The device has to know the slot and page size before the reader starts drawing through it.
    m_device->beginPage(m_currentSlot, page->width, page->height);
    m_reader->renderFixedPage(doc, page);
}
