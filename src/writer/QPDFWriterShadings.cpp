// Shadings read from a file and kept by the shapes that show them: the shading dictionary or
// stream is copied into the new file with what it refers to, and painted by sh (or as a
// shading pattern's fill, where its background shows) under the matrix it was painted with.

#include "writer/QPDFWriter.h"

#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfSerializer.h"

#include <QCryptographicHash>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const PdfObject *shadingDictionary(const pdf_copied_object_t &root)
{
    const PdfObject *value = root.value.get();
    if (value && value->IsStream())
        return static_cast<const PdfStream *>(value)->dict;
    return value && value->IsDictionary() ? value : nullptr;
}

} // namespace

void QPDFWriter::appendMatrix(PdfByteStream &s, const QTransform &m)
{
    s.appendNumber(m.m11()).appendNumber(m.m12()).appendNumber(m.m21()).appendNumber(m.m22());
    s.appendNumber(m.dx()).appendNumber(m.dy());
}

bool QPDFWriter::finiteMatrix(const QTransform &m)
{
    for (const double v : {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()})
        if (!std::isfinite(v))
            return false;
    return m.isInvertible();
}

bool QPDFWriter::drawSourceShading(const QRectF &target, const pdf_shading_source_t &source,
                                   bool stateOpen)
{
    // An XObject, or a shading painted by sh under a soft mask or blend mode, is painted
    // under the state it was read with.
    if (source.xobject
        || (source.shading && !source.patternFill && !source.stencil
            && (source.softMask || source.blendMode != 0)))
        return drawSourceXObject(target, source, stateOpen);
    // PDF/A files keep to what the writer writes itself.
    if (m_pdfA || !source.shading || source.shading->objects.empty() || !(target.width() > 0)
        || !(target.height() > 0) || !(source.rect.width() > 0) || !(source.rect.height() > 0))
        return false;
    // Function-based, axial and radial shadings are dictionaries, meshes are streams, and so
    // is a tiling pattern.
    const pdf_copied_object_t &root = source.shading->root();
    const PdfObject *dict = shadingDictionary(root);
    const bool tiling
        = root.isStream() && PdfObject::IntOf(PdfObject::Lookup(dict, "PatternType")) == 1;
    const int type = PdfObject::IntOf(PdfObject::Lookup(dict, "ShadingType"));
    if (!dict || (!tiling && (type < 1 || type > 7 || root.isStream() != (type >= 4))))
        return false;
    // A stencil painted with a tiling pattern is written as the image mask it is, unless
    // images are re-encoded (Reduce File Size).
    if (source.stencil && (!tiling || m_reduceFileSize || !isImageMask(*source.stencil)))
        return false;
    // Painted as read, then carried from the rectangle read onto the target.
    const double sx = target.width() / source.rect.width();
    const double sy = target.height() / source.rect.height();
    const QTransform place(sx, 0, 0, sy, target.x() - source.rect.x() * sx,
                           target.y() - source.rect.y() * sy);
    const double *v = source.matrix;
    const QTransform matrix = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) * place;
    if (!finiteMatrix(matrix))
        return false;
    // A pattern's matrix is to the page's default space, below the page's own matrix.
    float page[6];
    pageMatrix(page);
    const QTransform pageToDefault(page[0], page[1], page[2], page[3], page[4], page[5]);
    const QTransform toDefault = matrix * pageToDefault;
    // sh leaves the background out; a pattern's fill paints it where the shading does not.
    const bool background = source.patternFill && PdfObject::Lookup(dict, "Background");
    const int n
        = tiling ? copyTilingPattern(*source.shading, toDefault) : copyObjectGraph(*source.shading);
    const int stencil = n > 0 && source.stencil ? copyObjectGraph(*source.stencil) : 0;
    if (n < 0 || stencil < 0)
        return false;
    int pattern = tiling ? n : -1;
    if (background && !tiling) {
        QByteArray text;
        PdfByteStream dictText(&text);
        dictText.appendLiteral("<<\n/Type /Pattern\n/PatternType 2\n/Shading ")
            .appendInteger(n)
            .appendLiteral("0 R\n/Matrix [ ");
        appendMatrix(dictText, toDefault);
        dictText.appendLiteral("]\n>>\nendobj\n");
        pattern = beginObject(-1, true);
        writeRaw(text);
    }
    PdfByteStream &s = *m_page;
    s.appendLiteral(stateOpen ? "/GSa gs\n" : "q\n/GSa gs\n");
    // The shape shows the shading within its rectangle only. A shading that stays within
    // it, or within a clip that moves with the shape, needs no clip of its own: edges drawn
    // as the file drew them stay exact.
    const auto same
        = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a)); };
    const bool resized = !same(target.width(), source.rect.width())
        || !same(target.height(), source.rect.height());
    if (resized || (source.beyondRect && !stateOpen)) {
        s.appendNumber(target.x()).appendNumber(target.y()).appendNumber(target.width());
        s.appendNumber(target.height()).appendLiteral("re W n\n");
    }
    // A pattern read through a clip that is no rectangle (a fill's or a stroke's outline)
    // brings that outline, carried with the shape.
    if (source.clipped && !source.clip.isEmpty()) {
        const QPainterPath clip = place.map(source.clip);
        appendPathContent(s, clip);
        appendPaintOperator(s, 0, clip);
    }
    if (pattern > 0) {
        // An uncoloured pattern is set with its colour, in the pattern space over RGB.
        if (tiling && source.uncoloured) {
            s.appendLiteral("/PCSp cs ");
            for (const double c : source.colour)
                s.appendNumber(c);
        } else {
            s.appendLiteral("/Pattern cs ");
        }
        s.appendLiteral("/Pat").appendInteger(pattern).appendLiteral("scn\n");
        if (stencil > 0) {
            const double *u = source.stencilMatrix;
            appendMatrix(s, QTransform(u[0], u[1], u[2], u[3], u[4], u[5]) * place);
            s.appendLiteral("cm /Im").appendInteger(stencil).appendLiteral(" Do\n");
            PdfByteStream::addUnique(s.m_images, stencil);
        } else if (tiling && pageToDefault.isInvertible()) {
            // The cells are filled from the page's default space, where a page's own fills
            // usually are: renderers place a pattern's cells on pixels from the space the
            // fill is made in, so the cells land where they did in the file read.
            appendMatrix(s, pageToDefault);
            s.appendLiteral("cm\n");
            const QRectF r = pageToDefault.mapRect(target);
            s.appendNumber(r.x()).appendNumber(r.y()).appendNumber(r.width());
            s.appendNumber(r.height()).appendLiteral("re f\n");
        } else {
            s.appendNumber(target.x()).appendNumber(target.y()).appendNumber(target.width());
            s.appendNumber(target.height()).appendLiteral("re f\n");
        }
        PdfByteStream::addUnique(s.m_patterns, pattern);
    } else {
        appendMatrix(s, matrix);
        s.appendLiteral("cm /Sh").appendInteger(n).appendLiteral("sh\n");
        PdfByteStream::addUnique(s.m_shadings, n);
    }
    s.appendLiteral("Q\n");
    m_alphaStale = true;
    return true;
}

int QPDFWriter::copyTilingPattern(const pdf_object_graph_t &graph, const QTransform &toDefault)
{
    if (graph.objects.empty() || !graph.kept || !graph.root().isStream())
        return -1;
    // One pattern object for each place the same pattern is painted under.
    // The pattern is known by the file object it was read from and its cell's bytes: the
    // address of a graph names another one once the page that held it is released. A
    // pattern written inline in a resource dictionary has no number: it is known by its
    // dictionary as written (references included) and a digest of its cell.
    const pdf_copied_object_t &source = graph.root();
    QByteArray key("tiling ");
    if (source.number > 0) {
        key += QByteArray::number(graph.source) + ' ' + QByteArray::number(source.number) + ' '
            + QByteArray::number(source.generation) + ' ' + QByteArray::number(source.data.size())
            + ' ' + QByteArray::number(qHash(source.data));
    } else {
        key += "inline " + QByteArray::number(graph.source) + ' '
            + QCryptographicHash::hash(pdfSerialized(source.value.get()) + "\nstream\n"
                                           + source.data,
                                       QCryptographicHash::Sha256)
                  .toHex();
    }
    for (const double v : {toDefault.m11(), toDefault.m12(), toDefault.m21(), toDefault.m22(),
                           toDefault.dx(), toDefault.dy()})
        key += ' ' + QByteArray::number(v, 'g', 17);
    if (const int n = m_copiedGraphs.value(key, 0); n > 0)
        return n;
    // The stream as read, its cell and resources unchanged, with the matrix of this place.
    const pdf_copied_object_t &root = graph.root();
    std::unique_ptr<PdfObject> copy(PdfObject::Clone(root.value.get()));
    PdfDictionary *dict = copy ? static_cast<PdfStream *>(copy.get())->dict : nullptr;
    if (!dict)
        return -1;
    auto *matrix = new PdfArray;
    for (const double v : {toDefault.m11(), toDefault.m12(), toDefault.m21(), toDefault.m22(),
                           toDefault.dx(), toDefault.dy()})
        matrix->Append(new PdfNumber(v));
    delete dict->entries.value(QStringLiteral("Matrix"), nullptr);
    dict->entries.insert(QStringLiteral("Matrix"), matrix);
    const int n = m_nextObject++;
    const QByteArray data = encryptBytes(root.data, n, true);
    const QByteArray text = keptValueText(graph.kept, copy.get(), n, data.size());
    beginObject(n, true);
    writeRaw(text + "\nstream\n");
    writeRaw(data);
    writeRaw("\nendstream\nendobj\n");
    writeKeptObjects();
    m_copiedGraphs.insert(key, n);
    return n;
}
