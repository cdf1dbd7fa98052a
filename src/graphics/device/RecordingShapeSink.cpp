/*
 * Turns each shape call into one Record appended to a list, and registers fonts in two further
 * lists whose positions serve as font indices. The shape functions fill a local Record without the
 * lock and hand it to append, which stores it under the mutex and then calls the recorded hook.
 * The font functions take the lock themselves, and the readers return whole copies made under the
 * same mutex. Text records refer to fonts by index, so emptying the font lists leaves indices
 * handed out earlier without meaning.
 */
#include "graphics/device/RecordingShapeSink.h"

#include <QMutexLocker>

// The copy is made while the lock is held, so the caller gets a consistent list that later calls
// cannot change.
std::vector<RecordingShapeSink::Record> RecordingShapeSink::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

std::vector<RecordingShapeSink::FontRecord> RecordingShapeSink::faces() const
{
    QMutexLocker lock(&m_mutex);
    return m_faces;
}

std::vector<RecordingShapeSink::FontRecord> RecordingShapeSink::type3Fonts() const
{
    QMutexLocker lock(&m_mutex);
    return m_type3Fonts;
}

// All three lists go under one lock, so no other thread finds the shapes gone and the fonts still
// there. Font numbering begins again at 0, while the setting of setRefuseFaces stays as it was.
void RecordingShapeSink::clear()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
    m_faces.clear();
    m_type3Fonts.clear();
}

void RecordingShapeSink::clearRecords()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

// The record is copied into the list, although it arrives as an rvalue, because the hook still
// reads it afterwards. A reference to the stored element would not do: once the lock is released
// another thread may append, and the vector may move its elements.
void RecordingShapeSink::append(Record &&record)
{
    {
        QMutexLocker lock(&m_mutex);
        m_records.push_back(record);
    }
    // The lock's scope has closed, so an override may call records() or a find function. With the
    // lock held that would deadlock, since a QMutex is not recursive.
    recorded(record);
}

void RecordingShapeSink::addPathShape(const gfx_stroke_state_t *stroke, double factor,
                                      int annotNumber, const QPainterPath &path,
                                      const QPainterPath &clipPath, const QBrush &brush,
                                      const QPen &pen, int page, int blendMode)
{
    Q_UNUSED(blendMode);
    Record r;
    r.call = PathShape;
    // Keeps a null stroke apart from a state that holds only zeros, which the default value of the
    // stroke field could not do.
    r.hasStroke = stroke != nullptr;
    if (stroke)
        r.stroke = *stroke;
    r.factor = factor;
    r.annotNumber = annotNumber;
    r.path = path;
    r.clipPath = clipPath;
    r.brush = brush;
    r.pen = pen;
    r.page = page;
    append(std::move(r));
}

void RecordingShapeSink::addImageShape(const QPainterPath &clipPath, const QRectF &rect,
                                       const QImage &image, int page, bool atZoom)
{
    Record r;
    r.call = ImageShape;
    r.clipPath = clipPath;
    r.rect = rect;
    r.image = image;
    r.page = page;
    r.atZoom = atZoom;
    append(std::move(r));
}

void RecordingShapeSink::addPDFImageData(const QPainterPath &clipPath, const QRectF &rect,
                                         const QImage &image, int page,
                                         const gfx_matrix_t &imageMatrix, bool isMask,
                                         const QColor &colour)
{
    Record r;
    r.call = PDFImageData;
    r.clipPath = clipPath;
    r.rect = rect;
    r.image = image;
    r.page = page;
    r.imageMatrix = imageMatrix;
    r.isMask = isMask;
    r.colour = colour;
    append(std::move(r));
}

void RecordingShapeSink::addTextShape(const QPainterPath &clipPath, double strokeWidth,
                                      const gfx_matrix_t &textMatrix, const QRect &box,
                                      const QString &text, const QColor &fillColour,
                                      const QColor &strokeColour, int faceIndex, double fontSize,
                                      const QList<glyph_pos_t> &positions,
                                      const QList<int> &glyphIds, double opacity, int page,
                                      int renderMode, GlyphSnap snap)
{
    Record r;
    r.call = TextShape;
    r.clipPath = clipPath;
    r.strokeWidth = strokeWidth;
    r.textMatrix = textMatrix;
    r.box = box;
    r.text = text;
    r.fillColour = fillColour;
    r.strokeColour = strokeColour;
    // An index into m_faces here. addType3TextShape stores an index into m_type3Fonts in the same
    // field, so a reader must look at call before using it.
    r.fontIndex = faceIndex;
    r.fontSize = fontSize;
    r.positions = positions;
    r.glyphIds = glyphIds;
    r.opacity = opacity;
    r.page = page;
    r.renderMode = renderMode;
    r.glyphSnap = snap;
    append(std::move(r));
}

void RecordingShapeSink::addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                                           const gfx_matrix_t &textMatrix, const QRect &box,
                                           const QString &text, const QColor &fillColour,
                                           const QColor &strokeColour, int fontIndex, int fontSize,
                                           const QList<glyph_pos_t> &positions,
                                           const QList<int> &glyphIds, double opacity, int page,
                                           int renderMode)
{
    Record r;
    r.call = Type3TextShape;
    r.clipPath = clipPath;
    r.strokeWidth = strokeWidth;
    r.textMatrix = textMatrix;
    r.box = box;
    r.text = text;
    r.fillColour = fillColour;
    r.strokeColour = strokeColour;
    r.fontIndex = fontIndex;
    // The whole-number size widens to the double field. No glyph snap is passed for Type 3 text,
    // so glyphSnap keeps its default.
    r.fontSize = fontSize;
    r.positions = positions;
    r.glyphIds = glyphIds;
    r.opacity = opacity;
    r.page = page;
    r.renderMode = renderMode;
    append(std::move(r));
}

void RecordingShapeSink::addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                                               const QRectF &rect, const QImage &image, int page,
                                               const gfx_matrix_t &imageMatrix,
                                               const gfx_matrix_t &textMatrix, int fontSize,
                                               const QList<glyph_pos_t> &positions,
                                               const QList<int> &glyphIds, int faceIndex)
{
    Record r;
    r.call = ClipImageTextShape;
    r.text = text;
    r.clipPath = clipPath;
    r.rect = rect;
    r.image = image;
    r.page = page;
    r.imageMatrix = imageMatrix;
    r.textMatrix = textMatrix;
    r.fontSize = fontSize;
    r.positions = positions;
    r.glyphIds = glyphIds;
    r.fontIndex = faceIndex;
    append(std::move(r));
}

// The caller must hold m_mutex, since the list is scanned in place. All three keys have to match,
// so the same names under another object number count as another font. With equal entries at
// positions 0 and 2 the answer is 0.
int RecordingShapeSink::indexOf(const std::vector<FontRecord> &list, const QString &secondName,
                                const QString &name, int objectNumber)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const FontRecord &f = list[i];
        if (f.secondName == secondName && f.name == name && f.objectNumber == objectNumber)
            return int(i);
    }
    return -1;
}

// Does not look for an earlier entry: the same font registered twice takes two positions, and
// findFontFace then reports the lower one. A caller that wants a single entry searches first.
int RecordingShapeSink::addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                                    const QString &secondName, const QString &name,
                                                    bool fromDocument, int objectNumber)
{
    Q_UNUSED(fromDocument);
    QMutexLocker lock(&m_mutex);
    // Nothing is appended on refusal, so the numbering of later fonts has no gaps.
    if (m_refuseFaces || !data || length <= 0)
        return -1;
    // QByteArray copies the bytes when built from a pointer and a length, so the record does not
    // depend on the caller's buffer.
    m_faces.push_back({secondName, name, objectNumber, length,
                       QByteArray(reinterpret_cast<const char *>(data), length)});
    // Read under the same lock as the append, so it is the position of this very entry: the third
    // font gets 2.
    return int(m_faces.size()) - 1;
}

int RecordingShapeSink::findFontFace(const QString &secondName, const QString &name,
                                     int objectNumber)
{
    QMutexLocker lock(&m_mutex);
    return indexOf(m_faces, secondName, name, objectNumber);
}

int RecordingShapeSink::addType3Font(const QList<type3_glyph_t> &glyphs,
                                     const gfx_matrix_t &fontMatrix, const gfx_rect_t &bbox,
                                     const QString &secondName, const QString &name,
                                     int objectNumber)
{
    Q_UNUSED(fontMatrix);
    Q_UNUSED(bbox);
    QMutexLocker lock(&m_mutex);
    // Of the glyphs only their number is kept, in the length field. setRefuseFaces has no effect
    // here, and an index is returned for an empty glyph list too.
    m_type3Fonts.push_back({secondName, name, objectNumber, int(glyphs.size()), QByteArray()});
    return int(m_type3Fonts.size()) - 1;
}

int RecordingShapeSink::findType3Font(const QString &secondName, const QString &name,
                                      int objectNumber)
{
    QMutexLocker lock(&m_mutex);
    return indexOf(m_type3Fonts, secondName, name, objectNumber);
}
