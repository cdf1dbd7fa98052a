// Transparency groups, and images or forms painted under a soft mask or blend mode, that a
// page painted by Do and that the reader keeps as one picture: the XObject is copied into the
// new file with what it refers to, and painted by Do again under the clip, the soft mask, the
// blend mode and the opacity that applied as read. A shading that sh painted under a soft
// mask or blend mode is painted again by sh the same way.

#include "writer/QPDFWriter.h"

#include "graphics/gfx_blend.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"

#include <QTransform>

#include <cmath>

namespace {

QTransform transformOf(const double v[6])
{
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

} // namespace

bool QPDFWriter::drawSourceXObject(const QRectF &target, const pdf_shading_source_t &source,
                                   bool stateOpen)
{
    // PDF/A files keep to what the writer writes itself. Without an XObject, the source is a
    // shading that sh painted: a dictionary, or a stream for a mesh.
    const std::shared_ptr<const pdf_object_graph_t> &painted
        = source.xobject ? source.xobject : source.shading;
    if (m_pdfA || !painted || painted->objects.empty()
        || (source.xobject && !painted->root().isStream()) || !(target.width() > 0)
        || !(target.height() > 0) || !(source.rect.width() > 0) || !(source.rect.height() > 0))
        return false;
    if (source.xobject) {
        const PdfObject *subtype = PdfObject::Lookup(painted->root().value.get(), "Subtype");
        if (!PdfObject::IsNameOf(subtype, QStringLiteral("Form"))
            && !PdfObject::IsNameOf(subtype, QStringLiteral("Image")))
            return false;
    }
    // Painted as read, then carried from the rectangle read onto the target.
    const double sx = target.width() / source.rect.width();
    const double sy = target.height() / source.rect.height();
    const QTransform place(sx, 0, 0, sy, target.x() - source.rect.x() * sx,
                           target.y() - source.rect.y() * sy);
    // The soft mask is drawn in the space it was set in, the XObject in the one Do painted
    // it in: the state is set under the first, then the matrix moves on to the second.
    const QTransform maskSpace
        = source.softMask ? transformOf(source.softMaskMatrix) : QTransform();
    const QTransform matrix = transformOf(source.matrix);
    if (!finiteMatrix(place) || !finiteMatrix(maskSpace) || !finiteMatrix(matrix))
        return false;
    const QTransform rest = matrix * maskSpace.inverted();
    const int blend
        = source.blendMode > 0 && source.blendMode < gfx_blend_mode_count ? source.blendMode : 0;
    const int n = copyObjectGraph(*painted);
    const int mask = source.softMask ? copyObjectGraph(*source.softMask) : 0;
    if (n < 0 || mask < 0)
        return false;

    QByteArray text;
    PdfByteStream state(&text);
    state.appendLiteral("<<\n/Type /ExtGState\n/BM /")
        .appendLiteral(gfx_blend_mode_names[blend])
        .appendLiteral("\n/CA ")
        .appendDictNumber(source.strokeAlpha)
        .appendLiteral("\n/ca ")
        .appendDictNumber(source.fillAlpha)
        .appendLiteral("\n/SMask ");
    if (mask > 0) {
        state.appendLiteral("<< /Type /Mask /S ")
            .appendLiteral(source.luminosity ? "/Luminosity" : "/Alpha")
            .appendLiteral(" /G ")
            .appendInteger(mask)
            .appendLiteral("0 R");
        if (!source.backdrop.empty()) {
            state.appendLiteral(" /BC [ ");
            for (const float v : source.backdrop)
                state.appendDictNumber(v);
            state.appendLiteral("]");
        }
        state.appendLiteral(" >>");
    } else {
        state.appendLiteral("/None");
    }
    state.appendLiteral("\n>>\nendobj\n");
    const int gs = beginObject(-1, true);
    writeRaw(text);
    // Listed with values no drawn path asks for, so that paths never take it for theirs.
    m_page->m_extGStates.append({gs, -1, -1, -1});

    PdfByteStream &s = *m_page;
    s.appendLiteral(stateOpen ? "/GSa gs\n" : "q\n/GSa gs\n");
    if (!place.isIdentity()) {
        appendMatrix(s, place);
        s.appendLiteral("cm\n");
    }
    if (source.clipped) {
        appendPathContent(s, source.clip);
        appendPaintOperator(s, 0, source.clip);
    }
    appendMatrix(s, maskSpace);
    s.appendLiteral("cm /GState").appendInteger(gs).appendLiteral("gs\n");
    appendMatrix(s, rest);
    if (source.xobject) {
        s.appendLiteral("cm /Im").appendInteger(n).appendLiteral("Do\nQ\n");
        PdfByteStream::addUnique(s.m_images, n);
    } else {
        s.appendLiteral("cm /Sh").appendInteger(n).appendLiteral("sh\nQ\n");
        PdfByteStream::addUnique(s.m_shadings, n);
    }
    m_alphaStale = true;
    return true;
}
