// Page objects, page resources, the Pages tree and the form dictionary; the drawing state
// of a page (colours, opacity and blend mode through ExtGState objects, clips and paths).

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "graphics/gfx_blend.h"
#include "pdf/PdfColourSource.h"
#include "pdf/PdfSerializer.h"

#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

// ---- pages ----

void QPDFWriter::newPage(const gfx_rect_t &mediaBox, const gfx_rect_t &cropBox)
{
    m_mediaBox[0] = mediaBox.x0;
    m_mediaBox[1] = mediaBox.y0;
    m_mediaBox[2] = mediaBox.x1;
    m_mediaBox[3] = mediaBox.y1;
    const float h = mediaBox.y1;
    m_cropBox[0] = cropBox.x0;
    m_cropBox[1] = h - cropBox.y1;
    m_cropBox[2] = cropBox.x1;
    m_cropBox[3] = h - cropBox.y0;
    if (m_resolution != 72) {
        const double s = 72.0 / m_resolution;
        m_mediaBox[2] = float(m_mediaBox[2] * s);
        m_mediaBox[3] = float(m_mediaBox[3] * s);
        for (float &v : m_cropBox)
            v = float(v * s);
    }
    m_pageHeight = m_mediaBox[3];
    beginPageStream();
    ++m_pagesBegun;
}

void QPDFWriter::setPageTabOrder(const QString &order)
{
    // Only the names the format knows are written: rows, columns, structure, and the later
    // annotation and widget orders, which a file may hold.
    static const QStringList known {"R", "C", "S", "A", "W"};
    if (m_page && known.contains(order))
        m_page->m_tabs = order.toLatin1();
}

void QPDFWriter::setPageActions(const PdfKeptValue &actions)
{
    if (m_page && actions)
        m_pageActions.insert(m_pagesBegun, actions);
    else
        m_pageActions.remove(m_pagesBegun);
}

void QPDFWriter::setPageEntries(const PdfKeptValue &entries)
{
    if (m_page && entries)
        m_pageEntries.insert(m_pagesBegun, entries);
    else
        m_pageEntries.remove(m_pagesBegun);
}

void QPDFWriter::setPageMediaBox(const gfx_rect_t &box)
{
    if (!m_page)
        return;
    const double s = m_resolution != 72 ? 72.0 / m_resolution : 1.0;
    m_page->m_keptMediaBox = true;
    m_page->m_mediaBox[0] = box.x0 * s;
    m_page->m_mediaBox[1] = box.y0 * s;
    m_page->m_mediaBox[2] = box.x1 * s;
    m_page->m_mediaBox[3] = box.y1 * s;
}

void QPDFWriter::setPagePrintBoxes(const std::array<gfx_rect_t, 3> &boxes)
{
    if (!m_page)
        return;
    const float s = m_resolution != 72 ? float(72.0 / m_resolution) : 1.0f;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const gfx_rect_t &b = boxes[i];
        m_page->m_printBoxes[i] = {b.x0 * s, b.y0 * s, b.x1 * s, b.y1 * s};
    }
}

void QPDFWriter::pageMatrix(float matrix[6]) const
{
    const float s = float(72.0 / m_resolution);
    matrix[0] = s;
    matrix[1] = 0;
    matrix[2] = 0;
    matrix[3] = -s;
    matrix[4] = 0;
    matrix[5] = m_mediaBox[3];
}

void QPDFWriter::beginPageStream()
{
    if (m_page) {
        if (m_page->m_pageWidth <= 0 || m_page->m_pageHeight <= 0) {
            m_page->m_pageWidth = m_mediaBox[2];
            m_page->m_pageHeight = m_mediaBox[3];
        }
        finishPage();
    }
    m_pageSealed = false;
    m_sealedContent = QByteArray();
    m_openLayers.clear();
    m_page = std::make_unique<PdfByteStream>();
    m_page->m_pageWidth = m_mediaBox[2];
    m_page->m_pageHeight = m_mediaBox[3];
    m_page->m_cropX = m_cropBox[0];
    m_page->m_cropY = m_cropBox[1];
    m_page->m_cropWidth = m_cropBox[2] - m_cropBox[0];
    m_page->m_cropHeight = m_cropBox[3] - m_cropBox[1];
    float m[6];
    pageMatrix(m);
    m_page->appendLiteral("/GSa gs /CSp cs /CSp CS\n");
    m_page->appendBytes(pdfMatrixOperator(m[0], m[1], m[2], m[3], m[4], m[5]));
    m_page->appendLiteral("q q\n");
}

// Whether finishPage has a page to write: a page was begun and the driver did not begin
// more pages than it announced.
static bool pageToFinish(const QVector<int> &pageObjects, int pagesBegun, bool havePage)
{
    return !pageObjects.isEmpty() && pagesBegun >= 1 && pagesBegun <= pageObjects.size()
        && havePage;
}

void QPDFWriter::endPageContent()
{
    if (!m_backgroundCompression || !m_compressStreams || m_pageSealed
        || !pageToFinish(m_pageObjects, m_pagesBegun, bool(m_page))
        || (m_keptPage && m_keptPageAt == m_pagesBegun))
        return;
    closeLayers();
    m_page->appendLiteral("Q Q\n");
    m_pageSealed = true;
    m_sealedContent = m_page->bytes();
    if (!m_deflater)
        m_deflater = std::make_unique<BackgroundDeflater>();
    m_deflater->start(m_sealedContent);
}

int QPDFWriter::writePageContent(const QByteArray &content, int objectNumber)
{
    const bool sealed = std::exchange(m_pageSealed, false);
    const QByteArray handed = std::exchange(m_sealedContent, QByteArray());
    // Drawing after endPageContent detaches the page's buffer from the one handed over (or
    // lengthens it once the worker let go of it): the worker's result is then not this
    // content's.
    const bool unchanged
        = sealed && content.constData() == handed.constData() && content.size() == handed.size();
    QByteArray packed = sealed ? m_deflater->take() : QByteArray();
    if (!unchanged || !m_compressStreams)
        return writeCompressed(content.constData(), int(content.size()), objectNumber);
    return writeDeflated(packed, objectNumber, false);
}

void QPDFWriter::finishPage()
{
    if (!pageToFinish(m_pageObjects, m_pagesBegun, bool(m_page)))
        return;
    // A page kept as read has no content of ours.
    if (m_keptPage && m_keptPageAt == m_pagesBegun) {
        finishKeptPage();
        return;
    }
    PdfByteStream &page = *m_page;
    // endPageContent closed the content already.
    if (!m_pageSealed) {
        closeLayers();
        page.appendLiteral("Q Q\n");
    }
    const int c = m_nextObject;
    m_nextObject += 3;
    char w[256];
    char h[256];
    beginObject(m_pageObjects[m_pagesBegun - 1], true);
    xprintf("<<\n/Type /Page\n/Parent %d 0 R\n/Contents %d 0 R\n/Resources %d 0 R\n", m_pagesNumber,
            c, c + 2);
    // The media box as read where the page keeps it: a box whose lower left is not 0 0
    // shows the same part of the content as in the file.
    const double media[4] = {page.m_keptMediaBox ? page.m_mediaBox[0] : 0,
                             page.m_keptMediaBox ? page.m_mediaBox[1] : 0,
                             page.m_keptMediaBox ? page.m_mediaBox[2] : page.m_pageWidth,
                             page.m_keptMediaBox ? page.m_mediaBox[3] : page.m_pageHeight};
    {
        char x[256], y[256];
        xprintf("/MediaBox [%s%s", formatDictNumber(media[0], x), formatDictNumber(media[1], y));
        xprintf("%s%s]\n", formatDictNumber(media[2], w), formatDictNumber(media[3], h));
    }
    int annots = -1;
    if (!page.m_annotations.isEmpty()) {
        annots = m_nextObject++;
        xprintf("/Annots %d 0 R\n", annots);
    }
    if (!page.m_tabs.isEmpty())
        xprintf("/Tabs /%s\n", page.m_tabs.constData());
    // Open and close actions as read; a GoTo among them leads to the written page.
    const PdfKeptValue actions = m_pageActions.take(m_pagesBegun);
    if (actions && actions->root())
        writeRaw("/AA " + keptValueText(actions, actions->root(), m_pageObjects[m_pagesBegun - 1])
                 + '\n');
    writeRaw(pageEntriesText(m_pageEntries.take(m_pagesBegun), m_pageObjects[m_pagesBegun - 1]));
    if (page.m_cropX != media[0] || page.m_cropY != media[1]
        || media[2] != page.m_cropX + page.m_cropWidth
        || media[3] != page.m_cropY + page.m_cropHeight) {
        char a[256], b[256], cc[256], d[256];
        xprintf("/CropBox [ %s%s%s%s]\n", formatDictNumber(page.m_cropX, a),
                formatDictNumber(page.m_cropY, b),
                formatDictNumber(page.m_cropX + page.m_cropWidth, cc),
                formatDictNumber(page.m_cropY + page.m_cropHeight, d));
    }
    // The trim, bleed and art boxes as read, where the page keeps its media box.
    static const char *const printBoxNames[3] = {"TrimBox", "BleedBox", "ArtBox"};
    for (size_t i = 0; page.m_keptMediaBox && i < page.m_printBoxes.size(); ++i) {
        const gfx_rect_t &b = page.m_printBoxes[i];
        if (!(b.x1 > b.x0 && b.y1 > b.y0))
            continue;
        char a[256], bb[256], cc[256], d[256];
        xprintf("/%s [ %s%s%s%s]\n", printBoxNames[i], formatDictNumber(b.x0, a),
                formatDictNumber(b.y0, bb), formatDictNumber(b.x1, cc), formatDictNumber(b.y1, d));
    }
    xprintf(">>\nendobj\n");
    writeKeptObjects();
    // The file's colour spaces, and then the objects they reach, before the resources.
    const QByteArray keptSpaces = keptColourSpacesText(page, c + 2);
    writeKeptObjects();

    // The resources the page's content names: the RGB colour space and the default state
    // always (the content starts with them), the others when it uses them.
    const QByteArray &bytes = page.bytes();
    beginObject(c + 2, true);
    xprintf("<<\n/ColorSpace <<\n");
    writeRaw(keptSpaces);
    if (bytes.contains("/PCSp ")) {
        if (m_pcspNumber < 0)
            m_pcspNumber = beginObject(-1, false);
        xprintf("/PCSp %d 0 R\n", m_pcspNumber);
    }
    xprintf("/CSp /DeviceRGB\n");
    if (bytes.contains("/CSpg "))
        xprintf("/CSpg /DeviceGray\n");
    xprintf(">>\n/ExtGState <<\n/GSa %d 0 R\n", m_gsaNumber);
    for (const extgstate_entry_t &e : std::as_const(page.m_extGStates))
        xprintf("/GState%d %d 0 R\n", e.object, e.object);
    xprintf(">>\n");
    const auto entries = [this](const char *key, const char *prefix, const QVector<int> &list) {
        if (list.isEmpty())
            return;
        xprintf("/%s <<\n", key);
        for (int n : list)
            xprintf("/%s%d %d 0 R\n", prefix, n, n);
        xprintf(">>\n");
    };
    entries("Pattern", "Pat", page.m_patterns);
    entries("Shading", "Sh", page.m_shadings);
    entries("Font", "F", page.m_fonts);
    entries("XObject", "Im", page.m_images);
    if (!page.m_properties.isEmpty()) {
        xprintf("/Properties <<\n");
        for (qsizetype i = 0; i < page.m_properties.size(); ++i)
            writeRaw("/oc" + QByteArray::number(i) + ' ' + page.m_properties.at(i) + '\n');
        xprintf(">>\n");
    }
    xprintf(">>\nendobj\n");

    if (annots > 0) {
        beginObject(annots, true);
        xprintf("[ ");
        for (int n : std::as_const(page.m_annotations))
            xprintf("%d 0 R ", n);
        xprintf("]\nendobj\n");
    }

    beginObject(c, true);
    xprintf("<<\n/Length %d 0 R\n", c + 1);
    if (m_compressStreams)
        xprintf("/Filter /FlateDecode\n");
    xprintf(">>\nstream\n");
    const int length = writePageContent(bytes, c);
    xprintf("endstream\nendobj\n");
    beginObject(c + 1, true);
    xprintf("%d\nendobj\n", length);
}

// The form's /DA, /Q and /DR: those read are written again, since a widget that names no
// /DA takes the form's; the fonts of the fields written anew join the /DR fonts as read
// (under their own names, which replace a read font of the same name).
void QPDFWriter::writeFormDefaults()
{
    const pdf_document_data_t *read = m_properties.documentData.get();
    const PdfKeptValue kept = read ? read->formDefaults : PdfKeptValue();
    const PdfObject *root = kept ? kept->root() : nullptr;
    const auto *entries = root && root->IsDictionary()
        ? &static_cast<const PdfDictionary *>(root)->entries
        : nullptr;
    auto resolved = [&](const PdfObject *value) -> const PdfObject * {
        if (value && value->IsReference())
            value = kept->object(value->objectNumber);
        return value && value->IsDictionary() ? value : nullptr;
    };
    QStringList names = m_formFonts.keys();
    names.sort();
    const PdfObject *readDA = entries ? entries->value("DA") : nullptr;
    if (readDA) {
        writeRaw("/DA " + keptValueText(kept, readDA, m_acroFormNumber));
    } else if (!names.isEmpty() && !(read && read->formWithoutDA)) {
        // The first name in a fixed (sorted) order, so that saves are reproducible.
        const QByteArray da = pdfUtf8NameText(names.first()) + " 0 Tf 0 g ";
        if (encrypting())
            writeRaw("/DA<" + encryptBytes(da, m_acroFormNumber).toHex().toUpper() + ">");
        else
            writeRaw("/DA(" + da + ")");
    }
    if (const PdfObject *q = entries ? entries->value("Q") : nullptr)
        writeRaw("/Q " + keptValueText(kept, q, m_acroFormNumber));
    const PdfObject *readDR = resolved(entries ? entries->value("DR") : nullptr);
    if (!readDR && names.isEmpty())
        return;
    const PdfObject *readFonts = readDR
        ? resolved(static_cast<const PdfDictionary *>(readDR)->entries.value("Font"))
        : nullptr;
    if (readDR && names.isEmpty()) {
        writeRaw("/DR " + keptValueText(kept, entries->value("DR"), m_acroFormNumber));
        return;
    }
    xprintf("/DR<<");
    if (readDR) {
        const auto &drEntries = static_cast<const PdfDictionary *>(readDR)->entries;
        for (auto it = drEntries.cbegin(); it != drEntries.cend(); ++it)
            if (it.key() != "Font")
                writeRaw(pdfNameText(it.key()) + ' '
                         + keptValueText(kept, it.value(), m_acroFormNumber));
    }
    xprintf("/Font<<");
    if (readFonts) {
        const auto &fonts = static_cast<const PdfDictionary *>(readFonts)->entries;
        for (auto it = fonts.cbegin(); it != fonts.cend(); ++it)
            if (!m_formFonts.contains(it.key()))
                writeRaw(pdfNameText(it.key()) + ' '
                         + keptValueText(kept, it.value(), m_acroFormNumber));
    }
    for (const QString &name : std::as_const(names)) {
        writeRaw(pdfUtf8NameText(name));
        xprintf(" %d 0 R", m_formFonts.value(name));
    }
    xprintf(">>>> ");
}

void QPDFWriter::writePagesAndForm()
{
    if (m_pagesNumber < 0)
        return;
    beginObject(m_pagesNumber, true);
    xprintf("<<\n/Type /Pages\n/Kids \n[\n");
    for (int n : std::as_const(m_pageObjects))
        xprintf("%d 0 R\n", n);
    xprintf("]\n/Count %d\n>>\nendobj\n", int(m_pageObjects.size()));
    if (!m_acroForm || m_acroFormNumber < 0)
        return;
    QVector<int> treeFields;
    writeFieldTree(treeFields);
    beginObject(m_acroFormNumber, true);
    xprintf("<</Fields [ ");
    for (int n : std::as_const(treeFields))
        xprintf("%d 0 R ", n);
    for (auto it = m_radioGroups.begin(); it != m_radioGroups.end();) {
        if (it->kids.size() == 1) {
            xprintf("%d 0 R ", it->kids.first());
            it = m_radioGroups.erase(it);
        } else {
            if (!it->kids.isEmpty())
                xprintf("%d 0 R ", it->parent);
            ++it;
        }
    }
    for (int n : std::as_const(m_widgetFields))
        xprintf("%d 0 R ", n);
    xprintf("] ");
    writeFormDefaults();
    const pdf_document_data_t *read = m_properties.documentData.get();
    if (read && read->formXfa && !m_fieldValueChanged)
        writeRaw(keptEntriesText(read->formXfa, m_acroFormNumber));
    else if (read && read->formXfa)
        debugLog("QPDFWriter::writePagesAndForm: a field's value changed; the form's XFA is "
                 "left out, so that readers show the values of its fields");
    // Readers are asked to make appearances only where a field has none of ours, or where
    // the file asked it: every field new or changed here has its appearance written as the
    // window shows it, and the others keep theirs as read. A file without a form had
    // readers draw the widgets it left without an appearance their own way: they are asked
    // again when such a widget gets one of ours.
    const pdf_document_data_t *data = m_properties.documentData.get();
    if (m_signing)
        xprintf("/SigFlags 3");
    else if (m_appearancesMadeAnew || (data && data->needAppearances)
             || (data && !data->hasForm && m_appearancesFilledIn))
        xprintf("/NeedAppearances true");
    xprintf(">>\nendobj\n");
    // The /DR fonts (and whatever else the form's entries reach) that no widget wrote: a
    // number handed out and never written would read as null.
    writeKeptObjects();
    for (const radio_group_t &group : std::as_const(m_radioGroups)) {
        if (group.kids.isEmpty())
            continue;
        beginObject(group.parent, true);
        xprintf("<</Kids [ ");
        for (int kid : group.kids)
            xprintf("%d 0 R ", kid);
        xprintf("]/FT/Btn/Ff %d/T", group.flags);
        writeString(group.name, group.parent);
        const QString value = group.statesAsRead && !group.valueAsRead.isEmpty() ? group.valueAsRead
                                                                                 : group.onValue;
        if (!value.isEmpty())
            writeRaw("/V" + pdfUtf8NameText(value));
        if (!group.onValue.isEmpty())
            writeRaw("/AS" + pdfUtf8NameText(group.onValue));
        xprintf(">>\nendobj\n");
    }
}

// ---- optional content ----

bool QPDFWriter::setLayer(const pdf_layer_t *layer)
{
    if (!m_page)
        return !layer;
    // The sections from the outermost in; a layer of another file (an imported page) or
    // one whose group could not be kept is not marked, while tagged sections always are.
    QVector<const pdf_layer_t *> chain;
    const bool markable = canMarkLayer(layer);
    int depth = 0;
    for (const pdf_layer_t *l = layer; l && depth < 64; l = l->outer.get(), ++depth) {
        if (markable || l->isTag())
            chain.prepend(l);
    }
    qsizetype common = 0;
    while (common < chain.size() && common < m_openLayers.size()
           && chain.at(common) == m_openLayers.at(common))
        ++common;
    while (m_openLayers.size() > common) {
        m_page->appendLiteral("EMC\n");
        m_openLayers.removeLast();
    }
    for (qsizetype i = common; i < chain.size(); ++i) {
        const pdf_layer_t *l = chain.at(i);
        if (l->isTag()) {
            m_page->appendBytes(taggedSectionText(*l));
            m_openLayers.append(l);
            continue;
        }
        const QByteArray text = keptValueText(l->properties, l->properties->root(), 0);
        // Objects the catalog did not reach (a membership dictionary) are written now.
        writeKeptObjects();
        qsizetype index = m_page->m_properties.indexOf(text);
        if (index < 0) {
            index = m_page->m_properties.size();
            m_page->m_properties.append(text);
        }
        m_page->appendLiteral("/OC /oc").appendInteger(int(index)).appendLiteral(" BDC\n");
        m_openLayers.append(l);
    }
    return markable;
}

bool QPDFWriter::canMarkLayer(const pdf_layer_t *layer) const
{
    int depth = 0;
    for (const pdf_layer_t *l = layer; l && depth < 64; l = l->outer.get(), ++depth) {
        if (l->isTag())
            continue;
        if (!l->properties || !l->properties->root())
            return false;
        const quint64 source = l->properties->source();
        if ((m_layerSource == 0 || source != m_layerSource)
            && std::none_of(m_layerFiles.cbegin(), m_layerFiles.cend(),
                            [source](const PdfKeptValue &f) { return f->source() == source; }))
            return false;
    }
    return true;
}

void QPDFWriter::addLayerFile(const PdfKeptValue &ocProperties)
{
    if (m_pdfA || !ocProperties || !ocProperties->root() || !ocProperties->root()->IsDictionary()
        || (m_layerSource != 0 && ocProperties->source() == m_layerSource))
        return;
    for (const PdfKeptValue &f : std::as_const(m_layerFiles)) {
        if (f->source() == ocProperties->source())
            return;
    }
    m_layerFiles.append(ocProperties);
}

namespace {

// A kept value with a reference followed (once) to the kept object.
const PdfObject *keptResolved(const PdfKeptObjects &kept, const PdfObject *value)
{
    return value && value->IsReference() ? kept.object(value->objectNumber) : value;
}

// The items of a kept array (a reference to one followed).
QList<const PdfObject *> keptItems(const PdfKeptObjects &kept, const PdfObject *value)
{
    QList<const PdfObject *> out;
    const PdfObject *array = keptResolved(kept, value);
    if (!PdfObject::IsArray(array))
        return out;
    for (int i = 0; i < array->ArraySize(); ++i) {
        if (const PdfObject *item = array->GetItem(i))
            out.append(item);
    }
    return out;
}

} // namespace

void QPDFWriter::writeLayerProperties(const PdfKeptValue &own)
{
    const bool hasOwn = own && own->root() && m_layerSource != 0;
    if (m_layerFiles.isEmpty()) {
        if (hasOwn)
            writeRaw("/OCProperties " + keptValueText(own, own->root(), m_catalogNumber) + '\n');
        return;
    }
    const int owner = m_catalogNumber;
    const PdfObject *ownRoot = hasOwn ? keptResolved(*own, own->root()) : nullptr;
    const PdfObject *ownConfig
        = ownRoot ? keptResolved(*own, PdfObject::Lookup(ownRoot, QStringLiteral("D"))) : nullptr;
    if (ownConfig && !ownConfig->IsDictionary())
        ownConfig = nullptr;
    // Whether the written configuration starts from every group off (then the other files'
    // groups that are on go to /ON) or on (those that are off go to /OFF).
    const bool baseOff = PdfObject::IsNameOf(
        ownConfig ? PdfObject::Lookup(ownConfig, QStringLiteral("BaseState")) : nullptr,
        QStringLiteral("OFF"));
    const auto itemsText = [&](const PdfKeptValue &kept, const QList<const PdfObject *> &items) {
        QByteArray text;
        for (const PdfObject *item : items)
            text += keptValueText(kept, item, owner) + ' ';
        return text;
    };
    const auto ownItems = [&](const PdfObject *dict, const char *key) {
        return dict ? itemsText(own, keptItems(*own, PdfObject::Lookup(dict, key))) : QByteArray();
    };
    QByteArray groups = ownItems(ownRoot, "OCGs");
    QByteArray order = ownItems(ownConfig, "Order");
    QByteArray listed = ownItems(ownConfig, baseOff ? "ON" : "OFF");
    for (const PdfKeptValue &file : std::as_const(m_layerFiles)) {
        const PdfObject *root = keptResolved(*file, file->root());
        const PdfObject *config = keptResolved(*file, PdfObject::Lookup(root, QStringLiteral("D")));
        const QList<const PdfObject *> all = keptItems(*file, PdfObject::Lookup(root, "OCGs"));
        groups += itemsText(file, all);
        order += itemsText(file, keptItems(*file, PdfObject::Lookup(config, "Order")));
        // The groups off in that file's own default configuration.
        QSet<int> off;
        const bool fileBaseOff
            = PdfObject::IsNameOf(PdfObject::Lookup(config, "BaseState"), QStringLiteral("OFF"));
        if (fileBaseOff) {
            for (const PdfObject *g : all)
                off.insert(g->objectNumber);
            for (const PdfObject *g : keptItems(*file, PdfObject::Lookup(config, "ON")))
                off.remove(g->objectNumber);
        } else {
            for (const PdfObject *g : keptItems(*file, PdfObject::Lookup(config, "OFF")))
                off.insert(g->objectNumber);
        }
        QList<const PdfObject *> added;
        for (const PdfObject *g : all) {
            if (g->IsReference() && off.contains(g->objectNumber) != baseOff)
                added.append(g);
        }
        listed += itemsText(file, added);
    }
    // The opened file's own entries stay as read, but for the lists that gain groups.
    QByteArray text = "<< /OCGs [" + groups + "] /D <<";
    if (ownConfig) {
        const auto &entries = static_cast<const PdfDictionary *>(ownConfig)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.key() != QLatin1String("Order")
                && it.key() != QLatin1String(baseOff ? "ON" : "OFF"))
                text += ' ' + pdfNameText(it.key()) + ' ' + keptValueText(own, it.value(), owner);
        }
    }
    text += QByteArray(baseOff ? " /ON [" : " /OFF [") + listed + ']';
    if (!order.isEmpty())
        text += " /Order [" + order + ']';
    text += " >>";
    if (ownRoot && ownRoot->IsDictionary()) {
        const auto &entries = static_cast<const PdfDictionary *>(ownRoot)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.key() != QLatin1String("OCGs") && it.key() != QLatin1String("D"))
                text += ' ' + pdfNameText(it.key()) + ' ' + keptValueText(own, it.value(), owner);
        }
    }
    writeRaw("/OCProperties " + text + " >>\n");
}

QByteArray QPDFWriter::annotationLayerEntry(const pdf_annot_props_t &r)
{
    const pdf_layer_t *layer = r.layer.get();
    if (!layer || !canMarkLayer(layer))
        return QByteArray();
    const QByteArray text = keptValueText(layer->properties, layer->properties->root(), 0);
    writeKeptObjects();
    return "/OC " + text + '\n';
}

void QPDFWriter::closeLayers()
{
    if (!m_page)
        return;
    for (qsizetype i = 0; i < m_openLayers.size(); ++i)
        m_page->appendLiteral("EMC\n");
    m_openLayers.clear();
}

// ---- drawing state ----

void QPDFWriter::saveGraphicsState()
{
    m_page->appendLiteral("q\n");
}

static void appendRgb(PdfByteStream &s, const QColor &c, bool contentFormat)
{
    const QColor rgb = c.toRgb();
    for (double v : {rgb.redF(), rgb.greenF(), rgb.blueF()}) {
        if (contentFormat)
            s.appendNumber(v);
        else
            s.appendDictNumber(v);
    }
}

void QPDFWriter::setColourSources(const pdf_colour_source_t *fill,
                                  const pdf_colour_source_t *stroke)
{
    // PDF/A files keep to the RGB the writer declares itself.
    m_fillSource = m_pdfA ? nullptr : fill;
    m_strokeSource = m_pdfA ? nullptr : stroke;
    if (!m_page || (!m_fillSource && !m_strokeSource))
        return;
    // The overprint and rendering intent the shape was painted under; a shape painted
    // without them after one that had them sets the defaults back.
    PdfByteStream &s = *m_page;
    const int fillOverprint = m_fillSource ? m_fillSource->overprint : 0;
    const int strokeOverprint = m_strokeSource ? m_strokeSource->overprint : 0;
    const int mode = std::max(m_fillSource ? m_fillSource->overprintMode : 0,
                              m_strokeSource ? m_strokeSource->overprintMode : 0);
    const bool overprint = fillOverprint == 2 || strokeOverprint == 2;
    if (overprint || s.m_overprintSet) {
        const auto flag = [](int v) { return v == 2 ? "true" : "false"; };
        const QByteArray entries = QByteArray("/OP ") + flag(strokeOverprint) + " /op "
            + flag(fillOverprint) + " /OPM " + (mode == 2 ? "1" : "0");
        int n = m_overprintStates.value(entries, -1);
        if (n < 0) {
            n = beginObject(-1, true);
            writeRaw("<< /Type /ExtGState " + entries + " >>\nendobj\n");
            m_overprintStates.insert(entries, n);
        }
        if (std::none_of(s.m_extGStates.cbegin(), s.m_extGStates.cend(),
                         [n](const extgstate_entry_t &e) { return e.object == n; })) {
            extgstate_entry_t e;
            e.object = n;
            e.overprint = true;
            s.m_extGStates.append(e);
        }
        s.appendLiteral("/GState").appendInteger(n).appendLiteral("gs\n");
        s.m_overprintSet = overprint;
    }
    const QByteArray intent = m_fillSource && !m_fillSource->intent.isEmpty() ? m_fillSource->intent
        : m_strokeSource ? m_strokeSource->intent
                         : QByteArray();
    if (!intent.isEmpty() || s.m_intentSet) {
        s.appendBytes("/" + (intent.isEmpty() ? QByteArray("RelativeColorimetric") : intent)
                      + " ri\n");
        s.m_intentSet = !intent.isEmpty();
    }
}

void QPDFWriter::appendColour(PdfByteStream &s, const QColor &colour, bool stroke,
                              bool contentFormat)
{
    const pdf_colour_source_t *source = stroke ? m_strokeSource : m_fillSource;
    if (source && source->shows(colour.rgb()) && (source->space || !source->device.isEmpty())) {
        if (!source->device.isEmpty()) {
            s.appendChar('/').appendBytes(source->device);
        } else {
            qsizetype index = s.m_colourSpaces.indexOf(source->space);
            if (index < 0) {
                index = s.m_colourSpaces.size();
                s.m_colourSpaces.append(source->space);
            }
            s.appendBytes("/CSk" + QByteArray::number(index));
        }
        s.appendLiteral(stroke ? " CS " : " cs ");
        // The components with the digits the file gave them.
        for (int i = 0; i < std::clamp(source->count, 0, pdf_colour_source_t::maxComponents); ++i)
            s.appendBytes(
                 pdfFloatText(std::isfinite(source->components[i]) ? source->components[i] : 0.0f))
                .appendChar(' ');
        s.appendLiteral(stroke ? "SCN\n" : "scn\n");
        s.m_otherSpaceSet = true;
        return;
    }
    // After a space of the file, RGB names its space again.
    if (s.m_otherSpaceSet)
        s.appendLiteral(stroke ? "/CSp CS " : "/CSp cs ");
    appendRgb(s, colour, contentFormat);
    s.appendLiteral(stroke ? " SCN\n" : " scn\n");
}

QByteArray QPDFWriter::keptColourSpacesText(const PdfByteStream &page, int owner)
{
    QByteArray text;
    for (qsizetype i = 0; i < page.m_colourSpaces.size(); ++i) {
        const PdfKeptValue &kept = page.m_colourSpaces.at(i);
        text += "/CSk" + QByteArray::number(i) + ' ' + keptValueText(kept, kept->root(), owner)
            + '\n';
    }
    return text;
}

void QPDFWriter::appendTextFill(PdfByteStream &s, const QColor &fill)
{
    if (m_fillSource && m_fillSource->shows(fill.rgb())) {
        appendColour(s, fill, false, true);
    } else {
        s.appendLiteral("/CSp cs ");
        appendRgb(s, fill, true);
        s.appendLiteral("scn\n");
    }
}

void QPDFWriter::setFillColor(const QColor &fill)
{
    PdfByteStream &s = *m_page;
    appendTextFill(s, fill);
    m_page->appendLiteral("/GSa gs\n");
    // "/GSa gs" returns opacity and blend mode to their defaults behind the paths' memory.
    m_alphaStale = true;
}

void QPDFWriter::setFillStrokeColor(const QColor &fill, const QColor &stroke)
{
    PdfByteStream &s = *m_page;
    appendTextFill(s, fill);
    appendColour(s, stroke, true, true);
    s.appendLiteral("/GSa gs\n");
    m_alphaStale = true;
}

// Writes one ExtGState object and lists it on the page.
static int writeExtGState(QPDFWriter &w, double fillAlpha, double strokeAlpha, int blendMode)
{
    const int n = w.beginObject(-1, true);
    w.m_page->m_extGStates.append({n, fillAlpha, strokeAlpha, blendMode});
    char ca[256];
    char CA[256];
    w.xprintf("<< /Type /ExtGState /ca %s/CA %s", formatDictNumber(fillAlpha, ca),
              formatDictNumber(strokeAlpha, CA));
    if (blendMode > 0 && blendMode < gfx_blend_mode_count)
        w.xprintf("/BM /%s ", gfx_blend_mode_names[blendMode]);
    w.xprintf(">>\nendobj\n");
    return n;
}

void QPDFWriter::setOpacity(double fillAlpha, double strokeAlpha)
{
    const int n = writeExtGState(*this, fillAlpha, strokeAlpha, 0);
    m_page->appendLiteral("/GState").appendInteger(n).appendLiteral(" gs\n");
    m_alphaStale = true;
}

void QPDFWriter::drawPath(const QBrush &brush, const QPen &pen, const QPainterPath &path, int kind,
                          bool closeWithQ, const gfx_stroke_state_t &lineStyle, int blendMode,
                          const QList<qint32> &openSubpaths)
{
    PdfByteStream &s = *m_page;
    if (kind == 0) {
        s.appendLiteral("q\n");
        m_alphaStale = true;
    } else {
        const int fa = brush.color().alpha();
        const int sa = pen.color().alpha();
        if (fa != s.m_lastFillAlpha || sa != s.m_lastStrokeAlpha || blendMode != s.m_lastBlendMode
            || m_alphaStale) {
            m_alphaStale = false;
            const double ca = fa / 255.0;
            const double CA = sa / 255.0;
            int n = -1;
            for (const extgstate_entry_t &e : std::as_const(s.m_extGStates)) {
                if (!e.overprint && e.fillAlpha == ca && e.strokeAlpha == CA
                    && e.blendMode == blendMode)
                    n = e.object;
            }
            if (n < 0)
                n = writeExtGState(*this, ca, CA, blendMode);
            // A state without /BM keeps the blend mode in force: return to Normal first.
            if (blendMode == 0 && s.m_lastBlendMode != 0)
                s.appendLiteral("/GSa gs\n");
            s.appendLiteral("/GState").appendInteger(n).appendLiteral(" gs\n");
            s.m_lastFillAlpha = fa;
            s.m_lastStrokeAlpha = sa;
            s.m_lastBlendMode = blendMode;
        }
        const bool stroke = pen.style() != Qt::NoPen;
        const bool fill = brush.style() != Qt::NoBrush;
        if (stroke) {
            appendColour(s, pen.color(), true, false);
            s.appendDictNumber(lineStyle.line_width).appendLiteral("w\n");
            if (lineStyle.dash_count <= 0) {
                s.appendLiteral("[] 0 d ");
            } else {
                s.appendLiteral("[");
                const int count = qMin(lineStyle.dash_count, int(gfx_max_dash_count));
                for (int i = 0; i < count; ++i)
                    s.appendNumber(lineStyle.dash_list[i]);
                s.appendLiteral("]").appendDictNumber(lineStyle.dash_phase).appendLiteral("d ");
            }
            s.appendInteger(qBound(0, lineStyle.start_cap, 2)).appendLiteral("J ");
            s.appendInteger(qBound(0, lineStyle.line_join, 2)).appendLiteral("j ");
            s.appendDictNumber(lineStyle.miter_limit >= 1 ? lineStyle.miter_limit : 1.0)
                .appendLiteral("M ");
        }
        if (fill)
            appendColour(s, brush.color(), false, true);
        if (kind == 4) {
            if (stroke && fill)
                kind = 3;
            else if (fill)
                kind = 1;
            else if (stroke)
                kind = 2;
        }
    }
    appendPathContent(s, path, 0, -1, openSubpaths);
    appendPaintOperator(s, kind, path);
    if (closeWithQ) {
        // The Q brings back the state from before the clip, not the one written inside it.
        s.appendLiteral("Q\n");
        m_alphaStale = true;
    }
}
