// Links and form-field widgets: one annotation object per link or field, check boxes and
// radio buttons with their on and off appearances, radio groups from the field-name
// registry, and the default appearance of each field with its font in the form's /DR.

#include "writer/QPDFWriter.h"

#include "model/page/DocPage.h"
#include "pdf/PdfFontNames.h"
#include "pdf/PdfSerializer.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFlagInvisible = 1;
constexpr int kFlagHidden = 2;
constexpr int kFlagPrint = 4;
constexpr int kFlagNoView = 32;
constexpr int kFlagLocked = 128;
// The flags the record shows (shown, printed, locked); the others (NoZoom, NoRotate,
// ReadOnly, ToggleNoView, LockedContents) the program does not edit.
constexpr int kFlagsShown = kFlagInvisible | kFlagHidden | kFlagPrint | kFlagNoView | kFlagLocked;

bool isTransparent(const QColor &c)
{
    return !c.isValid() || c.alpha() == 0;
}

// "/BC[ r g b ]"-style colour entry; empty for no colour.
QByteArray colourEntry(const char *key, const QColor &c)
{
    if (isTransparent(c))
        return QByteArray();
    const QColor rgb = c.toRgb();
    char r[256], g[256], b[256];
    return QByteArray(key) + "[ " + formatDictNumber(colourComponentOf(rgb.red()), r)
        + formatDictNumber(colourComponentOf(rgb.green()), g)
        + formatDictNumber(colourComponentOf(rgb.blue()), b) + "]";
}

// The border style as a name; an empty style is the solid default.
QByteArray borderStyleName(const QString &style)
{
    return pdfUtf8NameText(style.isEmpty() ? QStringLiteral("S") : style);
}

// The four /Rect numbers: left, bottom, right, top in the PDF's bottom-up space, the order
// files give them in.
QByteArray rectNumbers(const QRectF &r, double pageHeight)
{
    char a[256], b[256], c[256], d[256];
    return QByteArray(formatDictNumber(r.x(), a))
        + formatDictNumber(pageHeight - (r.y() + r.height()), b)
        + formatDictNumber(r.x() + r.width(), c) + formatDictNumber(pageHeight - r.y(), d);
}

} // namespace

int QPDFWriter::widgetFlags(const pdf_annot_props_t &r, bool signatureRule) const
{
    int f;
    if (r.visible && r.printable)
        f = kFlagPrint;
    else if (r.visible)
        f = 0;
    else if (r.printable)
        f = kFlagNoView | kFlagPrint;
    else
        f = kFlagHidden | kFlagPrint;
    const bool signing
        = signatureRule && r.kind == 7 && m_signing && r.signature.contentsLength > 0;
    if (r.locked)
        f |= kFlagLocked;
    if (r.flagsFromFile) {
        // A field read from a file keeps the flags the program does not edit, and all of
        // them as read while it is shown, printed and locked as it was read.
        const int read = int(r.annotFlags);
        const bool visible = !(read & (kFlagInvisible | kFlagHidden | kFlagNoView));
        const bool printable = (read & kFlagPrint) && !(read & (kFlagInvisible | kFlagHidden));
        const bool locked = read & kFlagLocked;
        if (visible == r.visible && printable == r.printable && locked == r.locked)
            f = read;
        else
            f |= read & ~kFlagsShown;
    }
    if (signing)
        f |= kFlagLocked;
    return f;
}

// A button without an on-state name of its own is on under its field's name.
static void defaultExportValue(pdf_annot_props_t &record)
{
    if (record.exportValue.isEmpty())
        record.exportValue = record.fieldName;
}

void QPDFWriter::addFieldName(pdf_annot_props_t &record)
{
    defaultExportValue(record);
    // A button kept under its field's nodes is grouped by them.
    if (fieldTreeKept(record))
        return;
    for (field_name_count_t &entry : m_fieldNames) {
        if (entry.name == record.fieldName) {
            ++entry.count;
            break;
        }
    }
    m_fieldNames.append({1, record.fieldName});
}

void appendPathContent(PdfByteStream &s, const QPainterPath &path, double dx, double flipBase,
                       const QList<qint32> &openSubpaths)
{
    // Without a flip base the points go as they are; with one, y is measured up from it.
    const auto point = [&](const QPainterPath::Element &e) {
        s.appendDictNumber(e.x - dx).appendDictNumber(flipBase < 0 ? e.y : flipBase - e.y);
    };
    // A subpath that ends where it began is closed, as the window strokes it: "h" joins its
    // last corner instead of capping both ends, and readers treat a closed four-sided fill
    // or clip as a rectangle whose edges they fit to the pixel grid, as they do for "re".
    // One that a file drew open (openSubpaths) stays open: there the same readers leave the
    // edges where they fall and cap the ends.
    QPointF start;
    QPointF last;
    int segments = 0;
    int subpath = -1;
    const auto closeSubpath = [&] {
        if (segments > 0 && last == start && !openSubpaths.contains(subpath))
            s.appendLiteral("h\n");
        segments = 0;
    };
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            closeSubpath();
            ++subpath;
            point(e);
            s.appendLiteral(" m\n");
            start = last = QPointF(e.x, e.y);
        } else if (e.isLineTo()) {
            point(e);
            s.appendLiteral(" l\n");
            last = QPointF(e.x, e.y);
            ++segments;
        } else if (e.isCurveTo()) {
            if (i + 2 >= count)
                break;
            point(e);
            point(path.elementAt(i + 1));
            point(path.elementAt(i + 2));
            s.appendLiteral(" c\n");
            last = QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            ++segments;
            i += 2;
        }
    }
    closeSubpath();
}

void appendPaintOperator(PdfByteStream &s, int kind, const QPainterPath &path)
{
    const bool winding = path.fillRule() == Qt::WindingFill;
    switch (kind) {
    case 0:
        s.appendLiteral(winding ? "W n\n" : "W* n\n");
        break;
    case 1:
        s.appendLiteral(winding ? "f\n" : "f*\n");
        break;
    case 2:
        s.appendLiteral("S\n");
        break;
    case 3:
        s.appendLiteral(winding ? "B\n" : "B*\n");
        break;
    default:
        // Neither pen nor brush: a path written for nothing; end it without painting.
        if (path.elementCount() > 0)
            s.appendLiteral("n\n");
        break;
    }
}

QByteArray pathToContent(const QPainterPath &path)
{
    QByteArray out;
    PdfByteStream s(&out);
    appendPathContent(s, path);
    return out;
}

// The symbol the page view draws for the style letter (a check mark for any letter without
// a symbol of its own) in the square.
static QPainterPath checkSymbolPath(const QString &c, QRectF square)
{
    if (c == QLatin1String("l"))
        return checkSymbolCircle(square);
    if (c == QLatin1String("8"))
        return checkSymbolCross(square);
    if (c == QLatin1String("u"))
        return checkSymbolDiamond(square);
    if (c == QLatin1String("n"))
        return checkSymbolSquare(square);
    if (c == QLatin1String("H"))
        return checkSymbolStar(square);
    return checkSymbolCheck(square);
}

// The symbol's fill (or, for the cross, its stroke) in the text colour, the path written
// as given.
static void appendCheckSymbol(PdfByteStream &s, const pdf_annot_props_t &record,
                              const QByteArray &pathContent, Qt::FillRule rule)
{
    const QString &c = record.styleChar;
    const QColor rgb = record.textColor.isValid() ? record.textColor.toRgb() : QColor(Qt::black);
    s.appendLiteral("q\n");
    s.appendNumber(rgb.redF()).appendNumber(rgb.greenF()).appendNumber(rgb.blueF());
    s.appendLiteral(" rg\n");
    s.appendBytes(pathContent);
    if (c == QLatin1String("8")) {
        // The cross is two open strokes: the view strokes it with a wide pen.
        s.appendNumber(2.5).appendLiteral("w\n");
        s.appendNumber(rgb.redF()).appendNumber(rgb.greenF()).appendNumber(rgb.blueF());
        s.appendLiteral(" RG\nS\n");
    } else {
        s.appendLiteral(rule == Qt::WindingFill ? "f\n" : "f*\n");
    }
    s.appendLiteral("Q ");
}

QByteArray buttonStateContent(const pdf_annot_props_t &record, double width, double height,
                              bool radio, bool on)
{
    // As the page view draws the button: a check box's frame is its rectangle, a radio
    // button's the circle in the square centred in it; the symbol goes in that square. The
    // content is written upright (y up), the shapes built top-down and flipped.
    const QRectF box(0, 0, width, height);
    const double side = qMin(width, height);
    const QRectF square((width - side) / 2, (height - side) / 2, side, side);
    QByteArray out;
    PdfByteStream s(&out);
    const double pen = qMax(0, record.borderWidth);
    const QRectF frame = (radio ? square : box).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QPainterPath outline;
    if (frame.width() > 0 && frame.height() > 0) {
        if (radio)
            outline.addEllipse(frame);
        else
            outline.addRect(frame);
    }
    const QByteArray outlineContent = [&] {
        QByteArray text;
        PdfByteStream t(&text);
        appendPathContent(t, outline, 0, height);
        return text;
    }();
    if (!isTransparent(record.backgroundColor) && !outline.isEmpty()) {
        const QColor bg = record.backgroundColor.toRgb();
        s.appendLiteral("q\n");
        s.appendNumber(bg.redF()).appendNumber(bg.greenF()).appendNumber(bg.blueF());
        s.appendLiteral(" rg\n").appendBytes(outlineContent).appendLiteral("f\nQ ");
    }
    if (!isTransparent(record.borderColor) && pen > 0 && !outline.isEmpty()) {
        const QColor bc = record.borderColor.toRgb();
        s.appendLiteral("q\n");
        s.appendNumber(bc.redF()).appendNumber(bc.greenF()).appendNumber(bc.blueF());
        s.appendLiteral(" RG\n").appendNumber(pen).appendLiteral("w\n");
        if (record.borderStyle == QLatin1String("D"))
            s.appendLiteral("[3] 0 d\n");
        s.appendBytes(outlineContent).appendLiteral("S\nQ ");
    }
    if (on) {
        const QPainterPath symbol = checkSymbolPath(record.styleChar, square);
        QByteArray text;
        PdfByteStream t(&text);
        appendPathContent(t, symbol, 0, height);
        appendCheckSymbol(s, record, text, symbol.fillRule());
    }
    return out;
}

QByteArray checkSymbolContent(const pdf_annot_props_t &record, double side)
{
    // The symbol the page view draws for the style letter (a check mark for any letter
    // without a symbol of its own), so that the saved field looks as it does on screen.
    QRectF square(0, 0, side, side);
    const QString &c = record.styleChar;
    const QPainterPath path = checkSymbolPath(c, square);
    QByteArray out;
    PdfByteStream s(&out);
    const QColor rgb = record.textColor.isValid() ? record.textColor.toRgb() : QColor(Qt::black);
    s.appendLiteral("q\n");
    s.appendNumber(rgb.redF()).appendNumber(rgb.greenF()).appendNumber(rgb.blueF());
    s.appendLiteral(" rg\n");
    s.appendBytes(pathToContent(path));
    if (c == QLatin1String("8")) {
        // The cross is two open strokes: the view strokes it with a wide pen.
        s.appendNumber(2.5).appendLiteral("w\n");
        s.appendNumber(rgb.redF()).appendNumber(rgb.greenF()).appendNumber(rgb.blueF());
        s.appendLiteral(" RG\nS\n");
    } else {
        s.appendLiteral(path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n");
    }
    s.appendLiteral("Q ");
    return out;
}

// Readers that make a check box or radio button anew draw its symbol in the font the
// form's /DR names /ZaDb, whatever its /DA names: a ZapfDingbats font is entered under that
// name where the form has none (call it while no object is open).
static void enterSymbolFont(QPDFWriter &w)
{
    const QString name = QStringLiteral("ZaDb");
    if (w.m_formFonts.contains(name))
        return;
    w.m_formFonts.insert(name, w.beginObject(-1, true));
    w.writeRaw("<</Type/Font/Subtype/Type1/BaseFont/ZapfDingbats>>\nendobj\n");
}

// The form XObject of one button state; returns its object number.
static int writeButtonState(QPDFWriter &w, const QByteArray &content, bool flip,
                            const QByteArray &xy, const QByteArray &size)
{
    const int n = w.beginObject(-1, true);
    w.writeRaw(QByteArray("<</Type/XObject/Subtype/Form/FormType 1/Matrix[ 1 0 0 ")
               + (flip ? "-1 " : "1 ") + xy + "]/BBox[ 0 0 " + size + "]");
    const int length = w.m_nextObject++;
    w.xprintf("/Length %d 0 R\n", length);
    if (w.m_compressStreams)
        w.xprintf("/Filter /FlateDecode");
    w.xprintf(">>\nstream\n");
    const int written = w.writeCompressed(content.constData(), int(content.size()), n);
    w.xprintf("\nendstream\nendobj\n");
    w.beginObject(length, true);
    w.xprintf("%d\nendobj\n", written);
    return n;
}

// Whether the widget's /MK (or its lack of one) is written as read: read on an upright page,
// it still says what it said.
static bool keptMkAsRead(const pdf_annot_props_t &r)
{
    return r.keptAppearance && r.keptPageTurn == 0 && !r.keptMkKey.isEmpty()
        && r.keptMkKey == widgetMkKey(r);
}

void QPDFWriter::writeDefaultValue(const pdf_annot_props_t &r, int n, bool always)
{
    // The /DV as read, else the default the field's properties set (a new field's is empty):
    // a value filled in is never the default a form reset returns to.
    const PdfKeptObjects *kept = r.keptAppearance.get();
    const PdfObject *read = kept && !r.defaultEdited ? kept->value(QStringLiteral("DV")) : nullptr;
    if (read) {
        writeRaw("\n/DV " + keptValueText(r.keptAppearance, read, n) + "\n");
    } else if (always || !r.defaultValue.isEmpty()) {
        writeRaw("\n/DV");
        writeString(r.defaultValue, n);
        writeRaw("\n");
    }
}

QByteArray QPDFWriter::checkBoxValueEntries(const pdf_annot_props_t &r, const QByteArray &onName,
                                            int objectNumber)
{
    // A check box left in the state it was read with keeps /V and /DV as read, or none
    // where it had none (a reader takes the state from /AS; a file may name a value its
    // shown state does not match).
    const bool stateAsRead = r.checkedAsRead == (r.checked ? 1 : 0);
    const PdfKeptObjects *kept = r.keptAppearance.get();
    if (kept && r.kind == 3 && stateAsRead) {
        QByteArray entries;
        for (const char *key : {"DV", "V"}) {
            if (const PdfObject *value = kept->value(QLatin1String(key)))
                entries += "/" + QByteArray(key) + " "
                    + keptValueText(r.keptAppearance, value, objectNumber) + " ";
        }
        return entries + "\n";
    }
    // Without the entries as read: the value read, none included, while the state is as read;
    // the new state once the user changed it.
    const QByteArray value = !stateAsRead ? QByteArray(r.checked ? onName : "/Off")
        : r.value.isEmpty()               ? QByteArray()
                                          : pdfUtf8NameText(r.value);
    // The default state is the /DV as read, else the one the box's properties set (off by
    // default): checking the box is no change of its default.
    const PdfObject *readDefault
        = kept && !r.defaultEdited ? kept->value(QStringLiteral("DV")) : nullptr;
    const bool onByDefault = !r.defaultValue.isEmpty() && r.defaultValue != QLatin1String("Off");
    QByteArray entries = readDefault
        ? "/DV " + keptValueText(r.keptAppearance, readDefault, objectNumber)
        : onByDefault ? "/DV " + onName
                      : QByteArray("/DV /Off");
    if (!value.isEmpty())
        entries += " /V " + value;
    return entries + "\n";
}

int QPDFWriter::writeButtonWidget(pdf_annot_props_t &r)
{
    const int f = widgetFlags(r, false);
    const double H = m_pageHeight;
    const QRectF &rect = r.rect;
    char x[256], y[256], w[256], h[256];
    const QByteArray xy = QByteArray(formatDictNumber(rect.x(), x)) + formatDictNumber(rect.y(), y);
    const QByteArray size
        = QByteArray(formatDictNumber(rect.width(), w)) + formatDictNumber(rect.height(), h);

    // A page that was not read when its buttons were registered is built anew for writing:
    // its records have not been given their export value yet.
    defaultExportValue(r);
    enterSymbolFont(*this);
    // A button that still shows what it was read with keeps its states' appearances as
    // read: a change of state only changes /AS.
    const bool kept = writeKeptAppearance(r);
    // One read without appearances and left as it was stays without them.
    const bool withoutAp = !kept && widgetKeptWithoutAppearance(r);
    int on = -1;
    int off = -1;
    if (!kept && !withoutAp) {
        // Both states in the button's own shape (a square box, a round radio button), as
        // the window draws them: readers that draw the appearances show the same button.
        const bool radio = r.kind == 4;
        on = writeButtonState(*this,
                              buttonStateContent(r, rect.width(), rect.height(), radio, true),
                              false, "0 0 ", size);
        off = writeButtonState(*this,
                               buttonStateContent(r, rect.width(), rect.height(), radio, false),
                               false, "0 0 ", size);
    }

    // Under its field's nodes as read, the button holds only the field keys it held itself.
    const bool tree = fieldTreeKept(r) && !m_treeWidgets.contains(treeWidgetKey(r));
    const auto own
        = [&](const char *key) { return !tree || r.fieldNode->holds(QLatin1String(key)); };
    bool grouped = false;
    for (const field_name_count_t &entry : std::as_const(m_fieldNames)) {
        if (tree)
            break;
        if (entry.name == r.fieldName) {
            grouped = entry.count > 1;
            break;
        }
    }

    const int n = beginObject(-1, true);
    int parent = -1;
    if (grouped) {
        radio_group_t *group = nullptr;
        for (radio_group_t &g : m_radioGroups) {
            if (g.name == r.fieldName) {
                group = &g;
                break;
            }
        }
        if (group) {
            group->kids.append(n);
            // Several buttons of a group may be on in a file: the one the field's value names
            // stays the group's value, else the first one on.
            if (r.checked && (group->onValue.isEmpty() || r.exportValue == r.value))
                group->onValue = r.exportValue;
            group->statesAsRead = group->statesAsRead && r.checkedAsRead == (r.checked ? 1 : 0);
        } else {
            radio_group_t g;
            g.parent = m_nextObject++;
            g.name = r.fieldName;
            g.kids.append(n);
            g.onValue = r.checked ? r.exportValue : QString();
            g.valueAsRead = r.value;
            g.statesAsRead = r.checkedAsRead == (r.checked ? 1 : 0);
            g.flags = r.fieldFlags;
            m_radioGroups.append(g);
            group = &m_radioGroups.last();
        }
        parent = group->parent;
    }

    writeRaw("<</Type/Annot\n/Subtype/Widget\n/Rect[ " + rectNumbers(rect, H) + "]\n");
    if (own("FT"))
        xprintf("/FT /Btn\n");
    if (!grouped && own("Ff"))
        xprintf("/Ff %d\n", r.fieldFlags);
    xprintf("/F %d\n", f);
    if (r.fieldName.isEmpty())
        r.fieldName = QStringLiteral("CheckBox");
    // The on state needs a name of its own: a box read without appearances has only /Off (its
    // value) and a new one may have none; both would give a dictionary with /Off twice (or an
    // empty name) and a box that can never be checked.
    const bool unnamed = r.exportValue.isEmpty() || r.exportValue == QLatin1String("Off");
    const QByteArray onName = pdfUtf8NameText(unnamed ? QStringLiteral("Yes") : r.exportValue);
    if (tree) {
        writeFieldTreePlace(r, n);
        const bool stateAsRead = r.checkedAsRead == (r.checked ? 1 : 0);
        const std::shared_ptr<const pdf_field_node_t> holder = fieldValueHolder(r);
        if (holder == r.fieldNode) {
            // The button holds its field's value: as read while its state is, else the
            // state it shows now.
            const PdfKeptValue &ownValues = r.fieldNode->entries;
            for (const char *key : {"DV", "V"}) {
                const PdfObject *value = ownValues ? ownValues->value(QLatin1String(key)) : nullptr;
                if (!value)
                    continue;
                if (stateAsRead || QByteArray(key) == "DV")
                    writeRaw("/" + QByteArray(key) + " " + keptValueText(ownValues, value, n)
                             + "\n");
                else
                    writeRaw("/V " + (r.checked ? onName : QByteArray("/Off")) + "\n");
            }
            if (!stateAsRead && !own("V"))
                writeRaw("/V " + (r.checked ? onName : QByteArray("/Off")) + "\n");
        } else {
            // The field above holds the value: it is written anew there once a button
            // below it changed state.
            field_tree_node_t &field = fieldTreeNode(holder);
            field.statesChanged = field.statesChanged || !stateAsRead;
            if (r.checked && (field.onState.isEmpty() || r.exportValue == r.value))
                field.onState = onName;
        }
    } else if (grouped) {
        xprintf("/Parent %d 0 R\n", parent);
    } else {
        writeRaw("/T ");
        writeString(r.fieldName, n);
        writeRaw("\n");
        writeRaw(checkBoxValueEntries(r, onName, n));
    }
    // The tooltip is kept on every widget of a group, where a reader finds it for that button.
    if (!r.tooltip.isEmpty() && own("TU")) {
        writeRaw("/TU");
        writeString(r.tooltip, n);
        writeRaw("\n");
    }
    QByteArray keptAp, keptMk;
    if (kept)
        keptWidgetEntries(r, n, keptAp, keptMk);
    const PdfObject *readMk
        = r.keptAppearance ? r.keptAppearance->value(QStringLiteral("MK")) : nullptr;
    if (withoutAp && readMk)
        keptMk = "/MK " + keptValueText(r.keptAppearance, readMk, n) + "\n";
    if (kept || withoutAp) {
        writeRaw(keptBorderEntries(r, n) + "\n");
    } else {
        xprintf("/BS<</W %d", r.borderWidth);
        writeRaw("/S" + borderStyleName(r.borderStyle) + ">>\n");
    }
    // A widget whose appearance is kept as read, or that stays without one, has the /MK it
    // was read with, or none.
    if (kept || (withoutAp && keptMkAsRead(r))) {
        writeRaw(keptMk);
    } else {
        writeRaw("/MK<<");
        // An empty caption draws the on state as nothing where a reader makes the
        // appearance anew (NeedAppearances): without one it draws its own check mark.
        if (!r.styleChar.isEmpty()) {
            writeRaw("/CA");
            writeString(r.styleChar, n);
        }
        xprintf(" /R %d ", int(r.rotation));
        writeRaw(colourEntry("/BC", r.borderColor));
        writeRaw(colourEntry("/BG", r.backgroundColor));
        writeRaw(">>\n");
    }
    if (kept) {
        writeRaw(keptAp);
    } else if (!withoutAp) {
        writeRaw("/AP << /N <<" + onName);
        xprintf(" %d 0 R  /Off %d 0 R >>  >>\n", on, off);
    }
    // A button in the state it was read in shows it by the /AS it was read with, or by none
    // (its appearance is then the one state it has, or readers take the state as off).
    const PdfObject *readState
        = r.keptAppearance ? r.keptAppearance->value(QStringLiteral("AS")) : nullptr;
    if (r.keptAppearance && r.checkedAsRead == (r.checked ? 1 : 0) && (kept || withoutAp)) {
        if (readState)
            writeRaw("/AS " + keptValueText(r.keptAppearance, readState, n) + "\n");
    } else if (r.checked) {
        writeRaw("/AS " + onName + "\n");
    } else {
        writeRaw("/AS /Off\n");
    }
    if (!grouped && !tree && !m_widgetFields.contains(n))
        m_widgetFields.append(n);
    return n;
}

QByteArray QPDFWriter::defaultAppearanceEntry(pdf_annot_props_t &r, bool keptAppearance)
{
    if (r.fontSize < 0)
        r.fontSize = 0;
    const bool button = r.kind == 3 || r.kind == 4;
    // The field's own default appearance as read, while it says what it said: a reader
    // that makes the field's appearance finds the file's font, size and colour.
    if (r.kind != 0 && !r.keptDefaultAppearance.isEmpty()
        && r.keptDefaultAppearanceKey == defaultAppearanceKey(r)) {
        if (r.keptFontResource.isEmpty())
            return r.keptDefaultAppearance;
        if (button ? keepDefaultAppearanceFont(r) : defaultAppearanceFont(r) == r.keptFontResource)
            return r.keptDefaultAppearance;
        // A widget that shows what it was read with keeps its /DA as read also when the
        // font it names is not among the form's fonts: readers meet the file's own words.
        if (keptAppearance) {
            if (r.keptFontResource == QLatin1String("ZaDb"))
                enterSymbolFont(*this);
            return r.keptDefaultAppearance;
        }
    }
    const QColor rgb = r.textColor.isValid() ? r.textColor.toRgb() : QColor(Qt::black);
    char cr[256], cg[256], cb[256];
    const QByteArray colour = QByteArray(formatDictNumber(colourComponentOf(rgb.red()), cr))
        + formatDictNumber(colourComponentOf(rgb.green()), cg)
        + formatDictNumber(colourComponentOf(rgb.blue()), cb) + "rg";
    const bool black = rgb == QColor(Qt::black);
    if (button) {
        // A button that shows what it was read with keeps the file's lack of one (the form's
        // own stays its default), unless its colour is no longer black; a new or changed one
        // draws its symbol in ZapfDingbats, as readers that make its appearance expect.
        if (keptAppearance && black)
            return QByteArray();
        if (!keptAppearance) {
            const QString font = QStringLiteral("ZapfDingbats");
            formFontObject(font);
            return pdfUtf8NameText(font) + " " + QByteArray::number(r.fontSize) + " Tf " + colour;
        }
    }
    if (r.kind == 0 && black)
        return QByteArray();
    // A widget kept as read whose default appearance named no font keeps naming none: a
    // reader asked to make appearances anew then leaves the file's own, as it did.
    if (!button && keptAppearance && r.keptFontResource.isEmpty())
        return colour;
    const QString font = defaultAppearanceFont(r);
    formFontObject(font);
    return pdfUtf8NameText(font) + " " + QByteArray::number(r.fontSize) + " Tf " + colour;
}

QVector<qint32> chosenOptions(const pdf_annot_props_t &r)
{
    QVector<qint32> chosen;
    for (qint32 i : std::as_const(r.selectedIndices)) {
        if (i >= 0 && i < r.optionTexts.size() && !chosen.contains(i))
            chosen.append(i);
    }
    if (chosen.isEmpty() && r.selectedIndex >= 0 && r.selectedIndex < r.optionTexts.size())
        chosen.append(r.selectedIndex);
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

QStringList choiceValues(const pdf_annot_props_t &r, const QVector<qint32> &chosen)
{
    const int options = int(qMin(r.optionTexts.size(), r.optionValues.size()));
    if (chosen.size() > 1) {
        QStringList values;
        for (qint32 i : chosen)
            values.append(i < options ? r.optionValues.at(i) : r.optionTexts.at(i));
        return values;
    }
    QString v = r.value.isEmpty() ? r.exportValue : r.value;
    // The value of a chosen option is its export value (the label is what is shown).
    if (chosen.size() == 1 && chosen.first() < options
        && (v.isEmpty() || v == r.optionTexts.at(chosen.first())))
        v = r.optionValues.at(chosen.first());
    return v.isEmpty() ? QStringList() : QStringList {v};
}

void QPDFWriter::writeAnnotation(pdf_annot_props_t &r)
{
    if (r.kind < 0 || r.kind > 7)
        return;
    // The rectangle is in the document's units: in points while this widget is written (an
    // XPS document counts in 1/96 inch), as the page's boxes are; the caller's record gets
    // its own back.
    // So is the text size (whole units: whole points convert there and back unchanged).
    const QRectF pageRect = r.rect;
    const qint32 pageFontSize = r.fontSize;
    const double toPoints = pointsPerUnit();
    r.rect = QRectF(pageRect.x() * toPoints, pageRect.y() * toPoints, pageRect.width() * toPoints,
                    pageRect.height() * toPoints);
    if (r.fontSize > 0)
        r.fontSize = std::max(1, int(std::lround(r.fontSize * toPoints)));
    const auto restore = qScopeGuard([&r, pageRect, pageFontSize] {
        r.rect = pageRect;
        r.fontSize = pageFontSize;
    });
    int s = -1;
    if (r.kind == 7 && m_signing && r.signature.contentsLength > 0)
        s = writeSignatureDict(r);

    // A field that still shows what it was read with keeps its appearance as read (check
    // boxes and radio buttons: see writeButtonWidget); its objects are written now.
    // A signature field keeps an appearance it was read with too, unless it is being signed
    // now; one without gets none, and asks readers for nothing.
    const bool kept = r.kind == 7
        ? widgetAppearanceKeptAsRead(r) && writeKeptAppearance(r)
        : r.kind != 3 && r.kind != 4 && r.kind >= 1 && r.kind <= 6 && writeKeptAppearance(r);
    // The layer it was read in, so that a reader still shows or hides it as the file did.
    const QByteArray layer = annotationLayerEntry(r);

    const double H = m_pageHeight;
    const QByteArray rect = rectNumbers(r.rect, H);
    const int f = widgetFlags(r, true);
    // The default appearance's font is one of the form's /DR fonts, written before the
    // widget opens.
    const bool withoutAp = !kept && widgetKeptWithoutAppearance(r);
    const bool buttonKept = (r.kind == 3 || r.kind == 4) && widgetAppearanceKeptAsRead(r);
    const QByteArray da = defaultAppearanceEntry(r, kept || buttonKept || withoutAp);

    // A link's number is taken first so that its lone action can go inline.
    const int link = r.kind == 0 ? m_nextObject++ : -1;
    QString entries;
    writeAdditionalActions(entries, r.actions, link, &r);
    // A field whose value the user changed: the form's XFA, which holds the values as
    // read, is left out of the save.
    if (((r.kind == 1 || r.kind == 5 || r.kind == 6) && !r.keptValueKey.isEmpty()
         && r.keptValueKey != fieldValueKey(r))
        || ((r.kind == 3 || r.kind == 4) && r.checkedAsRead >= 0
            && r.checkedAsRead != (r.checked ? 1 : 0)))
        m_fieldValueChanged = true;

    // A link that shows what it was read with keeps its border and appearance as read.
    QByteArray linkKept;
    const bool keptLink = r.kind == 0 && keptLinkEntries(r, link, linkKept);
    const bool linkKeptAp = keptLink && r.keptAnnotation->value(QStringLiteral("AP"));

    // Under its field's nodes as read, the widget holds only the field keys it held itself.
    const bool tree = fieldTreeKept(r) && !m_treeWidgets.contains(treeWidgetKey(r));
    int n;
    int a = -1;
    if (r.kind == 3 || r.kind == 4) {
        n = writeButtonWidget(r);
        writeRaw(entries.toLatin1());
    } else {
        // Every other field gets an appearance for what it shows, so that a reader that does
        // not build appearances itself shows its value (signature fields get none here); a
        // link kept as read has its own, or none, as readers draw it from its border (PDF/A
        // asks one of every annotation). A field read without one that the user left as it
        // was stays without one: readers make it as they did.
        if (!kept && !withoutAp && (!keptLink || (m_pdfA && !linkKeptAp)))
            a = writeTextAppearance(r);
        // A field that has no appearance of ours is made by readers.
        if (!kept && !withoutAp && a <= 0 && r.kind >= 1 && r.kind <= 6)
            m_appearancesMadeAnew = true;
        n = beginObject(link, true);
    }
    QByteArray keptAp, keptMk;
    if (kept)
        keptWidgetEntries(r, n, keptAp, keptMk);
    // A widget whose appearance is made anew (a value filled in) keeps its /MK as read, or
    // none where it had none, while what /MK says is unchanged.
    const PdfObject *readMk
        = r.keptAppearance ? r.keptAppearance->value(QStringLiteral("MK")) : nullptr;
    const bool mkAsRead = kept || keptMkAsRead(r);
    if (!kept && readMk && mkAsRead)
        keptMk = "/MK " + keptValueText(r.keptAppearance, readMk, n) + "\n";
    // A text or choice field whose value the user left as it was keeps /V and /DV as read
    // (an array of several choices, a name, a stream).
    const PdfKeptObjects *keptSet = r.keptAppearance.get();
    const bool valueAsRead = (r.kind == 1 || r.kind == 5 || r.kind == 6) && keptSet
        && !r.keptValueKey.isEmpty() && r.keptValueKey == fieldValueKey(r);
    const auto own
        = [&](const char *key) { return !tree || r.fieldNode->holds(QLatin1String(key)); };
    const auto fieldName = [&] {
        if (tree) {
            writeFieldTreePlace(r, n);
        } else {
            writeRaw("/T");
            writeString(r.fieldName, n);
            writeRaw("\n");
        }
    };
    // The rectangle, the field type and flags the widget holds, its flags and its name.
    const auto fieldHead = [&](const char *type) {
        writeRaw("<</Type/Annot\n/Subtype/Widget\n/Rect[ " + rect + "]\n");
        if (own("FT"))
            writeRaw(QByteArray("/FT /") + type + "\n");
        if (own("Ff"))
            xprintf("/Ff %d\n", r.fieldFlags);
        xprintf("/F %d\n", f);
        fieldName();
    };
    QByteArray keptValue;
    if (valueAsRead) {
        for (const char *key : {"V", "DV"}) {
            const PdfObject *value = keptSet->value(QLatin1String(key));
            if (value && own(key))
                keptValue
                    += "\n/" + QByteArray(key) + " " + keptValueText(r.keptAppearance, value, n);
        }
        keptValue += "\n";
    }

    // A changed value under the field's nodes goes to the node that holds the field's value.
    const auto treeValue = [&] {
        const std::shared_ptr<const pdf_field_node_t> holder = fieldValueHolder(r);
        if (holder == r.fieldNode) {
            writeFieldValue(r, n);
            const PdfObject *dv = keptSet ? keptSet->value(QStringLiteral("DV")) : nullptr;
            if (dv && own("DV"))
                writeRaw("/DV " + keptValueText(r.keptAppearance, dv, n) + "\n");
            return;
        }
        fieldTreeNode(holder).changedValue = std::make_shared<pdf_annot_props_t>(r);
    };

    const QByteArray bc = colourEntry("/BC", r.borderColor);
    const QByteArray bg = colourEntry("/BG", r.backgroundColor);
    // A widget read without an appearance that still shows what it was read with stays
    // without one and keeps its border entries as read: a reader that makes appearances
    // anew insets the text by the border's width, and by none without one.
    const bool unchanged = kept
        || (r.keptAppearance && !r.keptAppearanceKey.isEmpty()
            && r.keptAppearanceKey == widgetAppearanceKey(r));
    const auto borderStyle = [&] {
        // A widget that still shows what it was read with keeps its border entries as read.
        if (unchanged) {
            writeRaw(keptBorderEntries(r, n));
            return;
        }
        xprintf("/BS<</W %d", r.borderWidth);
        writeRaw("/S" + borderStyleName(r.borderStyle) + ">>");
    };
    switch (r.kind) {
    case 0: {
        static const char *const modes[] = {"/N", "/I", "/O", "/P"};
        const bool border = !isTransparent(r.borderColor) && r.linkBorderWidth > 0;
        // Flags 0 are the default: most links have none, and a document may have thousands.
        writeRaw("<<");
        if (f != 0)
            xprintf("/F %d", f);
        writeRaw("/Type /Annot /Subtype/Link/Rect[ " + rect + "]");
        if (border && !keptLink)
            writeRaw(colourEntry("/C", r.borderColor));
        writeRaw(QByteArray("/H ") + modes[r.highlightMode < 4 ? r.highlightMode : 0]);
        if (keptLink) {
            writeRaw(linkKept);
        } else {
            if (border) {
                xprintf("/BS<</W %d ", r.linkBorderWidth);
                writeRaw("/S" + borderStyleName(r.borderStyle) + ">>");
            }
            xprintf("/Border[ 0 0 %d ]", r.linkBorderWidth);
        }
        writeRaw(entries.toLatin1());
        break;
    }
    case 1:
        fieldHead("Tx");
        if (valueAsRead) {
            writeRaw(keptValue);
        } else if (tree) {
            treeValue();
        } else {
            writeRaw("\n/V");
            writeString(r.value, n);
            writeDefaultValue(r, n, true);
        }
        if (mkAsRead) {
            writeRaw("\n" + keptMk);
        } else {
            xprintf("\n/MK<</R %d \n", int(r.rotation));
            writeRaw(bc + bg + ">>\n");
        }
        borderStyle();
        if (own("Q"))
            xprintf("\n/Q %d", int(r.quadding));
        if (r.maxLength > 0 && own("MaxLen"))
            xprintf("/MaxLen %d", r.maxLength);
        if (!r.tooltip.isEmpty() && own("TU")) {
            writeRaw("/TU");
            writeString(r.tooltip, n);
        }
        writeRaw("\n" + entries.toLatin1());
        break;
    case 2: {
        static const char *const modes[] = {"/N", "/P", "/O", "/I"};
        fieldHead("Btn");
        borderStyle();
        writeRaw("\n");
        if (!r.tooltip.isEmpty() && own("TU")) {
            writeRaw("/TU");
            writeString(r.tooltip, n);
            writeRaw("\n");
        }
        if (mkAsRead) {
            writeRaw(keptMk);
        } else {
            writeRaw("/MK<<");
            if (r.rotation != 0)
                xprintf("/R %d \n", int(r.rotation));
            if (!r.contents.isEmpty()) {
                writeRaw("/CA ");
                writeString(r.contents, n);
                writeRaw("\n");
            }
            if (!r.downCaption.isEmpty()) {
                writeRaw("/AC");
                writeString(r.downCaption, n);
                writeRaw("\n");
            }
            if (!r.rolloverCaption.isEmpty()) {
                writeRaw("/RC");
                writeString(r.rolloverCaption, n);
                writeRaw("\n");
            }
            // The icon and its layout stay as read whatever the caption says.
            writeRaw(keptIconEntries(r, n));
            writeRaw(bc + bg + ">>\n");
        }
        writeRaw(QByteArray("/H ") + modes[r.highlightMode < 4 ? r.highlightMode : 0] + "\n");
        writeRaw(entries.toLatin1());
        break;
    }
    case 5:
    case 6: {
        fieldHead("Ch");
        if (!r.tooltip.isEmpty() && own("TU")) {
            writeRaw("/TU");
            writeString(r.tooltip, n);
            writeRaw("\n");
        }
        borderStyle();
        if (mkAsRead) {
            writeRaw("\n" + keptMk);
        } else {
            xprintf("\n/MK<</R %d \n", int(r.rotation));
            writeRaw(bc + bg + ">>\n");
        }
        const int options = int(qMin(r.optionTexts.size(), r.optionValues.size()));
        if (own("Opt"))
            writeRaw("/Opt[");
        for (int i = 0; i < r.optionTexts.size() && own("Opt"); ++i) {
            const QString &text = r.optionTexts.at(i);
            const QString value = i < options ? r.optionValues.at(i) : text;
            if (value == text) {
                writeString(text, n);
            } else {
                writeRaw("[");
                writeString(value, n);
                writeString(text, n);
                writeRaw("]");
            }
        }
        if (own("Opt"))
            writeRaw("]\n");
        // Only a chosen option is written: nothing chosen stays without /I and /V. A list
        // that allows several choices lists every chosen option, in /I and in /V.
        const QVector<qint32> chosen = chosenOptions(r);
        if (tree) {
            // Under its field's nodes: the entries it held itself, a changed value where the
            // field holds it.
            if (valueAsRead && own("I") && !chosen.isEmpty()) {
                writeRaw("/I[");
                for (qint32 i : std::as_const(chosen))
                    xprintf(" %d", i);
                writeRaw("] ");
            }
            if (valueAsRead)
                writeRaw(keptValue);
            else
                treeValue();
        } else {
            if (valueAsRead) {
                if (!chosen.isEmpty()) {
                    writeRaw("/I[");
                    for (qint32 i : std::as_const(chosen))
                        xprintf(" %d", i);
                    writeRaw("] ");
                }
                writeRaw(keptValue);
            } else {
                writeFieldValue(r, n);
            }
            if (!valueAsRead)
                writeDefaultValue(r, n, false);
        }
        writeRaw("\n" + entries.toLatin1());
        break;
    }
    case 7:
        writeRaw("<</Type/Annot\n/Subtype/Widget");
        if (own("FT"))
            writeRaw("/FT/Sig");
        xprintf(" /F %d\n", f);
        writeRaw("/Rect[ " + rect + "]\n");
        fieldName();
        if (m_pagesBegun >= 1 && m_pagesBegun <= m_pageObjects.size())
            xprintf("/P %d 0 R", m_pageObjects.at(m_pagesBegun - 1));
        if (mkAsRead) {
            writeRaw(keptMk);
        } else {
            xprintf("/MK<</R %d ", int(r.rotation));
            writeRaw(bc + bg + ">>\n");
        }
        borderStyle();
        writeRaw("\n");
        if (s > 0) {
            xprintf("/V %d 0 R\n", s);
        } else if (const PdfObject *signature
                   = keptSet && own("V") ? keptSet->value(QStringLiteral("V")) : nullptr) {
            // A field not signed now keeps the signature dictionary it was read with (which
            // no longer matches the rewritten bytes, but still says who signed and when).
            writeRaw("/V " + keptValueText(r.keptAppearance, signature, n) + "\n");
        }
        writeRaw(entries.toLatin1());
        break;
    default:
        break;
    }
    writeRaw(layer);

    // Under the field's nodes, a default appearance one of them holds stays there while it
    // says what it said.
    // A signature field read without one gets none.
    const bool daAsRead = !own("DA")
        && (da == r.keptDefaultAppearance || (r.kind == 7 && r.keptDefaultAppearance.isEmpty()));
    if (!da.isEmpty() && !daAsRead) {
        writeRaw("/DA");
        writeByteString(da, n);
        writeRaw("\n");
    }
    if (!keptAp.isEmpty())
        writeRaw(keptAp);
    else if (a > 0)
        xprintf("/AP<</N %d 0 R>>\n", a);
    // The state an appearance kept as read was shown in (a push button's, a signature's).
    const PdfObject *readState
        = kept && r.kind != 3 && r.kind != 4 ? keptSet->value(QStringLiteral("AS")) : nullptr;
    if (readState)
        writeRaw("/AS " + keptValueText(r.keptAppearance, readState, n) + "\n");
    xprintf(">>\nendobj\n");
    // What the kept entries written inside the widget reach (a rollover or down icon).
    writeKeptObjects();
    PdfByteStream::addUnique(m_page->m_annotations, n);
    noteAnnotationWritten(r, n);
    if (r.kind != 0 && r.kind != 3 && r.kind != 4 && !tree && !m_widgetFields.contains(n))
        m_widgetFields.append(n);
}
