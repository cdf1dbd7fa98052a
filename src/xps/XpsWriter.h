#pragma once

// Writes a document as a new XPS package: one fixed document with one fixed page per page,
// the page content as Path and Glyphs elements, the fonts and images as resource parts, the
// document information as core properties and the bookmarks as the document outline.
// Markup is built in memory and stored part by part; the package replaces the target only
// when close() succeeds, so a failed save leaves an existing file as it was.

#include "core/gfx_geometry.h"
#include "model/ModelHosts.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPointF>
#include <QSet>
#include <QString>

#include <memory>

class ZipPackageWriter;
struct type3_glyph_t;

class XpsWriter : public XpsSink
{
public:
    explicit XpsWriter(const QString &fileName);
    ~XpsWriter() override;
    XpsWriter(const XpsWriter &) = delete;
    XpsWriter &operator=(const XpsWriter &) = delete;

    void setProperties(const doc_properties_t &properties) override { m_properties = properties; }
    bool writePackageParts() override;
    void setUnitsPerInch(int units) override;
    bool newPage(double width, double height) override;
    bool addFont(int index, const QByteArray &program) override;
    bool hasFont(int index) const override { return m_storedFonts.contains(index); }
    void drawPath(const QBrush &brush, const QPen &pen, const line_style_t &line,
                  const QPainterPath &path, const QPainterPath &clip) override;
    void drawText(const PdfShape &text) override;
    void drawImage(const QRectF &rect, const QImage &image, const QPainterPath &clip) override;
    void writeOutline(const std::vector<outline_record_t> &outlines) override;
    bool close() override;

    // Markup helpers, public for the tests.
    // Text for an attribute value or element content: the five markup characters escaped,
    // characters XML does not allow dropped.
    static QByteArray escaped(const QString &text);
    // "#aarrggbb" (alpha first), or "#rrggbb" when opaque.
    static QByteArray colorText(const QColor &color, int alpha = 255);
    // Abbreviated geometry: "F0" (even-odd) or "F1" (nonzero), then the figures; a figure
    // is closed only when it returns to its start point.
    static QByteArray pathData(const QPainterPath &path);
    // A number in the shortest decimal form (no exponent), at most four decimals.
    static QByteArray number(double value);

private:
    bool store(const QString &name, const QByteArray &bytes);
    bool finishPage();
    void addRelationship(const QByteArray &target, const QByteArray &id);
    void writeGlyphOutlines(const PdfShape &text);
    void writeImageGlyph(const PdfShape &text, const type3_glyph_t &glyph,
                         const gfx_matrix_t &glyphMatrix, const gfx_matrix_t &textMatrix,
                         const QPointF &origin, const QColor &fill);
    QByteArray clipAttribute(const QPainterPath &clip) const;
    // The package's name of the image file holding the picture, written on its first use;
    // empty when it cannot be.
    QByteArray imagePart(const QImage &image);
    QByteArray storeImage(const QImage &image);

    QString m_fileName;
    std::unique_ptr<ZipPackageWriter> m_package;
    bool m_failed = false;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    // Markup units (1/96 inch) per page unit: 1 for pages read from XPS, 4/3 for points.
    double m_scale = 1;
    QByteArray m_pageRelationships;
    QSet<QByteArray> m_pageRelationshipIds;
    int m_pageCounter = 0;
    QByteArray m_page;
    int m_imageCounter = 0;
    QHash<qint64, QByteArray> m_imagesByKey; // image data already written -> its part
    QHash<QByteArray, QByteArray> m_imagesByContent; // digest of the pixels -> its part
    QSet<int> m_storedFonts;
    doc_properties_t m_properties;
};
