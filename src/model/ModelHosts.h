#pragma once

// Services that pages and the document use from widgets above the model library: the
// scroll area that paints the part of an annotation's connector outside the page and
// parents the popup windows, the popup windows of annotations, and the side panels. The
// application shell installs implementations; a null pointer disables the feature.

#include "model/PdfPageWriter.h"
#include "model/PdfShape.h"
#include "pdf/PdfRecords.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <QStringList>
class QWidget;
class SysFontList;

// The scroll area around the document.
class ConnectorHost
{
public:
    virtual ~ConnectorHost() = default;
    // The widget that parents annotation popup windows; coordinates of connector rectangles
    // are in this widget's coordinates.
    virtual QWidget *popupParent() = 0;
    // Paints the connector from the annotation's centre (in popupParent coordinates) to the
    // popup window's rectangle, in the colour.
    virtual void setHighlightRect(const QPoint &centre, const QRect &window, const QColor &color)
        = 0;
    virtual void setHighlightVisible(bool visible) = 0;
};

// The popup window of a markup annotation (a sticky note's text, author and colour). It
// reports by signals: closed, text accepted, and a request for its connector.
class NoteWindow : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~NoteWindow() override = default;

    virtual void setNote(const QColor &color, const QString &contents, const QString &author,
                         const QString &subject, double opacity, bool locked, bool flag,
                         const QString &name)
        = 0;
    // Position in the popup parent's coordinates.
    virtual void moveTo(const QPoint &topLeft) = 0;
    virtual QPoint position() const = 0;
    // The window's rectangle in the popup parent's coordinates.
    virtual QRect windowGeometry() const { return QRect(position(), QSize()); }
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
    // The values the user left in the window: colour, the plain text, author, subject,
    // opacity (0..1) and the lock flag.
    virtual void getNote(QColor &color, QString &contents, QString &author, QString &subject,
                         double &opacity, bool &locked) const = 0;

signals:
    void IsClose(const QString &name);
    void isAccept(const QString &name);
    void isNeedDrawArrow(const QString &name, const QRect &rect);
    // The user changed the text shown in the window (before it is accepted).
    void textEdited();
};

// Makes a popup window as a child of the parent; may return null.
using NoteWindowFactory = std::function<NoteWindow *(QWidget *parent)>;

// The attachments panel, as far as pages and the document use it.
class AttachmentsPanelHost
{
public:
    virtual ~AttachmentsPanelHost() = default;
    virtual void addAttachment(const pdf_attachment_t &attachment) = 0;
    virtual void removeAttachmentByKey(int key) = 0;
    // Every attachment record with its current description, for saving.
    virtual QVector<pdf_attachment_t> getAttachments() const { return {}; }
    // True when a record is one of the document's own embedded files.
    virtual bool hasEmbeddedFiles() const { return false; }
};

// The outline panel, as far as the document uses it.
class OutlinePanelHost
{
public:
    virtual ~OutlinePanelHost() = default;
    // The outline flattened in tree order (each entry followed by its descendants), for
    // saving.
    virtual void getOutlines(std::vector<outline_record_t> &outlines) const { outlines.clear(); }
    // After pages were inserted, deleted or moved: every item leads to the page it led to,
    // `pageNow` giving the 1-based page each 1-based page became (0: gone).
    virtual void renumberPages(const std::function<int(int)> &pageNow) { Q_UNUSED(pageNow); }
};

// The GoTo actions' pages renumbered by `pageNow` (1-based page before -> page now, 0 when it
// is gone); an action unchanged since it was read stays so.
void renumberGoToPages(QVector<pdf_action_t> &actions, const std::function<int(int)> &pageNow);

// The TIFF writer of the image export: single-page files from BMP files, and one multi-page
// output that page files are appended to. Each call reports success.
class TiffSink
{
public:
    virtual ~TiffSink() = default;
    virtual bool bmpToTiff(const QString &bmpPath, const QString &tiffPath, int compression,
                           int jpegQuality)
        = 0;
    virtual bool open(const QString &path, int compression) = 0;
    virtual bool appendFile(const QString &path) = 0;
    virtual bool close() = 0;
};

// The XPS writer of an XPS save. The document drives it page by page: newPage, the fonts of
// the document with addFont, then the page's shapes (in page units, whole-page position);
// after the last page writeOutline and close. Every step that writes reports success; the
// file is replaced only by a close that succeeded.
class XpsSink
{
public:
    virtual ~XpsSink() = default;
    virtual void setProperties(const doc_properties_t &properties) = 0;
    virtual bool writePackageParts() = 0;
    // How many page units make an inch (72 for points, 96 for the units of a package read
    // from XPS); the markup is in 1/96 inch, so the writer scales sizes and content by
    // 96 / units. Given before the first page.
    virtual void setUnitsPerInch(int units) { Q_UNUSED(units); }
    virtual bool newPage(double width, double height) = 0;
    // Stores the font program of the document face at index once; later calls for the same
    // index store nothing.
    virtual bool addFont(int index, const QByteArray &program) = 0;
    virtual bool hasFont(int index) const = 0;
    virtual void drawPath(const QBrush &brush, const QPen &pen, const line_style_t &line,
                          const QPainterPath &path, const QPainterPath &clip)
        = 0;
    // A text shape (FreeType or Type 3 font) with its glyph positions in page units.
    virtual void drawText(const PdfShape &text) = 0;
    virtual void drawImage(const QRectF &rect, const QImage &image, const QPainterPath &clip) = 0;
    virtual void writeOutline(const std::vector<outline_record_t> &outlines) = 0;
    virtual bool close() = 0;
};

// The HTML converter of an HTML export: text runs and images page by page, the pages
// stacked one below the other. finish reports whether every file was written.
class HtmlSink
{
public:
    virtual ~HtmlSink() = default;
    virtual bool begin(const QString &fileName, const QString &title) = 0;
    virtual void addFontFamily(const QString &family) = 0;
    virtual void addText(const QList<glyph_pos_t> &positions, const QString &text, int fontIndex,
                         int fontSize, const QColor &color)
        = 0;
    // Text whose glyphs are outlined in the stroke colour; the fill colour's alpha 0 leaves
    // the inside unpainted. Sinks that cannot outline write it as addText does.
    virtual void addOutlinedText(const QList<glyph_pos_t> &positions, const QString &text,
                                 int fontIndex, int fontSize, const QColor &fill,
                                 const QColor &stroke)
    {
        Q_UNUSED(stroke);
        addText(positions, text, fontIndex, fontSize, fill);
    }
    virtual void addImage(const QRectF &rect, const QImage &image) = 0;
    // Moves the following pages down by the height of the page written before.
    virtual void endPage(int height) = 0;
    virtual bool finish() = 0;
};

// The DOCX writer of a DOCX export: one section of pages, each page's text in reading order
// and its pictures.
class DocxSink
{
public:
    virtual ~DocxSink() = default;
    virtual void setProperties(const doc_properties_t &properties) = 0;
    virtual bool begin() = 0;
    virtual void addFontName(int index, const QString &name) = 0;
    virtual void beginPage(double width, double height) = 0;
    virtual void addText(const PdfShape &text) = 0;
    virtual void addImage(const QRectF &rect, const QImage &image) = 0;
    virtual void endPage() = 0;
    virtual bool finish() = 0;
};

// Makes the writers of the XPS save and the HTML and DOCX exports (the libraries above the
// model implement them).
class ExportSinkFactory
{
public:
    virtual ~ExportSinkFactory() = default;
    virtual std::unique_ptr<XpsSink> createXps(const QString &fileName) = 0;
    virtual std::unique_ptr<HtmlSink> createHtml() = 0;
    virtual std::unique_ptr<DocxSink> createDocx(const QString &fileName) = 0;
};

// The form-field properties dialog: edits a field's property record in place (whatever the
// user answers, the record keeps what the dialog left in it). otherFieldNames are the names
// of the page's other fields, for actions that name fields.
class FormPropertiesHost
{
public:
    virtual ~FormPropertiesHost() = default;
    virtual void editField(QWidget *parent, const SysFontList *systemFonts,
                           pdf_annot_props_t &props, const QStringList &otherFieldNames)
        = 0;
};
