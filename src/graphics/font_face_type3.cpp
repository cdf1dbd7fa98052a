/*
 * Finds the glyph records of Type 3 fonts and turns their geometry when a page is rotated. The two
 * transform helpers return new objects and leave their input alone, while rotateGlyphRecords
 * changes the records and the font matrix in place. Its turns therefore add up over repeated
 * calls.
 */
#include "graphics/font_face_type3.h"

#include <QTransform>

const type3_glyph_t *type3_font_t::glyphForCode(int code) const
{
    // Searching from the end lets the last record of a repeated code win. The pointer refers into
    // the list and does not outlive a change to it.
    for (qsizetype i = glyphs.size() - 1; i >= 0; --i) {
        if (glyphs.at(i).code == code)
            return &glyphs.at(i);
    }
    return nullptr;
}

QPainterPath transformPainterPath(const QPainterPath &path, const gfx_matrix_t &m)
{
    QPainterPath out;
    // A new QPainterPath starts with the odd-even rule, under which overlapping parts of a nonzero
    // outline would turn into holes.
    out.setFillRule(path.fillRule());
    const auto map = [&m](const QPainterPath::Element &e) {
        return QPointF(double(m.a) * e.x + double(m.c) * e.y + double(m.e),
                       double(m.b) * e.x + double(m.d) * e.y + double(m.f));
    };
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            out.moveTo(map(e));
            break;
        case QPainterPath::LineToElement:
            out.lineTo(map(e));
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a curve as this element plus two data elements. All three are used here
            // and the index skips the two; a curve cut short at the end is dropped.
            if (i + 2 < count) {
                out.cubicTo(map(e), map(path.elementAt(i + 1)), map(path.elementAt(i + 2)));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break; // consumed by the curve before it
        }
    }
    return out;
}

QImage rotateImage(int angle, const QImage &image)
{
    if (image.isNull())
        return image;
    QTransform transform;
    transform.rotate(angle);
    return image.transformed(transform, Qt::FastTransformation);
}

void rotateGlyphRecords(QList<type3_glyph_t> &records, int angle, gfx_matrix_t &matrix)
{
    const gfx_matrix_t rotation = gfx_matrix_rotate(float(-angle));
    for (type3_glyph_t &glyph : records) {
        // A kept procedure is in the unturned glyph space: the turned records are written.
        glyph.procedure.clear();
        glyph.procedureImages.clear();
        glyph.procedureResources.reset();
        if (glyph.image.isNull()) {
            QTransform transform;
            if (angle == 180) {
                transform.rotate(180);
            } else if (angle == 90 || angle == 270) {
                // The half turn reverses the quarter turn: for angle 90 the point (1, 0) goes to
                // (0, -1).
                transform.scale(-1, -1);
                transform.rotate(angle);
            }
            glyph.path = transform.map(glyph.path);
            glyph.strokePath = transform.map(glyph.strokePath);
            for (type3_layer_t &layer : glyph.layers)
                layer.area = transform.map(layer.area);
        } else {
            const qreal w = glyph.image.width();
            const qreal h = glyph.image.height();
            QTransform transform;
            if (angle == 90)
                transform.translate(h, 0);
            else if (angle == 270)
                transform.translate(w - h, h);
            else if (angle == 180)
                transform.translate(w, h);
            transform.rotate(angle);
            glyph.image = glyph.image.transformed(transform, Qt::FastTransformation);
        }
        glyph.matrix = gfx_matrix_concat(glyph.matrix, rotation);
    }
    // Outside the loop because the glyphs share one font matrix, which must turn once.
    matrix = gfx_matrix_concat(matrix, rotation);
}
