// The form's field tree as the file held it: fields left as read are written under their
// nodes (the fields that group others under a name, the field of several widgets), each
// node with the keys it held itself, so that names, inherited keys and /Kids stay where
// they were. A changed value goes to the node that holds the field's value.

#include "writer/QPDFWriter.h"

#include "pdf/PdfFontNames.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"

#include <algorithm>

namespace {

QPair<quint64, int> nodeKey(const pdf_field_node_t &node)
{
    return {node.source, node.objectNumber};
}

} // namespace

bool QPDFWriter::fieldTreeKept(const pdf_annot_props_t &r) const
{
    if (!r.fieldNode || r.keptFieldKey.isEmpty() || r.keptFieldKey != fieldTreeKey(r))
        return false;
    // A signature field signed now is written as a field of its own, as the signing expects.
    return !(r.kind == 7 && m_signing && r.signature.contentsLength > 0);
}

field_tree_node_t &QPDFWriter::fieldTreeNode(const std::shared_ptr<const pdf_field_node_t> &node)
{
    const auto key = nodeKey(*node);
    auto found = m_treeNodes.find(key);
    if (found != m_treeNodes.end())
        return found.value();
    field_tree_node_t made;
    made.node = node;
    made.number = m_nextObject++;
    if (node->parent)
        fieldTreeNode(node->parent).kids.append({node->order, made.number});
    else
        m_treeTops.append({node->order, made.number});
    return m_treeNodes.insert(key, made).value();
}

bool QPDFWriter::writeFieldTreePlace(const pdf_annot_props_t &r, int n)
{
    const pdf_field_node_t &own = *r.fieldNode;
    if (m_treeWidgets.contains(nodeKey(own)))
        return false;
    m_treeWidgets.insert(nodeKey(own));
    if (own.parent) {
        field_tree_node_t &parent = fieldTreeNode(own.parent);
        parent.kids.append({own.order, n});
        if (own.linksUp)
            xprintf("/Parent %d 0 R\n", parent.number);
    } else {
        m_treeTops.append({own.order, n});
    }
    if (own.hasName) {
        writeRaw("/T");
        writeString(own.partialName, n);
        writeRaw("\n");
    }
    return true;
}

std::shared_ptr<const pdf_field_node_t>
QPDFWriter::fieldValueHolder(const pdf_annot_props_t &r) const
{
    // The loader bounds the depth of the tree it keeps.
    for (auto p = r.fieldNode; p; p = p->parent) {
        if (p->holds(QStringLiteral("V")))
            return p;
    }
    for (auto p = r.fieldNode; p; p = p->parent) {
        if (p->hasName)
            return p;
    }
    return r.fieldNode;
}

void QPDFWriter::writeFieldValue(const pdf_annot_props_t &r, int n)
{
    if (r.kind == 1) {
        writeRaw("/V");
        writeString(r.value, n);
        writeRaw("\n");
        return;
    }
    if (r.kind != 5 && r.kind != 6)
        return;
    const QVector<qint32> chosen = chosenOptions(r);
    const QStringList values = choiceValues(r, chosen);
    if (!chosen.isEmpty()) {
        writeRaw("/I[");
        for (qint32 i : chosen)
            xprintf(" %d", i);
        writeRaw("] ");
    }
    if (values.size() > 1) {
        writeRaw("/V[");
        for (const QString &v : values)
            writeString(v, n);
        writeRaw("]");
    } else if (values.size() == 1) {
        writeRaw("/V");
        writeString(values.first(), n);
    }
    writeRaw("\n");
}

void QPDFWriter::writeFieldTree(QVector<int> &fields)
{
    // In the order of their numbers, so that a save is the same each time.
    QList<const field_tree_node_t *> nodes;
    for (const field_tree_node_t &node : std::as_const(m_treeNodes))
        nodes.append(&node);
    std::sort(nodes.begin(), nodes.end(),
              [](const field_tree_node_t *a, const field_tree_node_t *b) {
                  return a->number < b->number;
              });
    const auto byPlace = [](QList<QPair<int, int>> list) {
        std::stable_sort(
            list.begin(), list.end(),
            [](const QPair<int, int> &a, const QPair<int, int> &b) { return a.first < b.first; });
        return list;
    };
    for (const field_tree_node_t *tree : std::as_const(nodes)) {
        const pdf_field_node_t &node = *tree->node;
        const int n = tree->number;
        const bool valueChanged = tree->changedValue || tree->statesChanged;
        beginObject(n, true);
        writeRaw("<<");
        if (node.entries) {
            for (const QString &key : node.ownKeys) {
                // A changed value takes the place of the one read (and of the chosen
                // options of a list).
                if (valueChanged
                    && (key == QLatin1String("V")
                        || (tree->changedValue && key == QLatin1String("I"))))
                    continue;
                const PdfObject *value = node.entries->value(key);
                if (!value)
                    continue;
                writeRaw(pdfUtf8NameText(key) + " " + keptValueText(node.entries, value, n) + "\n");
            }
        }
        if (tree->changedValue)
            writeFieldValue(*tree->changedValue, n);
        else if (tree->statesChanged)
            writeRaw("/V" + (tree->onState.isEmpty() ? QByteArray("/Off") : tree->onState) + "\n");
        writeRaw("/Kids[");
        for (const auto &kid : byPlace(tree->kids))
            xprintf(" %d 0 R", kid.second);
        writeRaw("]");
        if (node.parent) {
            const auto parent = m_treeNodes.constFind(nodeKey(*node.parent));
            if (parent != m_treeNodes.cend() && node.linksUp)
                xprintf("/Parent %d 0 R", parent->number);
        }
        writeRaw(">>\nendobj\n");
        writeKeptObjects();
    }
    for (const auto &top : byPlace(m_treeTops))
        fields.append(top.second);
}
