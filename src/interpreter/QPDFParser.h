#pragma once

#include "interpreter/pdf_colour.h"
#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class PdfParser;
class PdfObject;
class SplashQPainter;
class DocumentSink;
struct gfx_colorspace_t;
struct gfx_pixmap_t;
struct gfx_shading_t;
struct pdf_function_t;

// The PDF loader: owns the file parser and the drawing device, fills the document model
// and the side panels, and is the object on which the content interpreter and font
// loading run. One loader serves one thread at a time.
//
// The class is implemented across several files, one per topic (QPDFParser*.cpp). Its
// declaration keeps one block per topic below so that each topic's members stay together.
class QPDFParser : public QObject
{
    Q_OBJECT

public:
    explicit QPDFParser(QObject *parent = nullptr, int attachmentCounter = 0);
    ~QPDFParser() override;

    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // Colour spaces. Each gives 0 and a space carrying one reference for the caller (the
    // static spaces carry none), or -1 after logging.
    int parseColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *object);
    int loadIndexedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *array);
    int loadSeparationColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                 PdfObject *array);
    int loadIccBasedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                               PdfObject *array);
    // The fill (stroke 0) or stroke (1) material becomes a colour of the space, black in the
    // device spaces, or a shading.
    void setMaterialColorSpace(pdf_content_state_t *state, int stroke, gfx_colorspace_t *cs);
    void setMaterialShading(pdf_content_state_t *state, int stroke, gfx_shading_t *shading);

    // Functions: true and a function carrying one reference for the caller.
    bool loadFunction(pdf_content_state_t *state, pdf_function_t **out, PdfObject *object);
    // One calculator block after its opening brace, from the reader's position on; the
    // items go to the program from *pc on. 0 or -1.
    int parseCalculatorBlock(pdf_function_t *fn, pdf_content_reader_t *reader, int *pc);

    // Shadings: 0 and a shading carrying one reference for the caller, or -1 after logging.
    // A shading pattern dictionary or a bare shading dictionary.
    int loadShadingPattern(pdf_content_state_t *state, gfx_shading_t **out, PdfObject *dictionary);
    int loadShading(pdf_content_state_t *state, gfx_shading_t **out, PdfObject *shading,
                    const gfx_matrix_t &matrix);

    // Tiling patterns: 0 and a pattern with one reference, or -1.
    int loadTilingPattern(pdf_content_state_t *state, pdf_pattern_t **out, PdfObject *stream);

    // Images: 0 and a pixmap with one reference, or -1 after logging the reason. softMask is
    // set when the image is another image's mask, isInline for BI images.
    int loadImage(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                  PdfObject *stream, int softMask, int isInline);
    int loadImageXObject(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *stream);
    int loadInlineImageStream(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                              PdfObject *stream);
    int loadJpxImageStream(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *stream);
    bool isJpxImage(pdf_content_state_t *state, PdfObject *stream);
    bool isJbig2Image(pdf_content_state_t *state, PdfObject *stream);
    // BI .. ID .. EI from the reader (just after BI). 0 and a pixmap; 1 when the image is
    // delimited but does not load (the reader is after EI); -1 without ID or data.
    int parseInlineImage(pdf_content_state_t *state, PdfObject *resources,
                         pdf_content_reader_t *reader, gfx_pixmap_t **out);
    // Draws a loaded image in the current graphics state.
    void showImage(pdf_content_state_t *state, gfx_pixmap_t *pixmap);

    // Observer of every image drawn (images, stencils and their masks), for the probe.
    std::function<void(const pdf_image_info_t &info, const gfx_pixmap_t *pixmap)> onImage;

    // ---- Fonts, CMaps and text ----

signals:
    void updatePage(int slot);
    void Exit();

private:
    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // Guards of nested colour spaces, functions and masks: entering an object (its number,
    // -1 for a direct one) fails past pdf_max_resource_depth levels or when it is already
    // being loaded; each successful enter is paired with a leave.
    bool enterResource(int objectNumber, const char *caller);
    void leaveResource(int objectNumber);
    // Whole decoded data of a stream (resolved or referenced); false when it is not one.
    bool readStreamData(pdf_content_state_t *state, PdfObject *object, QByteArray &out,
                        int *objectNumber = nullptr);
    int buildShading(pdf_content_state_t *state, gfx_shading_t *shading, PdfObject *dict,
                     int shadingType, pdf_function_t **functions, int functionCount);
    int loadImageAt(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                    PdfObject *stream, int softMask, int isInline);
    void setMaterialColor(pdf_content_state_t *state, int stroke, const float *values, int count);
    void setMaterialPattern(pdf_content_state_t *state, int stroke, pdf_pattern_t *pattern,
                            const float *values, int count);
    int setColorSpaceByName(pdf_content_state_t *state, PdfObject *resources, int stroke);
    int setColorOperands(pdf_content_state_t *state, PdfObject *resources, int stroke);
    void paintShading(pdf_content_state_t *state, gfx_shading_t *shading);
    void reportImage(pdf_content_state_t *state, const gfx_pixmap_t *pixmap, PdfObject *resources,
                     PdfObject *stream, int isInline);

    QList<int> m_resourceVisiting;
    int m_resourceDepth = 0;
    // TEMP until the interpreter core lands (declared in its block there).
    int loadColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *object);

    // ---- Fonts, CMaps and text ----
};
