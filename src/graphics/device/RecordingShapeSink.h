#pragma once

// A ShapeSink that keeps a record of every call in order, with the arguments as they came,
// for tests and for the probe's listing of the shapes a page makes. Fonts are registered by
// name only: a face index or Type 3 font index is the position of the first registration
// under the same (second name, name, object number).
//
// ShapeSink is a virtual base, so that a recording document can be both the document sink a
// loader fills and this recording of the device's calls.

#include "graphics/device/ShapeSink.h"
#include "graphics/gfx_stroke.h"

#include <QMutex>
#include <QStringList>

#include <vector>

class RecordingShapeSink : public virtual ShapeSink
{
public:
    enum Call {
        PathShape,
        ImageShape,
        PDFImageData,
        TextShape,
        Type3TextShape,
        ClipImageTextShape,
    };

    // One added shape; fields a call does not pass keep their defaults.
    struct Record
    {
        Call call = PathShape;
        int page = -1;
        QPainterPath path;
        QPainterPath clipPath;
        QBrush brush;
        QPen pen;
        bool hasStroke = false;
        gfx_stroke_state_t stroke = {}; // as passed, when hasStroke
        double factor = 0;
        int annotNumber = -1;
        QRectF rect;
        QImage image;
        bool atZoom = false;
        gfx_matrix_t imageMatrix = gfx_identity;
        bool isMask = false;
        QColor colour;
        double strokeWidth = 0;
        gfx_matrix_t textMatrix = gfx_identity;
        QRect box;
        QString text;
        QColor fillColour;
        QColor strokeColour;
        int fontIndex = -1;
        double fontSize = 0;
        QList<glyph_pos_t> positions;
        QList<int> glyphIds;
        double opacity = 1;
        int renderMode = 0;
        GlyphSnap glyphSnap = GlyphSnap::Floor;
    };

    struct FontRecord
    {
        QString secondName;
        QString name;
        int objectNumber = -1;
        int length = 0; // program bytes (faces); glyph count (Type 3 fonts)
        QByteArray program; // a copy of the font program (faces)
    };

    // Records; safe to read once the device has finished with the page.
    std::vector<Record> records() const;
    std::vector<FontRecord> faces() const;
    std::vector<FontRecord> type3Fonts() const;
    void clear();
    // Drops the recorded shapes but keeps the registered fonts, so that their indices stay
    // valid for the pages that follow.
    void clearRecords();
    // When set, addFontFaceFromMemoryDirect refuses every font (-1), as a document does for
    // a program FreeType cannot open.
    void setRefuseFaces(bool refuse) { m_refuseFaces = refuse; }

    void addPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                      const QPainterPath &path, const QPainterPath &clipPath, const QBrush &brush,
                      const QPen &pen, int page, int blendMode = 0) override;
    void addImageShape(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                       int page, bool atZoom) override;
    void addPDFImageData(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                         int page, const gfx_matrix_t &imageMatrix, bool isMask,
                         const QColor &colour) override;
    void addTextShape(const QPainterPath &clipPath, double strokeWidth,
                      const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                      const QColor &fillColour, const QColor &strokeColour, int faceIndex,
                      double fontSize, const QList<glyph_pos_t> &positions,
                      const QList<int> &glyphIds, double opacity, int page, int renderMode,
                      GlyphSnap snap) override;
    void addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                           const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                           const QColor &fillColour, const QColor &strokeColour, int fontIndex,
                           int fontSize, const QList<glyph_pos_t> &positions,
                           const QList<int> &glyphIds, double opacity, int page,
                           int renderMode) override;
    void addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                               const QRectF &rect, const QImage &image, int page,
                               const gfx_matrix_t &imageMatrix, const gfx_matrix_t &textMatrix,
                               int fontSize, const QList<glyph_pos_t> &positions,
                               const QList<int> &glyphIds, int faceIndex) override;
    int addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                    const QString &secondName, const QString &name,
                                    bool fromDocument, int objectNumber) override;
    int findFontFace(const QString &secondName, const QString &name, int objectNumber) override;
    int addType3Font(const QList<type3_glyph_t> &glyphs, const gfx_matrix_t &fontMatrix,
                     const gfx_rect_t &bbox, const QString &secondName, const QString &name,
                     int objectNumber) override;
    int findType3Font(const QString &secondName, const QString &name, int objectNumber) override;

protected:
    // Called after each shape call has been recorded, on the caller's thread and outside
    // the record lock.
    virtual void recorded(const Record &record) { Q_UNUSED(record); }

private:
    static int indexOf(const std::vector<FontRecord> &list, const QString &secondName,
                       const QString &name, int objectNumber);
    void append(Record &&record);

    mutable QMutex m_mutex;
    std::vector<Record> m_records;
    std::vector<FontRecord> m_faces;
    std::vector<FontRecord> m_type3Fonts;
    bool m_refuseFaces = false;
};
