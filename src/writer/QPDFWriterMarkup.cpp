// Markup annotations (text notes, text markups, stamps, file attachments): one annotation
// object whose normal appearance is a form built from the annotation's path objects, and
// for a file attachment its file dictionary (/Filespec) with the embedded file.

#include "writer/QPDFWriter.h"

#include "pdf/PdfSerializer.h"

#include <cmath>

namespace {

constexpr quint32 kFlagLocked = 128;
// The flags of a loaded annotation that a save keeps: Hidden, Print, NoZoom, NoRotate,
// NoView.
constexpr quint32 kKeptFlags = 2 | 4 | 8 | 16 | 32;

// Text that was read as bytes (dates, file names): its Latin-1 bytes, or UTF-8 when it
// holds characters beyond Latin-1.
QByteArray textBytes(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return text.toUtf8();
    }
    return text.toLatin1();
}

} // namespace

int QPDFWriter::writeFileSpec(const pdf_annot_props_t &r)
{
    const int f = beginObject(-1, true);
    writeRaw("<<\n/Type /Filespec\n/F ");
    writeByteString(textBytes(r.fileName), f);
    // The name as text as well, for names beyond Latin-1.
    writeRaw(" /UF ");
    writeString(r.fileName, f);
    if (r.sealedFile && r.sealedFile->root()) {
        // Still sealed with the document's key: the stream goes out as stored.
        writeRaw("\n/EF <</F " + keptValueText(r.sealedFile, r.sealedFile->root(), 0)
                 + ">>\n>>\nendobj\n");
        writeKeptObjects();
        return f;
    }
    const int e = m_nextObject++;
    xprintf("\n/EF <</F %d 0 R>>\n>>\nendobj\n", e);
    const int length = m_nextObject++;
    beginObject(e, true);
    xprintf("<<\n/Type /EmbeddedFile\n%s/Length %d 0 R \n>>\nstream\n",
            m_compressStreams ? "/Filter/FlateDecode\n" : "", length);
    QByteArray data = r.fileData;
    const int written = writeCompressed(data.constData(), int(data.size()), e, true, true);
    xprintf("endstream\nendobj\n");
    beginObject(length, true);
    xprintf("%d\nendobj\n", written);
    return f;
}

void QPDFWriter::writeMarkupAnnotation(pdf_annot_props_t &r)
{
    // Unchanged since it was read, the annotation goes out as the file held it (its own
    // appearance, or none where readers draw one); no appearance is built from its shapes.
    m_annotStream.reset();
    if (writeKeptAnnotation(r))
        return;
    m_annotStream = std::make_unique<PdfByteStream>();
    const bool attachment = r.kind == 7;
    const int fs = attachment ? writeFileSpec(r) : -1;
    const QByteArray layer = annotationLayerEntry(r);
    const int n = beginObject(annotationNumberFor(r), true);
    PdfByteStream::addUnique(m_page->m_annotations, n);

    // The record and its shapes are in the document's units (1/96 inch in an XPS
    // document): the entries are written in points, the appearance is drawn in the
    // document's units and scaled to points by its form's matrix.
    const double H = m_pageHeight;
    const double s = pointsPerUnit();
    m_annotToPoints = s;
    const double left = r.rect.x() * s;
    const double bottom = H - (r.rect.y() + r.rect.height()) * s;
    const double right = (r.rect.x() + r.rect.width()) * s;
    const double top = H - r.rect.y() * s;
    PdfByteStream &ap = *m_annotStream;
    ap.m_cropX = r.rect.x();
    ap.m_cropY = bottom;
    ap.m_cropWidth = r.rect.width();
    ap.m_cropHeight = r.rect.height();
    ap.m_flipBase = r.rect.y() + r.rect.height();

    writeRaw("<<\n/Type/Annot\n/Subtype" + pdfUtf8NameText(r.subtype));
    if (attachment) {
        xprintf("\n/FS %d 0 R", fs);
        // The icon name is kept in the subject.
        writeRaw("\n/Name " + pdfUtf8NameText(r.fieldName));
    }
    if (r.creationDate.size() > 5) {
        writeRaw("\n/CreationDate ");
        writeByteString(textBytes(r.creationDate), n);
        writeRaw(" ");
    }
    if (!attachment) {
        // The modification date is kept in the value.
        writeRaw("\n/M ");
        writeByteString(textBytes(r.value.isEmpty() ? r.creationDate : r.value), n);
        writeRaw(" ");
    }
    xprintf("\n/Rect[ %f %f %f %f ]\n", left, bottom, right, top);
    // The colour is kept in the background colour; none when there is none.
    if (r.backgroundColor.isValid() && r.backgroundColor.alpha() != 0) {
        const QColor c = r.backgroundColor.toRgb();
        xprintf("/C[ %f %f %f]\n", colourComponentOf(c.red()), colourComponentOf(c.green()),
                colourComponentOf(c.blue()));
    }
    if (!attachment) {
        writeRaw("/Subj ");
        writeString(r.fieldName, n);
        writeRaw("\n");
    }
    // Only the text markup annotations take quadrilaterals; a note or a file attachment has
    // none.
    const bool textMarkup = r.subtype == QLatin1String("Highlight")
        || r.subtype == QLatin1String("Underline") || r.subtype == QLatin1String("Squiggly")
        || r.subtype == QLatin1String("StrikeOut");
    if (textMarkup && r.markupQuads.isEmpty()) {
        xprintf("/QuadPoints[ %f %f %f %f %f %f %f %f]\n", left, top, right, top, left, bottom,
                right, bottom);
    } else if (textMarkup) {
        // One quadrilateral per marked line, each over that line's glyphs only.
        writeRaw("/QuadPoints[");
        for (const QRectF &q : std::as_const(r.markupQuads)) {
            const double l = (r.rect.x() + q.x()) * s;
            const double rt = l + q.width() * s;
            const double t = H - (r.rect.y() + q.y()) * s;
            const double b = t - q.height() * s;
            xprintf(" %f %f %f %f %f %f %f %f", l, t, rt, t, l, b, rt, b);
        }
        writeRaw("]\n");
    }
    quint32 flags;
    if (r.flagsFromFile)
        flags = r.annotFlags & kKeptFlags;
    else
        flags = r.kind == 9 ? 28 : 0;
    if (r.locked)
        flags |= kFlagLocked;
    xprintf("/F %u\n", flags);
    writeRaw(layer);
    if (!r.blendMode.isEmpty())
        writeRaw("/BM" + pdfUtf8NameText(r.blendMode) + "\n");
    if (m_pagesBegun >= 1 && m_pagesBegun <= m_pageObjects.size())
        xprintf("/P %d 0 R\n", m_pageObjects.at(m_pagesBegun - 1));
    writeRaw("/T");
    writeString(r.author, n);
    writeRaw("\n/Contents");
    writeString(r.contents, n);
    xprintf("\n/CA %f\n", r.opacity);
    // What the record does not hold, as read: its pop-up (written after it), its reply
    // target, and the entries it has no field for.
    writeRaw(replyTargetEntry(r));
    if (r.keptPopup) {
        m_pendingPopup = r.keptPopup;
        m_pendingPopupNumber = beginObject(-1, false);
        m_pendingPopupParent = n;
        xprintf("/Popup %d 0 R\n", m_pendingPopupNumber);
    }
    if (r.keptEntries)
        writeRaw(keptEntriesText(r.keptEntries, n));
    if (r.subtype == QLatin1String("Highlight"))
        ap.m_multiply = true;
    // Readers draw the appearance as it is, most without the /CA above: the appearance
    // paints with the annotation's opacity itself, as the files that carry one do.
    if (std::isfinite(r.opacity) && r.opacity > 0 && r.opacity < 1)
        ap.m_opacity = r.opacity;
}

void QPDFWriter::drawAnnotationPath(const QBrush &brush, const QPen &pen, const QPainterPath &path,
                                    int kind, bool closeWithQ)
{
    if (!m_annotStream)
        return;
    PdfByteStream &s = *m_annotStream;
    if (s.m_multiply || s.m_opacity < 1)
        s.appendLiteral("/TransGs gs ");
    const bool stroke = pen.style() != Qt::NoPen;
    const bool fill = brush.style() != Qt::NoBrush;
    if (stroke) {
        const QColor c = pen.color().toRgb();
        s.appendNumber(c.redF()).appendNumber(c.greenF()).appendNumber(c.blueF());
        s.appendLiteral(" RG\n").appendNumber(pen.widthF()).appendLiteral("w\n");
    }
    if (fill) {
        const QColor c = brush.color().toRgb();
        s.appendNumber(c.redF()).appendNumber(c.greenF()).appendNumber(c.blueF());
        s.appendLiteral(" rg\n");
    }
    // Relative to the annotation's lower-left corner, y up; a subpath that drew something
    // is closed ("h") before the next one starts.
    QPainterPath sub;
    bool drawn = false;
    const auto flush = [&] {
        appendPathContent(s, sub, s.m_cropX, s.m_flipBase);
        sub = QPainterPath();
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            flush();
            if (drawn)
                s.appendLiteral("h\n");
            drawn = false;
            sub.moveTo(e.x, e.y);
        } else if (e.isLineTo()) {
            sub.lineTo(e.x, e.y);
            drawn = true;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            sub.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
            drawn = true;
            i += 2;
        }
    }
    flush();
    if (kind == 4)
        kind = stroke && fill ? 3 : fill ? 1 : stroke ? 2 : 4;
    appendPaintOperator(s, kind, path);
    if (closeWithQ)
        s.appendLiteral("Q\n");
}

void QPDFWriter::writeAnnotationAppearance()
{
    if (!m_annotStream)
        return;
    const PdfByteStream &s = *m_annotStream;
    const int a = m_nextObject;
    m_nextObject += 2;
    xprintf("/AP <<\n/N %d 0 R\n>>\n>>\nendobj\n", a);
    beginObject(a, true);
    xprintf("<<\n/Subtype/Form\n/BBox [0 0 %f %f]\n", s.m_cropWidth, s.m_cropHeight);
    if (m_annotToPoints != 1)
        xprintf("/Matrix [%f 0 0 %f 0 0]\n/FormType 1\n", m_annotToPoints, m_annotToPoints);
    else
        writeRaw("/Matrix [1 0 0 1 0 0]\n/FormType 1\n");
    if (s.m_multiply)
        xprintf("/Resources<</ProcSet[/PDF]/ExtGState<</TransGs<</Type/ExtGState/CA %f/ca %f/AIS "
                "false/BM/Multiply>>>>>>/Group<</S/Transparency/Type/Group>>",
                s.m_opacity, s.m_opacity);
    else if (s.m_opacity < 1)
        xprintf("/Resources<</ProcSet[/PDF]/ExtGState<</TransGs<</Type/ExtGState/CA %f/ca %f/AIS "
                "false>>>>>>",
                s.m_opacity, s.m_opacity);
    xprintf("/Length %d 0 R\n", a + 1);
    if (m_compressStreams)
        xprintf("/Filter /FlateDecode\n");
    xprintf(">>\nstream\n");
    const QByteArray &bytes = s.bytes();
    const int written = writeCompressed(bytes.constData(), int(bytes.size()), a);
    xprintf("endstream\nendobj\n");
    beginObject(a + 1, true);
    xprintf("%d\nendobj\n", written);
    m_annotStream.reset();
    writeKeptObjects();
    if (m_pendingPopup) {
        writeKeptPopup(m_pendingPopup, m_pendingPopupNumber, m_pendingPopupParent);
        m_pendingPopup.reset();
    }
}
