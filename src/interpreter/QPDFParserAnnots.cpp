// Annotations and form fields of a page into page objects, the form's default fonts and
// the placement of appearance streams.

#include "core/DebugLog.h"
#include "graphics/device/SplashQPainter.h"
#include "interpreter/QPDFParser.h"
#include "model/DocumentSink.h"
#include "model/LoaderPanels.h"
#include "model/PdfShape.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFontNames.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"
#include "pdf/PdfTokenizer.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxParentDepth = 256;

int cutToInt(double v)
{
    return gfx_float_to_int_saturated(v);
}

// A colour component 0..1 as 0..255, cut to an integer.
int component(double v)
{
    return qBound(0, cutToInt(v * 255), 255);
}

// Whether `annot` and `popup` name each other (/Popup and /Parent), the annotation being one
// that is written with its pop-up (no widget or link, which keep theirs on their own).
bool popupPair(PdfParser &parser, PdfObject *annot, PdfObject *popup)
{
    if (!annot || !popup || !annot->IsDictionary() || !popup->IsDictionary() || annot == popup)
        return false;
    const PdfObject *toPopup = annot->GetKey(QStringLiteral("Popup"));
    const PdfObject *toParent = popup->GetKey(QStringLiteral("Parent"));
    if (!toPopup || !toParent || !toPopup->IsReference() || !toParent->IsReference()
        || toPopup->objectNumber != popup->objectNumber
        || toParent->objectNumber != annot->objectNumber)
        return false;
    const QString subtype = parser.GetKeyText(annot, QStringLiteral("Subtype"));
    return !subtype.isEmpty() && subtype != QLatin1String("Widget")
        && subtype != QLatin1String("Link") && subtype != QLatin1String("Popup");
}

// The pop-up annotation of an annotation (its /Popup, when it names the annotation as its
// parent), as read without the links to its page and parent, which a save writes anew; null
// for none.
PdfKeptValue keptPopupOf(PdfParser &parser, PdfObject *annot)
{
    PdfObjectHolder popup(parser.Resolve(annot->GetKey(QStringLiteral("Popup"))));
    if (!popupPair(parser, annot, popup.get()))
        return nullptr;
    return PdfKeptObjects::capture(parser, popup.get(),
                                   {QStringLiteral("P"), QStringLiteral("Parent")});
}

// The object number of the annotation a reply's /IRT names, -1 for none.
int replyTargetOf(PdfObject *annot)
{
    const PdfObject *irt = annot->GetKey(QStringLiteral("IRT"));
    return irt && irt->IsReference() ? irt->objectNumber : -1;
}

// Field flags.
constexpr int kFlagRadio = 0x8000;
constexpr int kFlagPushButton = 0x10000;
constexpr int kFlagCombo = 0x20000;
constexpr int kFlagMultiSelect = 0x200000;

} // namespace

QColor annotColor(PdfParser *parser, PdfObject *dict, const QString &key)
{
    QColor color(Qt::transparent);
    if (!parser || !dict)
        return color;
    PdfObjectHolder value(parser->Resolve(PdfObject::Lookup(dict, key)));
    if (!PdfObject::IsArray(value.get()))
        return color;
    const int n = value->ArraySize();
    auto c = [&](int i) { return component(PdfObject::ArrayNumber(value.get(), i)); };
    if (n == 1)
        color = QColor(c(0), c(0), c(0));
    else if (n == 3)
        color = QColor(c(0), c(1), c(2));
    else if (n == 4)
        color = QColor::fromCmyk(c(0), c(1), c(2), c(3));
    return color;
}

void QPDFParser::loadAnnotations()
{
    if (!m_parser)
        return;
    // The page's open and close actions are kept whether or not it has annotations.
    if (m_document && m_targetSlot >= 0) {
        PdfObject *page = m_parser->GetPageDictionary(m_sourcePage);
        m_document->setPageActions(
            m_targetSlot, PdfKeptObjects::capture(*m_parser, PdfObject::Lookup(page, "AA")));
        m_document->setPageEntries(
            m_targetSlot,
            PdfKeptObjects::captureKeys(*m_parser, page,
                                        {"Group", "PZ", "StructParents", "PieceInfo", "AF"},
                                        m_keptObjects.get()));
        const QString tabs = m_parser->GetKeyText(page, QStringLiteral("Tabs"));
        if (!tabs.isEmpty())
            m_document->setPageTabOrder(m_targetSlot, tabs);
    }
    PdfObjectHolder annots(m_parser->GetPageAnnots(m_sourcePage));
    if (!PdfObject::IsArray(annots.get()))
        return;
    m_pageAnnotObjects.clear();
    for (int i = 0; i < annots->ArraySize(); ++i) {
        const PdfObject *item = annots->GetItem(i);
        if (item && item->IsReference())
            m_pageAnnotObjects.insert(item->objectNumber);
    }
    for (int i = 0; i < annots->ArraySize(); ++i) {
        PdfObjectHolder annot(m_parser->Resolve(annots->GetItem(i)));
        if (annot && annot->IsDictionary()) {
            m_annotObject = annot->objectNumber;
            // An annotation in a layer is loaded inside it: one of a layer that is off goes
            // to the page's hidden shapes with what its appearance draws, kept for saving
            // with its /OC but neither drawn nor hit.
            PdfObject *oc = PdfObject::Lookup(annot.get(), "OC");
            if (oc && (oc->IsReference() || oc->IsDictionary()))
                m_annotLayer = makeLayer(m_parser, oc, nullptr);
            applyLayer(nullptr);
            loadAnnotation(annot.get());
            m_annotLayer = nullptr;
            applyLayer(nullptr);
        }
    }
    m_annotObject = -1;
}

void QPDFParser::loadAnnotation(PdfObject *annot)
{
    const QString subtype = m_parser->GetKeyText(annot, QStringLiteral("Subtype"));
    static const QStringList markup = {"Highlight", "StrikeOut",      "Underline", "Stamp",
                                       "Text",      "FileAttachment", "Squiggly",  "Caret"};
    // Kinds the program does not edit as a whole (free text, ink, lines, squares, circles,
    // polygons, multimedia and the rest) stay annotations, kept as read: their appearance is
    // drawn as shapes that the save leaves out of the page while the user does not change
    // them. A pop-up goes with the annotation that names it as its parent; one without a
    // parent is kept on its own. Widgets and links are fields.
    static const QStringList fieldKinds = {"Widget", "Link"};
    if (subtype == QLatin1String("Popup")) {
        PdfObjectHolder parent(m_parser->Resolve(annot->GetKey(QStringLiteral("Parent"))));
        if (!parent || !m_pageAnnotObjects.contains(parent->objectNumber)
            || !popupPair(*m_parser, parent.get(), annot))
            drawKeptAppearance(annot, addKeptAnnotation(annot, subtype));
    } else if (markup.contains(subtype))
        loadMarkupAnnotation(annot, subtype);
    else if (!subtype.isEmpty() && !fieldKinds.contains(subtype)
             && !annot->GetKey(QStringLiteral("FT")) && !annot->GetKey(QStringLiteral("Parent")))
        drawKeptAppearance(annot, addKeptAnnotation(annot, subtype));
    else
        loadFieldAnnotation(annot, subtype);
}

void QPDFParser::keepAnnotation(PdfObject *annot, pdf_annot_props_t &props, const QRectF &shown,
                                const QStringList &dropKeys)
{
    if (!m_parser || !annot || !m_document || (m_device && m_device->rasterOnly()))
        return;
    // The page is written anew, the pop-up is kept apart and linked again, the reply target
    // is mapped to its written number; the layer is written from the record, so that it
    // names the layer the save writes.
    QStringList drop = {QStringLiteral("P"), QStringLiteral("Popup"), QStringLiteral("OC"),
                        QStringLiteral("IRT")};
    drop += dropKeys;
    props.keptAnnotation = PdfKeptObjects::capture(*m_parser, annot, drop);
    if (!props.keptAnnotation)
        return;
    props.keptPopup = keptPopupOf(*m_parser, annot);
    props.sourceObject = annot->objectNumber;
    props.sourceFile = m_parser->Serial();
    props.replyTo = replyTargetOf(annot);
    const QRectF read = props.rect;
    props.rect = shown;
    // The key is of the annotation on the page as turned when read.
    props.keptPageTurn = m_rotation;
    props.keptAnnotationKey = annotationKeptKey(props);
    props.rect = read;
}

PdfKeptValue QPDFParser::addKeptAnnotation(PdfObject *annot, const QString &subtype)
{
    if (!m_document)
        return nullptr;
    PdfObjectHolder rectObj(m_parser->Resolve(annot->GetKey(QStringLiteral("Rect"))));
    if (PdfObject::ArrayLength(rectObj.get()) != 4)
        return nullptr;
    const gfx_rect_t r = PdfObject::RectOf(rectObj.get());
    QRectF rect(r.x0 + m_geometry.shiftX, m_geometry.height - r.y1 - m_geometry.shiftY,
                double(r.x1) - r.x0, double(r.y1) - r.y0);
    rect = rotatedRect(rect);
    pdf_annot_props_t props;
    props.kind = -1;
    props.subtype = subtype;
    props.annotFlags = quint32(PdfObject::IntOf(annot->GetKey(QStringLiteral("F"))));
    props.flagsFromFile = true;
    props.layer = m_annotLayer;
    props.rect = rect;
    // A pop-up kept on its own is written without a parent: the annotation its /Parent
    // names is not written with it.
    keepAnnotation(annot, props, rect,
                   subtype == QLatin1String("Popup") ? QStringList {QStringLiteral("Parent")}
                                                     : QStringList());
    if (!props.keptAnnotation)
        return nullptr;
    PdfKeptValue kept = props.keptAnnotation;
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF());
    shape.m_isAnnotation = true;
    shape.m_annot = std::move(props);
    shape.setRect(rect);
    shape.m_selected = false;
    shape.m_layer = m_annotLayer;
    m_document->addShape(shape, m_targetSlot);
    return kept;
}

void QPDFParser::drawKeptAppearance(PdfObject *annot, const PdfKeptValue &kept)
{
    // Readers draw the appearance of a kind the program does not edit (a circle, a polygon,
    // a polyline and the rest) as they draw any other. Its shapes carry the kept annotation,
    // whose save writes the appearance again with it: they are left out of the page's
    // content then, so that it is not drawn twice.
    PdfObjectHolder rectObj(m_parser->Resolve(annot->GetKey(QStringLiteral("Rect"))));
    if (PdfObject::ArrayLength(rectObj.get()) != 4)
        return;
    const gfx_rect_t r = PdfObject::RectOf(rectObj.get());
    const float box[4] = {r.x0, r.y0, r.x1, r.y1};
    const int saved = m_annotNumber;
    m_annotNumber = -1;
    m_device->setAnnotationNumber(-1);
    m_device->setHighlight(0);
    if (m_document)
        m_document->setShapeSignedAppearance(kept);
    // Polylines and polygons without one are drawn as readers make their appearance.
    if (!runAppearanceStream(annot, box))
        drawLineWithoutAppearance(annot);
    if (m_document)
        m_document->setShapeSignedAppearance(nullptr);
    m_annotNumber = saved;
}

void QPDFParser::keepLinkAppearance(PdfObject *annot, pdf_annot_props_t &props)
{
    if (!m_parser || !m_document || (m_device && m_device->rasterOnly()))
        return;
    // Keys made once: a document may have thousands of links.
    static const QString keys[] = {QStringLiteral("AP"), QStringLiteral("Border"),
                                   QStringLiteral("BS"), QStringLiteral("C")};
    QMap<QString, PdfObject *> values;
    for (const QString &key : keys) {
        if (PdfObject *value = annot->GetKey(key))
            values.insert(key, value);
    }
    if (values.isEmpty())
        return;
    props.keptAnnotation = PdfKeptObjects::collect(m_parser, values, m_keptObjects.get());
    props.keptPageTurn = m_rotation;
    props.keptAnnotationKey = props.keptAnnotation ? annotationKeptKey(props) : QByteArray();
}

// Whether a /Parent is a node of the field tree: the page tree's nodes (a /Parent some
// producers give a widget) are not.
static bool isFieldNode(const PdfObject *node)
{
    const PdfObject *type = node->GetKey(QStringLiteral("Type"));
    return !(PdfObject::IsNameOf(type, "Pages") || PdfObject::IsNameOf(type, "Page"));
}

// The value under an inheritable field key from the field or the nearest ancestor that has
// it (borrowed from `chain`, which holds the resolved ancestors).
static PdfObject *inheritedKey(const QList<PdfObject *> &chain, const QString &key)
{
    for (PdfObject *node : chain) {
        if (PdfObject *v = node->GetKey(key))
            return v;
    }
    return nullptr;
}

void QPDFParser::loadFieldAnnotation(PdfObject *annot, const QString &subtype)
{
    const double pageH = m_geometry.height;
    pdf_annot_props_t props;
    props.backgroundColor = QColor(Qt::transparent);
    props.borderColor = QColor(Qt::transparent);

    {
        PdfObjectHolder rect(m_parser->Resolve(annot->GetKey(QStringLiteral("Rect"))));
        if (rect) {
            if (PdfObject::ArrayLength(rect.get()) != 4)
                return;
            const double r[4]
                = {PdfObject::ArrayNumber(rect.get(), 0), PdfObject::ArrayNumber(rect.get(), 1),
                   PdfObject::ArrayNumber(rect.get(), 2), PdfObject::ArrayNumber(rect.get(), 3)};
            props.rect = QRectF(qMin(r[0], r[2]) + m_geometry.shiftX,
                                pageH - qMax(r[1], r[3]) - m_geometry.shiftY, std::abs(r[2] - r[0]),
                                qMax(r[1], r[3]) - qMin(r[1], r[3]));
        }
    }

    // The field and its ancestors, nearest first, for the inheritable keys.
    QList<PdfObject *> chain {annot};
    std::vector<std::unique_ptr<PdfObjectHolder>> ancestors;
    {
        QSet<int> visited;
        markVisited(annot, visited);
        PdfObject *node = annot;
        for (int depth = 0; depth < kMaxParentDepth; ++depth) {
            PdfObject *stored = node->GetKey(QStringLiteral("Parent"));
            // A kid that the field tree lists under another field than its /Parent names
            // (or without a link back): the field tree says which field it is.
            const auto listed = m_widgetFields.constFind(node->objectNumber);
            if (listed != m_widgetFields.cend())
                ancestors.push_back(
                    std::make_unique<PdfObjectHolder>(m_parser->GetObject(listed.value())));
            else if (!stored || !stored->IsReference())
                break;
            else
                ancestors.push_back(std::make_unique<PdfObjectHolder>(m_parser->Resolve(stored)));
            PdfObject *parent = ancestors.back()->get();
            if (!parent || !parent->IsDictionary() || !markVisited(parent, visited)
                || !isFieldNode(parent))
                break;
            chain.append(parent);
            node = parent;
        }
    }
    PdfObject *parent = chain.size() > 1 ? chain.at(1) : nullptr;
    // A widget that only the field tree lists under its field (it has no /Parent and no
    // kids of its own) is a widget of that field: its own /T and /V, often copies, do not
    // make it a field of its own, so the field's name and value are the listing field's.
    const bool listedWidget = parent && m_widgetFields.contains(annot->objectNumber)
        && !annot->GetKey(QStringLiteral("Parent")) && !annot->GetKey(QStringLiteral("Kids"));
    const QList<PdfObject *> valueChain = listedWidget ? chain.mid(1) : chain;
    // /DA and /Q that no field up the chain sets are the form's own defaults for its fields.
    PdfObjectHolder acroForm(m_parser->GetAcroForm());
    const auto formDefault = [&chain, &acroForm](const char *key) -> PdfObject * {
        if (PdfObject *v = inheritedKey(chain, QLatin1String(key)))
            return v;
        return acroForm && acroForm->IsDictionary() ? acroForm->GetKey(QLatin1String(key))
                                                    : nullptr;
    };

    // Field type, flags and value come from the nearest holder up the chain: a kid widget
    // often carries only its own /FT, or nothing but its appearance.
    QString fieldType = PdfObject::TextOf(inheritedKey(chain, QStringLiteral("FT")));
    props.fieldFlags = PdfObject::IntOf(inheritedKey(chain, QStringLiteral("Ff")));
    {
        PdfObject *holder = nullptr;
        for (PdfObject *node : valueChain) {
            if (node->GetKey(QStringLiteral("V"))) {
                holder = node;
                break;
            }
        }
        props.exportValue = holder ? m_parser->GetKeyText(holder, QStringLiteral("V")) : QString();
    }
    if (annot->GetKey(QStringLiteral("FT")) || !parent) {
        props.tooltip = m_parser->GetKeyText(annot, QStringLiteral("TU"));
    } else {
        props.contents = m_parser->GetKeyText(parent, QStringLiteral("CA"));
        props.tooltip = m_parser->GetKeyText(parent, QStringLiteral("TU"));
    }
    props.fieldName = fullFieldName(listedWidget ? parent : annot);
    if (fieldType.isEmpty())
        fieldType = subtype;

    if (fieldType == "Ch") {
        PdfObjectHolder opt(m_parser->Resolve(inheritedKey(chain, QStringLiteral("Opt"))));
        for (int i = 0; i < PdfObject::ArrayLength(opt.get()); ++i) {
            PdfObjectHolder item(m_parser->Resolve(opt->GetItem(i)));
            if (item && item->IsString()) {
                props.optionTexts.append(PdfObject::TextOf(item.get()));
                props.optionValues.append(PdfObject::TextOf(item.get()));
            } else if (PdfObject::IsArray(item.get())) {
                const int n = item->ArraySize();
                props.optionTexts.append(PdfObject::TextOf(item->GetItem(n == 1 ? 0 : 1)));
                props.optionValues.append(PdfObject::TextOf(item->GetItem(0)));
            }
        }
    }

    PdfObjectHolder mk(m_parser->Resolve(annot->GetKey(QStringLiteral("MK"))));
    if (mk && mk->IsDictionary()) {
        if (props.contents.isEmpty())
            props.contents = m_parser->GetKeyText(mk.get(), QStringLiteral("CA"));
        props.styleChar = m_parser->GetKeyText(mk.get(), QStringLiteral("CA"));
        props.rotation = quint32(PdfObject::IntOf(mk->GetKey(QStringLiteral("R"))));
        props.borderColor
            = annotColor(m_parser, mk.get(), mk->GetKey(QStringLiteral("BC")) ? "BC" : "Border");
        props.backgroundColor = annotColor(m_parser, mk.get(), "BG");
        props.downCaption = m_parser->GetKeyText(mk.get(), QStringLiteral("AC"));
        props.rolloverCaption = m_parser->GetKeyText(mk.get(), QStringLiteral("RC"));
    }
    // A widget without /MK /R may be turned by its appearance's matrix alone (a quarter turn
    // written as [0 1 -1 0 ...]): keep that turn, so that the field is drawn turned again once
    // its appearance is made anew.
    if (!(mk && mk->IsDictionary() && mk->GetKey(QStringLiteral("R")))) {
        PdfObjectHolder ap(m_parser->Resolve(annot->GetKey(QStringLiteral("AP"))));
        PdfObjectHolder n(ap && ap->IsDictionary()
                              ? m_parser->Resolve(ap->GetKey(QStringLiteral("N")))
                              : nullptr);
        if (n && n->IsStream()) {
            const gfx_matrix_t m = static_cast<PdfStream *>(n.get())->GetKeyMatrix("Matrix");
            const auto near = [](float v, float w) { return std::abs(v - w) < 1e-3f; };
            if (near(m.a, 0) && near(m.b, 1) && near(m.c, -1) && near(m.d, 0))
                props.rotation = 90;
            else if (near(m.a, -1) && near(m.b, 0) && near(m.c, 0) && near(m.d, -1))
                props.rotation = 180;
            else if (near(m.a, 0) && near(m.b, -1) && near(m.c, 1) && near(m.d, 0))
                props.rotation = 270;
        }
    }
    PdfObjectHolder bs(m_parser->Resolve(annot->GetKey(QStringLiteral("BS"))));
    if (bs && bs->IsDictionary()) {
        props.borderWidth = PdfObject::IntOf(bs->GetKey(QStringLiteral("W")));
        props.borderStyle = m_parser->GetKeyText(bs.get(), QStringLiteral("S"));
    }
    const int f = PdfObject::IntOf(annot->GetKey(QStringLiteral("F")));
    props.annotFlags = quint32(f);
    props.flagsFromFile = true;
    props.printable = (f & 4) && !(f & 3);
    props.locked = f & 128;
    props.visible = !(f & (1 | 2 | 32));

    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF());
    shape.m_isAnnotation = true;
    const QString highlight = m_parser->GetKeyText(annot, QStringLiteral("H"));
    if (fieldType == "Sig") {
        shape.m_type = PdfShape::Sig;
        props.kind = 7;
        loadSignatureField(annot, props);
    } else if (fieldType == "Link") {
        props.backgroundColor = QColor(Qt::transparent);
        shape.m_type = PdfShape::Link;
        props.kind = 0;
        props.borderColor = annotColor(m_parser, annot, "C");
        PdfObjectHolder border(m_parser->Resolve(annot->GetKey(QStringLiteral("Border"))));
        if (PdfObject::ArrayLength(border.get()) == 3)
            props.linkBorderWidth = cutToInt(PdfObject::ArrayNumber(border.get(), 2));
        // A border style dictionary's width takes the place of /Border's.
        PdfObjectHolder style(m_parser->Resolve(annot->GetKey(QStringLiteral("BS"))));
        PdfObjectHolder styleWidth(style && style->IsDictionary()
                                       ? m_parser->Resolve(style->GetKey(QStringLiteral("W")))
                                       : nullptr);
        if (styleWidth && styleWidth->IsNumber())
            props.linkBorderWidth = cutToInt(styleWidth->NumberOf());
        static const QStringList modes = {"N", "I", "O", "P"};
        if (modes.contains(highlight))
            props.highlightMode = quint32(modes.indexOf(highlight));
    } else if (fieldType == "Btn" && (props.fieldFlags & kFlagPushButton)) {
        shape.m_type = PdfShape::PushButton;
        props.kind = 2;
        static const QStringList modes = {"N", "P", "O", "I"};
        if (modes.contains(highlight))
            props.highlightMode = quint32(modes.indexOf(highlight));
    } else if (fieldType == "Btn") {
        // Radio buttons are told by their flag bit, not by the size of the flags.
        const bool radio = props.fieldFlags & kFlagRadio;
        shape.m_type = radio ? PdfShape::RadioBox : PdfShape::CheckBox;
        props.kind = radio ? 4 : 3;
        // The field's own value (/V, the on-state name of the button the field says is on):
        // when the widgets of a group show several buttons on, this one is the group's value.
        props.value = utf8NameText(props.exportValue);
        PdfObjectHolder ap(m_parser->Resolve(annot->GetKey(QStringLiteral("AP"))));
        PdfObjectHolder n(ap && ap->IsDictionary()
                              ? m_parser->Resolve(ap->GetKey(QStringLiteral("N")))
                              : nullptr);
        bool onStateNamed = false;
        if (n && n->IsDictionary()) {
            const auto &entries = static_cast<PdfDictionary *>(n.get())->entries;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                if (it.key() != "Off") {
                    props.exportValue = utf8NameText(it.key());
                    onStateNamed = true;
                    break;
                }
            }
        }
        // A button without appearances names its on state by /AS alone: shown on, it stays
        // on, whatever the field's value says.
        const QString shownState = utf8NameText(m_parser->GetKeyText(annot, QStringLiteral("AS")));
        if (!onStateNamed && !shownState.isEmpty() && shownState != QLatin1String("Off"))
            props.exportValue = shownState;
        // /Off, or no state at all, is never on: a box without appearances whose value is
        // /Off has no on-state name to compare with.
        props.checked = !shownState.isEmpty() && shownState != QLatin1String("Off")
            && props.exportValue == shownState;
        props.checkedAsRead = props.checked ? 1 : 0;
        if (props.styleChar.isEmpty())
            props.styleChar = m_parser->GetKeyText(annot, QStringLiteral("CA"));
    } else if (fieldType == "Ch") {
        // The option /V names (or its text), -1 for none.
        const auto optionOf = [&props](const QString &text) {
            const int i = int(props.optionValues.indexOf(text));
            return i >= 0 ? i : int(props.optionTexts.indexOf(text));
        };
        // The options several choices name: a list box that allows them holds an array.
        QVector<qint32> chosen;
        {
            PdfObjectHolder v(m_parser->Resolve(inheritedKey(valueChain, QStringLiteral("V"))));
            props.value
                = v && (v->IsString() || v->IsName()) ? PdfObject::TextOf(v.get()) : QString();
            for (int i = 0; i < PdfObject::ArrayLength(v.get()); ++i) {
                PdfObjectHolder item(m_parser->Resolve(v->GetItem(i)));
                if (!item || !(item->IsString() || item->IsName()))
                    continue;
                const QString text = PdfObject::TextOf(item.get());
                if (props.value.isEmpty())
                    props.value = text;
                const int option = optionOf(text);
                if (option >= 0 && !chosen.contains(option))
                    chosen.append(option);
            }
        }
        {
            PdfObjectHolder dv(m_parser->Resolve(inheritedKey(valueChain, QStringLiteral("DV"))));
            props.exportValue
                = dv && (dv->IsString() || dv->IsName()) ? PdfObject::TextOf(dv.get()) : QString();
        }
        // The chosen option: /I, else the option /V names; none when neither says. A field
        // without /V keeps an empty value, so that a save leaves it without one.
        const int n = int(props.optionTexts.size());
        PdfObjectHolder sel(m_parser->Resolve(annot->GetKey(QStringLiteral("I"))));
        if (PdfObject::IsArray(sel.get()) && sel->ArraySize() > 0) {
            props.selectedIndex = cutToInt(PdfObject::ArrayNumber(sel.get(), 0));
        } else {
            props.selectedIndex
                = props.value.isEmpty() ? -1 : int(props.optionValues.indexOf(props.value));
            if (props.selectedIndex < 0 && !props.value.isEmpty())
                props.selectedIndex = int(props.optionTexts.indexOf(props.value));
        }
        if (n == 0)
            props.selectedIndex = 0;
        else if (props.selectedIndex >= n)
            props.selectedIndex = n - 1;
        else if (props.selectedIndex < -1)
            props.selectedIndex = -1;
        const bool combo = props.fieldFlags & kFlagCombo;
        if (!combo && (props.fieldFlags & kFlagMultiSelect) && n > 0) {
            // Every chosen option: those the value names, else those /I lists.
            if (chosen.isEmpty() && PdfObject::IsArray(sel.get())) {
                for (int i = 0; i < qMin(sel->ArraySize(), n); ++i) {
                    const int option = cutToInt(PdfObject::ArrayNumber(sel.get(), i));
                    if (option >= 0 && option < n && !chosen.contains(option))
                        chosen.append(option);
                }
            }
            std::sort(chosen.begin(), chosen.end());
            props.selectedIndices = chosen;
            if (!chosen.isEmpty())
                props.selectedIndex = chosen.first();
        }
        shape.m_type = combo ? PdfShape::ComboBox : PdfShape::ListBox;
        props.kind = combo ? 5 : 6;
    } else if (fieldType == "Tx") {
        shape.m_type = PdfShape::TextField;
        props.kind = 1;
        props.maxLength = PdfObject::IntOf(inheritedKey(chain, QStringLiteral("MaxLen")));
        props.quadding = quint32(PdfObject::IntOf(formDefault("Q")));
        PdfObjectHolder v(m_parser->Resolve(inheritedKey(valueChain, QStringLiteral("V"))));
        props.value = v && (v->IsString() || v->IsStream()) ? textOfValue(v.get()) : QString();
        if (props.value.isEmpty()) {
            PdfObjectHolder dv(m_parser->Resolve(inheritedKey(valueChain, QStringLiteral("DV"))));
            props.value
                = dv && (dv->IsString() || dv->IsStream()) ? textOfValue(dv.get()) : QString();
        }
        props.value.replace("\r\n", "\n");
    } else {
        // A widget of no field the program knows is kept as read, with its appearance.
        if (subtype == QLatin1String("Widget"))
            addKeptAnnotation(annot, subtype);
        return;
    }

    if (props.kind == 1 || (props.kind >= 3 && props.kind <= 6)) {
        // The default value a form reset returns the field to: its /DV, its own or its
        // field's (a text as a string or a stream, a state or an option as a name or a
        // string); none without one.
        PdfObjectHolder dv(m_parser->Resolve(inheritedKey(valueChain, QStringLiteral("DV"))));
        if (dv && (dv->IsString() || dv->IsStream()))
            props.defaultValue = textOfValue(dv.get());
        else if (dv && dv->IsName())
            props.defaultValue = PdfObject::TextOf(dv.get());
        if (props.kind == 1)
            props.defaultValue.replace("\r\n", "\n");
    }
    {
        // A link is no field: the form's defaults are not its own.
        PdfObject *fieldDA = inheritedKey(chain, QStringLiteral("DA"));
        PdfObjectHolder da(m_parser->Resolve(fieldType == "Link" ? fieldDA : formDefault("DA")));
        const QByteArray bytes
            = da && da->IsString() ? textOfValue(da.get()).toLatin1() : QByteArray();
        parseDefaultAppearance(bytes, props);
        // The default appearance the field has, its own or the form's, as the file gives it,
        // for a save that keeps it.
        if (fieldType != "Link" && da && da->IsString()) {
            props.keptDefaultAppearance = static_cast<PdfString *>(da.get())->bytes;
            props.keptDefaultAppearanceKey = defaultAppearanceKey(props);
        }
    }
    props.rect = rotatedRect(props.rect);
    loadAnnotActions(annot, props.actions);
    keepOtherTriggers(annot, props);
    // A page imported into a document that counts in other units than points (an XPS
    // document, in 1/96 inch): the key that tells a save whether the widget still shows what
    // it was read with is made in points, as the writer compares it; then the text size
    // counts in the document's units, as the rectangle does, so that the text keeps its
    // size on paper.
    const double unit = m_documentUnits != 72 ? m_documentUnits / 72.0 : 1.0;
    const QRectF shown = props.rect;
    if (unit != 1)
        props.rect = QRectF(shown.topLeft() / unit, shown.size() / unit);
    if (props.kind >= 1 && props.kind <= 7)
        keepWidgetAppearance(annot, props, inheritedKey(valueChain, QStringLiteral("V")),
                             inheritedKey(valueChain, QStringLiteral("DV")));
    props.rect = shown;
    if (unit != 1 && props.fontSize > 0)
        props.fontSize = std::max(1, int(std::lround(std::min(props.fontSize * unit, 1e6))));
    if (props.kind == 7)
        drawSignedAppearance(annot, props);
    else if (props.kind == 0)
        keepLinkAppearance(annot, props);
    // Pictures for the page view; a page drawn as pixels alone draws the appearance itself.
    // Buttons show theirs. Text and choice fields are painted from their values, except a
    // widget locked or read-only as an annotation (/F), whose look the user cannot change
    // (watermarks drawn as fields): a picture for every field would cost a form-heavy book
    // several times its reading time and tens of kilobytes a field.
    constexpr quint32 kReadOnlyOrLocked = 64 | 128;
    const bool fixedLook = (props.kind == 1 || props.kind == 5 || props.kind == 6)
        && (props.annotFlags & kReadOnlyOrLocked) != 0;
    // A text field read without a value may still show one in its appearance (a value its
    // format script wrote there): it looks as the file draws it until the user types into it.
    // An appearance that draws nothing costs one pixel.
    const bool lookWithoutValue = props.kind == 1 && props.value.isEmpty();
    if (((props.kind >= 2 && props.kind <= 4) || fixedLook || lookWithoutValue) && m_document
        && m_document->wantsFieldPictures() && !(m_device && m_device->rasterOnly()))
        loadButtonIcon(annot, props);
    // A page drawn as pixels alone keeps no field shapes: the fields' own appearances are
    // drawn in their place, as other viewers draw a page. A signed signature has drawn its
    // appearance already.
    if (m_device && m_device->rasterOnly() && props.visible && props.kind != 7)
        loadAppearanceOnly(annot);
    props.layer = m_annotLayer;
    if (props.kind >= 1 && props.kind <= 7) {
        props.fieldNode = keepFieldNodes(chain, props.kind == 3 || props.kind == 4);
        if (props.fieldNode)
            props.keptFieldKey = fieldTreeKey(props);
    }
    shape.setRect(props.rect);
    shape.m_annot = std::move(props);
    shape.m_selected = false;
    shape.m_layer = m_annotLayer;
    if (m_document)
        m_document->addShape(shape, m_targetSlot);
}

std::shared_ptr<const pdf_field_node_t> QPDFParser::keepFieldNodes(const QList<PdfObject *> &chain,
                                                                   bool isButton)
{
    // The keys a field holds, whoever of its nodes holds them.
    static const QStringList fieldKeys = {
        QStringLiteral("FT"), QStringLiteral("Ff"),  QStringLiteral("T"),      QStringLiteral("TU"),
        QStringLiteral("TM"), QStringLiteral("V"),   QStringLiteral("DV"),     QStringLiteral("DA"),
        QStringLiteral("Q"),  QStringLiteral("Opt"), QStringLiteral("MaxLen"), QStringLiteral("TI"),
        QStringLiteral("I")};
    if (!m_parser || chain.isEmpty())
        return nullptr;
    // Every node is an object of its own, and none above the widget is a widget too (a
    // widget given another widget as its parent): those are written as one field.
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const PdfObject *node = chain.at(i);
        if (node->objectNumber <= 0)
            return nullptr;
        if (i > 0
            && (node->GetKey(QStringLiteral("Rect"))
                || PdfObject::IsNameOf(node->GetKey(QStringLiteral("Subtype")), "Widget")))
            return nullptr;
    }
    const quint64 source = m_parser->Serial();
    const auto nodeOf = [&](const PdfObject *node) {
        auto made = std::make_shared<pdf_field_node_t>();
        made->objectNumber = node->objectNumber;
        made->source = source;
        made->order = m_fieldOrder.value(node->objectNumber, 0);
        made->hasName = node->GetKey(QStringLiteral("T")) != nullptr;
        made->linksUp = node->GetKey(QStringLiteral("Parent")) != nullptr;
        made->partialName
            = m_parser->GetKeyText(const_cast<PdfObject *>(node), QStringLiteral("T"));
        return made;
    };
    std::shared_ptr<const pdf_field_node_t> parent;
    {
        QMutexLocker lock(&m_fieldNodesLock);
        for (qsizetype i = chain.size() - 1; i >= 1; --i) {
            PdfObject *node = chain.at(i);
            const auto found = m_fieldNodes.constFind(node->objectNumber);
            if (found != m_fieldNodes.cend()) {
                parent = found.value();
                continue;
            }
            auto made = nodeOf(node);
            made->parent = parent;
            QMap<QString, PdfObject *> values;
            const auto &entries = static_cast<PdfDictionary *>(node)->entries;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                // A field above its widgets is on no page of its own: a /P there is left out.
                if (it.key() == QLatin1String("Kids") || it.key() == QLatin1String("Parent")
                    || it.key() == QLatin1String("P"))
                    continue;
                values.insert(it.key(), it.value());
                made->ownKeys.append(it.key());
            }
            if (!values.isEmpty()) {
                made->entries = PdfKeptObjects::collect(m_parser, values, m_keptObjects.get());
                if (!made->entries)
                    return nullptr;
            }
            m_fieldNodes.insert(node->objectNumber, made);
            parent = made;
        }
    }
    auto widget = nodeOf(chain.first());
    widget->parent = parent;
    QMap<QString, PdfObject *> values;
    for (const QString &key : fieldKeys) {
        PdfObject *value = chain.first()->GetKey(key);
        if (!value)
            continue;
        widget->ownKeys.append(key);
        // A button's own value: a widget of a radio group may name another state than the
        // group's value, and is written with its own again.
        if (isButton && (key == QLatin1String("V") || key == QLatin1String("DV")))
            values.insert(key, value);
    }
    if (!values.isEmpty()) {
        widget->entries = PdfKeptObjects::collect(m_parser, values, m_keptObjects.get());
        if (!widget->entries)
            return nullptr;
    }
    return widget;
}

void QPDFParser::keepWidgetAppearance(PdfObject *annot, pdf_annot_props_t &props, PdfObject *value,
                                      PdfObject *defaultValue)
{
    QMap<QString, PdfObject *> values;
    // Text and choice fields: the value as read (a button's value is its group's state).
    if (props.kind == 1 || props.kind == 5 || props.kind == 6) {
        if (value)
            values.insert(QStringLiteral("V"), value);
        if (defaultValue)
            values.insert(QStringLiteral("DV"), defaultValue);
        props.keptValueKey = fieldValueKey(props);
    }
    // A signature field's value (its signature dictionary) and a check box's state as read:
    // a save that does not sign the field, or leaves the box as it was, writes them again.
    if ((props.kind == 7 || props.kind == 3) && value) {
        values.insert(QStringLiteral("V"), value);
        if (props.kind == 3 && defaultValue)
            values.insert(QStringLiteral("DV"), defaultValue);
    }
    values.insert(QStringLiteral("AP"), annot->GetKey(QStringLiteral("AP")));
    values.insert(QStringLiteral("MK"), annot->GetKey(QStringLiteral("MK")));
    // The state shown as read (or none): a widget left as it was shows the same one.
    values.insert(QStringLiteral("AS"), annot->GetKey(QStringLiteral("AS")));
    // The border as the file gives it (or not): a reader that builds the field's look anew
    // insets its text and symbols by the border's width, and leaves no inset without one.
    values.insert(QStringLiteral("BS"), annot->GetKey(QStringLiteral("BS")));
    values.insert(QStringLiteral("Border"), annot->GetKey(QStringLiteral("Border")));
    std::unique_ptr<PdfIndirectReference> font;
    const auto found = m_formFontObjects.constFind(props.keptFontResource);
    if (found != m_formFontObjects.cend()) {
        font = std::make_unique<PdfIndirectReference>(found->first, found->second);
        values.insert(QStringLiteral("DAFont"), font.get());
    }
    props.keptAppearance = PdfKeptObjects::collect(m_parser, values, m_keptObjects.get());
    // A signature dictionary whose /Reference reaches the document itself (its catalog, for
    // a certifying signature) cannot be kept whole: it is kept without that entry, which no
    // longer holds for a rewritten file; failing that, the appearance is kept without it.
    if (!props.keptAppearance && props.kind == 7 && values.remove(QStringLiteral("V"))) {
        PdfObjectHolder signature(m_parser->Resolve(value));
        std::unique_ptr<PdfDictionary> trimmed;
        if (signature && signature->IsDictionary()) {
            trimmed = std::make_unique<PdfDictionary>();
            const auto &entries = static_cast<PdfDictionary *>(signature.get())->entries;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                if (it.key() != QLatin1String("Reference"))
                    trimmed->entries.insert(it.key(), PdfObject::Clone(it.value()));
            }
            values.insert(QStringLiteral("V"), trimmed.get());
            props.keptAppearance = PdfKeptObjects::collect(m_parser, values, m_keptObjects.get());
            values.remove(QStringLiteral("V"));
        }
        if (!props.keptAppearance)
            props.keptAppearance = PdfKeptObjects::collect(m_parser, values, m_keptObjects.get());
    }
    props.keptPageTurn = m_rotation;
    props.keptAppearanceKey = widgetAppearanceKey(props);
    props.keptMkKey = widgetMkKey(props);
}

// A string's text, or a stream's filtered data as Latin-1.
QString QPDFParser::textOfValue(PdfObject *value)
{
    if (!value)
        return QString();
    if (value->IsStream()) {
        auto *stream = static_cast<PdfStream *>(value);
        if (stream->undecoded)
            return QString();
        QByteArray bytes;
        stream->GetData(bytes);
        return QString::fromLatin1(bytes);
    }
    return PdfObject::TextOf(value);
}

void QPDFParser::loadMarkupAnnotation(PdfObject *annot, const QString &subtype)
{
    const double pageH = m_geometry.height;
    // Fills of a Highlight's appearance are drawn see-through.
    m_device->setHighlight(subtype == "Highlight" ? 1 : 0);
    ++m_annotNumber;
    PdfObjectHolder rectObj(m_parser->Resolve(annot->GetKey(QStringLiteral("Rect"))));
    const gfx_rect_t r = PdfObject::RectOf(rectObj.get());
    QRectF rect(r.x0 + m_geometry.shiftX, pageH - r.y1 - m_geometry.shiftY, double(r.x1) - r.x0,
                double(r.y1) - r.y0);

    bool popupOpen = false;
    {
        PdfObjectHolder popup(m_parser->Resolve(annot->GetKey(QStringLiteral("Popup"))));
        if (popup && popup->IsDictionary())
            popupOpen = popup->LookupBool("Open") == 1;
    }
    pdf_annot_props_t props;
    const bool attachment = subtype == "FileAttachment";
    props.kind = subtype == "Text" ? 9 : attachment ? 7 : 8;
    if (attachment)
        loadFileSpec(annot, props);
    props.annotFlags = quint32(PdfObject::IntOf(annot->GetKey(QStringLiteral("F"))));
    props.flagsFromFile = true;
    props.contents = m_parser->GetKeyText(annot, QStringLiteral("Contents"));
    props.locked = PdfObject::IntOf(annot->GetKey(QStringLiteral("F"))) & 128;
    props.backgroundColor = annotColor(m_parser, annot, "C");
    props.visible = popupOpen;
    {
        PdfObjectHolder ca(m_parser->Resolve(annot->GetKey(QStringLiteral("CA"))));
        // 0 or absent means opaque; a value outside 0..1 is cut to that range (a negative
        // one counts as 0), so that nothing beyond it is painted with or written again.
        const double opacity = ca && ca->IsNumber() ? ca->NumberOf() : 0;
        props.opacity = std::isfinite(opacity) && opacity > 0 ? std::min(opacity, 1.0) : 1.0;
    }
    props.author = m_parser->GetKeyText(annot, QStringLiteral("T"));
    props.fieldName = m_parser->GetKeyText(annot, QStringLiteral("Subj"));
    if (props.fieldName.isEmpty() || attachment)
        props.fieldName = m_parser->GetKeyText(annot, QStringLiteral("Name"));
    props.subtype = subtype;
    props.blendMode = m_parser->GetKeyText(annot, QStringLiteral("BM"));
    props.creationDate = m_parser->GetKeyText(annot, QStringLiteral("CreationDate"));
    props.value = m_parser->GetKeyText(annot, QStringLiteral("M"));

    PdfShape carrier(PdfShape::None, QColor(), QString(), QRectF());
    carrier.m_type = attachment  ? PdfShape::Attach
        : subtype == "Highlight" ? PdfShape::Highlight
                                 : PdfShape::Popup;
    carrier.m_isAnnotation = true;
    carrier.m_annotNumber = m_annotNumber;
    carrier.m_drawn = false;
    if (attachment) {
        int key = annot->objectNumber > 0 ? m_attachmentKeys.value(annot->objectNumber) : 0;
        if (key <= 0) {
            key = ++m_attachmentCounter;
            if (annot->objectNumber > 0)
                m_attachmentKeys.insert(annot->objectNumber, key);
        }
        props.quadding = quint32(key);
        if (m_attachmentPanel) {
            m_attachmentPanel->addAttachment(props.fileName, props.contents, props.creationDate,
                                             attachmentSizeText(props.fileData.size()),
                                             props.fileData, false, key);
        }
    }
    props.rect = rect;
    props.layer = m_annotLayer;
    // Kept as read: one without an appearance (readers draw their own), a file attachment
    // and a caret (their appearances drawn as read, text and blend mode included). A file
    // attachment's file is written from the record (the attachments panel edits it).
    // So is one that shows nothing (hidden, or not for viewing): its appearance is not drawn.
    const bool hidden = annotationHidden(annot);
    if (!annot->GetKey(QStringLiteral("AP")) || attachment || subtype == QLatin1String("Caret")
        || hidden)
        keepAnnotation(annot, props, rotatedRect(rect),
                       attachment ? QStringList {QStringLiteral("FS")} : QStringList());
    if (!props.keptAnnotation && !(m_device && m_device->rasterOnly()))
        keepMarkupEntries(annot, props);
    carrier.m_annot = props;
    carrier.setRect(rect);
    carrier.m_layer = m_annotLayer;
    if (m_document)
        m_document->addShape(carrier, m_targetSlot);
    // The appearance's path shapes carry the annotation's number, so that they move with it.
    m_device->setAnnotationNumber(m_annotNumber);
    const float box[4] = {r.x0, r.y0, r.x1, r.y1};
    const bool appearance = runAppearanceStream(annot, box);
    rect = rotatedRect(rect);
    if (!appearance && attachment && !hidden && m_document)
        addAttachmentIcon(props.fieldName, rect.topLeft());
    if (m_document)
        m_document->setAnnotationRect(m_annotNumber, m_targetSlot, rect);
}

void QPDFParser::keepOtherTriggers(PdfObject *annot, pdf_annot_props_t &props)
{
    if (m_device && m_device->rasterOnly())
        return;
    props.sourceObject = annot->objectNumber;
    props.sourceFile = m_parser->Serial();
    PdfObjectHolder aa(m_parser->Resolve(annot->GetKey(QStringLiteral("AA"))));
    if (!aa || !aa->IsDictionary())
        return;
    props.mouseUpInAdditional
        = aa->GetKey(QStringLiteral("U")) && !annot->GetKey(QStringLiteral("A"));
    // The triggers the action records hold (see loadAnnotActions); the others (keystroke,
    // format, validate, calculate, page open and close, ...) are kept as read.
    static const QStringList held = {"U", "E", "X", "D", "Fo", "Bl"};
    QStringList keys;
    const auto &entries = static_cast<const PdfDictionary *>(aa.get())->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!held.contains(it.key()))
            keys.append(it.key());
    }
    if (!keys.isEmpty())
        props.keptTriggers = PdfKeptObjects::captureKeys(*m_parser, aa.get(), keys);
}

void QPDFParser::keepMarkupEntries(PdfObject *annot, pdf_annot_props_t &props)
{
    // The entries a save writes from the record (and the appearance state, whose appearance
    // is made anew); the structure parent is the tagged content's, the reply target is
    // mapped to its written number.
    static const QStringList written = {
        "Type",     "Subtype",      "Rect", "M", "CreationDate", "C",  "Subj", "QuadPoints", "F",
        "OC",       "BM",           "P",    "T", "CA",           "AP", "AS",   "Popup",      "FS",
        "Contents", "StructParent", "IRT"};
    const bool textMarkup = props.subtype == QLatin1String("Highlight")
        || props.subtype == QLatin1String("Underline") || props.subtype == QLatin1String("Squiggly")
        || props.subtype == QLatin1String("StrikeOut");
    QStringList keys;
    const auto &entries = static_cast<const PdfDictionary *>(annot)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // A file attachment's icon name is written from the record.
        if (it.key() == QLatin1String("Name") && props.kind == 7)
            continue;
        if (it.key() == QLatin1String("QuadPoints") && !textMarkup)
            keys.append(it.key());
        else if (!written.contains(it.key()))
            keys.append(it.key());
    }
    if (!keys.isEmpty())
        props.keptEntries = PdfKeptObjects::captureKeys(*m_parser, annot, keys);
    props.keptPopup = keptPopupOf(*m_parser, annot);
    props.sourceObject = annot->objectNumber;
    props.sourceFile = m_parser->Serial();
    props.replyTo = replyTargetOf(annot);
}

// A file attachment that brings no appearance of its own shows the icon its /Name asks for
// (the paperclip for any other name): a yellow outline at the top-left corner of the
// rectangle as the page shows it (turned pages included), upright, carrying the annotation's number
// so that it moves, saves and deletes with the annotation.
void QPDFParser::addAttachmentIcon(const QString &iconName, const QPointF &topLeft)
{
    QPainterPath icon = iconName == QLatin1String("Tag") ? attachIconTag()
        : iconName == QLatin1String("PushPin")           ? attachIconPushPin()
        : iconName == QLatin1String("GraphPin")          ? attachIconGraphPin()
                                                         : attachIconPaperclip();
    icon.translate(topLeft);
    m_document->addPathShape(nullptr, 1, m_annotNumber, icon, QPainterPath(),
                             QBrush(Qt::yellow, Qt::SolidPattern), QPen(), m_targetSlot);
}

bool QPDFParser::loadAppearanceOnly(PdfObject *annot)
{
    const int saved = m_annotNumber;
    m_annotNumber = -1;
    m_device->setAnnotationNumber(-1);
    m_device->setHighlight(0);
    PdfObjectHolder rectObj(m_parser->Resolve(annot->GetKey(QStringLiteral("Rect"))));
    const gfx_rect_t r = PdfObject::RectOf(rectObj.get());
    const float box[4] = {r.x0, r.y0, r.x1, r.y1};
    const bool drawn = runAppearanceStream(annot, box)
        || (m_parser->GetKeyText(annot, QStringLiteral("Subtype")) == "Line"
            && drawLineWithoutAppearance(annot));
    m_annotNumber = saved;
    return drawn;
}

bool QPDFParser::annotationHidden(PdfObject *annot)
{
    // Hidden (2) and not viewed (32) annotations show nothing.
    PdfObjectHolder flags(m_parser->Resolve(annot->GetKey(QStringLiteral("F"))));
    return flags && flags->IsNumber() && (PdfObject::IntOf(flags.get()) & (2 | 32)) != 0;
}

bool QPDFParser::drawLineWithoutAppearance(PdfObject *annot)
{
    if (annotationHidden(annot))
        return false;
    // A line's two points (/L), or the vertices of a polyline or polygon (/Vertices).
    const QString subtype = m_parser->GetKeyText(annot, QStringLiteral("Subtype"));
    const bool polygon = subtype == QLatin1String("Polygon");
    const bool line = subtype == QLatin1String("Line");
    if (!line && !polygon && subtype != QLatin1String("PolyLine"))
        return false;
    PdfObjectHolder points(
        m_parser->Resolve(annot->GetKey(line ? QStringLiteral("L") : QStringLiteral("Vertices"))));
    const int count = PdfObject::ArrayLength(points.get());
    if (line ? count != 4 : (count < 4 || count % 2 != 0 || count > 20000))
        return false;
    QList<double> l;
    for (int i = 0; i < count; ++i) {
        l.append(PdfObject::ArrayNumber(points.get(), i));
        if (!std::isfinite(l.last()) || std::abs(l.last()) > 1e6)
            return false;
    }
    // Leader lines and line endings shape the appearance beyond the line itself.
    PdfObjectHolder leader(m_parser->Resolve(annot->GetKey(QStringLiteral("LL"))));
    if (leader && leader->IsNumber() && leader->NumberOf() != 0)
        return false;
    PdfObjectHolder endings(m_parser->Resolve(annot->GetKey(QStringLiteral("LE"))));
    for (int i = 0; i < PdfObject::ArrayLength(endings.get()); ++i) {
        PdfObjectHolder ending(m_parser->Resolve(endings->GetItem(i)));
        if (!PdfObject::IsNameOf(ending.get(), "None"))
            return false;
    }
    // The colour: gray, RGB or CMYK; none (or an empty array) draws nothing.
    PdfObjectHolder colour(m_parser->Resolve(annot->GetKey(QStringLiteral("C"))));
    const int components = PdfObject::ArrayLength(colour.get());
    static const char *const colourOperators[] = {nullptr, "G", nullptr, "RG", "K"};
    if (components < 1 || components > 4 || !colourOperators[components])
        return false;
    // The width and dashes of the border style, else of /Border [h v w [dash]].
    double width = 1;
    QList<double> dashes;
    PdfObjectHolder style(m_parser->Resolve(annot->GetKey(QStringLiteral("BS"))));
    PdfObjectHolder border(m_parser->Resolve(annot->GetKey(QStringLiteral("Border"))));
    PdfObjectHolder dashArray;
    if (style && style->IsDictionary()) {
        PdfObjectHolder w(m_parser->Resolve(style->GetKey(QStringLiteral("W"))));
        if (w && w->IsNumber())
            width = w->NumberOf();
        PdfObjectHolder kind(m_parser->Resolve(style->GetKey(QStringLiteral("S"))));
        if (PdfObject::IsNameOf(kind.get(), "D")) {
            dashArray.reset(m_parser->Resolve(style->GetKey(QStringLiteral("D"))));
            dashes = {3};
        }
    } else if (PdfObject::ArrayLength(border.get()) >= 3) {
        width = PdfObject::ArrayNumber(border.get(), 2);
        if (PdfObject::ArrayLength(border.get()) >= 4)
            dashArray.reset(m_parser->Resolve(border->GetItem(3)));
    }
    if (!std::isfinite(width) || width <= 0 || width > 1e4)
        return false;
    if (dashArray && PdfObject::ArrayLength(dashArray.get()) > 0) {
        dashes.clear();
        for (int i = 0; i < std::min(PdfObject::ArrayLength(dashArray.get()), 16); ++i) {
            const double d = PdfObject::ArrayNumber(dashArray.get(), i);
            if (std::isfinite(d) && d >= 0 && d < 1e4)
                dashes.append(d);
        }
    }
    QByteArray content = "q\n";
    for (int i = 0; i < components; ++i) {
        const double c = PdfObject::ArrayNumber(colour.get(), i);
        content += QByteArray::number(std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0) + ' ';
    }
    content += QByteArray(colourOperators[components]) + ' ' + QByteArray::number(width) + " w [";
    for (double d : std::as_const(dashes))
        content += QByteArray::number(d) + ' ';
    // A polygon is filled with its interior colour (/IC) when it has one, and closed.
    PdfObjectHolder interior(m_parser->Resolve(annot->GetKey(QStringLiteral("IC"))));
    const int inside = polygon ? PdfObject::ArrayLength(interior.get()) : 0;
    static const char *const fillOperators[] = {nullptr, "g", nullptr, "rg", "k"};
    const bool filled = inside >= 1 && inside <= 4 && fillOperators[inside];
    content += "] 0 d";
    for (int i = 0; filled && i < inside; ++i) {
        const double c = PdfObject::ArrayNumber(interior.get(), i);
        content += ' ' + QByteArray::number(std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0);
    }
    if (filled)
        content += ' ' + QByteArray(fillOperators[inside]);
    for (int i = 0; i + 1 < l.size(); i += 2) {
        content += ' ' + QByteArray::number(l[i]) + ' ' + QByteArray::number(l[i + 1])
            + (i == 0 ? " m" : " l");
    }
    content += polygon ? (filled ? " b\nQ\n" : " s\nQ\n") : " S\nQ\n";
    pdf_content_state_t *state = newContentState(m_parser, pageBaseMatrix());
    if (!state)
        return false;
    pdf_content_reader_t reader;
    reader.set(content.constData(), int(content.size()));
    runBuffer(state, nullptr, nullptr, &reader);
    freeContentState(state);
    return true;
}

bool QPDFParser::runAppearanceStream(PdfObject *annot, const float rect[4])
{
    if (!m_parser || !annot || annotationHidden(annot))
        return false;
    PdfObjectHolder ap(m_parser->Resolve(annot->GetKey(QStringLiteral("AP"))));
    if (!ap || !ap->IsDictionary())
        return false;
    PdfObjectHolder normal(m_parser->Resolve(ap->GetKey(QStringLiteral("N"))));
    PdfObjectHolder stateStream;
    if (normal && normal->IsDictionary()) {
        const QString shown = m_parser->GetKeyText(annot, QStringLiteral("AS"));
        if (!shown.isEmpty())
            stateStream.reset(m_parser->Resolve(normal->GetKey(shown)));
    }
    const PdfObjectHolder &n = stateStream ? stateStream : normal;
    if (!n || !n->IsStream())
        return false;
    pdf_content_state_t *state = newContentState(m_parser, pageBaseMatrix());
    if (!state)
        return false;
    pdf_xobject_t *form = nullptr;
    if (load_xobject(state, &form, n.get()) != 0 || !form) {
        freeContentState(state);
        return false;
    }
    const gfx_rect_t t = gfx_rect_transform(form->matrix, form->bbox);
    const double tw = double(t.x1) - t.x0;
    const double th = double(t.y1) - t.y0;
    // A form whose box has no extent has no placement that fits it into the rectangle.
    if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th)) {
        pdf_xobject_release(form);
        freeContentState(state);
        return false;
    }
    const double sx = (double(rect[2]) - rect[0]) / tw;
    const double sy = (double(rect[3]) - rect[1]) / th;
    const gfx_matrix_t placement
        = {float(sx), 0, 0, float(sy), float(rect[0] - t.x0 * sx), float(rect[1] - t.y0 * sy)};
    if (onAppearance)
        onAppearance(placement);
    // The form's resources as its own object gives them, parsed again by number.
    PdfObjectHolder formObject(n->objectNumber >= 1 ? m_parser->GetObject(n->objectNumber)
                                                    : nullptr);
    PdfObjectHolder resources(
        formObject ? m_parser->Resolve(PdfObject::Lookup(formObject.get(), "Resources")) : nullptr);
    runXObject(state, resources.get(), form, placement);
    freeContentState(state);
    pdf_xobject_release(form);
    return true;
}

void QPDFParser::parseDefaultAppearance(const QByteArray &bytes, pdf_annot_props_t &props)
{
    props.fontName = "Helvetica";
    props.fontSize = 0;
    props.textColor = QColor(Qt::black);
    if (bytes.isEmpty())
        return;
    StreamDevice input(bytes);
    PdfTokenizer lexer(&input);
    QString pendingName;
    QList<double> operands;
    // The string's end is the normal end of the default appearance, not an error to log.
    while (lexer.NextToken()) {
        switch (lexer.type) {
        case PdfTokenName:
            pendingName = QString::fromLatin1(lexer.TokenBytes());
            break;
        case PdfTokenNumber:
            if (operands.size() < 64)
                operands.append(lexer.NumberValue());
            break;
        case PdfTokenString:
            debugLog(QString::fromLatin1(lexer.TokenBytes()));
            break;
        case PdfTokenKeyword: {
            const QByteArray word = lexer.TokenBytes();
            if (word == "endstream")
                return;
            if (word == "Tf") {
                QString font = pendingName;
                props.keptFontResource = pendingName;
                for (const auto &pair : m_formFonts) {
                    if (pair.first == font) {
                        font = pair.second;
                        break;
                    }
                }
                props.fontName = standardFontDisplayName(font);
                if (operands.size() == 1)
                    props.fontSize = cutToInt(operands.at(0));
            } else if (word == "rg" && operands.size() == 3) {
                props.textColor = QColor(component(operands.at(0)), component(operands.at(1)),
                                         component(operands.at(2)));
            } else if (word == "k" && operands.size() == 4) {
                props.textColor
                    = QColor::fromCmyk(component(operands.at(0)), component(operands.at(1)),
                                       component(operands.at(2)), component(operands.at(3)));
            }
            operands.clear();
            break;
        }
        default:
            break;
        }
    }
}

void QPDFParser::loadFormFonts()
{
    m_formFonts.clear();
    m_formFontObjects.clear();
    m_keptObjects->clear();
    if (!m_parser)
        return;
    PdfObjectHolder form(m_parser->GetAcroForm());
    if (!form || !form->IsDictionary())
        return;
    PdfObjectHolder dr(m_parser->Resolve(form->GetKey(QStringLiteral("DR"))));
    if (!dr || !dr->IsDictionary())
        return;
    PdfObjectHolder fonts(
        m_parser->Resolve(dr->GetKey(QStringLiteral("Font"), QStringLiteral("font"))));
    if (!fonts || !fonts->IsDictionary())
        return;
    const auto &entries = static_cast<PdfDictionary *>(fonts.get())->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it.value() || !(it.value()->IsReference() || it.value()->IsDictionary()))
            continue;
        PdfObjectHolder font(m_parser->Resolve(it.value()));
        if (font && font->IsDictionary()) {
            m_formFonts.append(
                {it.key(), m_parser->GetKeyText(font.get(), QStringLiteral("BaseFont"))});
            if (it.value()->IsReference())
                m_formFontObjects.insert(
                    it.key(), {it.value()->objectNumber, qMax(0, it.value()->generation)});
        }
    }
}

void QPDFParser::loadWidgetFields()
{
    m_widgetFields.clear();
    m_fieldOrder.clear();
    {
        QMutexLocker lock(&m_fieldNodesLock);
        m_fieldNodes.clear();
    }
    if (!m_parser)
        return;
    PdfObjectHolder form(m_parser->GetAcroForm());
    if (!form || !form->IsDictionary())
        return;
    // Fields with their depth, walked from /Fields down the /Kids; a widget kid without a
    // /Parent names its field only here.
    QSet<int> visited;
    QList<QPair<int, int>> pending;
    const auto addKids = [&](PdfObject *kids, int field, int depth) {
        PdfObjectHolder list(m_parser->Resolve(kids));
        for (int i = 0; i < PdfObject::ArrayLength(list.get()); ++i) {
            const PdfObject *kid = list->GetItem(i);
            if (kid && kid->IsReference() && !visited.contains(kid->objectNumber)) {
                visited.insert(kid->objectNumber);
                m_fieldOrder.insert(kid->objectNumber, i);
                pending.append({kid->objectNumber, depth});
                if (field > 0)
                    m_widgetFields.insert(kid->objectNumber, field);
            }
        }
    };
    addKids(form->GetKey(QStringLiteral("Fields")), 0, 0);
    while (!pending.isEmpty()) {
        const auto [number, depth] = pending.takeFirst();
        PdfObjectHolder node(m_parser->GetObject(number));
        // Only kids whose /Parent does not link back to the field that lists them need the
        // map.
        const PdfObject *stored
            = node && node->IsDictionary() ? node->GetKey(QStringLiteral("Parent")) : nullptr;
        if (!node || !node->IsDictionary()
            || (stored && stored->IsReference()
                && stored->objectNumber == m_widgetFields.value(number, -1))) {
            m_widgetFields.remove(number);
            if (!node || !node->IsDictionary())
                continue;
        }
        if (depth < kMaxParentDepth && node->GetKey(QStringLiteral("Kids")))
            addKids(node->GetKey(QStringLiteral("Kids")), number, depth + 1);
    }
}

void QPDFParser::loadSignatureField(PdfObject *field, pdf_annot_props_t &props)
{
    props.signature = pdf_signature_t();
    PdfObjectHolder v(m_parser->Resolve(field->GetKey(QStringLiteral("V"))));
    if (!v || !v->IsDictionary())
        return;
    pdf_signature_t &sig = props.signature;
    PdfObjectHolder range(m_parser->Resolve(v->GetKey(QStringLiteral("ByteRange"))));
    for (int i = 0; i < PdfObject::ArrayLength(range.get()); ++i)
        sig.byteRange.append(cutToInt(PdfObject::ArrayNumber(range.get(), i)));
    PdfObjectHolder contents(m_parser->Resolve(v->GetKey(QStringLiteral("Contents"))));
    if (contents && contents->IsString())
        sig.contents = static_cast<PdfString *>(contents.get())->bytes;
    sig.contactInfo = m_parser->GetKeyText(v.get(), QStringLiteral("ContactInfo"));
    sig.filter = m_parser->GetKeyText(v.get(), QStringLiteral("Filter"));
    sig.subFilter = m_parser->GetKeyText(v.get(), QStringLiteral("SubFilter"));
    sig.fieldType = m_parser->GetKeyText(v.get(), QStringLiteral("FT"));
    sig.type = m_parser->GetKeyText(v.get(), QStringLiteral("Type"));
    sig.reason = m_parser->GetKeyText(v.get(), QStringLiteral("Reason"));
    sig.name = m_parser->GetKeyText(v.get(), QStringLiteral("Name"));
    sig.location = m_parser->GetKeyText(v.get(), QStringLiteral("Location"));
    sig.signingTime = m_parser->GetKeyText(v.get(), QStringLiteral("M"));
}

void QPDFParser::drawSignedAppearance(PdfObject *field, const pdf_annot_props_t &props)
{
    if (props.signature.contents.isEmpty())
        return;
    // The shapes drawn here carry the appearance the widget keeps: a save that writes it
    // again in the widget leaves them out of the page.
    drawKeptAppearance(field, props.keptAppearance);
}

QString QPDFParser::fullFieldName(PdfObject *field)
{
    QSet<int> visited;
    return fullFieldNameAt(field, 0, visited);
}

QString QPDFParser::fullFieldNameAt(PdfObject *field, int depth, QSet<int> &visited)
{
    if (!field || !markVisited(field, visited))
        return QString();
    const QString own = m_parser->GetKeyText(field, QStringLiteral("T"));
    if (depth >= kMaxParentDepth)
        return own;
    const auto listed = m_widgetFields.constFind(field->objectNumber);
    PdfObjectHolder parent(listed != m_widgetFields.cend()
                               ? m_parser->GetObject(listed.value())
                               : m_parser->Resolve(field->GetKey(QStringLiteral("Parent"))));
    if (!parent || !parent->IsDictionary() || !isFieldNode(parent.get()))
        return own;
    const QString p = fullFieldNameAt(parent.get(), depth + 1, visited);
    if (p.isEmpty())
        return own;
    return own.isEmpty() ? p : p + "." + own;
}

void QPDFParser::loadFileSpec(PdfObject *annot, pdf_annot_props_t &props)
{
    PdfObjectHolder fs(m_parser->Resolve(annot->GetKey(QStringLiteral("FS"))));
    if (!fs || !fs->IsDictOrStream())
        return;
    props.fileName = m_parser->GetKeyText(fs.get(), QStringLiteral("F"));
    PdfObjectHolder ef(m_parser->Resolve(fs->GetKey(QStringLiteral("EF"))));
    if (!ef || !ef->IsDictionary())
        return;
    if (m_parser->EmbeddedFilesLocked()) {
        // Its data cannot be read without the password: kept as stored for the save.
        props.sealedFile = PdfKeptObjects::captureSealedFile(
            *m_parser, ef->GetKey(QStringLiteral("F")), m_parser->GetFileSize());
        return;
    }
    PdfObjectHolder file(m_parser->Resolve(ef->GetKey(QStringLiteral("F"))));
    if (file && file->IsStream() && !static_cast<PdfStream *>(file.get())->undecoded)
        static_cast<PdfStream *>(file.get())->GetData(props.fileData);
}

// A rectangle of the unturned page as it lies on the page slot turned by the page's
// rotation, in the document's units.
QRectF QPDFParser::rotatedRect(const QRectF &rect) const
{
    // The page's size as read: a rectangle keeps its place within a hundredth of a point.
    const double pw = m_geometry.width;
    const double ph = m_geometry.height;
    QTransform t;
    switch (m_rotation) {
    case 90:
        t.translate(ph, 0);
        break;
    case 180:
        t.translate(pw, ph);
        break;
    case 270:
        t.translate(pw - ph, ph);
        break;
    default:
        break;
    }
    if (m_rotation == 90 || m_rotation == 180 || m_rotation == 270)
        t.rotate(m_rotation);
    // Pages read into a document that counts in other units than points (an XPS document,
    // in 1/96 inch) are scaled as their content is.
    if (m_renderScale != 1)
        t *= QTransform::fromScale(m_renderScale, m_renderScale);
    return t.mapRect(rect);
}
