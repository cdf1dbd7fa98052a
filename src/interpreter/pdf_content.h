#pragma once

#include "core/gfx_geometry.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class PdfObject;
class PdfParser;
struct gfx_colorspace_t;
struct gfx_path_t;
struct gfx_shading_t;
struct gfx_text_span_t;
struct pdf_font_info_t;
struct pdf_layer_t;
struct pdf_pattern_t;
struct pdf_shading_source_t;

// Records of the content interpreter: the byte source of a run, the interpreter state
// with its stack of graphics states, the paint of fills and strokes, and loaded forms.

// Token kinds of the content lexer (QPDFParser::lexToken); callers compare the numbers.
enum pdf_token_kind : int {
    pdf_tok_none = 0,
    pdf_tok_eof = 1,
    pdf_tok_open_array = 2,
    pdf_tok_close_array = 3,
    pdf_tok_open_dict = 4,
    pdf_tok_close_dict = 5,
    pdf_tok_open_brace = 6,
    pdf_tok_close_brace = 7,
    pdf_tok_name = 8,
    pdf_tok_integer = 9,
    pdf_tok_real = 10,
    pdf_tok_string = 11,
    pdf_tok_keyword = 12,
    pdf_tok_r = 13,
    pdf_tok_true = 14,
    pdf_tok_false = 15,
    pdf_tok_null = 16,
    pdf_tok_obj = 17,
    pdf_tok_endobj = 18,
    pdf_tok_stream = 19,
    pdf_tok_endstream = 20,
    pdf_tok_xref = 21,
    pdf_tok_trailer = 22,
    pdf_tok_startxref = 23,
};

// The bytes a run reads. The data belongs to whoever filled the reader: a page's joined
// contents, or a buffer that pdf_content_reader_free releases.
struct pdf_content_reader_t
{
    const char *data = nullptr;
    // Bitwise reading state (shading streams); cleared when the reader is filled.
    int32_t bitCount = 0;
    int32_t bitBuffer = 0;
    int32_t position = 0;
    int32_t length = 0;

    // Points the reader at bytes owned elsewhere, position 0.
    void set(const char *bytes, int count);

    // The next byte (0..255) without advancing; -1 at the end.
    int peekByte() const { return position < length ? (unsigned char)data[position] : -1; }
    // The next byte and advance; -1 at the end (the position still advances, so that
    // unread() after an end read is balanced).
    int readByte()
    {
        int c = position < length ? (unsigned char)data[position] : -1;
        ++position;
        return c;
    }
    void unread() { --position; }

    // Lexer steps (the first byte of the token is next in the reader). Each stores at most
    // size - 1 bytes, NUL-terminated, and returns the stored length.
    int readNumber(char *buffer, int size, int *kind);
    int readRegular(char *buffer, int size);
    int readLiteralString(char *buffer, int size);
    int readHexString(char *buffer, int size);
    static int classifyKeyword(const char *word);
    // Inline image data after the ID keyword, up to (not including) the EI that ends it;
    // the reader stays after the "I". Returns the byte count. Given the length the image
    // dictionary implies (an unfiltered image), exactly that many bytes are taken when EI
    // follows them, so data holding the letters "EI" stays whole; otherwise the data runs to
    // the first EI followed by a delimiter. Data whose first filter ends them with a marker
    // of its own (ASCII85's "~>", whose alphabet holds "EI/") are looked through for EI only
    // after that marker.
    int readInlineImageData(QByteArray &out, qint64 expectedLength = -1,
                            const QByteArray &endMarker = QByteArray());
};

// The byte count of an unfiltered inline image's data as its dictionary gives it: rows of
// width x components x bits, each padded to a whole byte. -1 when the image is filtered or the
// dictionary does not tell (a colour space named in the resources, missing sizes).
qint64 inlineImageDataLength(const PdfObject *dict);

// The default space (/DefaultGray, /DefaultRGB or /DefaultCMYK of the resources' colour
// spaces, as the resources hold it: a reference or a direct value) that stands for the
// device space an image or inline image names; null when the image names no device space or
// the resources map it to nothing usable.
std::unique_ptr<PdfObject> imageDefaultColorSpace(PdfParser *parser, PdfObject *resources,
                                                  PdfObject *image);

// Fills the reader with a copy of the bytes that pdf_content_reader_free releases.
void pdf_content_reader_fill(pdf_content_reader_t *reader, const QByteArray &bytes);
void pdf_content_reader_free(pdf_content_reader_t *reader);

// The paint of strokes or fills.
enum pdf_paint_kind : int {
    pdf_paint_none = 0,
    pdf_paint_color = 1,
    pdf_paint_pattern = 2,
    pdf_paint_shading = 3,
};

struct pdf_paint_t
{
    int32_t kind;
    gfx_colorspace_t *colorspace; // counted
    pdf_pattern_t *pattern; // counted, null when none
    gfx_shading_t *shading; // counted, null when none
    float alpha; // 0..1
    float color[32];
    // The file's pattern object that scn or SCN named for a pattern or shading paint (0 when
    // the pattern was given in place): a painting kept as content names it again.
    int32_t patternObject;
    int32_t patternGeneration;
    // The colour space as the resources named it, kept for shapes (1-based index into the
    // interpreter's kept spaces of the page), 0 for a device space set by its operator.
    int32_t keptSpace;
};

// Adds or drops one reference of the paint's colour space, pattern and shading.
void pdf_paint_keep(pdf_paint_t *paint);
void pdf_paint_drop(pdf_paint_t *paint);

// Dash pattern from an array of lengths (at most 32 kept; none when it is no array).
void pdf_set_dash(gfx_stroke_state_t &stroke, const PdfObject *array, float phase);

// Counted references of tiling patterns (the pattern record belongs to the colour code).
pdf_pattern_t *pdf_pattern_keep(pdf_pattern_t *pattern);
void pdf_pattern_release(pdf_pattern_t *pattern);

// A loaded form XObject (also a soft mask's group).
struct pdf_xobject_t
{
    int32_t refs;
    gfx_matrix_t matrix; // /Matrix, identity when absent
    gfx_rect_t bbox; // /BBox, zero when absent
    int32_t isolated;
    int32_t knockout;
    int32_t transparency; // /Group /S /Transparency
    gfx_colorspace_t *colorspace; // /Group /CS, counted; null when none
    int32_t objectNumber; // -1 until set
    pdf_content_reader_t contents; // owned
    // The form's /Resources entry as written (a reference or a dictionary; owned copy),
    // null when it has none.
    PdfObject *resources;
};

pdf_xobject_t *pdf_xobject_keep(pdf_xobject_t *xobject);
void pdf_xobject_release(pdf_xobject_t *xobject);

// One graphics state.
struct pdf_graphics_state_t
{
    gfx_matrix_t ctm;
    // Device clips pushed while this state or its ancestors were current.
    int32_t clipDepth;
    gfx_stroke_state_t stroke;
    pdf_paint_t strokeMaterial;
    pdf_paint_t fillMaterial;
    // Text state.
    float charSpacing;
    float wordSpacing;
    float scale; // horizontal scale, 1.0 = 100 %
    float leading;
    pdf_font_info_t *font; // borrowed from the page font cache; null when none
    float fontSize;
    int32_t renderMode;
    float rise;
    int32_t blendMode; // gfx_blend_mode
    // Soft mask (set by gs).
    pdf_xobject_t *softMask; // counted, null when none
    gfx_matrix_t softMaskMatrix;
    float softMaskBackdrop[32];
    int32_t luminosity;
    // What else the soft mask's dictionary held: pdf_soft_mask_backdrop when it gave /BC,
    // pdf_soft_mask_transfer when a /TR other than /Identity.
    int32_t softMaskFlags;
    // The mask's transfer function (/TR) sampled at the 256 byte values, used when
    // softMaskTransferSet is non-zero.
    int32_t softMaskTransferSet;
    uint8_t softMaskTransfer[256];
    // Overprint of fills (op) and strokes (OP) and its mode (OPM), 0 unset, 1 false, 2
    // true (the mode: its value plus one), and the rendering intent (ri, /RI; an index of
    // pdf_intent_names, 0 unset): kept for the shapes painted under them.
    int32_t overprintFill;
    int32_t overprintStroke;
    int32_t overprintMode;
    int32_t intent;
};

// The rendering intents by their index (0: none set).
inline constexpr const char *pdf_intent_names[5]
    = {"", "AbsoluteColorimetric", "RelativeColorimetric", "Saturation", "Perceptual"};
// The index of an intent's name, 0 for a name that is none of them.
int pdfIntentIndex(const QString &name);

inline constexpr int pdf_soft_mask_backdrop = 1;
inline constexpr int pdf_soft_mask_transfer = 2;

inline constexpr int pdf_max_operands = 32;
inline constexpr int pdf_max_gstates = 128;
inline constexpr int pdf_max_name = 256;
inline constexpr int pdf_max_string = 1024;
// Nested runs (forms, pattern cells, soft masks) deeper than this are skipped.
inline constexpr int pdf_max_nested_runs = 64;
// Nested runs one top-level run may start; past it further nested runs are skipped, so
// forms that each draw the next several times cannot take exponential time.
inline constexpr int pdf_max_nested_budget = 20000;
// Marked-content sections open at once that are tracked; deeper ones only count, so that
// their EMC operators still balance.
inline constexpr int pdf_max_marked = 256;
// Arrays and dictionaries nested deeper than this in a content stream fail.
inline constexpr int pdf_max_operand_nesting = 32;

// The interpreter state of one top-level run; nested runs share it.
struct pdf_content_state_t
{
    PdfParser *parser; // borrowed
    PdfObject *object; // last array, dictionary or long string operand; owned
    char name[pdf_max_name];
    // The name operand before the last one was /OC (a BDC of optional content).
    int32_t optionalTag;
    // The name operand before the last one (the tag of "/Tag /Properties BDC").
    char tagName[pdf_max_name];
    char string[pdf_max_string];
    int32_t stringLength;
    float stack[pdf_max_operands];
    int32_t top; // count of pending numbers
    int32_t inText;
    gfx_path_t *path; // owned, never null
    gfx_text_span_t *span; // pending text, owned; null when none
    // The file's codes of the pending span's items (pdf_text_source_t): their bytes one after
    // another, where each item's code ends and the advance its font declares; the font they
    // are codes of. Cleared with the span. The code the glyph being shown was read from.
    QByteArray spanCodes;
    QList<int> spanCodeEnds;
    QList<float> spanWidths;
    // The items that begin a shown string (pdf_text_source_t::stringStarts); stringBegins
    // is set while the next glyph shown is the first of its string.
    QList<int> spanStringStarts;
    bool stringBegins = false;
    // For each item, whether a move of the text line (Td, TD) placed its glyph rather than
    // the advance of the glyph before; lineMoved holds a move until the next glyph takes it.
    QList<bool> spanLineMoves;
    bool lineMoved = false;
    pdf_font_info_t *spanFont = nullptr;
    const unsigned char *glyphCode = nullptr;
    int32_t glyphCodeLength = 0;
    gfx_matrix_t textLineMatrix;
    // The text line matrix's origin in double precision: a line moved by many Td operators
    // in a row (TeX writes whole paragraphs so) adds up their offsets here, where single
    // precision would drift a ten-thousandth of a point from where the file's numbers lead.
    double textLineOrigin[2] = {0, 0};
    gfx_matrix_t textMatrix;
    int32_t pendingRenderMode;
    int32_t clipAccumulate; // 1 at creation and after ET, 2 once a text clip was pushed
    // A W or W* waiting for the next path-painting operator: 0 none, 1 nonzero, 2 even-odd.
    int32_t pendingClip;
    gfx_matrix_t baseMatrix;
    pdf_graphics_state_t gstate[pdf_max_gstates];
    int32_t gtop;

    // Guards of this run. Pushes that q refused for want of room, consumed by Q first.
    int32_t refusedSaves;
    // Nesting depth of forms, pattern cells and soft masks now running.
    int32_t nestDepth;
    // Nested runs started so far (see pdf_max_nested_budget).
    int32_t nestedRuns;
    // Object numbers of the streams being run, so a stream reaching itself is refused.
    QList<int> running;
    // Resource dictionaries of the runs that called the forms now running, innermost last:
    // a name a form's own resources lack is looked up there, as other readers do (files
    // whose forms name images and fonts of the page).
    QList<PdfObject *> outerResources;
    // Open marked-content sections (BMC, BDC and forms or images with /OC), innermost last:
    // each holds the optional content in force inside it, null for none.
    QList<std::shared_ptr<const pdf_layer_t>> marked;
    // Sections opened past pdf_max_marked, closed by the next EMC operators first.
    int32_t markedOverflow;
    // What the run now going opened on: an EMC closes no section of the runs around it.
    int32_t markedFloor;
    int32_t overflowFloor;
    // Shadings this run loaded while the page's shapes may keep them, each with the file's
    // shading it was read from. An entry holds its shading, so that no other takes its
    // address while the entry lives; entries nobody else holds are dropped.
    std::vector<std::pair<gfx_shading_handle, std::shared_ptr<const pdf_shading_source_t>>>
        shadingSources;
};

inline pdf_graphics_state_t &pdf_current_gstate(pdf_content_state_t *state)
{
    return state->gstate[state->gtop];
}
