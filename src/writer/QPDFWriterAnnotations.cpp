// Annotations written as the opened file held them: a markup annotation nobody changed, and
// one of a kind the program does not edit (circles, polygons, multimedia, an ink or free-text
// annotation without an appearance of its own). Its dictionary goes out as read, its objects
// renumbered, with /P the written page; when the page was turned or the annotation moved, its
// rectangle and the points it holds are mapped as the page's content was, and on a turned page
// each appearance form is drawn by a form that turns it.

#include "writer/QPDFWriter.h"

#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfSerializer.h"

#include <QTransform>

#include <cmath>

namespace {

// Keys whose values are points of the page, as pairs of numbers (ink paths nest them one
// level deeper).
bool isPagePointsKey(const QString &key)
{
    return key == QLatin1String("QuadPoints") || key == QLatin1String("InkList")
        || key == QLatin1String("L") || key == QLatin1String("Vertices")
        || key == QLatin1String("CL");
}

const PdfObject *resolvedKept(const PdfKeptObjects &kept, const PdfObject *value)
{
    return value && value->IsReference() ? kept.object(value->objectNumber) : value;
}

QByteArray numberText(double v)
{
    char text[256];
    return formatDictNumber(std::isfinite(v) ? v : 0.0, text);
}

// An array of points mapped by m (an array of such arrays item by item); null for a value
// that is none.
QByteArray mappedPointsText(const PdfKeptObjects &kept, const PdfObject *value, const QTransform &m,
                            int depth)
{
    value = resolvedKept(kept, value);
    if (!value || !PdfObject::IsArray(value) || depth > 4)
        return "null";
    const QList<PdfObject *> &items = static_cast<const PdfArray *>(value)->items;
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        const PdfObject *item = resolvedKept(kept, items.at(i));
        if (PdfObject::IsArray(item)) {
            out += mappedPointsText(kept, item, m, depth + 1);
            continue;
        }
        const PdfObject *next
            = i + 1 < items.size() ? resolvedKept(kept, items.at(i + 1)) : nullptr;
        if (item && item->IsNumber() && next && next->IsNumber()) {
            const QPointF p = m.map(QPointF(item->NumberOf(), next->NumberOf()));
            out += numberText(p.x()) + numberText(p.y());
            ++i;
        } else {
            out += numberText(item && item->IsNumber() ? item->NumberOf() : 0);
        }
    }
    return out + "]";
}

// /RD (the inner distances left, top, right, bottom) of a page turned clockwise by `turn`:
// the edges trade places as the page's edges do.
QByteArray turnedDistancesText(const PdfKeptObjects &kept, const PdfObject *value, int turn)
{
    value = resolvedKept(kept, value);
    if (PdfObject::ArrayLength(value) != 4)
        return "null";
    double d[4];
    for (int i = 0; i < 4; ++i)
        d[i] = PdfObject::ArrayNumber(value, i);
    const int shift = turn / 90;
    QByteArray out = "[";
    for (int i = 0; i < 4; ++i)
        out += numberText(d[(i + 4 - shift) % 4]);
    return out + "]";
}

// The opened file the record's annotation was read from (0 for none).
quint64 annotationSource(const pdf_annot_props_t &r)
{
    if (r.sourceFile != 0)
        return r.sourceFile;
    for (const PdfKeptValue *kept :
         {&r.keptAnnotation, &r.keptEntries, &r.keptPopup, &r.keptAppearance, &r.keptTriggers}) {
        if (*kept)
            return (*kept)->source();
    }
    return 0;
}

} // namespace

int QPDFWriter::annotationNumberFor(const pdf_annot_props_t &r)
{
    const quint64 source = annotationSource(r);
    if (r.sourceObject <= 0 || source == 0)
        return beginObject(-1, false);
    const QPair<quint64, int> key(source, r.sourceObject);
    const auto found = m_annotationNumbers.constFind(key);
    int n;
    // An annotation written twice (its page inserted twice) takes a new number the second
    // time; references keep to the first.
    if (found != m_annotationNumbers.cend() && !m_annotationNumbersUsed.contains(found.value())) {
        n = found.value();
    } else {
        n = beginObject(-1, false);
        if (found == m_annotationNumbers.cend())
            m_annotationNumbers.insert(key, n);
    }
    m_annotationNumbersUsed.insert(n);
    return n;
}

void QPDFWriter::noteAnnotationWritten(const pdf_annot_props_t &r, int n)
{
    const quint64 source = annotationSource(r);
    if (r.sourceObject <= 0 || source == 0 || n <= 0)
        return;
    // The first object written for it keeps the number others were given for it.
    const QPair<quint64, int> key(source, r.sourceObject);
    if (!m_annotationNumbers.contains(key))
        m_annotationNumbers.insert(key, n);
    m_annotationNumbersUsed.insert(n);
}

QByteArray QPDFWriter::replyTargetEntry(const pdf_annot_props_t &r)
{
    const quint64 source = annotationSource(r);
    if (r.replyTo <= 0 || source == 0)
        return QByteArray();
    const QPair<quint64, int> key(source, r.replyTo);
    auto found = m_annotationNumbers.find(key);
    // A target written later is given its number now; one never written becomes a null
    // object at the end of the save.
    if (found == m_annotationNumbers.end())
        found = m_annotationNumbers.insert(key, beginObject(-1, false));
    return "/IRT " + QByteArray::number(found.value()) + " 0 R\n";
}

void QPDFWriter::writeKeptPopup(const PdfKeptValue &popup, int number, int parent)
{
    const PdfObject *root = popup ? popup->root() : nullptr;
    if (!root || !root->IsDictionary() || number <= 0 || !m_page)
        return;
    QByteArray text = "<<";
    const auto &entries = static_cast<const PdfDictionary *>(root)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        text += pdfNameText(it.key()) + ' ' + keptValueText(popup, it.value(), number) + '\n';
    text += "/Parent " + QByteArray::number(parent) + " 0 R\n";
    if (m_pagesBegun >= 1 && m_pagesBegun <= m_pageObjects.size())
        text += "/P " + QByteArray::number(m_pageObjects.at(m_pagesBegun - 1)) + " 0 R\n";
    beginObject(number, true);
    writeRaw(text + ">>\nendobj\n");
    writeKeptObjects();
    PdfByteStream::addUnique(m_page->m_annotations, number);
}

bool QPDFWriter::writeKeptAnnotation(pdf_annot_props_t &r)
{
    // A markup annotation someone changed is written anew from its record.
    if (!annotationKeptAsRead(r) || !m_page)
        return false;
    const PdfKeptObjects *kept = r.keptAnnotation.get();
    const PdfObject *root = kept->root();
    const int turn = r.keptPageTurn;
    const gfx_rect_t read = PdfObject::LookupRect(root, QStringLiteral("Rect"));
    const QRectF readRect(qMin(read.x0, read.x1), qMin(read.y0, read.y1),
                          std::abs(double(read.x1) - read.x0), std::abs(double(read.y1) - read.y0));
    // The page's turn, then the move that takes the rectangle read to the one written (the
    // crop box's or the media box's origin, or the user's move).
    static const QTransform turns[4]
        = {QTransform(), QTransform(0, -1, 1, 0, 0, 0), QTransform(-1, 0, 0, -1, 0, 0),
           QTransform(0, 1, -1, 0, 0, 0)};
    const QTransform &turned = turns[turn / 90];
    const QRectF turnedRect = turned.mapRect(readRect);
    // The record's rectangle is in the document's units, the page height in points.
    const double H = m_pageHeight;
    const double s = pointsPerUnit();
    const QRectF written(r.rect.x() * s, H - (r.rect.y() + r.rect.height()) * s, r.rect.width() * s,
                         r.rect.height() * s);
    const QTransform map = turned
        * QTransform::fromTranslate(written.x() - turnedRect.x(), written.y() - turnedRect.y());
    const bool moved = !map.isIdentity()
        && (turn != 0 || std::abs(map.dx()) > 1e-3 || std::abs(map.dy()) > 1e-3);

    const bool attachment = r.kind == 7;
    const int fs = attachment ? writeFileSpec(r) : -1;
    const QByteArray layer = annotationLayerEntry(r);
    const int n = annotationNumberFor(r);
    const int popup = r.keptPopup ? beginObject(-1, false) : -1;
    QByteArray turnedAp;
    const PdfObject *ap = root->GetKey(QStringLiteral("AP"));
    if (ap && turn != 0) {
        // The forms get their numbers and are written first: the turning forms name them.
        keptValueText(r.keptAnnotation, ap, 0);
        writeKeptObjects();
        turnedAp = turnedAppearanceOf(*kept, ap, turn);
    }
    QByteArray text = "<<";
    const auto &entries = static_cast<const PdfDictionary *>(root)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString &key = it.key();
        text += pdfNameText(key);
        if (moved && key == QLatin1String("Rect")) {
            text += "[" + numberText(written.x()) + numberText(written.y())
                + numberText(written.x() + written.width())
                + numberText(written.y() + written.height()) + "]";
        } else if (moved && isPagePointsKey(key)) {
            text += mappedPointsText(*kept, it.value(), map, 0);
        } else if (turn != 0 && key == QLatin1String("RD")) {
            text += turnedDistancesText(*kept, it.value(), turn);
        } else if (key == QLatin1String("AP") && !turnedAp.isEmpty()) {
            text += turnedAp;
        } else {
            text += " " + keptValueText(r.keptAnnotation, it.value(), n);
        }
        text += "\n";
    }
    if (fs > 0)
        text += "/FS " + QByteArray::number(fs) + " 0 R\n";
    if (popup > 0)
        text += "/Popup " + QByteArray::number(popup) + " 0 R\n";
    text += replyTargetEntry(r);
    if (m_pagesBegun >= 1 && m_pagesBegun <= m_pageObjects.size())
        text += "/P " + QByteArray::number(m_pageObjects.at(m_pagesBegun - 1)) + " 0 R\n";
    beginObject(n, true);
    writeRaw(text + layer + ">>\nendobj\n");
    writeKeptObjects();
    PdfByteStream::addUnique(m_page->m_annotations, n);
    writeKeptPopup(r.keptPopup, popup, n);
    return true;
}

bool QPDFWriter::keptLinkEntries(const pdf_annot_props_t &r, int owner, QByteArray &entries)
{
    entries.clear();
    const PdfKeptObjects *kept = r.keptAnnotation.get();
    if (r.kind != 0 || !kept || r.keptAnnotationKey != annotationKeptKey(r))
        return false;
    // Keys made once: a document may have thousands of links.
    static const struct
    {
        QString key;
        QByteArray entry;
    } keys[] = {{QStringLiteral("Border"), "/Border "},
                {QStringLiteral("BS"), "/BS "},
                {QStringLiteral("C"), "/C "}};
    for (const auto &k : keys) {
        if (const PdfObject *value = kept->value(k.key))
            entries += k.entry + keptValueText(r.keptAnnotation, value, owner);
    }
    const PdfObject *ap = kept->value(QStringLiteral("AP"));
    if (!ap)
        return true;
    QByteArray turned;
    if (r.keptPageTurn != 0) {
        keptValueText(r.keptAnnotation, ap, 0);
        writeKeptObjects();
        turned = turnedAppearanceOf(*kept, ap, r.keptPageTurn);
    }
    entries
        += "/AP" + (turned.isEmpty() ? ' ' + keptValueText(r.keptAnnotation, ap, owner) : turned);
    return true;
}
