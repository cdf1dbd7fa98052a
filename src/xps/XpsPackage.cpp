/*
 * Reads the structure of an XPS package from its zip archive into a linked record, and single
 * pages and resource dictionaries on request. readStructure goes from the package relationships to
 * the start part, then to each fixed document it lists; scanPart parses each part and scanTree
 * appends what it finds to the record's lists. While a part is walked, doc->base_uri holds the
 * folder its references are resolved against. Pages enter the list with name and size only;
 * getPage parses their markup when first asked and releasePage drops it again. Dictionary entries
 * point into parsed XML, so that tree has to outlive them.
 */
#include "xps/XpsPackage.h"

#include "core/DebugLog.h"
#include "core/gfx_memory.h"
#include "graphics/gfx_font.h"
#include "xps/XmlReader.h"
#include "xps/XpsMarkup.h"
#include "xps/ZipPackage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// The zero fill makes the lists empty and the strings null, which the append helpers, scanPart and
// the free functions rely on. Only the two opacity values start at 1.
xps_document_t *xps_document_create()
{
    auto *doc = static_cast<xps_document_t *>(gfx_malloc(sizeof(xps_document_t)));
    std::memset(doc, 0, sizeof(xps_document_t));
    doc->opacity[0] = 1;
    doc->alpha = 1;
    return doc;
}

void xps_free_document_list(xps_document_t *doc)
{
    xps_name_entry_t *e = doc->first_fixdoc;
    while (e) {
        xps_name_entry_t *next = e->next;
        free(e->name);
        free(e);
        e = next;
    }
    // Both ends are reset together: appendDocument looks at last_fixdoc to decide where to link,
    // so a stale tail would be written to after its release.
    doc->first_fixdoc = doc->last_fixdoc = nullptr;
}

// Also frees the markup of pages still loaded, so pointers obtained from getPage end here.
void xps_free_page_list(xps_document_t *doc)
{
    xps_page_entry_t *p = doc->first_page;
    while (p) {
        xps_page_entry_t *next = p->next;
        xml_node_free(p->tree);
        free(p->name);
        free(p);
        p = next;
    }
    doc->first_page = doc->last_page = nullptr;
    doc->page_count = 0;
}

void xps_document_free(xps_document_t *doc)
{
    if (!doc)
        return;
    xps_font_cache_t *f = doc->font_table;
    while (f) {
        xps_font_cache_t *next = f->next;
        gfx_font_drop(f->font);
        free(f->name);
        free(f);
        f = next;
    }
    xps_free_document_list(doc);
    xps_free_page_list(doc);
    free(doc->start_part);
    free(doc->base_uri);
    free(doc->part_uri);
    free(doc);
}

// "/Documents/1/FixedDoc.fdoc" gives "/Documents/1", while "/Seq.fdseq" gives "" because its only
// slash is the first character. The name must not be null.
QByteArray xpsPartFolder(const char *name)
{
    const char *slash = std::strrchr(name, '/');
    return slash ? QByteArray(name, int(slash - name)) : QByteArray();
}

XpsPackage::XpsPackage(const QString &fileName, XpsPageDevice *device)
    : m_device(device)
    , m_zip(new ZipPackageReader(fileName))
{
}

XpsPackage::XpsPackage(ZipPackageReader *reader, XpsPageDevice *device)
    : m_device(device)
    , m_zip(reader)
{
}

// Defined here and not in the header, where ZipPackageReader is only declared: unique_ptr needs
// the complete type to delete it.
XpsPackage::~XpsPackage() = default;

bool XpsPackage::isReadable() const
{
    return m_zip && m_zip->isReadable();
}

QByteArray XpsPackage::readPartBytes(const char *name) const
{
    if (!m_zip || !name)
        return QByteArray();
    return m_zip->readPart(QString::fromUtf8(name));
}

QByteArray XpsPackage::readPartBytes(const char *name, qint64 cap) const
{
    if (!m_zip || !name)
        return QByteArray();
    return m_zip->readPart(QString::fromUtf8(name), cap);
}

// The bytes are copied into the new part, which the caller releases with package_part_free.
package_part_t *XpsPackage::readPart(const char *name) const
{
    const QByteArray bytes = readPartBytes(name);
    if (bytes.isEmpty())
        return nullptr;
    package_part_t *part = package_part_create(name, int(bytes.size()));
    std::memcpy(part->data, bytes.constData(), size_t(bytes.size()));
    return part;
}

// After -1 the record still holds whatever was read before the failure, so the caller has to free
// it in either case.
int XpsPackage::readDocument(xps_document_t **out)
{
    *out = xps_document_create();
    return readStructure(*out);
}

int XpsPackage::readStructure(xps_document_t *doc)
{
    // Reading again with the same package must not keep link targets of the earlier run.
    m_linkTargets.clear();
    if (scanPart(doc, "/_rels/.rels") != 0)
        return -1;
    if (!doc->start_part)
        return -1;
    // A copy, because scanTree frees and replaces doc->start_part when it meets a matching
    // Relationship, even while the start part itself is being walked.
    const QByteArray start = doc->start_part;
    if (scanPart(doc, start.constData()) != 0)
        return -1;
    // The list may grow during this loop: a DocumentReference inside a fixed document is appended
    // at the tail and scanned in its turn. The duplicate check in appendDocument keeps documents
    // that name each other from looping forever. One unreadable document fails the whole read.
    for (xps_name_entry_t *e = doc->first_fixdoc; e; e = e->next) {
        if (scanPart(doc, e->name, e == doc->first_fixdoc ? &m_linkTargets : nullptr) != 0)
            return -1;
    }
    return 0;
}

namespace {

// Keeps the order of first mention and ignores repeats. The name is copied since scanTree passes
// its own stack buffer.
void appendDocument(xps_document_t *doc, const char *name)
{
    for (xps_name_entry_t *e = doc->first_fixdoc; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0)
            return;
    }
    auto *e = static_cast<xps_name_entry_t *>(gfx_malloc(sizeof(xps_name_entry_t)));
    e->name = gfx_strdup(name);
    e->next = nullptr;
    if (doc->last_fixdoc)
        doc->last_fixdoc->next = e;
    else
        doc->first_fixdoc = e;
    doc->last_fixdoc = e;
}

// A page named twice stays one entry with the size given first, and page_count grows only for new
// entries.
void appendPage(xps_document_t *doc, const char *name, int width, int height)
{
    for (xps_page_entry_t *p = doc->first_page; p; p = p->next) {
        if (std::strcmp(p->name, name) == 0)
            return;
    }
    auto *p = static_cast<xps_page_entry_t *>(gfx_malloc(sizeof(xps_page_entry_t)));
    // This leaves tree null, the mark by which getPage knows that the markup has yet to be parsed.
    std::memset(p, 0, sizeof(xps_page_entry_t));
    p->name = gfx_strdup(name);
    p->width = width;
    p->height = height;
    if (doc->last_page)
        doc->last_page->next = p;
    else
        doc->first_page = p;
    doc->last_page = p;
    ++doc->page_count;
}

// A missing or non-numeric attribute gives 0, and a fraction is cut off: "816.5" gives 816.
int intAttr(const xml_node_t *node, const char *name)
{
    const char *v = xml_node_attr(node, name);
    return v ? std::atoi(v) : 0;
}

// The LinkTarget names of a FixedDocument's PageContent elements, each with the 1-based
// position of its PageContent.
void collectLinkTargets(const xml_node_t *fixdoc, QMap<QString, int> &out)
{
    int counter = 0;
    for (xml_node_t *c = fixdoc->first_child; c; c = c->next_sibling) {
        if (!xml_named(c, "PageContent"))
            continue;
        // Counted before looking for targets, so pages without any still advance the position:
        // targets on the third PageContent get 3 even if the first two have none.
        ++counter;
        if (!xml_named(c->first_child, "PageContent.LinkTargets"))
            continue;
        for (xml_node_t *t = c->first_child->first_child; t; t = t->next_sibling) {
            if (!xml_named(t, "LinkTarget"))
                continue;
            // When a name occurs twice, the later page replaces the earlier one.
            if (const char *name = xml_node_attr(t, "Name"))
                out.insert(QString::fromUtf8(name), counter);
        }
    }
}

} // namespace

void XpsPackage::scanTree(xps_document_t *doc, xml_node_t *root)
{
    // Every element is visited after its children, in document order, with a stack of the
    // elements whose children are being walked.
    std::vector<xml_node_t *> stack;
    // For a root R with children A and B, where A holds a1, the order is a1, A, B, R. The explicit
    // stack keeps deeply nested markup from using up the call stack.
    xml_node_t *node = root;
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->first_child;
        }
        xml_node_t *n = stack.back();
        stack.pop_back();
        char resolved[1024];
        const char *base = doc->base_uri ? doc->base_uri : "";
        if (std::strcmp(n->name, "Relationship") == 0) {
            const char *target = xml_node_attr(n, "Target");
            const char *type = xml_node_attr(n, "Type");
            if (target && type) {
                part_name_resolve(resolved, base, target, sizeof(resolved));
                if (std::strcmp(type, kXpsFixedRepresentation) == 0) {
                    // If several relationships have this type, the last one visited wins.
                    free(doc->start_part);
                    doc->start_part = gfx_strdup(resolved);
                }
            }
        } else if (std::strcmp(n->name, "DocumentReference") == 0) {
            if (const char *source = xml_node_attr(n, "Source"))
                appendDocument(doc, part_name_resolve(resolved, base, source, sizeof(resolved)));
        } else if (std::strcmp(n->name, "PageContent") == 0) {
            if (const char *source = xml_node_attr(n, "Source"))
                appendPage(doc, part_name_resolve(resolved, base, source, sizeof(resolved)),
                           intAttr(n, "Width"), intAttr(n, "Height"));
        }
        // Siblings of the root are not part of its tree.
        node = n == root ? nullptr : n->next_sibling;
    }
}

int XpsPackage::scanPart(xps_document_t *doc, const char *name)
{
    return scanPart(doc, name, nullptr);
}

int XpsPackage::scanPart(xps_document_t *doc, const char *name, QMap<QString, int> *linkTargets)
{
    // Relationships and document lists are lists of references: their own, lower cap keeps a
    // package that declares a huge one from being inflated and parsed.
    const QByteArray bytes = readPartBytes(name, kMaxStructurePartSize);
    if (bytes.isEmpty()) {
        debugLog(QString("XpsPackage::scanPart: %1 is missing, damaged or above %2 bytes")
                     .arg(QString::fromUtf8(name ? name : ""))
                     .arg(kMaxStructurePartSize));
        return -1;
    }
    QByteArray base = xpsPartFolder(name);
    // Relationship targets are relative to the folder above "_rels", not to "_rels" itself:
    // "/Documents/1/_rels/a.rels" resolves against "/Documents/1", and "/_rels/.rels" against "".
    // The second branch covers names without a leading slash.
    const qsizetype rels = base.indexOf("/_rels");
    if (rels >= 0)
        base.truncate(rels);
    else if (base == "_rels" || base.startsWith("_rels/"))
        base.clear();
    xml_node_t *tree = xml_parse_buffer(bytes.constData(), int(bytes.size()));
    if (!tree)
        return -1;
    if (linkTargets)
        collectLinkTargets(tree, *linkTargets);
    free(doc->base_uri);
    free(doc->part_uri);
    doc->base_uri = gfx_strdup(base.constData());
    doc->part_uri = gfx_strdup(name);
    // The parser may return several top-level nodes, and scanTree stops at the root it is given,
    // so each is walked separately.
    for (xml_node_t *top = tree; top; top = top->next_sibling)
        scanTree(doc, top);
    // The tree can go now because the lists hold copies of the names.
    xml_node_free(tree);
    free(doc->base_uri);
    free(doc->part_uri);
    doc->base_uri = nullptr;
    doc->part_uri = nullptr;
    return 0;
}

int XpsPackage::pageCount(const xps_document_t *doc)
{
    return doc ? doc->page_count : 0;
}

// Overwrites page->tree without freeing it, so it must be null on entry, as getPage ensures. The
// page is changed only after all checks pass; its own Width and Height then replace those from the
// page list.
int XpsPackage::loadFixedPage(xps_page_entry_t *page)
{
    package_part_t *part = readPart(page->name);
    if (!part)
        return -1;
    xml_node_t *tree = xml_parse_buffer(part->data, part->length);
    package_part_free(part);
    if (!tree)
        return -1;
    const char *w = xml_node_attr(tree, "Width");
    const char *h = xml_node_attr(tree, "Height");
    if (std::strcmp(tree->name, "FixedPage") != 0 || !w || !h) {
        xml_node_free(tree);
        return -1;
    }
    page->width = std::atoi(w);
    page->height = std::atoi(h);
    page->tree = tree;
    return 0;
}

// The index counts from 0; with three pages, index 3 walks off the list and gives -1. The record
// stays owned by the document, and a page already loaded is returned without parsing again.
int XpsPackage::getPage(xps_page_entry_t **out, xps_document_t *doc, int index)
{
    *out = nullptr;
    if (!doc || index < 0)
        return -1;
    xps_page_entry_t *p = doc->first_page;
    for (int i = 0; p && i < index; ++i)
        p = p->next;
    if (!p)
        return -1;
    if (!p->tree && loadFixedPage(p) != 0)
        return -1;
    *out = p;
    return 0;
}

void XpsPackage::releasePage(xps_page_entry_t *page)
{
    if (!page)
        return;
    xml_node_free(page->tree);
    // Null lets getPage load the page again and keeps xps_free_page_list from freeing the tree
    // twice.
    page->tree = nullptr;
}

int XpsPackage::readResourceDictionary(xps_resource_t **out, const char *base, xml_node_t *element)
{
    const char *none[1] = {nullptr};
    return readDictionary(out, base, element, 0, none);
}

int XpsPackage::readResourceDictionaryPart(xps_resource_t **out, const char *base,
                                           const char *source)
{
    const char *none[1] = {nullptr};
    return readDictionaryPart(out, base, source, 0, none);
}

// With a Source attribute the element's own children are ignored. Otherwise each child with an
// x:Key becomes an entry, and a dictionary without any such child counts as a failure.
int XpsPackage::readDictionary(xps_resource_t **out, const char *base, xml_node_t *element,
                               int depth, const char *const *chain)
{
    *out = nullptr;
    if (!element)
        return -1;
    if (const char *source = xml_node_attr(element, "Source"))
        return readDictionaryPart(out, base, source, depth, chain);
    xps_resource_t *head = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        const char *key = xml_node_attr(c, "x:Key");
        if (!key)
            continue;
        auto *e = static_cast<xps_resource_t *>(gfx_malloc(sizeof(xps_resource_t)));
        std::memset(e, 0, sizeof(xps_resource_t));
        // Name and data are borrowed from the tree, not copied. Entries are put in front, so the
        // list runs in reverse document order and a search from the head meets the later of two
        // equal keys first.
        e->name = key;
        e->data = c;
        e->next = head;
        head = e;
    }
    if (!head)
        return -1;
    // Only the head carries the base folder; the other entries keep null.
    head->base_uri = gfx_strdup(base ? base : "");
    *out = head;
    return 0;
}

int XpsPackage::readDictionaryPart(xps_resource_t **out, const char *base, const char *source,
                                   int depth, const char *const *chain)
{
    *out = nullptr;
    char resolved[1024];
    part_name_resolve(resolved, base ? base : "", source, sizeof(resolved));
    // Depth counts the parts already on the chain: with a limit of 8, depths 0 to 7 are read and a
    // ninth part is refused. The limit also keeps the writes to nextChain within its bounds.
    if (depth >= kMaxDictionaryChain) {
        return -1;
    }
    for (int i = 0; i < depth; ++i) {
        if (std::strcmp(chain[i], resolved) == 0)
            return -1; // a dictionary part that leads back to itself
    }
    package_part_t *part = readPart(resolved);
    if (!part)
        return -1;
    xml_node_t *tree = xml_parse_buffer(part->data, part->length);
    package_part_free(part);
    if (!tree || std::strcmp(tree->name, "ResourceDictionary") != 0) {
        xml_node_free(tree);
        return -1;
    }
    const QByteArray folder = xpsPartFolder(resolved) + "/";
    const char *nextChain[kMaxDictionaryChain + 1];
    for (int i = 0; i < depth; ++i)
        nextChain[i] = chain[i];
    // The chain holds pointers to the resolved buffers of the calls still running, which stay
    // valid because it is only used further down the recursion.
    nextChain[depth] = resolved;
    nextChain[depth + 1 <= kMaxDictionaryChain ? depth + 1 : kMaxDictionaryChain] = nullptr;
    xps_resource_t *dict = nullptr;
    if (readDictionary(&dict, folder.constData(), tree, depth + 1, nextChain) != 0) {
        xml_node_free(tree);
        return -1;
    }
    // If part A names B and B names C, the entries come from C, and the head keeps C's folder as
    // base. On the way back the trees are linked in the order C, B, A, so the head holds them all
    // through one pointer.
    if (dict->base_xml) {
        // A chained part's dictionary already owns its tree: keep this one with it.
        xml_node_t *last = dict->base_xml;
        while (last->next_sibling)
            last = last->next_sibling;
        last->next_sibling = tree;
    } else {
        dict->base_xml = tree;
    }
    *out = dict;
    return 0;
}
