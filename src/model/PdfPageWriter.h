#pragma once

// What the document model needs of a PDF writer: the page drawing calls a page makes for
// its shapes, the registration of form fields, and the driver calls of one save (document
// information, options, pages, outline, embedded files, close). The writer library
// implements it (QPDFWriter); the application and the probe install a factory that makes
// one, so that the model saves without linking the writer.

#include "graphics/device/glyph_pos.h"
#include "graphics/gfx_stroke.h"
#include "pdf/PdfRecords.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

class PdfParser;
class PdfShape;
struct pdf_file_security_t;
struct pdf_object_graph_t;
struct pdf_shading_source_t;
struct pdf_colour_source_t;
class SysFontList;
struct type3_font_t;

// One outline entry of the flat list the outline keeper builds for saving: the entries in
// tree order, each followed by its descendants. Indices address the list; an index of 0 or
// less is no link (entry 0 is the first top-level entry, nobody's child or sibling).
struct outline_record_t
{
    QString title;
    qint32 depth = 0;
    qint32 firstChild = -1;
    qint32 lastChild = -1;
    qint32 nextSibling = -1;
    // The parent's and the previous sibling's index, -1 at top level or for a first child.
    qint32 parent = -1;
    qint32 previousSibling = -1;
    qint32 red = 0;
    qint32 green = 0;
    qint32 blue = 0;
    qint32 page = -1; // 1-based destination page, -1 none
    qint32 style = 0; // 0 plain, 1 italic, 2 bold, 3 bold italic
    QVector<pdf_action_t> actions;
    // The item's /Dest as read and its fields then (pdf_bookmarks::destAsRead).
    PdfKeptValue destAsRead;
    QByteArray destFieldsAsRead;
    qint32 childCount = 0; // direct children
    bool open = true; // false: written closed, with a negative /Count
    bool written = false;
    qint32 objectNumber = -1;
};

class PdfPageWriter
{
public:
    virtual ~PdfPageWriter() = default;

    // ---- one save, in the order the driver calls them ----
    virtual void setTitle(const QString &text) = 0;
    virtual void setAuthor(const QString &text) = 0;
    virtual void setSubject(const QString &text) = 0;
    virtual void setKeywords(const QString &text) = 0;
    virtual void setCreator(const QString &text) = 0;
    virtual void setProducer(const QString &text) = 0;
    // PDF/A metadata, smaller images, page units per inch, page mode and the properties.
    virtual void setOptions(bool pdfA, bool reduceFileSize, int unitsPerInch,
                            const QString &pageMode, const doc_properties_t &properties)
        = 0;
    // Encrypts the file with the permission bits and the two passwords.
    virtual void setEncryption(int permissions, const QString &userPassword,
                               const QString &ownerPassword)
        = 0;
    // Encrypts the file as the opened file was: its handler, key and encryption
    // dictionary, so that its passwords and permissions stay (instead of setEncryption).
    virtual void keepEncryption(const pdf_file_security_t &security) = 0;
    virtual void begin(bool acroForm, bool outlines, bool embeddedFiles) = 0;
    // Boxes in page units, y from the top; the crop box as x0 y0 x1 y1.
    virtual void newPage(const gfx_rect_t &mediaBox, const gfx_rect_t &cropBox) = 0;
    // Nothing more is drawn on the current page: a writer may finish its content now (and
    // compress it while the driver builds the next page). Called after the page's drawing
    // and before the next newPage or the end of the save; optional.
    virtual void endPageContent() { }
    // The page's field order for the keyboard (/Tabs: "R", "C", "S", "A" or "W"; empty for none),
    // kept from the opened file. Called after newPage.
    virtual void setPageTabOrder(const QString &order) { Q_UNUSED(order); }
    // The page's additional actions (/AA) kept from the opened file, written with the page
    // as read. Called after newPage.
    virtual void setPageActions(const PdfKeptValue &actions) { Q_UNUSED(actions); }
    // The page's entries no editor touches (/Group, /PZ) kept from the opened file, written
    // with the page as read. Called after newPage.
    virtual void setPageEntries(const PdfKeptValue &entries) { Q_UNUSED(entries); }
    // Fonts of the page's resources kept from the opened file whether or not its content
    // shows text with them, each with what it refers to, listed in the page's font
    // resources as read (once, with the fonts its kept runs use).
    // Called after newPage.
    virtual void setPageKeptFonts(const QList<std::shared_ptr<const pdf_object_graph_t>> &fonts)
    {
        Q_UNUSED(fonts);
    }
    // The current page's media box as read (in the frame of its content), written in place
    // of one at 0 0 with the page's size.
    virtual void setPageMediaBox(const gfx_rect_t &box) { Q_UNUSED(box); }
    // Its trim, bleed and art boxes as read in the same frame (all zero for none), written
    // beside the media box as read.
    virtual void setPagePrintBoxes(const std::array<gfx_rect_t, 3> &boxes) { Q_UNUSED(boxes); }
    // After newPage: the current page is page `index` (0-based) of the file `parser` reads,
    // and the user changed none of its content. The page is written as the file has it (its
    // content streams, resources, boxes, groups and other entries with every object they
    // reach, objects several pages share once); no drawing call follows for it, only its
    // annotations, written as for any page (`annotations`: whether it has any). False, with
    // nothing changed, when it cannot be copied so: the caller then writes its content.
    virtual bool keepPageAsRead(PdfParser *parser, int index, bool annotations)
    {
        Q_UNUSED(parser);
        Q_UNUSED(index);
        Q_UNUSED(annotations);
        return false;
    }
    virtual void writeOutlines(std::vector<outline_record_t> &outlines) = 0;
    virtual void writeEmbeddedFiles(QVector<pdf_attachment_t> &attachments) = 0;
    // Finishes the file; false when anything of the save failed (nothing is then usable).
    virtual bool close() = 0;
    // Why the save failed, for the user; empty while nothing failed.
    virtual QString errorText() const = 0;
    // Marks the save failed (a page that could not be built, for instance).
    virtual void fail(const QString &reason) = 0;

    // ---- page content (page units, origin top left, y downwards) ----
    // kind: 0 clip ("q", path, "W n"), 1 fill, 2 stroke, 3 both, 4 from pen and brush.
    // blendMode is a gfx_bm_* value (0 normal). openSubpaths: subpaths (by their move-to
    // elements, from 0) that end where they began but are written open, without "h".
    virtual void drawPath(const QBrush &brush, const QPen &pen, const QPainterPath &path, int kind,
                          bool closeWithQ, const gfx_stroke_state_t &lineStyle, int blendMode = 0,
                          const QList<qint32> &openSubpaths = {})
        = 0;
    // The optional content the shapes written next belong to (null: none): the writer opens
    // and closes marked sections around them. False when it cannot mark that layer in the
    // file (a writer without layers, or groups the document does not list): a shape of a
    // hidden layer is then left out and a visible one written outside any layer.
    virtual bool setLayer(const pdf_layer_t *layer) { return !layer; }
    // Whether the file written can mark that layer (as setLayer would), for annotations:
    // one of a hidden layer that cannot be marked is left out.
    virtual bool canMarkLayer(const pdf_layer_t *layer) const { return !layer; }
    // Before the page's shapes are written: the page's content is written from them, so its
    // marked-content ids are those the shapes carry (a page not written so keeps its own).
    virtual void beginShapeContent() { }
    // Before begin: the /OCProperties of a file whose layers pages written here carry (an
    // imported file's): the catalog lists its groups too, off where that file had them off.
    virtual void addLayerFile(const PdfKeptValue &ocProperties) { Q_UNUSED(ocProperties); }
    virtual void saveGraphicsState() = 0;
    virtual void setFillColor(const QColor &fill) = 0;
    virtual void setFillStrokeColor(const QColor &fill, const QColor &stroke) = 0;
    virtual void setOpacity(double fillAlpha, double strokeAlpha) = 0;
    // The colours as the file gave them of the shape written next (null: none), until called
    // again: drawPath, setFillColor and setFillStrokeColor write a side in its colour space
    // as read where its source shows the colour they are given.
    virtual void setColourSources(const pdf_colour_source_t *fill,
                                  const pdf_colour_source_t *stroke)
    {
        Q_UNUSED(fill);
        Q_UNUSED(stroke);
    }
    virtual void writeTextRun(const QList<int> &glyphs, const QList<glyph_pos_t> &positions,
                              double size, FT_Face face, int fontIndex, const QString &text,
                              const float textMatrix[6], int renderMode, double strokeWidth,
                              bool close)
        = 0;
    virtual void writeTextRunWithMode(const QList<int> &glyphs, const QList<glyph_pos_t> &positions,
                                      FT_Face face, int fontIndex, const QString &text, double size,
                                      int renderMode, double strokeWidth, bool close)
        = 0;
    // Writes a text shape's run with the font and codes the file showed it with, while the
    // shape still holds what it was read with (PdfShape::keptTextSource); the colours are set
    // already. False, with nothing written, when it cannot: the run is then written as any.
    virtual bool writeKeptTextRun(const PdfShape &shape, int renderMode, bool close)
    {
        Q_UNUSED(shape);
        Q_UNUSED(renderMode);
        Q_UNUSED(close);
        return false;
    }
    // Before writeTextRun or writeTextRunWithMode: the font dictionary the run was read in
    // (null for none). A run the user edited out of the file's font goes into a subset that
    // declares that font's ascent, descent, cap height and box, so that readers size its
    // line as they sized the file's.
    virtual void setTextRunOrigin(const std::shared_ptr<const pdf_object_graph_t> &font)
    {
        Q_UNUSED(font);
    }
    // The name the document gave a face (the font's /BaseFont or /FontName as read), which
    // the subset made of it carries; faces without one are named from their program.
    virtual void nameFontFace(FT_Face face, const QString &name)
    {
        Q_UNUSED(face);
        Q_UNUSED(name);
    }
    virtual void writeType3TextRun(const QList<int> &codes, const PdfShape &shape, double size,
                                   const type3_font_t *font, int fontIndex, const QString &text,
                                   const float textMatrix[6], bool restore)
        = 0;
    virtual void drawImage(const QRectF &target, const QImage &image, const QRectF &source,
                           bool stateOpen)
        = 0;
    virtual void drawImageMask(const QRectF &target, const QImage &image, const QRectF &source,
                               const QColor &colour, bool stateOpen)
        = 0;
    // Draws an image as the file it was read from holds it (the object and what it refers
    // to, copied into the new file) over the target; a stencil (asMask) is painted in the
    // colour. `placement` maps the image's unit square onto the target's unit square (y
    // down): (1, 0, 0, -1, 0, 1) for an upright image, another map for one drawn mirrored or
    // turned. An image drawn faded is drawn with its fill opacity (0..1). False, with
    // nothing written, when the writer re-encodes images instead (Reduce File Size) or
    // cannot copy the object: the caller then draws the picture.
    virtual bool drawSourceImage(const QRectF &target, const pdf_object_graph_t &source,
                                 const QTransform &placement, bool asMask, const QColor &colour,
                                 bool stateOpen, double opacity = 1.0)
    {
        Q_UNUSED(opacity);
        Q_UNUSED(target);
        Q_UNUSED(source);
        Q_UNUSED(placement);
        Q_UNUSED(asMask);
        Q_UNUSED(colour);
        Q_UNUSED(stateOpen);
        return false;
    }
    // Paints a shading as the file it was read from holds it (the shading and what it
    // refers to, copied into the new file), placed as read and then mapped from the read
    // rectangle onto the target (a moved or resized shape), within the target. False, with
    // nothing written, when the writer cannot copy it: the caller then draws the picture.
    virtual bool drawSourceShading(const QRectF &target, const pdf_shading_source_t &source,
                                   bool stateOpen)
    {
        Q_UNUSED(target);
        Q_UNUSED(source);
        Q_UNUSED(stateOpen);
        return false;
    }

    // ---- annotations and form fields ----
    // Before begin: written page i is document page firstPage + i (0-based) with media
    // height heights[i] in page units, so that GoTo actions reach the right page and top.
    virtual void setDestinationPages(int firstPage, const QVector<double> &heights)
    {
        Q_UNUSED(firstPage);
        Q_UNUSED(heights);
    }
    // Before begin: the named destinations to write in place of those the document data keep
    // as read of the same form (the name tree, or the catalog's /Dests dictionary), each page
    // a written page's index; an empty list writes none of that form.
    virtual void setNamedDestinations(const std::shared_ptr<const pdf_named_dests_t> &dests)
    {
        Q_UNUSED(dests);
    }
    // Before begin: where the pages of the file known by `source` went, by their 0-based
    // index in that file: the document page index each became, -1 for a page no longer in
    // the document. Objects kept as read from that file (links, actions) that lead to one of
    // its pages then lead to the page it became.
    virtual void setFilePages(quint64 source, const std::vector<int> &written)
    {
        Q_UNUSED(source);
        Q_UNUSED(written);
    }
    virtual void addFieldName(pdf_annot_props_t &record) = 0;
    virtual void writeAnnotation(pdf_annot_props_t &record) = 0;
    virtual void writeMarkupAnnotation(pdf_annot_props_t &record) = 0;
    // An annotation kept as read (the record's keptAnnotation) onto the current page; false
    // when nothing was written.
    virtual bool writeKeptAnnotation(pdf_annot_props_t &record)
    {
        Q_UNUSED(record);
        return false;
    }
    virtual void drawAnnotationPath(const QBrush &brush, const QPen &pen, const QPainterPath &path,
                                    int kind, bool closeWithQ)
        = 0;
    virtual void writeAnnotationAppearance() = 0;
};

// Makes the writer of one save: the output path, the number of pages, whether the save is
// for signing, the application directory and the installed-font catalogue.
using PdfPageWriterFactory = std::function<std::unique_ptr<PdfPageWriter>(
    const QString &fileName, int pageCount, bool signing, const QString &resourceDir,
    const SysFontList *fonts)>;

// The factory Document::savePdf uses; the application and the probe install the writer
// library's. Without one, saving fails.
void setPdfPageWriterFactory(const PdfPageWriterFactory &factory);
const PdfPageWriterFactory &pdfPageWriterFactory();
