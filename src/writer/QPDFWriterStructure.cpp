// The document's logical structure: tagged sections in the page content (tag, properties
// and marked-content id), each page's /StructParents, and the structure tree as read,
// written after the pages so that it leaves out the content ids no written page holds
// any more (deleted shapes, deleted pages) and the object references to what is not
// written. A page whose content is not written from its shapes keeps every id it had.

#include "writer/QPDFWriter.h"

#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfSerializer.h"

#include <functional>
#include <memory>

namespace {

// Parent tree nodes are followed this deep at most.
constexpr int kMaxParentTreeDepth = 64;

const PdfObject *structResolved(const PdfKeptObjects &kept, const PdfObject *value)
{
    return value && value->IsReference() ? kept.object(value->objectNumber) : value;
}

// A content id as a structure element or a marked-content reference names it, -1 for none.
int structIdOf(const PdfObject *value)
{
    if (!value || !value->IsNumber())
        return -1;
    const double n = value->NumberOf();
    return n >= 0 && n < 1e9 ? int(n) : -1;
}

} // namespace

void QPDFWriter::beginShapeContent()
{
    const int page = structPageOf(m_pagesBegun);
    if (page < 0)
        return;
    m_structRewritten.insert(page);
    m_structIds[page].clear();
}

int QPDFWriter::structPageOf(int written) const
{
    const pdf_document_data_t *data = m_properties.documentData.get();
    if (m_structTreeNumber < 0 || !data || !data->structTree)
        return -1;
    const int documentPage = m_destFirstPage + written - 1;
    const auto filePages = m_filePages.constFind(data->structTree->source());
    if (filePages == m_filePages.cend())
        return documentPage;
    if (!m_structPagesKnown) {
        m_structPagesKnown = true;
        for (size_t f = 0; f < filePages->size(); ++f) {
            const int w = (*filePages)[f];
            if (w >= 0 && !m_structPages.contains(w))
                m_structPages.insert(w, int(f));
        }
    }
    return m_structPages.value(documentPage, -1);
}

QByteArray QPDFWriter::taggedSectionText(const pdf_layer_t &section)
{
    const QByteArray tag = pdfNameText(QString::fromLatin1(section.tag));
    // The id only on a page of the structure tree whose content the shapes make, once
    // per page: a second section of the same id (shapes moved apart) goes without it.
    int id = -1;
    const int page = structPageOf(m_pagesBegun);
    if (section.mcid >= 0 && page >= 0 && m_structRewritten.contains(page)) {
        QSet<int> &ids = m_structIds[page];
        if (!ids.contains(section.mcid)) {
            ids.insert(section.mcid);
            id = section.mcid;
        }
    }
    const PdfKeptObjects *kept = section.properties.get();
    const PdfObject *dict = kept ? structResolved(*kept, kept->root()) : nullptr;
    if (dict && !dict->IsDictionary())
        dict = nullptr;
    if (!dict && id < 0)
        return tag + " BMC\n";
    // Replacement text that no longer speaks for the edited text goes.
    std::unique_ptr<PdfObject> trimmed;
    if (dict && section.actualTextStale) {
        trimmed.reset(PdfObject::Clone(dict));
        delete static_cast<PdfDictionary *>(trimmed.get())
            ->entries.take(QStringLiteral("ActualText"));
        dict = trimmed.get();
        if (static_cast<const PdfDictionary *>(dict)->entries.isEmpty() && id < 0)
            return tag + " BMC\n";
    }
    QList<QPair<int, int>> references;
    if (dict)
        PdfKeptObjects::referencesOf(dict, references);
    // A property list in the content holds direct values only, its strings in clear; one
    // that refers to objects goes to the page's /Properties.
    QByteArray body = !dict    ? QByteArray("<<>>")
        : references.isEmpty() ? pdfSerialized(dict)
                               : keptValueText(section.properties, dict, 0);
    body = body.trimmed();
    if (body.endsWith(">>"))
        body.chop(2);
    if (id >= 0)
        body += "/MCID " + QByteArray::number(id);
    body += ">>";
    if (references.isEmpty())
        return tag + ' ' + body + " BDC\n";
    writeKeptObjects();
    qsizetype index = m_page->m_properties.indexOf(body);
    if (index < 0) {
        index = m_page->m_properties.size();
        m_page->m_properties.append(body);
    }
    return tag + " /oc" + QByteArray::number(index) + " BDC\n";
}

QByteArray QPDFWriter::pageEntriesText(const PdfKeptValue &entries, int owner)
{
    const PdfObject *root = entries ? entries->root() : nullptr;
    QByteArray text;
    if (!root || !root->IsDictionary())
        return text;
    // A page of another file (or of a file whose tree is not written) goes untagged.
    const bool tagged = structPageOf(m_pagesBegun) >= 0;
    const auto &map = static_cast<const PdfDictionary *>(root)->entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == QLatin1String("StructParents") && !tagged)
            continue;
        text += pdfNameText(it.key()) + ' ' + keptValueText(entries, it.value(), owner) + '\n';
    }
    return text;
}

namespace {

// What of a structure tree a save still writes: the pages written, the content ids each
// rewritten page holds, the objects kept.
struct StructPruning
{
    const PdfKeptObjects &tree;
    std::function<bool(int page, int id)> idWritten;

    int pageOf(const PdfObject *value) const
    {
        return value && value->IsReference() ? tree.pageOf(value->objectNumber) : -1;
    }

    // Whether a kid of an element on `page` (-1: none named) is still written; `id`
    // receives the content id it names (-1 for none).
    bool kidWritten(const PdfObject *kid, int page, int &id) const
    {
        id = -1;
        if (!kid)
            return false;
        if (kid->IsNumber()) {
            id = structIdOf(kid);
            return id < 0 || page < 0 || idWritten(page, id);
        }
        const PdfObject *object = kid;
        if (kid->IsReference()) {
            object = tree.object(kid->objectNumber);
            // An object the save writes anew (an annotation) or could not keep.
            if (!object)
                return false;
        }
        if (!object->IsDictionary())
            return true;
        if (const PdfObject *mcid = object->GetKey(QStringLiteral("MCID"))) {
            // Content of a form's stream is not page content: kept as read.
            if (object->GetKey(QStringLiteral("Stm")))
                return true;
            id = structIdOf(mcid);
            const PdfObject *pg = object->GetKey(QStringLiteral("Pg"));
            const int own = pg ? pageOf(pg) : page;
            if (pg && own < 0)
                return false;
            return id < 0 || own < 0 || idWritten(own, id);
        }
        if (const PdfObject *target = object->GetKey(QStringLiteral("Obj"))) {
            if (!target->IsReference())
                return false;
            const int targetPage = tree.pageOf(target->objectNumber);
            if (targetPage >= 0)
                return idWritten(targetPage, -1);
            return tree.object(target->objectNumber) != nullptr;
        }
        return true;
    }
};

} // namespace

bool QPDFWriter::structTreeHolds(const PdfKeptObjects &kept, int source) const
{
    const pdf_document_data_t *data = m_properties.documentData.get();
    if (m_structTreeNumber <= 0 || !data || !data->structTree
        || kept.source() != data->structTree->source())
        return false;
    const PdfKeptObjects &tree = *data->structTree;
    // Only what the tree's pruning may change: its elements and content references, the
    // parent tree's nodes and arrays. What else the tree reaches (a class map's font, an
    // attribute) is written when first reached.
    const auto element = [&tree](const PdfObject *o) {
        if (!o || !o->IsDictionary())
            return false;
        const QString type = PdfObject::TextOf(o->GetKey(QStringLiteral("Type")));
        return type == QLatin1String("StructElem") || type == QLatin1String("StructTreeRoot")
            || type == QLatin1String("MCR") || type == QLatin1String("OBJR")
            || (o->GetKey(QStringLiteral("S")) && o->GetKey(QStringLiteral("P")))
            || o->GetKey(QStringLiteral("Nums"));
    };
    const PdfObject *object = tree.object(source);
    if (element(object))
        return true;
    if (!PdfObject::IsArray(object) || object->ArraySize() == 0)
        return false;
    for (int i = 0; i < object->ArraySize(); ++i) {
        const PdfObject *item = object->GetItem(i);
        if (item && !item->IsNull()
            && !(item->IsReference() && element(tree.object(item->objectNumber))))
            return false;
    }
    return true;
}

void QPDFWriter::writeStructTree()
{
    const pdf_document_data_t *data = m_properties.documentData.get();
    if (m_structTreeNumber <= 0 || !data || !data->structTree)
        return;
    const PdfKeptValue &tree = data->structTree;
    const PdfObject *root = tree->root();
    const PdfObject *rootObject = root ? structResolved(*tree, root) : nullptr;
    if (!rootObject || !rootObject->IsDictionary())
        return;
    // The parent tree's nodes and the arrays of content ids it maps pages to.
    QList<QPair<const PdfObject *, int>> nodes {{rootObject->GetKey("ParentTree"), 0}};
    QSet<int> seen;
    while (!nodes.isEmpty()) {
        const auto [value, depth] = nodes.takeFirst();
        if (!value || depth > kMaxParentTreeDepth)
            continue;
        if (value->IsReference()) {
            if (seen.contains(value->objectNumber))
                continue;
            seen.insert(value->objectNumber);
            m_structParentNodes.insert(value->objectNumber);
        }
        const PdfObject *node = structResolved(*tree, value);
        if (!node || !node->IsDictionary())
            continue;
        const PdfObject *nums = structResolved(*tree, node->GetKey("Nums"));
        for (int i = 1; PdfObject::IsArray(nums) && i < nums->ArraySize(); i += 2) {
            const PdfObject *item = nums->GetItem(i);
            const PdfObject *resolved = structResolved(*tree, item);
            if (item && item->IsReference() && PdfObject::IsArray(resolved))
                m_structParentArrays.insert(item->objectNumber);
        }
        const PdfObject *kids = structResolved(*tree, node->GetKey("Kids"));
        for (int i = 0; PdfObject::IsArray(kids) && i < kids->ArraySize(); ++i)
            nodes.append({kids->GetItem(i), depth + 1});
    }
    m_structWriting = tree.get();
    for (const int source : std::as_const(m_structDeferred))
        m_keptPending.append({tree, source});
    m_structDeferred.clear();
    if (root->IsReference() && keptNumber(*tree, root->objectNumber) <= 0) {
        m_keptNumbers.insert({tree->source(), root->objectNumber}, m_structTreeNumber);
        m_keptPending.append({tree, root->objectNumber});
        // Numbers for every object the tree reaches; all are written below.
        keptValueText(tree, rootObject, m_structTreeNumber);
    } else {
        std::unique_ptr<PdfObject> pruned(prunedStructObject(-1, rootObject));
        const QByteArray text
            = keptValueText(tree, pruned ? pruned.get() : rootObject, m_structTreeNumber);
        beginObject(m_structTreeNumber, true);
        writeRaw(text);
        xprintf("\nendobj\n");
    }
    writeKeptObjects();
    m_structWriting = nullptr;
}

PdfObject *QPDFWriter::prunedStructObject(int source, const PdfObject *object)
{
    const pdf_document_data_t *data = m_properties.documentData.get();
    if (!data || !data->structTree || !object)
        return nullptr;
    const PdfKeptObjects &tree = *data->structTree;
    StructPruning pruning {tree, [this, &tree](int page, int id) {
                               const int written = filePageWritten(tree.source(), page);
                               int object = 0;
                               double height = 0;
                               if (written < 0 || !destinationPage(written + 1, object, height))
                                   return false;
                               if (id < 0 || !m_structRewritten.contains(page))
                                   return true;
                               return m_structIds.value(page).contains(id);
                           }};
    // The ids an element loses (named by kids that go, by none that stays), by its number.
    const auto lostIds = [&](int number) -> QSet<int> {
        const auto known = m_structElementIds.constFind(number);
        if (known != m_structElementIds.cend())
            return *known;
        QSet<int> lost;
        QSet<int> kept;
        const PdfObject *element = tree.object(number);
        if (element && element->IsDictionary()) {
            const int page = pruning.pageOf(element->GetKey("Pg"));
            const PdfObject *k = structResolved(tree, element->GetKey("K"));
            const int count = PdfObject::IsArray(k) ? k->ArraySize() : (k ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                int id = -1;
                const bool stays
                    = pruning.kidWritten(PdfObject::IsArray(k) ? k->GetItem(i) : k, page, id);
                if (id >= 0)
                    (stays ? kept : lost).insert(id);
            }
        }
        lost.subtract(kept);
        m_structElementIds.insert(number, lost);
        return lost;
    };
    // A parent tree array: the entry of an id no longer on its page is null.
    const auto prunedArray = [&](const PdfObject *array) -> PdfArray * {
        PdfArray *copy = nullptr;
        for (int i = 0; i < array->ArraySize(); ++i) {
            const PdfObject *item = array->GetItem(i);
            if (!item || !item->IsReference() || !lostIds(item->objectNumber).contains(i))
                continue;
            if (!copy)
                copy = static_cast<PdfArray *>(PdfObject::Clone(array));
            delete copy->items[i];
            copy->items[i] = new PdfNull;
        }
        return copy;
    };
    if (m_structParentArrays.contains(source) && PdfObject::IsArray(object))
        return prunedArray(object);
    if (!object->IsDictionary())
        return nullptr;
    if (m_structParentNodes.contains(source)) {
        const PdfObject *nums = object->GetKey("Nums");
        if (!PdfObject::IsArray(nums))
            return nullptr;
        PdfObject *copy = nullptr;
        for (int i = 1; i < nums->ArraySize(); i += 2) {
            const PdfObject *value = nums->GetItem(i);
            if (!PdfObject::IsArray(value))
                continue;
            if (PdfArray *array = prunedArray(value)) {
                if (!copy)
                    copy = PdfObject::Clone(object);
                PdfObject *&slot = static_cast<PdfArray *>(copy->GetKey("Nums"))->items[i];
                delete slot;
                slot = array;
            }
        }
        return copy;
    }
    // A structure element (or the root): kids that name what is gone go, and so does a
    // page that is not written.
    const PdfObject *k = object->GetKey("K");
    const PdfObject *pg = object->GetKey("Pg");
    const int page = pruning.pageOf(pg);
    const bool pageGone = pg && page >= 0 && !pruning.idWritten(page, -1);
    if (!k && !pageGone)
        return nullptr;
    const bool array = PdfObject::IsArray(k);
    const int count = array ? k->ArraySize() : (k ? 1 : 0);
    QList<int> gone;
    for (int i = 0; i < count; ++i) {
        int id = -1;
        if (!pruning.kidWritten(array ? k->GetItem(i) : k, page, id))
            gone.append(i);
    }
    if (gone.isEmpty() && !pageGone)
        return nullptr;
    auto *copy = static_cast<PdfDictionary *>(PdfObject::Clone(object));
    if (pageGone)
        delete copy->entries.take(QStringLiteral("Pg"));
    if (!array && !gone.isEmpty()) {
        delete copy->entries.take(QStringLiteral("K"));
    } else if (array) {
        auto &items = static_cast<PdfArray *>(copy->entries.value(QStringLiteral("K")))->items;
        for (qsizetype i = gone.size() - 1; i >= 0; --i)
            delete items.takeAt(gone.at(i));
    }
    return copy;
}
