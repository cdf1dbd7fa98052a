// The page's content for the PDF writer: shapes in list order as paths, text runs, images
// and clipped text; form fields and links as annotations; markup annotations with an
// appearance drawn from the shapes that share their number.

#include "model/PdfPageWriter.h"
#include "model/page/DocPage.h"

#include "core/DebugLog.h"
#include "model/PdfShapeTextSource.h"
#include "pdf/PdfColourSource.h"
#include "pdf/PdfObjectGraph.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

static gfx_stroke_state_t strokeStateOf(const line_style_t &style)
{
    gfx_stroke_state_t s = {};
    s.start_cap = style.startCap;
    s.dash_cap = style.dashCap;
    s.end_cap = style.endCap;
    s.line_join = style.lineJoin;
    s.line_width = style.lineWidth;
    s.miter_limit = style.miterLimit;
    s.dash_phase = style.dashPhase;
    s.dash_count = qBound(0, style.dashCount, int(gfx_max_dash_count));
    for (int i = 0; i < s.dash_count; ++i)
        s.dash_list[i] = style.dashes[i];
    return s;
}

// The colour as read of one side of a shape while the shape still shows it, else null.
static const pdf_colour_source_t *keptColour(const std::shared_ptr<const pdf_colour_source_t> &kept,
                                             const QColor &shown)
{
    return kept && shown.isValid() && kept->shows(shown.rgb()) ? kept.get() : nullptr;
}

static bool isIdentityScale(const float m[6])
{
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
}

// The text run of a text shape (also the clip text of an image).
static void writeRun(PdfPageWriter *writer, const PdfShape &s, int renderMode, bool close)
{
    // A run still as it was read goes out in the file's own font and codes.
    if (writer->writeKeptTextRun(s, renderMode, close))
        return;
    FT_Face face = s.ftFace();
    // A run edited out of the file's font (its own face, or a fallback face for characters
    // that face lacks) keeps that font's line metrics.
    const pdf_text_source_t *read = s.m_textSource.get();
    const bool edited = read && (read->face == s.m_fontFace || !s.m_fallbackOf.isEmpty());
    writer->setTextRunOrigin(edited ? read->font : nullptr);
    if (isIdentityScale(s.m_textMatrix))
        writer->writeTextRunWithMode(s.m_glyphIds, s.m_glyphs, face, s.m_fontIndex, s.m_text,
                                     s.m_fontSize, renderMode, s.m_strokeWidth, close);
    else
        writer->writeTextRun(s.m_glyphIds, s.m_glyphs, s.m_fontSize, face, s.m_fontIndex, s.m_text,
                             s.m_textMatrix, renderMode, s.m_strokeWidth, close);
    writer->setTextRunOrigin(nullptr);
}

QHash<const PdfKeptObjects *, quint64> DocPage::keptAppearanceLooks() const
{
    // The annotations kept as read, with the middle of their rectangles.
    QHash<const PdfKeptObjects *, QPointF> kept;
    const auto noteKept = [&kept](const PdfShape &s) {
        if (s.m_isAnnotation && s.m_type == PdfShape::None && s.m_annot->keptAnnotation)
            kept.insert(s.m_annot->keptAnnotation.get(), s.m_pageRect.center());
    };
    for (const PdfShape &s : shapes)
        noteKept(s);
    for (const hidden_shape_t &h : hiddenShapes)
        noteKept(h.shape);
    // Each shape drawn from one, in list order: its kind, colours, text, path and its size
    // and distance from the annotation, which a turn of the whole page leaves as they are,
    // in tenths of a unit.
    QHash<const PdfKeptObjects *, quint64> looks;
    const auto tenths
        = [](double v) { return qint64(std::llround(std::clamp(v, -1e12, 1e12) * 10)); };
    const auto fold = [&](const PdfShape &s) {
        const auto found = kept.constFind(s.m_signedAppearance.get());
        if (!s.m_signedAppearance || found == kept.cend())
            return;
        const QRectF r = s.m_pageRect;
        const QPointF d = r.center() - found.value();
        quint64 &h = looks[found.key()];
        h = qHashMulti(h, int(s.m_type), s.m_fillColor.rgba(), s.m_strokeColor.rgba(), s.m_text,
                       s.m_pagePath.elementCount(), tenths(r.width() * r.height()),
                       tenths(r.width() + r.height()), tenths(std::hypot(d.x(), d.y())),
                       s.m_brush.color().rgba(), s.m_pen.color().rgba(), tenths(s.m_pen.widthF()));
    };
    for (const PdfShape &s : shapes)
        fold(s);
    for (const hidden_shape_t &h : hiddenShapes)
        fold(h.shape);
    return looks;
}

void DocPage::commitOpenEdits()
{
    // Popup texts go into their annotations, and an open in-place edit is committed.
    const QVector<NotePopupEntry> popups = notePopups;
    for (const NotePopupEntry &e : popups)
        isAccept(e.name);
    if (editedIndex >= 0)
        closeEditor(3);
}

// A shape of the page's content: text, paths and images, not what an annotation's
// appearance drew.
static bool isContentShape(const PdfShape &s)
{
    return !s.m_isAnnotation && s.m_annotNumber == -1
        && (s.m_type == PdfShape::Path || s.m_type == PdfShape::Text
            || s.m_type == PdfShape::ClipImageText || s.m_type == PdfShape::Image);
}

bool DocPage::contentChangedSinceRead() const
{
    if (contentRewritten)
        return true;
    // Whether each shape the page or its records hold is content, by name: a step that
    // created a shape keeps only its name.
    QHash<QString, bool> content;
    const auto note = [&content](const PdfShape &s) {
        bool &isContent = content[s.m_name];
        isContent = isContent || isContentShape(s);
    };
    for (const PdfShape &s : shapes)
        note(s);
    for (const hidden_shape_t &h : hiddenShapes)
        note(h.shape);
    for (const QStack<undo_st_t> *stack : {&undoStack, &redoStack}) {
        for (const undo_st_t &step : *stack) {
            for (const PdfShape &s : step.shapes)
                note(s);
        }
    }
    const auto changes = [&content](const undo_st_t &step) {
        for (int k = 0; k < step.size(); ++k) {
            // A created shape found nowhere is taken for content.
            const auto it = content.constFind(step.nameAt(k));
            if (it == content.cend() || it.value())
                return true;
        }
        return false;
    };
    return changes(pendingUndo) || std::any_of(undoStack.cbegin(), undoStack.cend(), changes);
}

bool DocPage::holdsAnnotations() const
{
    const auto annotation
        = [](const PdfShape &s) { return s.m_isAnnotation || s.m_annotNumber != -1; };
    return std::any_of(shapes.cbegin(), shapes.cend(), annotation)
        || std::any_of(hiddenShapes.cbegin(), hiddenShapes.cend(),
                       [&](const hidden_shape_t &h) { return annotation(h.shape); });
}

void DocPage::writePdfContent(PdfPageWriter *writer)
{
    writePdfShapes(writer, true);
}

void DocPage::writePdfAnnotations(PdfPageWriter *writer)
{
    writePdfShapes(writer, false);
}

void DocPage::writePdfShapes(PdfPageWriter *writer, bool content)
{
    if (!writer)
        return;
    commitOpenEdits();

    // An annotation kept as read whose shapes the user changed (moved, recoloured, deleted)
    // is no longer written: its shapes go into the page's content as they are now.
    QSet<const PdfKeptObjects *> keptChanged;
    {
        const QHash<const PdfKeptObjects *, quint64> looks = keptAppearanceLooks();
        for (auto it = keptAppearanceRead.cbegin(); it != keptAppearanceRead.cend(); ++it) {
            if (looks.value(it.key()) != it.value())
                keptChanged.insert(it.key());
        }
    }

    // Shapes of a page shown cropped are held relative to the crop box: write them over
    // the whole page.
    const double ox = cropBox.x0;
    const double oy = cropBox.y0;
    const bool shifted = !showMediaBox && (ox != 0 || oy != 0);
    const bool wasCropped = !showMediaBox;
    showMediaBox = true;
    if (shifted)
        shiftShapes(ox, oy);

    // Markup annotations written as read bring their own appearance: what it drew on the
    // page (pictures and text among it) is not written into the page's content.
    QSet<int> keptMarkup;
    const auto noteKept = [&keptMarkup](const PdfShape &s) {
        if (s.m_drawn || s.m_annotNumber == -1 || !s.m_annot->keptAnnotation)
            return;
        pdf_annot_props_t shown = s.m_annot;
        shown.rect = s.m_pageRect;
        if (annotationKeptAsRead(shown))
            keptMarkup.insert(s.m_annotNumber);
    };
    // Likewise a signed signature field whose widget keeps its appearance, and an annotation
    // of a kind the program does not edit, written as read: what their appearance drew on
    // the page when read is left out.
    QSet<const PdfKeptObjects *> keptSigned;
    const auto noteSigned = [&keptSigned, &keptChanged](const PdfShape &s) {
        if (s.m_isAnnotation && s.m_type == PdfShape::None && s.m_annot->keptAnnotation) {
            if (!keptChanged.contains(s.m_annot->keptAnnotation.get()))
                keptSigned.insert(s.m_annot->keptAnnotation.get());
            return;
        }
        if (!s.m_isAnnotation || s.m_annotNumber != -1 || s.m_annot->kind != 7
            || !s.m_annot->keptAppearance)
            return;
        pdf_annot_props_t shown = s.m_annot;
        shown.rect = s.m_pageRect;
        if (widgetAppearanceKeptAsRead(shown))
            keptSigned.insert(s.m_annot->keptAppearance.get());
    };
    for (const PdfShape &s : shapes) {
        noteKept(s);
        noteSigned(s);
    }
    for (const hidden_shape_t &h : hiddenShapes) {
        noteKept(h.shape);
        noteSigned(h.shape);
    }

    // The shapes in the order the content is written: the hidden ones go back between the
    // visible ones where the file had them.
    const QList<PdfShape *> order = contentOrder();
    const auto isContent = [](const PdfShape &s) {
        return s.m_type == PdfShape::Image || s.m_type == PdfShape::Text
            || s.m_type == PdfShape::ClipImageText
            || (s.m_type == PdfShape::Path && s.m_annotNumber == -1);
    };
    // An invisible run read from text that only clipped goes out as a clip again (render
    // mode 7) where the clip it made is what every content shape after it is drawn under:
    // its clip lasts to the end of the page's content, which then only clips what the file
    // clipped with it, and readers clip by the glyphs rather than by their outlines as paths.
    const auto clipsWhatFollows = [&](qsizetype at) {
        const PdfShape &run = *order.at(at);
        if (run.m_textClipResult.isEmpty() || !run.keptTextSource())
            return false;
        for (qsizetype k = at + 1; k < order.size(); ++k) {
            const PdfShape &s = *order.at(k);
            if (isContent(s) && s.m_pageClipPath != run.m_textClipResult)
                return false;
        }
        return true;
    };

    // The clip such a run left in force (written outside any clip of its own): the shapes
    // after it are drawn under it, without writing its outlines as a path again.
    const QPainterPath *runClip = nullptr;

    QColor lastStroke;
    QColor lastFill;
    const pdf_colour_source_t *lastFillKept = nullptr;
    const pdf_colour_source_t *lastStrokeKept = nullptr;
    int lastOpacity = 255;
    bool coloursStale = true;
    const auto writeShape = [&](PdfShape &s, qsizetype at) {
        // A page whose content is written as the file has it writes its annotations only.
        if (!content && isContent(s))
            return;
        // A tagged section read without content is written again, empty, where it was.
        if (s.m_type == PdfShape::None && s.m_layer && s.m_layer->isTag()) {
            if (content)
                writer->setLayer(s.m_layer.get());
            return;
        }
        if (s.m_drawn && s.m_annotNumber != -1 && keptMarkup.contains(s.m_annotNumber))
            return;
        if (s.m_signedAppearance && keptSigned.contains(s.m_signedAppearance.get()))
            return;
        // Content is written inside the marked sections of its layer; a hidden shape whose
        // layer cannot be marked is left out rather than shown.
        if (isContent(s) && !writer->setLayer(s.m_layer.get()) && s.hiddenByLayer())
            return;
        const bool clipped
            = !s.m_pageClipPath.isEmpty() && !(runClip && s.m_pageClipPath == *runClip);
        const gfx_stroke_state_t line = strokeStateOf(s.m_lineStyle);
        switch (s.m_type) {
        case PdfShape::Image: {
            const QRectF source(s.m_image.rect());
            // An image still as it was read is written as the file held it, and so is a
            // picture of a shading or of an XObject painted under a mask or blend mode.
            const pdf_object_graph_t *kept = s.keptImageSource();
            const pdf_shading_source_t *shading = s.keptShadingSource();
            // An XObject brings the clip it was painted under: the shape's own clip also
            // holds the box of the group it was read in, which would cut its edge pixels.
            const bool ownClip = shading && shading->xobject;
            if (clipped && !ownClip)
                writer->drawPath(s.m_brush, s.m_pen, s.m_pageClipPath, 0, false, line);
            // The shading source goes first: an image painted under a blend mode keeps both,
            // and only that one paints it with the mode.
            bool copied
                = shading && writer->drawSourceShading(s.m_pageRect, *shading, clipped && !ownClip);
            if (!copied && clipped && ownClip)
                writer->drawPath(s.m_brush, s.m_pen, s.m_pageClipPath, 0, false, line);
            copied = copied
                || (kept
                    && writer->drawSourceImage(s.m_pageRect, *kept, s.m_imageSourcePlacement,
                                               s.m_imageMask, s.m_fillColor, clipped,
                                               s.m_imageSourceOpacity / 255.0));
            if (!copied && s.m_imageMask)
                writer->drawImageMask(s.m_pageRect, s.m_image, source, s.m_fillColor, clipped);
            else if (!copied)
                writer->drawImage(s.m_pageRect, s.m_image, source, clipped);
            coloursStale = true;
            break;
        }
        case PdfShape::Text: {
            if (s.m_text.isEmpty() || s.m_glyphs.isEmpty())
                break;
            // Text without a face (or a Type 3 font) is neither painted nor written.
            if (!s.m_isType3 && (s.m_fontIndex < 0 || !s.ftFace()))
                break;
            if (s.m_isType3 && !s.type3Font())
                break;
            if (clipped)
                writer->drawPath(s.m_brush, s.m_pen, s.m_pageClipPath, 0, false, line);
            const int mode
                = s.m_textRenderMode == 3 && clipsWhatFollows(at) ? 7 : s.m_textRenderMode;
            const pdf_colour_source_t *fillKept = keptColour(s.m_fillColourSource, s.m_fillColor);
            const pdf_colour_source_t *strokeKept
                = keptColour(s.m_strokeColourSource, s.m_strokeColor);
            writer->setColourSources(fillKept, strokeKept);
            const bool changed = coloursStale || s.m_strokeColor != lastStroke
                || s.m_fillColor != lastFill || s.m_opacity != lastOpacity
                || fillKept != lastFillKept || strokeKept != lastStrokeKept;
            // The procedures of a Type 3 font may stroke as well in any mode.
            if (mode <= 0 && !s.m_isType3) {
                if (changed)
                    writer->setFillColor(s.m_fillColor);
            } else {
                writer->setFillStrokeColor(s.m_fillColor, s.m_strokeColor);
            }
            if ((mode > 0 || changed) && s.m_opacity != 255)
                writer->setOpacity(s.m_opacity / 255.0, 1.0);
            // A Type 3 run still as it was read goes out in the file's own font; one the user
            // changed is rebuilt from the glyphs the page shows.
            if (!s.m_isType3)
                writeRun(writer, s, mode, clipped);
            else if (!writer->writeKeptTextRun(s, mode, clipped))
                writer->writeType3TextRun(s.m_glyphIds, s, s.m_fontSize, s.type3Font(),
                                          s.m_fontIndex, s.m_text, s.m_textMatrix, clipped);
            if (mode == 7 && s.m_textRenderMode == 3 && !clipped)
                runClip = &s.m_textClipResult;
            writer->setColourSources(nullptr, nullptr);
            lastFill = s.m_fillColor;
            lastStroke = s.m_strokeColor;
            lastFillKept = fillKept;
            lastStrokeKept = strokeKept;
            lastOpacity = s.m_opacity;
            coloursStale = clipped;
            break;
        }
        case PdfShape::ClipImageText: {
            if (clipped)
                writer->drawPath(s.m_brush, s.m_pen, s.m_pageClipPath, 0, false, line);
            else
                writer->saveGraphicsState();
            if (!s.m_text.isEmpty() && s.m_fontIndex >= 0 && s.ftFace())
                writeRun(writer, s, 7, false);
            writer->drawImage(s.m_pageRect, s.m_image, QRectF(s.m_image.rect()), true);
            break;
        }
        case PdfShape::Path:
            if (s.m_annotNumber != -1)
                break;
            coloursStale = true;
            writer->setColourSources(s.m_brush.style() != Qt::NoBrush
                                         ? keptColour(s.m_fillColourSource, s.m_brush.color())
                                         : nullptr,
                                     s.m_pen.style() != Qt::NoPen
                                         ? keptColour(s.m_strokeColourSource, s.m_pen.color())
                                         : nullptr);
            if (!clipped) {
                writer->drawPath(s.m_brush, s.m_pen, s.m_pagePath, 4, false, line, s.m_blendMode,
                                 s.m_openSubpaths);
            } else {
                writer->drawPath(s.m_brush, s.m_pen, s.m_pageClipPath, 0, false, line);
                writer->drawPath(s.m_brush, s.m_pen, s.m_pagePath, 4, true, line, s.m_blendMode,
                                 s.m_openSubpaths);
            }
            writer->setColourSources(nullptr, nullptr);
            break;
        default:
            if (s.hiddenByLayer() && !writer->canMarkLayer(s.m_layer.get()))
                break;
            if (s.m_isAnnotation && s.m_annotNumber == -1 && s.m_type != PdfShape::None) {
                pdf_annot_props_t &record = s.m_annot.edit();
                record.rect = s.m_pageRect;
                writer->writeAnnotation(record);
            } else if (s.m_isAnnotation && s.m_type == PdfShape::None && s.m_annot->keptAnnotation
                       && !keptChanged.contains(s.m_annot->keptAnnotation.get())) {
                // An annotation of a kind the program does not edit, kept as read.
                pdf_annot_props_t &record = s.m_annot.edit();
                record.rect = s.m_pageRect;
                writer->writeKeptAnnotation(record);
            }
            break;
        }
    };
    // A page written as read holds every marked-content id it had: only content written from
    // the shapes says which ids it keeps.
    if (content)
        writer->beginShapeContent();
    for (qsizetype i = 0; i < order.size(); ++i)
        writeShape(*order[i], i);
    if (content)
        writer->setLayer(nullptr);

    // Markup annotations: each record, then the shapes that draw its appearance; those of a
    // hidden layer from the hidden shapes, where their appearance is too.
    QList<PdfShape *> visible, hidden;
    for (PdfShape &s : shapes)
        visible.append(&s);
    for (hidden_shape_t &h : hiddenShapes)
        hidden.append(&h.shape);
    for (const QList<PdfShape *> *list : {&visible, &hidden}) {
        for (PdfShape *record : *list) {
            if (record->m_drawn || record->m_annotNumber == -1)
                continue;
            if (record->hiddenByLayer() && !writer->canMarkLayer(record->m_layer.get()))
                continue;
            const int n = record->m_annotNumber;
            pdf_annot_props_t &props = record->m_annot.edit();
            props.rect = record->m_pageRect;
            writer->writeMarkupAnnotation(props);
            for (const PdfShape *s : *list) {
                if (s->m_annotNumber == n && s->m_drawn)
                    writer->drawAnnotationPath(s->m_brush, s->m_pen, s->m_pagePath, 4, false);
            }
            writer->writeAnnotationAppearance();
        }
    }

    if (shifted)
        shiftShapes(-ox, -oy);
    showMediaBox = !wasCropped;
}

bool DocPage::collectFormFields(PdfPageWriter *writer)
{
    bool any = false;
    // Fields of a hidden layer are written too (see writePdfContent), unless the writer
    // cannot mark their layer.
    const auto collect = [&](PdfShape &s) {
        if (!s.m_isAnnotation || s.m_annot->kind <= 0 || s.m_annotNumber != -1)
            return;
        if (s.hiddenByLayer() && !(writer && writer->canMarkLayer(s.m_layer.get())))
            return;
        if (s.m_annot->kind == 3 || s.m_annot->kind == 4) {
            if (writer)
                writer->addFieldName(s.m_annot.edit());
        }
        any = true;
    };
    for (PdfShape &s : shapes)
        collect(s);
    for (hidden_shape_t &h : hiddenShapes)
        collect(h.shape);
    return any;
}

void DocPage::collectLayerFiles(QList<PdfKeptValue> &files) const
{
    const auto add = [&files](const PdfShape &s) {
        int depth = 0;
        for (const pdf_layer_t *l = s.m_layer.get(); l && depth < 64; l = l->outer.get(), ++depth) {
            const PdfKeptValue &file = l->fileProperties;
            if (file && std::none_of(files.cbegin(), files.cend(), [&file](const PdfKeptValue &f) {
                    return f && f->source() == file->source();
                }))
                files.append(file);
        }
    };
    for (const PdfShape &s : shapes)
        add(s);
    for (const hidden_shape_t &h : hiddenShapes)
        add(h.shape);
}
