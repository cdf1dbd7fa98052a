#include "model/edit/QPDFPlainTextEdit.h"

#include "core/DebugLog.h"
#include "graphics/font_face.h"
#include "graphics/gfx_text_span.h"
#include "pdf/PdfUtils.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>

#include <cmath>

#include <ft2build.h>
#include FT_ADVANCES_H

namespace {

// Bounds for sizes that come from the file (matrices, font sizes, positions): an image or
// a gap never grows past these, whatever the object says.
constexpr int kMaxLineHeight = 4096;
constexpr int kMaxGlyphAdvance = 8192;
constexpr int kMaxGap = 16384;
constexpr int kMaxLineBreaks = 10000;

const QString kNullName = QStringLiteral("null");

int roundSaturated(double v)
{
    if (std::isnan(v))
        return 0;
    return gfx_float_to_int_saturated(std::floor(v + 0.5));
}

// The glyph of a character through a Unicode character map of the face only (another map
// would give the glyph of some other code); 0 when there is none. The face's current map
// is put back. The caller holds the face's lock.
FT_UInt unicodeGlyphLocked(FT_Face face, uint character)
{
    if (!face)
        return 0;
    const FT_CharMap saved = face->charmap;
    FT_UInt id = 0;
    for (int i = 0; i < face->num_charmaps && id == 0; ++i) {
        FT_CharMap map = face->charmaps[i];
        if (map->encoding != FT_ENCODING_UNICODE)
            continue;
        if (FT_Set_Charmap(face, map) == 0)
            id = FT_Get_Char_Index(face, FT_ULong(character));
    }
    if (saved && face->charmap != saved)
        FT_Set_Charmap(face, saved);
    return id;
}

// Whether a glyph draws anything: a subset font keeps glyph slots of the characters it
// dropped, with empty outlines. Spaces need no ink. The caller holds the face's lock.
bool glyphHasInkLocked(FT_Face face, FT_UInt id, uint character)
{
    if (id == 0 || FT_Long(id) >= face->num_glyphs)
        return false;
    if (QChar::isSpace(character))
        return true;
    if (FT_Load_Glyph(face, id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM)
        != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
        return slot->outline.n_contours > 0 && slot->outline.n_points > 0;
    return true;
}

} // namespace

bool fontFaceHasCharacter(FT_Face face, uint character, FT_UInt *glyph)
{
    if (!face)
        return false;
    FontFaceLocker lock(face);
    const FT_UInt id = unicodeGlyphLocked(face, character);
    if (!glyphHasInkLocked(face, id, character))
        return false;
    if (glyph)
        *glyph = id;
    return true;
}

uint glyphNameCharacter(const QString &name)
{
    const qsizetype blank = name.lastIndexOf(QLatin1Char(' '));
    if (blank <= 0)
        return 0;
    const QList<uint> chars = name.left(blank).toUcs4();
    return chars.isEmpty() ? 0 : chars.first();
}

QPDFPlainTextEdit::QPDFPlainTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setFrameStyle(0);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(2);
    setCursorWidth(2);
    connect(document(), &QTextDocument::contentsChange, this, &QPDFPlainTextEdit::contentsChange);
}

// ---- settings ----

void QPDFPlainTextEdit::setFont(FT_Face face, int index)
{
    m_face = face;
    m_fontIndex = index;
}

void QPDFPlainTextEdit::setColors(const QColor &fill, const QColor &stroke)
{
    m_fill = fill;
    m_stroke = stroke;
}

void QPDFPlainTextEdit::setZoom(double zoom)
{
    m_zoom = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
}

void QPDFPlainTextEdit::setFontSize(double size)
{
    m_fontSize = std::isfinite(size) ? size : 1.0;
}

void QPDFPlainTextEdit::setLineWidth(double width)
{
    m_lineWidth = std::isfinite(width) ? std::clamp(width, 0.0, 1000.0) : 0.3;
}

void QPDFPlainTextEdit::setBaseline(double baseline)
{
    m_baseline = std::isfinite(baseline)
        ? std::clamp(baseline, -double(kMaxLineHeight), double(kMaxLineHeight))
        : 0.0;
}

void QPDFPlainTextEdit::setTextMatrix(float a, float b, float c, float d, float e, float f)
{
    const float m[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        m_matrix[i] = std::isfinite(m[i]) ? m[i] : 0.0f;
    const double px = double(m_matrix[3] + m_matrix[0]) * m_fontSize * 0.5 * m_zoom;
    const double size = std::isfinite(px) ? std::clamp(px, 1.0, 1000.0) : 12.0;
    QFont font = QWidget::font();
    font.setPixelSize(std::max(1, int(size)));
    QWidget::setFont(font);
    QTextCharFormat format;
    format.setFontPointSize(size);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    mergeCurrentCharFormat(format);
}

void QPDFPlainTextEdit::setBold(bool on, bool apply)
{
    m_bold = on;
    if (!apply)
        return;
    if (on) {
        m_stroke = m_fill;
        m_renderMode = 2;
        const double width = double(m_matrix[0]) * m_fontSize / 10.0 * 0.3;
        m_lineWidth = std::isfinite(width) ? std::clamp(width, 0.02, 3.0) : 0.3;
    } else {
        m_renderMode = 0;
    }
}

void QPDFPlainTextEdit::setItalic(bool on, bool apply)
{
    if (apply) {
        const float t = std::tan(float(M_PI / 12));
        const float c0 = m_matrix[2] != 0 ? m_matrix[2] : m_matrix[0];
        if (on && !m_italic)
            m_matrix[2] = c0 * t;
        else if (!on && m_italic)
            m_matrix[2] = c0 == t * m_matrix[0] ? 0.0f : c0 / t;
    }
    m_italic = on;
}

// ---- glyphs ----

FT_Matrix QPDFPlainTextEdit::renderMatrix() const
{
    const double s = m_zoom * m_fontSize;
    const auto v
        = [s](float m) { return FT_Fixed(gfx_float_to_int_saturated(double(m * 64.0f) * s)); };
    FT_Matrix matrix;
    matrix.xx = v(m_matrix[0]);
    matrix.yx = v(m_matrix[1]);
    matrix.xy = v(m_matrix[2]);
    matrix.yy = v(m_matrix[3]);
    return matrix;
}

int QPDFPlainTextEdit::maxLineBreaks() const
{
    const double lines = m_pageHeight * m_zoom / std::max(1, m_lineHeight) + 1;
    return std::isfinite(lines) ? int(std::clamp(lines, 1.0, double(kMaxLineBreaks))) : 1;
}

bool QPDFPlainTextEdit::resolveGlyph(uint character, int glyphId, Resolved *out) const
{
    if (glyphId >= 0) {
        *out = {m_face, m_fontIndex, glyphId};
        return true;
    }
    if (character <= 0xFFFF) {
        for (qsizetype i = m_codeMap.size() - 1; i >= 0; --i) {
            const CodeMapEntry &e = m_codeMap.at(i);
            if (e.character.unicode() == character && e.glyphId > 0) {
                *out = {m_face, m_fontIndex, e.glyphId};
                return true;
            }
        }
    }
    FT_UInt id = 0;
    if (fontFaceHasCharacter(m_face, character, &id)) {
        *out = {m_face, m_fontIndex, int(id)};
        return true;
    }
    if (m_fallback && m_fontList) {
        const int index = m_fallback(character);
        FT_Face face = index >= 0 ? m_fontList->faceAt(index) : nullptr;
        if (face && fontFaceHasCharacter(face, character, &id)) {
            *out = {face, index, int(id)};
            return true;
        }
    }
    return false;
}

QImage QPDFPlainTextEdit::glyphImage(uint character, const Resolved &glyph, int gap,
                                     const QString &name)
{
    Q_UNUSED(character);
    const int height = std::clamp(m_lineHeight, 1, kMaxLineHeight);
    const int base = roundSaturated(m_baseline);
    int advance = 0;
    double pageAdvance = 0;
    int left = 0;
    int top = 0;
    QImage coverage;
    QPainterPath outline;
    const bool stroked = glyph.face && FT_IS_SCALABLE(glyph.face) && m_renderMode > 0;
    if (glyph.face) {
        FontFaceLocker lock(glyph.face);
        // A glyph that fails to load or is too large to render stays empty.
        if (PdfShape::loadCappedGlyph(glyph.face, FT_UInt(std::max(0, glyph.glyphId)),
                                      renderMatrix())) {
            const FT_GlyphSlot slot = glyph.face->glyph;
            advance = std::clamp(roundSaturated((double(slot->advance.x) + 0.5) / 64.0), 0,
                                 kMaxGlyphAdvance);
            FT_Fixed units = 0;
            if (glyph.face->units_per_EM > 0
                && FT_Get_Advance(glyph.face, FT_UInt(std::max(0, glyph.glyphId)), FT_LOAD_NO_SCALE,
                                  &units)
                    == 0)
                pageAdvance = double(units) / glyph.face->units_per_EM * m_fontSize * m_matrix[0];
            if (stroked && slot->format == FT_GLYPH_FORMAT_OUTLINE
                && glyph.face->units_per_EM > 0) {
                const FT_Long unchanged = FT_Long(glyph.face->units_per_EM) * 64;
                appendGlyphOutline(glyph.face, slot, QPointF(gap, base), outline, unchanged,
                                   unchanged);
            }
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                const QImage tinted = alphaColorTable(slot->bitmap, m_fill);
                if (!tinted.isNull())
                    coverage = tinted.convertToFormat(QImage::Format_ARGB32);
                left = slot->bitmap_left;
                top = slot->bitmap_top;
            }
        }
    }
    GlyphRecord &record = m_glyphs[name];
    record.glyphId = glyph.glyphId;
    record.gap = gap;
    record.face = glyph.face;
    record.fontIndex = glyph.fontIndex;
    record.pageAdvance = std::isfinite(pageAdvance) ? pageAdvance : 0.0;
    const int width = std::clamp(advance + gap, 1, kMaxGlyphAdvance + kMaxGap);
    record.width = width;
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if ((!stroked || m_renderMode == 2) && !coverage.isNull())
        painter.drawImage(QPoint(gap + left, base - top), coverage);
    if (stroked && !outline.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(outline, QPen(m_stroke, m_zoom * m_lineWidth));
    }
    return image;
}

void QPDFPlainTextEdit::prepareGlyphs(const QList<uint> &text, const QList<int> &codes)
{
    m_lineHeight = 1;
    if (!m_face)
        return;
    const qsizetype n = std::min(text.size(), codes.size());
    FontFaceLocker lock(m_face);
    for (qsizetype i = 0; i < n; ++i) {
        const int id = codes.at(i) >= 0 ? codes.at(i) : int(unicodeGlyphLocked(m_face, text.at(i)));
        if (!PdfShape::loadCappedGlyph(m_face, FT_UInt(id), renderMatrix()))
            continue;
        if (FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        double h1 = 0;
        if (m_face->units_per_EM > 0)
            h1 = double(m_matrix[3] * m_zoom + m_matrix[0] * m_zoom) * 0.5
                    * double(m_face->height + m_face->descender) / m_face->units_per_EM
                + m_baseline / 3;
        const double h2 = double(m_face->glyph->bitmap.rows) + m_baseline / 3;
        m_lineHeight = std::max({m_lineHeight, roundSaturated(h1), roundSaturated(h2)});
    }
    m_lineHeight = std::clamp(m_lineHeight, 1, kMaxLineHeight);
}

void QPDFPlainTextEdit::prepareSampleGlyphs()
{
    const QList<uint> sample = QStringLiteral("QJg").toUcs4();
    prepareGlyphs(sample, QList<int>(sample.size(), -1));
}

// ---- inserting ----

QString QPDFPlainTextEdit::nextName(uint character)
{
    const char32_t c = char32_t(character);
    return QString::fromUcs4(&c, 1) + QLatin1Char(' ') + QString::number(m_serial);
}

int QPDFPlainTextEdit::insertImage(QTextCursor &cursor, uint character, const Resolved &glyph,
                                   int gap, GlyphRecord *extra)
{
    const QString name = nextName(character);
    const QImage image = glyphImage(character, glyph, gap, name);
    if (extra) {
        GlyphRecord &r = m_glyphs[name];
        r.loaded = extra->loaded;
        r.pagePos = extra->pagePos;
        r.declaredWidth = extra->declaredWidth;
        r.gapBefore = extra->gapBefore;
        r.anchored = extra->anchored;
        r.anchorPos = extra->anchorPos;
    }
    cursor.insertImage(image, name);
    ++m_serial;
    return m_glyphs.value(name).width;
}

void QPDFPlainTextEdit::insertContinuation(QTextCursor &cursor, uint character,
                                           const QString &previous, const QString &owner)
{
    const QString name = nextName(character);
    GlyphRecord &ligature = m_glyphs[owner];
    ligature.continuations += 1;
    GlyphRecord &r = m_glyphs[name];
    r.glyphId = gfx_glyph_continuation;
    r.face = ligature.face;
    r.fontIndex = ligature.fontIndex;
    r.width = 1;
    r.follows = previous;
    QImage image(1, std::clamp(m_lineHeight, 1, kMaxLineHeight), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    cursor.insertImage(image, name);
    ++m_serial;
}

void QPDFPlainTextEdit::splitBrokenLigatures()
{
    if (m_splitting)
        return;
    bool any = false;
    for (const GlyphRecord &r : std::as_const(m_glyphs))
        any = any || r.continuations > 0;
    if (!any)
        return;
    // The images in document order with their positions; a line ends with an empty name.
    struct Item
    {
        int position;
        QString name;
    };
    QList<Item> items;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            const QString name = f.charFormat().toImageFormat().name();
            for (int q = 0; q < f.length(); ++q)
                items.append({f.position() + q, name});
        }
        items.append({-1, QString()});
    }
    // The glyph image a further character belongs to (bounded: a chain never repeats).
    const auto ownerOf = [this](const QString &name) {
        QString at = name;
        for (qsizetype guard = 0; guard <= m_glyphs.size(); ++guard) {
            const auto r = m_glyphs.constFind(at);
            if (r == m_glyphs.constEnd() || r->follows.isEmpty())
                return at;
            at = r->follows;
        }
        return at;
    };
    // A group is whole when its glyph image is followed right away by all its further
    // characters' images in order.
    QSet<QString> broken;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto r = m_glyphs.constFind(items.at(i).name);
        if (items.at(i).name.isEmpty() || r == m_glyphs.constEnd())
            continue;
        if (!r->follows.isEmpty()) {
            if (i == 0 || items.at(i - 1).name != r->follows)
                broken.insert(ownerOf(items.at(i).name));
        } else if (r->continuations > 0) {
            int k = 0;
            QString prev = items.at(i).name;
            while (k < r->continuations && i + 1 + k < items.size()
                   && m_glyphs.value(items.at(i + 1 + k).name).follows == prev && !prev.isEmpty()) {
                prev = items.at(i + 1 + k).name;
                ++k;
            }
            if (k < r->continuations)
                broken.insert(items.at(i).name);
        }
    }
    if (broken.isEmpty())
        return;
    // Every character of a split group left in the document takes its own glyph, inside the
    // caller's edit step (one undo puts the ligature back). The first one left takes the
    // place of the glyph image when that is gone.
    m_splitting = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    QSet<QString> placed;
    for (const Item &item : std::as_const(items)) {
        if (item.name.isEmpty() || !m_glyphs.contains(item.name))
            continue;
        const QString owner = ownerOf(item.name);
        if (!broken.contains(owner))
            continue;
        const GlyphRecord old = m_glyphs.value(item.name);
        const bool ownerLeft = !placed.contains(owner);
        placed.insert(owner);
        // The glyph image itself, or the first character left after it was deleted.
        const GlyphRecord place = ownerLeft ? m_glyphs.value(owner) : old;
        const bool first = ownerLeft;
        const uint character = glyphNameCharacter(item.name);
        Resolved glyph;
        if (!resolveGlyph(character, -1, &glyph))
            glyph = {old.face ? old.face : m_face, old.face ? old.fontIndex : m_fontIndex, 0};
        GlyphRecord extra;
        extra.loaded = first && place.loaded;
        extra.pagePos = place.pagePos;
        const QString name = nextName(character);
        cursor.setPosition(item.position);
        cursor.setPosition(item.position + 1, QTextCursor::KeepAnchor);
        insertImage(cursor, character, glyph, first ? place.gap : 0, &extra);
        GlyphRecord &r = m_glyphs[name];
        r.loadLine = first ? place.loadLine : -1;
        r.loadX = place.loadX;
        if (first && item.position == m_pendingGapAt)
            m_pendingGapAt = -1;
    }
    cursor.endEditBlock();
    m_splitting = false;
}

bool QPDFPlainTextEdit::insertChar(uint character, int glyphId)
{
    Resolved glyph;
    if (!resolveGlyph(character, glyphId, &glyph)) {
        // A typed character is refused with a word to the user. Text the editor lays out
        // again (a font or colour change) or takes from the clipboard keeps the character,
        // drawn with the face's missing glyph as loaded text is, so that it is not lost.
        if (!m_loading) {
            emit ShowMessage(tr("This font doesn't contain these characters.\nTry choosing "
                                "another font."));
            return false;
        }
        glyph = {m_face, m_fontIndex, 0};
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    int gap = 0;
    GlyphRecord place;
    if (cursor.hasSelection()) {
        // Typing over a selection starts where the selection's first glyph stood.
        QTextCursor first(document());
        first.setPosition(cursor.selectionStart() + 1);
        const QString name = first.charFormat().toImageFormat().name();
        if (m_glyphs.contains(name))
            gap = m_glyphs.value(name).gap;
        place.anchored = anchorOf(name, &place.anchorPos);
        cursor.removeSelectedText();
    } else if (m_pendingGapAt >= 0 && cursor.position() == m_pendingGapAt) {
        gap = m_pendingGap;
        place.anchored = m_pendingAnchored;
        place.anchorPos = m_pendingAnchor;
    }
    m_pendingGapAt = -1;
    insertImage(cursor, character, glyph, gap, &place);
    splitBrokenLigatures();
    cursor.endEditBlock();
    setTextCursor(cursor);
    // A typed character the object's font lacks is drawn from another font: the user hears
    // of it once per editing.
    if (!m_loading && glyph.face != m_face && !m_fallbackTold) {
        m_fallbackTold = true;
        const QString name = m_fontList && glyph.fontIndex >= 0
            ? m_fontList->familyNameAt(glyph.fontIndex)
            : QString();
        const char32_t one = char32_t(character);
        emit ShowMessage(tr("The font of this text lacks \"%1\": it is drawn with the font %2.")
                             .arg(QString::fromUcs4(&one, 1), name));
    }
    return true;
}

bool QPDFPlainTextEdit::selectWordAt(const QPoint &point)
{
    // The character a document position shows: glyph images carry it in their names; line
    // starts and everything else count as no character.
    const auto characterAt = [this](int pos) -> uint {
        if (pos < 0 || document()->characterAt(pos) != QChar::ObjectReplacementCharacter)
            return 0;
        QTextCursor at(document());
        at.setPosition(pos + 1);
        const QString name = at.charFormat().toImageFormat().name();
        return name == kNullName ? 0 : glyphNameCharacter(name);
    };
    const auto inWord = [&](int pos) {
        const uint c = characterAt(pos);
        return c != 0
            && (QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing);
    };
    QTextCursor cursor = cursorForPosition(point);
    int pos = cursor.position();
    // The cursor stands between two glyphs: the clicked one is the glyph whose image holds
    // the point.
    if (pos > 0 && cursorRect(cursor).center().x() > point.x())
        --pos;
    if (!inWord(pos)) {
        setTextCursor(cursor);
        return false;
    }
    // Files often set words apart by position alone: a glyph standing a word gap after the
    // one before it starts a word too.
    const double em = std::abs(m_fontSize * m_matrix[0] * m_zoom);
    const auto gapBefore = [&](int at) {
        QTextCursor c(document());
        c.setPosition(at + 1);
        return m_glyphs.value(c.charFormat().toImageFormat().name()).gap > 0.15 * em;
    };
    int start = pos, end = pos + 1;
    while (!gapBefore(start) && inWord(start - 1))
        --start;
    while (inWord(end) && !gapBefore(end))
        ++end;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    return true;
}

void QPDFPlainTextEdit::insertNewline()
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(QStringLiteral("\n"));
    QImage empty(1, std::clamp(m_lineHeight, 1, kMaxLineHeight), QImage::Format_ARGB32);
    empty.fill(0);
    cursor.insertImage(empty, kNullName);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void QPDFPlainTextEdit::insertText(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const uint c = chars.at(i);
        if (c == '\r' && i + 1 < chars.size() && chars.at(i + 1) == '\n')
            continue;
        if (c == '\n' || c == '\r')
            insertNewline();
        else if (QChar::isPrint(c))
            insertChar(c, -1);
    }
    cursor = textCursor();
    cursor.endEditBlock();
    setTextCursor(cursor);
}

// ---- loading ----

namespace {

// The room most of the gaps show (their median), where at least three are known and it is
// less than half an em: the spacing the line was set with. Kerning and justification move
// a few glyphs and leave the median alone; 0 when nothing says more.
double typicalGap(QList<double> gaps, double em)
{
    if (gaps.size() < 3 || !(em > 0))
        return 0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double median = gaps.at(gaps.size() / 2);
    return std::isfinite(median) && std::abs(median) < 0.5 * em ? median : 0.0;
}

} // namespace

void QPDFPlainTextEdit::loadText(const QString &text, const QList<int> &codes,
                                 const QList<glyph_pos_t> &glyphs, double xOffset)
{
    m_loading = true;
    m_text = text.toUcs4();
    prepareGlyphs(m_text, codes);
    m_xOffset = xOffset;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const qsizetype n = std::min(m_text.size(), glyphs.size());
    double sum = 0;
    double prevY = glyphs.isEmpty() ? 0 : glyphs.first().y;
    int breaks = maxLineBreaks();
    const double lineStep = m_lineHeight / m_zoom;
    // The last image of the line and the glyph image it belongs to: a further character of
    // a ligature follows them.
    QString previous, owner;
    QString lastLoaded; // the glyph image loaded last
    uint lastCharacter = 0;
    // The room between glyphs beyond their advances, after letters and after spaces.
    QList<double> letterGaps, spaceGaps;
    for (qsizetype j = 0; j < n; ++j) {
        const glyph_pos_t &g = glyphs.at(j);
        const int id = j < codes.size() ? codes.at(j) : -1;
        if (id == gfx_glyph_continuation && !previous.isEmpty() && g.y <= prevY) {
            const QString name = nextName(m_text.at(j));
            insertContinuation(cursor, m_text.at(j), previous, owner);
            previous = name;
            sum += 1;
            continue;
        }
        previous.clear();
        if (g.y > prevY) {
            const double steps = (g.y - prevY) / lineStep;
            int k = std::isfinite(steps) ? roundSaturated(steps) : 1;
            k = std::clamp(k, 1, std::max(1, breaks));
            breaks = std::max(0, breaks - k);
            setTextCursor(cursor);
            for (int i = 0; i < k - 1; ++i)
                insertNewline();
            cursor = textCursor();
            cursor.insertBlock();
            sum = 0;
            prevY = g.y;
        }
        const uint c = m_text.at(j);
        if (c == '\n') {
            setTextCursor(cursor);
            insertNewline();
            cursor = textCursor();
            sum = 0;
            continue;
        }
        Resolved glyph;
        if (!resolveGlyph(c, id, &glyph))
            glyph = {m_face, m_fontIndex, 0};
        const double x = g.x * m_zoom - xOffset - 4;
        const int gap = std::clamp(roundSaturated(x - sum), -kMaxGap, kMaxGap);
        GlyphRecord extra;
        extra.loaded = true;
        extra.pagePos = QPointF(g.x, g.y);
        extra.declaredWidth = g.width;
        if (!lastLoaded.isEmpty()) {
            const GlyphRecord &before = m_glyphs[lastLoaded];
            if (before.pagePos.y() == g.y) {
                extra.gapBefore = g.x - (before.pagePos.x() + pageAdvanceOf(before));
                (lastCharacter == ' ' ? spaceGaps : letterGaps).append(extra.gapBefore);
            }
        }
        lastCharacter = c;
        previous = owner = nextName(c);
        lastLoaded = previous;
        sum += insertImage(cursor, c, glyph, gap, &extra);
    }
    cursor.endEditBlock();
    const double em = std::abs(m_fontSize * m_matrix[0]);
    m_charSpacing = typicalGap(letterGaps, em);
    m_wordSpacing = spaceGaps.isEmpty() ? 0.0 : typicalGap(spaceGaps, em) - m_charSpacing;
    setTextCursor(cursor);
    markLoadedPlaces();
    ensureCursorVisible();
    m_loading = false;
}

void QPDFPlainTextEdit::markLoadedPlaces()
{
    int p = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++p) {
        int x = 0;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            const QString name = f.charFormat().toImageFormat().name();
            for (int q = 0; q < f.length(); ++q) {
                auto found = m_glyphs.find(name);
                if (name == kNullName || found == m_glyphs.end()) {
                    x += 1;
                    continue;
                }
                found->loadLine = p;
                found->loadX = x;
                x += found->width;
            }
        }
    }
}

void QPDFPlainTextEdit::layoutText()
{
    // m_text, m_codes and m_positions hold what was read back; faces come from m_glyphs'
    // records of the collected glyphs and are looked up again here.
    prepareGlyphs(m_text, m_codes);
    double prevY = m_positions.isEmpty() ? 0 : m_positions.first().y();
    int breaks = maxLineBreaks();
    const double lineStep = m_lineHeight / m_zoom;
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        if (i < m_positions.size() && m_positions.at(i).y() > prevY) {
            double e = (m_positions.at(i).y() - prevY) / lineStep;
            insertNewline();
            while (std::isfinite(e) && e - 1 > double(0.01f) && breaks-- > 0) {
                e -= 1;
                insertNewline();
            }
            prevY = m_positions.at(i).y();
        }
        if (m_text.at(i) == '\n') {
            insertNewline();
            continue;
        }
        insertChar(m_text.at(i), -1);
    }
    m_positions.clear();
}

void QPDFPlainTextEdit::relayoutText(const QPoint &origin)
{
    m_loading = true;
    const Collected c = collectText(origin);
    prepareGlyphs(c.text, QList<int>(c.text.size(), -1));
    clear();
    m_glyphs.clear();
    double prevY = c.positions.isEmpty() ? 0 : c.positions.first().y();
    for (qsizetype i = 0; i < c.text.size(); ++i) {
        if (c.positions.at(i).y() > prevY)
            insertText(QStringLiteral("\n"));
        prevY = c.positions.at(i).y();
        insertChar(c.text.at(i), -1);
    }
    m_loading = false;
}

void QPDFPlainTextEdit::changeColors(const QColor &fill, const QColor &stroke, const QPoint &origin)
{
    const bool wasLoading = m_loading;
    m_loading = true;
    setColors(fill, stroke);
    const Collected c = collectText(origin);
    clear();
    m_glyphs.clear();
    if (m_xOffset > 0) {
        QList<glyph_pos_t> glyphs;
        for (qsizetype i = 0; i < c.positions.size(); ++i) {
            glyph_pos_t g;
            g.x = c.positions.at(i).x();
            g.y = c.positions.at(i).y();
            g.width = c.declaredWidths.at(i);
            glyphs.append(g);
        }
        // Glyphs of fallback faces are looked up again by their characters.
        QList<int> codes = c.codes;
        for (qsizetype i = 0; i < codes.size(); ++i) {
            if (c.faces.at(i) != m_face)
                codes[i] = -1;
        }
        loadText(QString::fromUcs4(reinterpret_cast<const char32_t *>(c.text.constData()),
                                   c.text.size()),
                 codes, glyphs, m_xOffset);
    } else {
        m_text = c.text;
        m_codes = c.codes;
        for (qsizetype i = 0; i < m_codes.size(); ++i) {
            if (c.faces.at(i) != m_face)
                m_codes[i] = -1;
        }
        m_positions = c.positions;
        layoutText();
    }
    m_loading = wasLoading;
}

// ---- reading back ----

bool QPDFPlainTextEdit::anchorOf(const QString &name, QPointF *at) const
{
    const auto found = m_glyphs.constFind(name);
    if (found == m_glyphs.constEnd())
        return false;
    if (found->loaded) {
        *at = found->pagePos;
        return true;
    }
    if (found->anchored) {
        *at = found->anchorPos;
        return true;
    }
    return false;
}

double QPDFPlainTextEdit::pageAdvanceOf(const GlyphRecord &r) const
{
    if (r.loaded && r.declaredWidth > 0)
        return r.declaredWidth / 1000.0 * m_fontSize * m_matrix[0];
    return r.pageAdvance;
}

QPDFPlainTextEdit::Collected QPDFPlainTextEdit::collectText(const QPoint &origin) const
{
    // Glyph positions in page units. A loaded glyph still on its line keeps its place as
    // read; typed glyphs follow the glyph before them by its advance (or start where the
    // glyph they were typed over stood), and push the loaded glyphs after them to the right
    // only as far as they need, keeping the space that stood in front of those. Pixels of
    // the editor count only where no glyph of the line gives a place to start from.
    Collected out;
    int p = 0;
    const auto recordOf = [this](const QString &name) {
        GlyphRecord r;
        const auto found = m_glyphs.constFind(name);
        if (found != m_glyphs.constEnd())
            r = *found;
        else
            r.face = m_face;
        return r;
    };
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++p) {
        // The line's baseline from its loaded (or anchored) glyphs.
        double lineY = std::nan("");
        for (QTextBlock::iterator it = b.begin(); !it.atEnd() && std::isnan(lineY); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            const GlyphRecord r = recordOf(f.charFormat().toImageFormat().name());
            if (r.loaded && r.loadLine == p)
                lineY = r.pagePos.y();
            else if (r.anchored)
                lineY = r.anchorPos.y();
        }
        int x = 0;
        double pen = std::nan(""); // where the glyph before ends, page units
        double shift = 0; // how far the loaded glyphs of the line moved right
        double spacing = 0; // the line's spacing after the glyph before
        bool afterTyped = false;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            const QString name = f.charFormat().toImageFormat().name();
            for (int q = 0; q < f.length(); ++q) {
                if (name.isEmpty() || name == kNullName) {
                    x += 1;
                    continue;
                }
                const uint c = glyphNameCharacter(name);
                const GlyphRecord r = recordOf(name);
                const double pixelY
                    = (origin.y() + double(p) * m_lineHeight + m_baseline + 2) / m_zoom;
                QPointF pos;
                if (r.glyphId == gfx_glyph_continuation && !out.positions.isEmpty()) {
                    // A further character of a ligature stands where its glyph does.
                    pos = out.positions.last();
                } else if (r.loaded && r.loadLine == p) {
                    double want = r.pagePos.x() + shift;
                    if (afterTyped && !std::isnan(pen)) {
                        // Typed glyphs take the room up to this glyph; it moves only when
                        // they would come closer to it than the space that stood in front of
                        // it, or a fifth of an em where that was a word gap (beyond the
                        // spacing the line puts between letters).
                        const double em = std::abs(m_fontSize * m_matrix[0]);
                        const double wordGap = 0.2 * em + std::max(0.0, m_charSpacing);
                        const double need
                            = pen + std::clamp(r.gapBefore, 0.0, std::max(0.0, wordGap));
                        if (need > want) {
                            shift += need - want;
                            want = need;
                        }
                    }
                    pos = QPointF(want, r.pagePos.y());
                    afterTyped = false;
                    pen = pos.x() + pageAdvanceOf(r);
                } else {
                    const double y = std::isnan(lineY) ? pixelY : lineY;
                    double px = (origin.x() + x + r.gap + 2) / m_zoom;
                    // After a glyph of the file the anchor holds even inside that glyph's
                    // advance: a file that kerned the gap narrower (justified lines, TJ
                    // adjustments) put the replaced word there.
                    if (r.anchored && std::abs(r.anchorPos.y() - y) < 0.01
                        && (std::isnan(pen) || !afterTyped || r.anchorPos.x() + shift >= pen))
                        px = r.anchorPos.x() + shift;
                    else if (!std::isnan(pen))
                        px = pen + spacing + r.gap / m_zoom;
                    pos = QPointF(px, y);
                    afterTyped = true;
                    pen = pos.x() + pageAdvanceOf(r);
                }
                x += r.width;
                spacing = m_charSpacing + (c == ' ' ? m_wordSpacing : 0.0);
                if (c == 0)
                    continue;
                out.text.append(c);
                out.codes.append(r.glyphId);
                out.positions.append(pos);
                out.declaredWidths.append(r.loaded ? r.declaredWidth : 0);
                out.faces.append(r.face ? r.face : m_face);
                out.fontIndices.append(r.face ? r.fontIndex : m_fontIndex);
            }
        }
    }
    return out;
}

QString QPDFPlainTextEdit::plainGlyphText() const
{
    const Collected c = collectText(QPoint());
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(c.text.constData()), c.text.size());
}

QList<PdfShape> QPDFPlainTextEdit::storeToShape(PdfShape &shape, const QPoint &origin)
{
    shape.m_glyphIds.clear();
    shape.m_glyphs.clear();
    QRect r = shape.m_rect.toRect();
    r.setSize(size());
    shape.setRect(QRectF(r));
    shape.setPageRect(QRectF(std::trunc(r.left() / m_zoom), std::trunc(r.top() / m_zoom),
                             std::trunc(r.width() / m_zoom), std::trunc(r.height() / m_zoom)));
    const Collected c = collectText(origin);
    shape.setFontSize(m_fontSize);
    shape.m_strokeWidth = m_lineWidth;
    shape.m_textRenderMode = m_renderMode;
    shape.setTextMatrix(m_matrix[0], m_matrix[1], m_matrix[2], m_matrix[3], m_matrix[4],
                        m_matrix[5]);
    shape.m_fillColor = m_fill;
    shape.m_strokeColor = m_stroke;
    shape.setFont(m_face, m_fontIndex);
    shape.setBold(m_bold, false);
    shape.setItalic(m_italic, false);
    shape.m_boundsPending = true;

    struct Run
    {
        PdfShape shape;
        QList<uint> text;
    };
    Run main {shape, {}};
    QList<Run> others;
    int lastRun = -1; // the run the previous glyph went to; -1 the object itself
    for (qsizetype i = 0; i < c.text.size(); ++i) {
        glyph_pos_t g;
        g.x = c.positions.at(i).x();
        g.y = c.positions.at(i).y();
        g.width = c.declaredWidths.at(i);
        Run *run = &main;
        if (c.faces.at(i) != m_face) {
            if (lastRun < 0 || others.at(lastRun).shape.m_fontFace != c.faces.at(i)) {
                Run extra {shape, {}};
                extra.shape.setFont(c.faces.at(i), c.fontIndices.at(i));
                others.append(extra);
                lastRun = int(others.size()) - 1;
            }
            run = &others[lastRun];
        } else {
            lastRun = -1;
        }
        run->text.append(c.text.at(i));
        run->shape.m_glyphIds.append(c.codes.at(i));
        run->shape.m_glyphs.append(g);
    }
    const auto finish = [](Run &run) {
        run.shape.setText(QString::fromUcs4(
            reinterpret_cast<const char32_t *>(run.text.constData()), run.text.size()));
    };
    finish(main);
    QList<PdfShape> extra;
    for (Run &run : others) {
        finish(run);
        extra.append(run.shape);
    }
    if (main.text.isEmpty() && !extra.isEmpty()) {
        // Every character came from another face: the object takes the first run's.
        main.shape = extra.takeFirst();
    }
    shape = main.shape;
    return extra;
}

// ---- keys, input method, clipboard ----

void QPDFPlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        insertNewline();
        event->accept();
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // A tab would become plain text, which the glyph document cannot hold.
        event->accept();
        return;
    }
    const QString text = event->text();
    bool printable = !text.isEmpty();
    const QList<uint> chars = text.toUcs4();
    for (uint c : chars)
        printable = printable && QChar::isPrint(c);
    if (event->modifiers() == Qt::ControlModifier || !printable) {
        QTextCursor cursor = textCursor();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && cursor.hasSelection()) {
            QTextCursor first(document());
            first.setPosition(cursor.selectionStart() + 1);
            const QString name = first.charFormat().toImageFormat().name();
            m_pendingGap = m_glyphs.value(name).gap;
            m_pendingGapAt = cursor.selectionStart();
            m_pendingAnchored = anchorOf(name, &m_pendingAnchor);
        }
        if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
            QTextEdit::keyPressEvent(event);
            return;
        }
        // The key's change and the split of a ligature it breaks are one undo step.
        QTextCursor step(document());
        step.beginEditBlock();
        QTextEdit::keyPressEvent(event);
        splitBrokenLigatures();
        step.endEditBlock();
        return;
    }
    for (uint c : chars)
        insertChar(c, -1);
    event->accept();
}

void QPDFPlainTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QList<uint> chars = event->commitString().toUcs4();
    for (uint c : chars) {
        if (QChar::isPrint(c))
            insertChar(c, -1);
    }
    event->accept();
}

QMimeData *QPDFPlainTextEdit::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        data->setText(QString());
        return data;
    }
    QString out;
    for (int pos = cursor.selectionStart(); pos < cursor.selectionEnd(); ++pos) {
        const QChar ch = document()->characterAt(pos);
        if (ch == QChar::ParagraphSeparator) {
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            continue;
        }
        if (ch != QChar::ObjectReplacementCharacter)
            continue;
        QTextCursor at(document());
        at.setPosition(pos + 1);
        const QString name = at.charFormat().toImageFormat().name();
        if (name.isEmpty() || name == kNullName)
            continue;
        const char32_t c = char32_t(glyphNameCharacter(name));
        if (c)
            out += QString::fromUcs4(&c, 1);
    }
    data->setText(out);
    return data;
}

void QPDFPlainTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    const bool wasLoading = m_loading;
    m_loading = true;
    insertText(source->text());
    m_loading = wasLoading;
}

void QPDFPlainTextEdit::contentsChange(int position, int removed, int added)
{
    Q_UNUSED(added);
    if (m_loading || m_splitting || m_joining)
        return;
    const QTextBlock block = document()->findBlock(position);
    if (removed > 0 && block.isValid() && block.length() == 1 && block.blockNumber() != 0) {
        // The line lost its last image: it joins the line before it.
        m_joining = true;
        QTextCursor cursor = textCursor();
        cursor.deletePreviousChar();
        setTextCursor(cursor);
        m_joining = false;
    }
}
