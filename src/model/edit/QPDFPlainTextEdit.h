#pragma once

// The editing surface of in-place text editing: a QTextEdit whose document holds one inline
// image per character, each the glyph drawn with FreeType from the text object's own face,
// matrix, size, zoom, colours and render mode, so that the text under edit looks as it does
// on the page. Every image's name carries its character and a serial that keeps names
// unique; a record per name keeps the glyph id, the face it came from and the gap that
// places the glyph where it stood on the page. Reading the images back rebuilds the text,
// glyph ids and glyph positions, which storeToShape writes into the text object.
//
// Characters the object's face lacks are drawn from a fallback face of the document's font
// list (the fallback lookup is installed by the page); storeToShape returns the glyphs of
// such faces as text objects of their own.

#include "model/PdfShape.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QTextEdit>

#include <functional>

#include <ft2build.h>
#include FT_FREETYPE_H

class FontFaceList;
class QMimeData;

// A glyph id already used with a font on the page and the character it shows.
struct CodeMapEntry
{
    int glyphId = 0;
    QChar character;
};

// What one glyph image was drawn from.
struct GlyphRecord
{
    int glyphId = 0;
    int gap = 0; // whole pixels added in front of the glyph
    int width = 1; // width of the image in pixels
    FT_Face face = nullptr; // the face the glyph came from (the object's or a fallback)
    int fontIndex = -1;
    // A glyph loaded from the object: its page position and declared width, and where its
    // image stood after loading, so that a glyph the edit did not move keeps its exact place.
    bool loaded = false;
    QPointF pagePos;
    qint32 declaredWidth = 0;
    int loadLine = -1;
    int loadX = 0;
    // A glyph of several characters (a ligature) keeps one image per character: the glyph's
    // image shows the first, an empty image stands for each further one. follows names the
    // image a further character's image must come right after (the glyph's or the previous
    // further one's); continuations counts them on the glyph's record. Once an edit splits
    // the group, its characters are drawn with glyphs of their own.
    QString follows;
    int continuations = 0;
    // Page units: the glyph's advance in its font, and for a loaded glyph the space between
    // the glyph before it (as loaded) and itself, which an edit in front of it keeps.
    double pageAdvance = 0;
    double gapBefore = 0;
    // A glyph typed over a selection starts where the selection's first glyph stood.
    bool anchored = false;
    QPointF anchorPos;
};

class QPDFPlainTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    // The face index of a face that has the character, or -1 (installed by the page).
    using FallbackLookup = std::function<int(uint character)>;

    explicit QPDFPlainTextEdit(QWidget *parent = nullptr);

    // ---- settings ----
    void setFont(FT_Face face, int index);
    void setFontList(FontFaceList *list) { m_fontList = list; }
    void setFallbackLookup(FallbackLookup lookup) { m_fallback = std::move(lookup); }
    void setColors(const QColor &fill, const QColor &stroke);
    QColor fillColor() const { return m_fill; }
    QColor strokeColor() const { return m_stroke; }
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    void setFontSize(double size);
    double fontSize() const { return m_fontSize; }
    void setLineWidth(double width);
    double lineWidth() const { return m_lineWidth; }
    void setRenderMode(int mode) { m_renderMode = mode; }
    int renderMode() const { return m_renderMode; }
    int fontIndex() const { return m_fontIndex; }
    FT_Face face() const { return m_face; }
    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }
    void setBaseline(double baseline);
    double baseline() const { return m_baseline; }
    int lineHeight() const { return m_lineHeight; }
    void setCodeMap(const QList<CodeMapEntry> &map) { m_codeMap = map; }
    // The height of the page in points: line breaks taken from glyph positions never reach
    // further down than this.
    void setPageHeight(double points) { m_pageHeight = points; }
    void setTextMatrix(float a, float b, float c, float d, float e, float f);
    const float *textMatrix() const { return m_matrix; }
    void setBold(bool on, bool apply);
    void setItalic(bool on, bool apply);

    // ---- operations ----
    // Fills the editor with an existing object's text: characters (one per glyph), glyph ids,
    // glyph positions in page units and their declared widths; x offset in page-widget
    // pixels.
    void loadText(const QString &text, const QList<int> &codes, const QList<glyph_pos_t> &glyphs,
                  double xOffset);
    void prepareSampleGlyphs();
    void relayoutText(const QPoint &origin);
    void changeColors(const QColor &fill, const QColor &stroke, const QPoint &origin);
    // Writes the text into the shape; glyphs drawn from other faces come back as text
    // objects of their own, in reading order (the shape keeps the object's face).
    QList<PdfShape> storeToShape(PdfShape &shape, const QPoint &origin);

    // ---- reading back ----
    struct Collected
    {
        QList<uint> text;
        QList<int> codes;
        QList<QPointF> positions;
        QList<qint32> declaredWidths;
        QList<FT_Face> faces;
        QList<int> fontIndices;
    };
    Collected collectText(const QPoint &origin) const;
    // The characters of the document as read back (no positions needed).
    QString plainGlyphText() const;
    const QMap<QString, GlyphRecord> &glyphMap() const { return m_glyphs; }
    // Inserts one character at the cursor as a typed character; false when no face has it.
    bool insertChar(uint character, int glyphId = -1);
    // Selects the word whose glyph lies under the point (viewport pixels); false when the
    // point is on no letter or digit, and the cursor is then placed there.
    bool selectWordAt(const QPoint &point);
    void insertNewline();
    void insertText(const QString &text);

signals:
    void ShowMessage(const QString &text);

public slots:
    void contentsChange(int position, int removed, int added);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    struct Resolved
    {
        FT_Face face = nullptr;
        int fontIndex = -1;
        int glyphId = 0;
    };
    // The face and glyph for a character: the code map, the object's face through a Unicode
    // character map, then the fallback faces. False when none has it.
    bool resolveGlyph(uint character, int glyphId, Resolved *out) const;
    QImage glyphImage(uint character, const Resolved &glyph, int gap, const QString &name);
    void prepareGlyphs(const QList<uint> &text, const QList<int> &codes);
    void layoutText();
    // Inserts one glyph image and returns its width.
    int insertImage(QTextCursor &cursor, uint character, const Resolved &glyph, int gap,
                    GlyphRecord *extra = nullptr);
    QString nextName(uint character);
    // Notes where every image of the document stands, as loaded.
    void markLoadedPlaces();
    FT_Matrix renderMatrix() const;
    int maxLineBreaks() const;
    // Inserts the empty image of a further character of the glyph named owner (a ligature).
    void insertContinuation(QTextCursor &cursor, uint character, const QString &previous,
                            const QString &owner);
    // Gives every character of a ligature that an edit split its own glyph; called inside
    // the edit's own step, so that one undo takes back both.
    void splitBrokenLigatures();

    bool m_loading = false;
    bool m_splitting = false;
    bool m_joining = false; // a line joins the one before it
    bool m_fallbackTold = false; // the user heard of a character from a fallback font

    int m_serial = 0;
    QMap<QString, GlyphRecord> m_glyphs;
    bool m_italic = false;
    bool m_bold = false;
    int m_renderMode = 0;
    QList<CodeMapEntry> m_codeMap;
    FT_Face m_face = nullptr;
    int m_fontIndex = -1;
    FontFaceList *m_fontList = nullptr;
    FallbackLookup m_fallback;
    float m_matrix[6] = {1, 0, 0, 1, 0, 0};
    double m_fontSize = 1.0;
    double m_zoom = 1.0;
    QColor m_fill;
    QColor m_stroke;
    int m_lineHeight = 0;
    double m_baseline = 0;
    double m_xOffset = 0;
    // The spacing the loaded text shows after each glyph beyond its advance, and after a
    // space beyond that (page units): typed glyphs keep the letter and word spacing of the
    // text they are typed into.
    double m_charSpacing = 0;
    double m_wordSpacing = 0;
    double m_pageHeight = 2000;
    QList<uint> m_text;
    QList<QPointF> m_positions;
    QList<int> m_codes;
    QList<qint32> m_declared;
    double m_lineWidth = double(0.3f);
    // A deleted selection's first gap, kept for a character typed at the same place, so that
    // retyping a word keeps the space before it.
    int m_pendingGap = 0;
    int m_pendingGapAt = -1;
    bool m_pendingAnchored = false;
    QPointF m_pendingAnchor;
    // Where a glyph that takes the place of the glyph named name starts (page units); false
    // when that glyph has no exact place.
    bool anchorOf(const QString &name, QPointF *at) const;
    // The glyph's advance in page units: the width the file declares, else the font's.
    double pageAdvanceOf(const GlyphRecord &r) const;
};

// Whether the face draws the character, found through a Unicode character map only (glyph 0
// or an empty outline of a non-space character does not count); its glyph id then.
bool fontFaceHasCharacter(FT_Face face, uint character, FT_UInt *glyph);

// The character an image name carries (its text before the last blank); 0 for none.
uint glyphNameCharacter(const QString &name);
