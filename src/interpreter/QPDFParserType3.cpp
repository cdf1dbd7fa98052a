#include "interpreter/QPDFParserFonts.h"

#include "core/DebugLog.h"
#include "core/gfx_geometry.h"
#include "core/gfx_memory.h"
#include "graphics/device/QtConversions.h"
#include "graphics/gfx_pixmap.h"
#include "interpreter/CMap.h"
#include "interpreter/PdfFontInfo.h"
#include "interpreter/pdf_content.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfTokenizer.h"
#include "pdf/StreamDevice.h"

#include <QPainterPathStroker>
#include <QTransform>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int intOf(const PdfObject *object)
{
    return object && object->IsNumber() ? gfx_float_to_int_saturated(object->NumberOf()) : 0;
}

// Operands kept for one glyph-procedure operator; numbers beyond these are dropped.
constexpr int maxGlyphOperands = 64;

} // namespace

int PdfFontLoader::loadType3Font(pdf_font_info_t **out, PdfObject *fontDict)
{
    *out = nullptr;
    m_type3Glyphs.clear();
    QVector<QByteArray> names(256);

    QByteArray name
        = "nonameT3-N" + QByteArray::number(qint64(fontDict->objectNumber) + m_sourcePage);
    {
        PdfObjectHolder base(m_parser->Resolve(PdfObject::Lookup(fontDict, "BaseFont")));
        if (base && PdfObject::IsNameOrString(base.get()))
            name = PdfObject::TextOf(base.get()).toLatin1();
    }
    pdf_font_info_t *info = pdf_font_info_create();
    // Codes outside FirstChar..LastChar have no width of their own: they advance by 0, as
    // their entry in the font's width table says, not by a default em.
    info->hmtxDefault.width = 0;
    info->font = gfx_font_create(name.constData());
    info->font->t3 = 1;
    PdfObjectHolder matrix(resolveNumberArray(PdfObject::Lookup(fontDict, "FontMatrix")));
    info->font->t3matrix = matrix ? PdfObject::MatrixOf(matrix.get()) : gfx_identity;
    if (!(matrix && matrix->type == PdfTypeArray && matrix->ArraySize() == 6))
        info->font->t3matrix = gfx_identity;
    m_type3Matrix = info->font->t3matrix;
    PdfObjectHolder box(resolveNumberArray(PdfObject::Lookup(fontDict, "FontBBox")));
    if (box && box->type == PdfTypeArray && box->ArraySize() == 4) {
        for (int i = 0; i < 4; ++i)
            info->font->bbox[i] = float(PdfObject::ArrayNumber(box.get(), i));
    } else {
        std::fill(info->font->bbox, info->font->bbox + 4, 0.0f);
    }

    PdfObjectHolder encoding(m_parser->Resolve(PdfObject::Lookup(fontDict, "Encoding")));
    if (PdfObject::IsNameOrString(encoding.get())) {
        applyBaseEncoding(names, PdfObject::TextOf(encoding.get()).toLatin1());
    } else if (encoding && encoding->IsDictOrStream()) {
        PdfObject *base = PdfObject::Lookup(encoding.get(), "BaseEncoding");
        if (base && base->IsName())
            applyBaseEncoding(names, PdfObject::TextOf(base).toLatin1());
        PdfObjectHolder differences(
            resolveNumberArray(PdfObject::Lookup(encoding.get(), "Differences")));
        if (differences && differences->type == PdfTypeArray) {
            int code = 0;
            for (int i = 0; i < differences->ArraySize(); ++i) {
                PdfObject *item = differences->GetItem(i);
                if (item && item->IsNumber())
                    code = intOf(item);
                else if (item && item->IsName())
                    names[code++] = PdfObject::TextOf(item).toLatin1();
                code = std::clamp(code, 0, 255);
            }
        }
    }
    info->encoding = createIdentityCMap(0, 1);

    PdfObjectHolder toUnicode(m_parser->Resolve(PdfObject::Lookup(fontDict, "ToUnicode")));
    if (loadToUnicode(info, &names, QByteArray(), toUnicode.get()) != 0)
        debugLog("cannot load ToUnicode");
    // Glyph names of Type 3 fonts are often private ("square", "g12"). A code whose name
    // gives no character stands for itself when it is a printable Latin-1 code, which is
    // what the fonts that name glyphs freely mostly mean by it.
    for (int c = 0; c < 256 && info->codeToUnicode; ++c) {
        const bool known = !names[c].isEmpty() && info->codeToUnicode[c] != 0;
        if (!known)
            info->codeToUnicode[c] = (c >= 32 && c < 127) || c >= 160 ? uint16_t(c) : uint16_t('?');
    }

    PdfObjectHolder widths(resolveNumberArray(PdfObject::Lookup(fontDict, "Widths")));
    if (!widths) {
        pdf_font_info_release(info);
        return -1;
    }
    PdfObjectHolder firstValue(m_parser->Resolve(PdfObject::Lookup(fontDict, "FirstChar")));
    PdfObjectHolder lastValue(m_parser->Resolve(PdfObject::Lookup(fontDict, "LastChar")));
    int first = intOf(firstValue.get());
    int last = intOf(lastValue.get());
    if (first < 0 || last > 255 || last < first)
        first = last = 0;
    // The declared advances in glyph space, which a saved copy of the font writes again.
    float declared[256] = {};
    info->font->t3widths = static_cast<float *>(gfx_malloc_array(256, sizeof(float)));
    std::fill(info->font->t3widths, info->font->t3widths + 256, 0.0f);
    for (int c = first; c <= last; ++c) {
        PdfObject *item = widths->type == PdfTypeArray ? widths->GetItem(c - first) : nullptr;
        PdfObjectHolder value(m_parser->Resolve(item));
        const double raw = value && value->IsNumber() ? value->NumberOf() : 0.0;
        declared[c] = std::isfinite(raw) ? float(std::clamp(raw, -1e9, 1e9)) : 0.0f;
        const double w = info->font->t3matrix.a * raw * 1000;
        info->font->t3widths[c] = float(w * 0.001);
        pdf_font_info_add_width_range(info, c, c, gfx_float_to_int_saturated(w));
    }
    pdf_font_info_sort_metrics(info, false);

    PdfObjectHolder charProcs(m_parser->Resolve(PdfObject::Lookup(fontDict, "CharProcs")));
    if (!charProcs || !charProcs->IsDictOrStream()) {
        pdf_font_info_release(info);
        return -1;
    }
    PdfObjectHolder resources(m_parser->Resolve(PdfObject::Lookup(fontDict, "Resources")));
    m_type3ResourcesEntry = PdfObject::Lookup(fontDict, "Resources");
    m_type3Resources.reset();
    m_type3ResourcesCopied = false;
    for (int c = 0; c < 256; ++c) {
        if (names[c].isEmpty())
            continue;
        PdfObjectHolder proc(
            m_parser->Resolve(PdfObject::Lookup(charProcs.get(), QString::fromLatin1(names[c]))));
        if (!proc || !proc->IsStream())
            continue;
        type3_glyph_t glyph;
        buf_to_char(resources.get(), streamData(proc.get()), glyph);
        glyph.code = c;
        glyph.name = QString::fromLatin1(names[c]);
        glyph.advance = declared[c];
        m_type3Glyphs.append(glyph);
    }
    m_type3ResourcesEntry = nullptr;
    m_type3Resources.reset();
    releaseGlyphFonts();
    *out = info;
    return 0;
}

namespace {

// Type 3 fonts whose glyphs show text in further Type 3 fonts are followed this deep.
constexpr int maxType3Depth = 3;
// q without Q nests at most this deep in a glyph procedure; deeper q are not saved.
constexpr int maxGlyphStateDepth = 32;
// Fills of a glyph procedure that overlap those before are joined by their outlines at most
// this often; later ones are added as they come.
constexpr int maxGlyphUnions = 16;

// The graphics and text state of a glyph procedure, as far as the outline depends on it.
struct GlyphState
{
    QTransform ctm; // procedure space to glyph space
    double lineWidth = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 10;
    QVector<qreal> dashes; // in procedure units
    double dashPhase = 0;
    QByteArray fontName;
    double fontSize = 0;
    double charSpacing = 0;
    double wordSpacing = 0;
    double horizontalScale = 1;
    double leading = 0;
    double rise = 0;
    int renderMode = 0;
    // Colours a procedure that chooses its own colours sets; invalid until set, which leaves
    // the text's colour. A pattern has no single colour: areas painted with one are left out
    // of the glyph's coloured areas.
    QColor fill;
    QColor stroke;
    bool fillPattern = false;
    bool strokePattern = false;
};

// The colour of one to four components (gray, RGB or CMYK), or an invalid colour.
QColor componentColour(const double *v, int count)
{
    auto unit = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
    if (count == 1)
        return QColor::fromRgbF(float(unit(v[0])), float(unit(v[0])), float(unit(v[0])));
    if (count == 3)
        return QColor::fromRgbF(float(unit(v[0])), float(unit(v[1])), float(unit(v[2])));
    if (count == 4) {
        const double k = unit(v[3]);
        return QColor::fromRgbF(float((1 - unit(v[0])) * (1 - k)),
                                float((1 - unit(v[1])) * (1 - k)),
                                float((1 - unit(v[2])) * (1 - k)));
    }
    return QColor();
}

// One item of an array operand: a string or a number.
struct ArrayItem
{
    bool isString = false;
    QByteArray bytes;
    double number = 0;
};

// FreeType outline decomposition into a QPainterPath, each point mapped by a transform.
struct FreeTypeOutline
{
    QPainterPath *path;
    QTransform map;
    double scale; // font units to text space
    QPointF current;

    QPointF point(const FT_Vector *v) const
    {
        return map.map(QPointF(double(v->x) * scale, double(v->y) * scale));
    }
};

int outlineMove(const FT_Vector *to, void *user)
{
    auto *o = static_cast<FreeTypeOutline *>(user);
    o->current = o->point(to);
    o->path->moveTo(o->current);
    return 0;
}

int outlineLine(const FT_Vector *to, void *user)
{
    auto *o = static_cast<FreeTypeOutline *>(user);
    o->current = o->point(to);
    o->path->lineTo(o->current);
    return 0;
}

int outlineConic(const FT_Vector *control, const FT_Vector *to, void *user)
{
    auto *o = static_cast<FreeTypeOutline *>(user);
    const QPointF c = o->point(control);
    const QPointF e = o->point(to);
    o->path->quadTo(c, e);
    o->current = e;
    return 0;
}

int outlineCubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user)
{
    auto *o = static_cast<FreeTypeOutline *>(user);
    o->current = o->point(to);
    o->path->cubicTo(o->point(c1), o->point(c2), o->current);
    return 0;
}

// Appends the outline of one glyph of a face, mapped from text space (an em is 1) by `map`.
void appendFaceGlyph(FT_Face face, int glyph, const QTransform &map, QPainterPath &path)
{
    if (!face || !FT_IS_SCALABLE(face) || glyph < 0)
        return;
    if (FT_Load_Glyph(face, FT_UInt(glyph),
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)
            != 0
        || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    FreeTypeOutline sink {&path, map, 1.0 / (face->units_per_EM > 0 ? face->units_per_EM : 1000),
                          QPointF()};
    FT_Outline_Funcs funcs = {};
    funcs.move_to = outlineMove;
    funcs.line_to = outlineLine;
    funcs.conic_to = outlineConic;
    funcs.cubic_to = outlineCubic;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
}

QTransform qtTransform(const gfx_matrix_t &m)
{
    return QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
}

bool finiteTransform(const QTransform &t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21())
        && std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

} // namespace

void PdfFontLoader::releaseGlyphFonts()
{
    for (GlyphFont &f : m_glyphFonts)
        pdf_font_info_release(f.info);
    m_glyphFonts.clear();
}

const PdfFontLoader::GlyphFont *PdfFontLoader::glyphFont(PdfObject *resources,
                                                         const QByteArray &name)
{
    if (name.isEmpty())
        return nullptr;
    auto hit = m_glyphFonts.constFind(name);
    if (hit != m_glyphFonts.constEnd())
        return hit->info ? &hit.value() : nullptr;
    GlyphFont entry;
    // The font's own resources name the fonts; a font without them borrows those of the
    // resources it was found in.
    PdfObjectHolder fonts(resources ? m_parser->Resolve(PdfObject::Lookup(resources, "Font"))
                                    : nullptr);
    PdfObject *fontDict = fonts ? fonts.get() : m_glyphFontFallback;
    PdfObject *value
        = fontDict && fontDict->IsDictOrStream() ? PdfObject::Lookup(fontDict, name) : nullptr;
    PdfObjectHolder dict(m_parser->Resolve(value));
    if (dict && dict->IsDictOrStream()) {
        PdfFontLoader nested(m_parser, m_resourceDir, m_systemFonts, m_sourcePage);
        nested.m_type3Depth = m_type3Depth + 1;
        nested.m_inlineImages = m_inlineImages;
        nested.m_glyphFontFallback = fontDict;
        const bool type3 = PdfObject::Lookup(dict.get(), "CharProcs") != nullptr;
        if ((!type3 || nested.m_type3Depth < maxType3Depth)
            && nested.load_font(&entry.info, dict.get()) == 0 && entry.info) {
            if (entry.info->font && entry.info->font->t3)
                entry.glyphs = nested.type3Glyphs();
        } else {
            entry.info = nullptr;
        }
    }
    if (!entry.info)
        debugLog("PdfFontLoader::buf_to_char: no font " + QString::fromLatin1(name));
    auto it = m_glyphFonts.insert(name, entry);
    return it->info ? &it.value() : nullptr;
}

void PdfFontLoader::buf_to_char(PdfObject *resources, const QByteArray &bytes, type3_glyph_t &glyph)
{
    QPainterPath fills; // filled areas, glyph space
    QPainterPath strokes; // stroked areas, glyph space
    QPainterPath current; // the path being built, procedure space
    QImage picture;
    glyph.path = QPainterPath();
    glyph.strokePath = QPainterPath();
    glyph.layers.clear();
    glyph.image = QImage();
    glyph.procedure.clear();
    glyph.procedureImages.clear();
    glyph.procedureResources.reset();
    glyph.coloured = false;
    glyph.matrix = gfx_identity;
    const float d1Default[6] = {1, 0, 0, 1, 0, 0};
    std::copy(d1Default, d1Default + 6, glyph.d1);

    GlyphState gs;
    QList<GlyphState> saved;
    QTransform textMatrix, lineMatrix;

    StreamDevice device(bytes);
    PdfTokenizer tokenizer(&device);
    double ops[maxGlyphOperands];
    int count = 0;
    QByteArray name; // the last name operand
    QByteArray string; // the last string operand
    QList<ArrayItem> array; // the last array operand
    bool firstCm = true;
    bool failed = false;
    // A procedure that begins with d0 paints in colours of its own; those it sets are kept
    // with the areas they paint.
    bool coloured = false;
    bool colourSet = false;
    // Pictures the procedure paints, and whether every resource it names is one of them
    // (then the procedure itself can go into a saved file with copies of them).
    bool paintsPicture = false;
    bool resourcesCarried = true;
    // Whether the procedure names resources, and whether the font's own hold every one (then
    // the procedure can go into a saved file with a copy of them).
    bool namesResources = false;
    bool ownResourcesHold = resources != nullptr;
    QList<QPair<QByteArray, std::shared_ptr<const pdf_object_graph_t>>> pictures;
    QList<type3_layer_t> layers;
    // A glyph in the text's colours keeps its areas too, without colours, for when its
    // fills overlap.
    auto addLayer = [&](const QPainterPath &area, bool isStroke) {
        if (!coloured)
            layers.append({area, QColor(), isStroke});
        else if (!(isStroke ? gs.strokePattern : gs.fillPattern))
            layers.append({area, isStroke ? gs.stroke : gs.fill, isStroke});
    };

    auto op_ = [&](int i) { return i < count ? ops[i] : 0.0; };
    // A glyph filled once keeps that fill's rule, so that overlapping areas of a nonzero fill
    // stay filled; several fills are joined under the even-odd rule: as they come where they
    // lie apart, by the outline of their union where one overlaps those before (the even-odd
    // rule would cut the overlap out, as from a shape filled and then stroked).
    int fillCount = 0;
    int unions = 0;
    Qt::FillRule firstRule = Qt::OddEvenFill;
    auto fill = [&](bool evenOdd = false) {
        QPainterPath area = gs.ctm.map(current);
        area.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        if (fillCount > 0 && unions < maxGlyphUnions
            && fills.boundingRect().intersects(area.boundingRect())) {
            fills.setFillRule(fillCount == 1 ? firstRule : Qt::OddEvenFill);
            fills = fills.united(area);
            fills.setFillRule(Qt::OddEvenFill);
            ++unions;
        } else {
            fills.addPath(area);
        }
        if (fillCount++ == 0)
            firstRule = area.fillRule();
        addLayer(area, false);
    };
    auto stroke = [&](const QPainterPath &path) {
        QPainterPathStroker stroker;
        // A zero width is the thinnest line a device can show: a fiftieth of an em here.
        double width = std::fabs(gs.lineWidth);
        if (!(width > 0)) {
            const double em = std::sqrt(std::fabs(double(m_type3Matrix.a) * m_type3Matrix.d
                                                  - double(m_type3Matrix.b) * m_type3Matrix.c));
            width = em > 0 ? 0.02 / em : 1.0;
            const double scale = std::sqrt(std::fabs(gs.ctm.determinant()));
            if (scale > 0)
                width /= scale;
        }
        stroker.setWidth(width);
        stroker.setCapStyle(gs.cap);
        stroker.setJoinStyle(gs.join);
        stroker.setMiterLimit(gs.miterLimit);
        const QVector<qreal> pattern = penDashPattern(gs.dashes, width, path.length(), gs.cap);
        if (!pattern.isEmpty()) {
            stroker.setDashPattern(pattern);
            stroker.setDashOffset(gs.dashPhase / width);
        }
        QPainterPath area = gs.ctm.map(stroker.createStroke(path));
        strokes.addPath(area);
        area.setFillRule(Qt::WindingFill);
        addLayer(area, true);
    };
    auto paint = [&](bool close, bool doFill, bool doStroke, bool evenOdd = false) {
        if (close)
            current.closeSubpath();
        if (doFill)
            fill(evenOdd);
        if (doStroke)
            stroke(current);
        current = QPainterPath();
    };
    // Text shown in the procedure: the outlines of its glyphs in the selected font.
    auto showText = [&](const QByteArray &text) {
        const GlyphFont *font = glyphFont(resources, gs.fontName);
        if (!font || !font->info || !font->info->encoding || gs.fontName.isEmpty())
            return;
        pdf_font_info_t *info = font->info;
        const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
        const unsigned char *end = p + text.size();
        while (p < end) {
            uint32_t code = 0;
            const int used = info->encoding->decode(p, end, &code);
            if (used <= 0)
                break;
            p += used;
            const int cid = info->encoding->lookup(code);
            const double size = gs.fontSize;
            const QTransform trm = QTransform(size * gs.horizontalScale, 0, 0, size, 0, gs.rise)
                * textMatrix * gs.ctm;
            if (cid >= 0 && gs.renderMode != 3 && gs.renderMode != 7 && finiteTransform(trm)) {
                QPainterPath outline;
                const type3_glyph_t *nested = nullptr;
                QTransform nestedMatrix;
                if (info->font && info->font->t3) {
                    for (const type3_glyph_t &g : font->glyphs) {
                        if (g.code != cid)
                            continue;
                        nested = &g;
                        nestedMatrix = qtTransform(info->font->t3matrix) * trm;
                        outline = nestedMatrix.map(g.path);
                        strokes.addPath(nestedMatrix.map(g.strokePath));
                        if (g.layers.isEmpty() && !g.strokePath.isEmpty())
                            addLayer(nestedMatrix.map(g.strokePath), true);
                    }
                } else if (info->font) {
                    appendFaceGlyph(info->font->face, pdf_font_info_glyph_of(info, cid), trm,
                                    outline);
                }
                const bool strokeMode = gs.renderMode == 1 || gs.renderMode == 2
                    || gs.renderMode == 5 || gs.renderMode == 6;
                const bool fillMode = gs.renderMode != 1 && gs.renderMode != 5;
                if (nested && !nested->layers.isEmpty()) {
                    // A glyph in colours of its own keeps them inside this one.
                    fills.addPath(outline);
                    for (const type3_layer_t &layer : nested->layers) {
                        QColor colour;
                        if (coloured)
                            colour = layer.colour.isValid() ? layer.colour
                                : layer.stroke              ? gs.stroke
                                                            : gs.fill;
                        layers.append({nestedMatrix.map(layer.area), colour, layer.stroke});
                    }
                } else {
                    if (fillMode) {
                        fills.addPath(outline);
                        QPainterPath area = outline;
                        area.setFillRule(Qt::WindingFill);
                        addLayer(area, false);
                    }
                    if (strokeMode && !outline.isEmpty()) {
                        // The glyph is stroked in text space, so the line keeps its width.
                        bool invertible = false;
                        const QTransform back = gs.ctm.inverted(&invertible);
                        if (invertible) {
                            QPainterPath user = back.map(outline);
                            stroke(user);
                        }
                    }
                }
            }
            double advance = 0;
            if (cid >= 0)
                advance = pdf_font_info_width_of(info, cid).width * 0.001 * size;
            advance += gs.charSpacing;
            if (code == 32 && used == 1)
                advance += gs.wordSpacing;
            textMatrix = QTransform::fromTranslate(advance * gs.horizontalScale, 0) * textMatrix;
        }
    };
    auto nextLine = [&](double tx, double ty) {
        lineMatrix = QTransform::fromTranslate(tx, ty) * lineMatrix;
        textMatrix = lineMatrix;
    };

    for (;;) {
        int c;
        do {
            c = tokenizer.ReadChar();
        } while (c != -1 && isPdfWhitespace(c));
        if (c == -1)
            break;
        tokenizer.Unread(c);
        if (!tokenizer.NextToken()) {
            failed = true;
            break;
        }
        if (tokenizer.type == PdfTokenNumber) {
            if (count < maxGlyphOperands)
                ops[count++] = tokenizer.NumberValue();
            continue;
        }
        if (tokenizer.type == PdfTokenName) {
            name = tokenizer.TokenBytes();
            continue;
        }
        if (tokenizer.type == PdfTokenString) {
            string = tokenizer.TokenBytes();
            continue;
        }
        if (tokenizer.type == PdfTokenArrayStart) {
            // Arrays of glyph procedures are TJ's strings and numbers and dash patterns.
            array.clear();
            int depth = 1;
            while (depth > 0 && tokenizer.NextToken()) {
                if (tokenizer.type == PdfTokenArrayStart) {
                    ++depth;
                } else if (tokenizer.type == PdfTokenArrayEnd) {
                    --depth;
                } else if (depth == 1 && array.size() < 4096) {
                    ArrayItem item;
                    if (tokenizer.type == PdfTokenString) {
                        item.isString = true;
                        item.bytes = tokenizer.TokenBytes();
                        array.append(item);
                    } else if (tokenizer.type == PdfTokenNumber) {
                        item.number = tokenizer.NumberValue();
                        array.append(item);
                    }
                }
            }
            if (depth > 0) {
                failed = true;
                break;
            }
            continue;
        }
        if (tokenizer.type != PdfTokenKeyword)
            continue;
        const QByteArray op = tokenizer.TokenBytes();
        if (op == "endstream")
            break;
        if (usesUncarriedResource(op, name, count))
            resourcesCarried = false;
        // A pattern with components (uncoloured) is named after its numbers.
        const bool namesPattern = (op == "scn" || op == "SCN") && !name.isEmpty();
        if (op == "Do" || namesPattern || usesUncarriedResource(op, name, count)) {
            namesResources = true;
            ownResourcesHold = ownResourcesHold && ownResourceNamed(resources, op, name);
        }
        if (op == "m" && count >= 2) {
            current.moveTo(op_(0), op_(1));
        } else if (op == "l" && count >= 2) {
            current.lineTo(op_(0), op_(1));
        } else if (op == "c" && count >= 6) {
            current.cubicTo(op_(0), op_(1), op_(2), op_(3), op_(4), op_(5));
        } else if (op == "v" && count >= 4) {
            current.cubicTo(current.currentPosition(), QPointF(op_(0), op_(1)),
                            QPointF(op_(2), op_(3)));
        } else if (op == "y" && count >= 4) {
            current.cubicTo(op_(0), op_(1), op_(2), op_(3), op_(2), op_(3));
        } else if (op == "h") {
            current.closeSubpath();
        } else if (op == "re" && count >= 4) {
            current.moveTo(op_(0), op_(1));
            current.lineTo(op_(0) + op_(2), op_(1));
            current.lineTo(op_(0) + op_(2), op_(1) + op_(3));
            current.lineTo(op_(0), op_(1) + op_(3));
            current.closeSubpath();
        } else if (op == "f" || op == "F" || op == "f*") {
            paint(false, true, false, op == "f*");
        } else if (op == "S") {
            paint(false, false, true);
        } else if (op == "s") {
            paint(true, false, true);
        } else if (op == "B" || op == "B*") {
            paint(false, true, true, op == "B*");
        } else if (op == "b" || op == "b*") {
            paint(true, true, true, op == "b*");
        } else if (op == "n") {
            current = QPainterPath(); // a clip path or nothing: not painted
        } else if (op == "w" && count >= 1) {
            gs.lineWidth = op_(0);
        } else if (op == "J" && count >= 1) {
            const int v = gfx_float_to_int_saturated(op_(0));
            gs.cap = v == 1 ? Qt::RoundCap : v == 2 ? Qt::SquareCap : Qt::FlatCap;
        } else if (op == "j" && count >= 1) {
            const int v = gfx_float_to_int_saturated(op_(0));
            gs.join = v == 1 ? Qt::RoundJoin : v == 2 ? Qt::BevelJoin : Qt::MiterJoin;
        } else if (op == "M" && count >= 1) {
            gs.miterLimit = std::max(1.0, op_(0));
        } else if (op == "d") {
            gs.dashes.clear();
            bool any = false;
            for (const ArrayItem &item : array) {
                if (item.isString || !(item.number >= 0) || !std::isfinite(item.number))
                    continue;
                gs.dashes.append(item.number);
                any = any || item.number > 0;
            }
            // An odd count repeats; a pattern of zeros is a solid line.
            if (gs.dashes.size() % 2 == 1)
                gs.dashes += gs.dashes;
            if (!any)
                gs.dashes.clear();
            gs.dashPhase = op_(0);
        } else if (op == "q") {
            if (saved.size() < maxGlyphStateDepth)
                saved.append(gs);
        } else if (op == "Q") {
            if (!saved.isEmpty())
                gs = saved.takeLast();
        } else if (op == "d0") {
            coloured = true;
        } else if (op == "g" || op == "rg" || op == "k" || op == "sc" || op == "scn") {
            // A colour operand of numbers sets a colour; a pattern name alone sets none.
            const QColor colour = componentColour(ops, std::min(count, 4));
            gs.fillPattern = !colour.isValid() && op == "scn" && !name.isEmpty();
            if (colour.isValid() || gs.fillPattern)
                gs.fill = colour;
            colourSet = true;
        } else if (op == "G" || op == "RG" || op == "K" || op == "SC" || op == "SCN") {
            const QColor colour = componentColour(ops, std::min(count, 4));
            gs.strokePattern = !colour.isValid() && op == "SCN" && !name.isEmpty();
            if (colour.isValid() || gs.strokePattern)
                gs.stroke = colour;
            colourSet = true;
        } else if (op == "cs") {
            gs.fillPattern = name == "Pattern";
            gs.fill = name == "Pattern" ? QColor() : QColor(Qt::black);
            colourSet = true;
        } else if (op == "CS") {
            gs.strokePattern = name == "Pattern";
            gs.stroke = name == "Pattern" ? QColor() : QColor(Qt::black);
            colourSet = true;
        } else if (op == "d1") {
            for (int i = 0; i < 6; ++i)
                glyph.d1[i] = float(op_(i));
        } else if (op == "cm" && count >= 6) {
            const gfx_matrix_t m = {float(op_(0)), float(op_(1)), float(op_(2)),
                                    float(op_(3)), float(op_(4)), float(op_(5))};
            glyph.matrix = firstCm ? m : gfx_matrix_concat(m, glyph.matrix);
            firstCm = false;
            const QTransform t(op_(0), op_(1), op_(2), op_(3), op_(4), op_(5));
            if (finiteTransform(t * gs.ctm))
                gs.ctm = t * gs.ctm;
        } else if (op == "Do") {
            if (auto source = glyphImageSource(resources, name)) {
                paintsPicture = true;
                pictures.append({name, std::move(source)});
            } else {
                resourcesCarried = false;
            }
        } else if (op == "BI") {
            // A glyph drawn by an image is that image: whatever follows EI is not read here.
            const qint64 at = device.pos();
            picture = inlineImagePicture(resources, bytes, at);
            failed = picture.isNull();
            paintsPicture = true;
            if (tailUsesResources(bytes, at)) {
                resourcesCarried = false;
                // What follows the image is not read: the names it uses are not known.
                ownResourcesHold = false;
            }
            break;
        } else if (op == "BT") {
            textMatrix = lineMatrix = QTransform();
        } else if (op == "Tf" && count >= 1) {
            gs.fontName = name;
            gs.fontSize = op_(0);
        } else if (op == "Tc" && count >= 1) {
            gs.charSpacing = op_(0);
        } else if (op == "Tw" && count >= 1) {
            gs.wordSpacing = op_(0);
        } else if (op == "Tz" && count >= 1) {
            gs.horizontalScale = op_(0) / 100.0;
        } else if (op == "TL" && count >= 1) {
            gs.leading = op_(0);
        } else if (op == "Ts" && count >= 1) {
            gs.rise = op_(0);
        } else if (op == "Tr" && count >= 1) {
            gs.renderMode = gfx_float_to_int_saturated(op_(0));
        } else if (op == "Td" && count >= 2) {
            nextLine(op_(0), op_(1));
        } else if (op == "TD" && count >= 2) {
            gs.leading = -op_(1);
            nextLine(op_(0), op_(1));
        } else if (op == "Tm" && count >= 6) {
            const QTransform t(op_(0), op_(1), op_(2), op_(3), op_(4), op_(5));
            if (finiteTransform(t))
                textMatrix = lineMatrix = t;
        } else if (op == "T*") {
            nextLine(0, -gs.leading);
        } else if (op == "Tj") {
            showText(string);
        } else if (op == "'") {
            nextLine(0, -gs.leading);
            showText(string);
        } else if (op == "\"" && count >= 2) {
            gs.wordSpacing = op_(0);
            gs.charSpacing = op_(1);
            nextLine(0, -gs.leading);
            showText(string);
        } else if (op == "TJ") {
            for (const ArrayItem &item : array) {
                if (item.isString)
                    showText(item.bytes);
                else if (std::isfinite(item.number))
                    textMatrix = QTransform::fromTranslate(
                                     -item.number * 0.001 * gs.fontSize * gs.horizontalScale, 0)
                        * textMatrix;
            }
        }
        count = 0;
        name.clear();
    }
    if (failed) {
        debugLog("ERROR QPDFParser::buf_to_char");
        return;
    }
    // A path left unpainted at the end still belongs to the outline.
    if (!current.isEmpty())
        fill();
    // A coloured procedure that sets no colour of its own paints in the text's colours, as
    // the plain outlines do.
    bool nestedColours = false;
    for (const type3_layer_t &layer : layers)
        nestedColours = nestedColours || layer.colour.isValid();
    if (coloured && (colourSet || nestedColours))
        glyph.layers = layers;
    // Fills that overlap (a shape filled and then its stroke's outline, as a saved glyph
    // holds it) are painted one by one in the text's colours.
    if (!coloured && unions > 0)
        glyph.layers = layers;
    glyph.coloured = coloured;
    glyph.path = fills;
    if (fillCount == 1)
        glyph.path.setFillRule(firstRule);
    glyph.strokePath = strokes;
    glyph.strokePath.setFillRule(Qt::WindingFill);
    glyph.image = picture;
    glyph.namesOtherResources = (namesResources || !resourcesCarried) && !ownResourcesHold;
    if (paintsPicture && resourcesCarried) {
        glyph.procedure = bytes;
        glyph.procedureImages = pictures;
    }
    // A procedure that paints with resources of the font (text in a nested font, a pattern,
    // a graphics state, a shading, a form) is drawn by its outline without their paint; it
    // is kept as read with a copy of the font's resources. Nested fonts are only read for
    // their outlines.
    if ((paintsPicture || namesResources) && ownResourcesHold && m_type3Depth == 0) {
        if (auto copy = type3ResourcesCopy()) {
            glyph.procedure = bytes;
            glyph.procedureImages = pictures;
            glyph.procedureResources = std::move(copy);
        }
    }
}

bool PdfFontLoader::ownResourceNamed(PdfObject *resources, const QByteArray &op,
                                     const QByteArray &name)
{
    const char *category = nullptr;
    if (op == "gs")
        category = "ExtGState";
    else if (op == "sh")
        category = "Shading";
    else if (op == "Tf")
        category = "Font";
    else if (op == "Do")
        category = "XObject";
    else if (op == "scn" || op == "SCN")
        category = "Pattern";
    else if (op == "cs" || op == "CS")
        category = "ColorSpace";
    if (!category)
        return true;
    if ((op == "cs" || op == "CS")
        && (name == "Pattern" || name == "DeviceGray" || name == "DeviceRGB"
            || name == "DeviceCMYK"))
        return true;
    if (!resources || name.isEmpty())
        return false;
    PdfObjectHolder dict(m_parser->Resolve(PdfObject::Lookup(resources, category)));
    return dict && dict->IsDictOrStream()
        && PdfObject::Lookup(dict.get(), QString::fromLatin1(name)) != nullptr;
}

std::shared_ptr<const pdf_object_graph_t> PdfFontLoader::type3ResourcesCopy()
{
    if (!m_type3ResourcesCopied) {
        m_type3ResourcesCopied = true;
        PdfObject *entry = m_type3ResourcesEntry;
        if (m_parser && entry && entry->IsReference())
            m_type3Resources = pdfCopyObjectGraph(m_parser, entry->objectNumber, entry->generation);
        else if (m_parser && entry && entry->IsDictOrStream())
            m_type3Resources = pdfCopyDirectObjectGraph(m_parser, entry);
    }
    return m_type3Resources;
}

bool PdfFontLoader::usesUncarriedResource(const QByteArray &op, const QByteArray &name,
                                          int operands)
{
    // Device colour spaces need no resource; any other named space, a pattern, a shading,
    // a graphics state or a font does.
    static const QSet<QByteArray> deviceSpaces {"DeviceGray", "DeviceRGB", "DeviceCMYK",
                                                "G",          "RGB",       "CMYK"};
    if (op == "gs" || op == "sh" || op == "Tf")
        return true;
    if (op == "cs" || op == "CS")
        return !deviceSpaces.contains(name);
    if (op == "scn" || op == "SCN")
        return operands == 0;
    return false;
}

bool PdfFontLoader::tailUsesResources(const QByteArray &bytes, qint64 from)
{
    // What follows the inline image's data: from its EI on (the last one, as image data may
    // hold the letters) every operator must do without the resources.
    const qsizetype ei = bytes.lastIndexOf("EI");
    if (ei < 0 || ei < from)
        return true;
    StreamDevice device(bytes.mid(ei + 2));
    PdfTokenizer tokenizer(&device);
    QByteArray name;
    int count = 0;
    while (tokenizer.NextToken()) {
        if (tokenizer.type == PdfTokenName) {
            name = tokenizer.TokenBytes();
        } else if (tokenizer.type == PdfTokenNumber) {
            ++count;
        } else if (tokenizer.type == PdfTokenKeyword) {
            const QByteArray op = tokenizer.TokenBytes();
            if (op == "Do" || op == "BI" || usesUncarriedResource(op, name, count))
                return true;
            count = 0;
        }
    }
    return false;
}

std::shared_ptr<const pdf_object_graph_t> PdfFontLoader::glyphImageSource(PdfObject *resources,
                                                                          const QByteArray &name)
{
    if (!m_parser || !resources || name.isEmpty())
        return nullptr;
    PdfObjectHolder xobjects(m_parser->Resolve(PdfObject::Lookup(resources, "XObject")));
    PdfObject *entry = PdfObject::Lookup(xobjects.get(), QString::fromLatin1(name));
    if (!entry || !entry->IsReference())
        return nullptr;
    PdfObjectHolder xobject(m_parser->ResolveWithoutData(entry));
    if (!xobject || !xobject->IsStream()
        || !PdfObject::IsNameOf(PdfObject::Lookup(xobject.get(), "Subtype"), "Image"))
        return nullptr;
    const std::unique_ptr<PdfObject> defaultSpace
        = imageDefaultColorSpace(m_parser, resources, xobject.get());
    return pdfCopyImageObjectGraph(m_parser, entry->objectNumber, entry->generation,
                                   defaultSpace.get());
}

QImage PdfFontLoader::inlineImagePicture(PdfObject *resources, const QByteArray &bytes,
                                         qint64 position)
{
    if (!m_inlineImages || position < 0 || position > bytes.size() || bytes.size() > INT32_MAX)
        return QImage();
    pdf_content_reader_t reader;
    reader.set(bytes.constData(), int(bytes.size()));
    reader.position = int(position);
    gfx_pixmap_t *pixmap = nullptr;
    if (m_inlineImages(resources, &reader, &pixmap) != 0 || !pixmap) {
        gfx_pixmap_drop(pixmap);
        return QImage();
    }
    QImage picture = pixmapToImage(pixmap, nullptr, 255);
    gfx_pixmap_drop(pixmap);
    return picture;
}
