// Property setters of the selected shapes, geometry, alignment, fit to page, z-order and the
// page's image export. Each setter records the shapes it changes, taken before the change,
// as one undo step (the pending record) and reports it to the document with addUndo. A shape
// that already has the value is left out, and a setter that changes no shape records no step:
// an empty step would mark the document modified, clear Redo, and undo nothing.

#include "model/page/DocPage.h"

#include "model/edit/FileDialogs.h"
#include "model/edit/QPDFPlainTextEdit.h"
#include "model/edit/QPDFTextWidget.h"

#include "core/DebugLog.h"

#include <QImageWriter>

#include <algorithm>

namespace {

// The in-place text editor while one is open over a run, else null.
QPDFTextWidget *openTextEditor(const DocPage &page)
{
    // The result can be null while a run is being edited, if there is no widget. Callers therefore
    // test editedIndex again after this and leave the shapes alone in that case.
    return page.editedIndex >= 0 ? page.textEditWidget : nullptr;
}

} // namespace

namespace {

bool isTextShape(const PdfShape &s)
{
    return s.m_type == PdfShape::Text;
}

// Whether two actions do the same thing (the writer's scratch numbers aside).
bool sameAction(const pdf_action_t &a, const pdf_action_t &b)
{
    // setSelectedAction leaves out shapes whose action compares equal here, so a field added to
    // pdf_action_t that matters to the user must be added to this comparison too. Otherwise an
    // edit of that field alone would be dropped.
    return a.kind == b.kind && a.trigger == b.trigger && a.hide == b.hide
        && a.resetFlags == b.resetFlags && a.submitFlags == b.submitFlags
        && a.submitFormat == b.submitFormat && a.fields == b.fields && a.javaScript == b.javaScript
        && a.uri == b.uri && a.file == b.file && a.page == b.page && a.left == b.left
        && a.top == b.top && a.zoom == b.zoom;
}

} // namespace

// Expects a filled record whose copies were taken before the change. The record is not cleared
// here, so code that builds a step starts with pendingUndo.clear().
void DocPage::pushPendingUndo()
{
    pendingUndo.fit();
    undoStack.push(pendingUndo);
    emit addUndo(pageId);
}

// The filter sees each selected shape as it is before the change and must accept it only if the
// change would alter it, as acceptance alone puts the shape into the undo step. The change must
// not add, remove or reorder shapes: the loop and the recorded indexes rely on their positions.
// With push false the record stays in pendingUndo for the caller to push.
void DocPage::changeSelected(const std::function<bool(const PdfShape &)> &filter,
                             const std::function<void(PdfShape &)> &change, bool push)
{
    pendingUndo.clear();
    pendingUndo.reserve(selectedShapeCount());
    for (int i = 0; i < shapes.size(); ++i) {
        if (!isSelectedAt(i) || !filter(shapes.at(i)))
            continue;
        // The copy has to be taken before change() runs, or undo would bring back the new values.
        pendingUndo.append(i, shapes.at(i), 0);
        // A change such as a new font or size can move or resize the hit rectangle, so the area is
        // repainted as it was before and again as it is after.
        update(shapes.at(i).m_hitRect);
        change(shapes[i]);
        update(shapes.at(i).m_hitRect);
    }
    if (push && !pendingUndo.isEmpty())
        pushPendingUndo();
}

void DocPage::setSelectedAction(const pdf_action_t &action)
{
    changeSelected(
        [&action](const PdfShape &s) {
            // The emptiness test comes first because at(0) is not valid on an empty list.
            return s.m_isAnnotation
                && (s.m_annot->actions.isEmpty() || !sameAction(s.m_annot->actions.at(0), action));
        },
        [&action](PdfShape &s) {
            // Only the first action is replaced: in a list of three, the second and third stay as
            // they are. Writing goes through edit(), so the copy already in the undo step keeps
            // the old list.
            if (s.m_annot->actions.isEmpty())
                s.m_annot.edit().actions.append(action);
            else
                s.m_annot.edit().actions[0] = action;
        });
}

void DocPage::setSelectedTextOpacity(int value)
{
    if (editedIndex >= 0)
        return;
    // Clamping comes before the narrowing: 300 becomes 255, where a bare cast to quint8 would wrap
    // it to 44.
    const quint8 opacity = quint8(std::clamp(value, 0, 255));
    changeSelected(
        [opacity](const PdfShape &s) { return isTextShape(s) && s.m_opacity != opacity; },
        [opacity](PdfShape &s) { s.m_opacity = opacity; });
}

void DocPage::setSelectedTextRenderMode(int mode)
{
    // An open text editor takes the style itself; the run changes when the editor commits.
    if (QPDFTextWidget *w = openTextEditor(*this)) {
        if (w->renderMode() != mode) {
            w->setRenderMode(mode);
            // The editor gets its own two colours back, so this call leaves them as they were.
            w->changeColors(w->fillColor(), w->strokeColor());
        }
        return;
    }
    if (editedIndex >= 0)
        return;
    changeSelected(
        [mode](const PdfShape &s) {
            // Choosing a mode also ends synthetic bold, so a bold run counts as changed even when
            // its mode already matches. A bold run in mode 2 that is asked for mode 2 keeps the
            // mode and loses the bold.
            return isTextShape(s) && (s.m_textRenderMode != mode || s.m_bold);
        },
        [mode](PdfShape &s) {
            s.m_textRenderMode = mode;
            s.m_bold = false;
        });
}

void DocPage::setSelectedTextColor(const QColor &fill, const QColor &stroke)
{
    // Synthetic bold is the text's own colour drawn as an outline around it as well: its
    // stroke follows the text colour, whatever the outline colour box holds.
    if (QPDFTextWidget *w = openTextEditor(*this)) {
        // The whole && expression is the condition of the ?: here. With a red fill and a blue
        // stroke, a bold editor in mode 2 gets red for both, and any other gets red and blue.
        w->changeColors(fill, w->isBold() && w->renderMode() == 2 ? fill : stroke);
        // Hands the keyboard back to the editor, so that typing can go on after a colour was
        // picked elsewhere.
        if (w->editor())
            w->editor()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (editedIndex >= 0)
        return;
    changeSelected(
        [&](const PdfShape &s) {
            if (!isTextShape(s))
                return false;
            // Compares with the stroke that would really be stored, not the one asked for. A bold
            // red run in mode 2 with blue in the outline box would otherwise differ on every call
            // and record a step that changes nothing.
            const QColor newStroke = s.m_bold && s.m_textRenderMode == 2 ? fill : stroke;
            return s.m_fillColor != fill || s.m_strokeColor != newStroke;
        },
        [&](PdfShape &s) {
            s.m_fillColor = fill;
            s.m_strokeColor = s.m_bold && s.m_textRenderMode == 2 ? fill : stroke;
        });
}

void DocPage::removeSelectedClipPath()
{
    // The clip is held twice, at the zoomed scale and in page units. Both copies go together, and
    // either one being non-empty is enough to count as a change.
    changeSelected(
        [](const PdfShape &s) { return !s.m_clipPath.isEmpty() || !s.m_pageClipPath.isEmpty(); },
        [](PdfShape &s) {
            s.m_clipPath = QPainterPath();
            s.m_pageClipPath = QPainterPath();
        });
}

void DocPage::setSelectedTextFont(FT_Face face, int index)
{
    if (index < 0)
        return;
    if (QPDFTextWidget *w = openTextEditor(*this)) {
        // The editor reuses the codes the page already shows with that font.
        QList<QPair<int, QChar>> pairs;
        collectFontGlyphs(pairs, index);
        QList<CodeMapEntry> codeMap;
        codeMap.reserve(pairs.size());
        for (const auto &p : std::as_const(pairs))
            codeMap.append({p.first, p.second});
        // The code map is handed over before the font, so that it is in place when the editor
        // switches.
        w->setCodeMap(codeMap);
        w->changeFont(face, index);
        return;
    }
    if (editedIndex >= 0)
        return;
    changeSelected(
        [index](const PdfShape &s) {
            // A Type 3 run is given the font even when its index already matches.
            return isTextShape(s) && (s.m_fontIndex != index || s.m_isType3);
        },
        [face, index](PdfShape &s) {
            s.setFont(face, index);
            // The glyphs are laid out again after the new font is set, as their positions depend
            // on it.
            s.layoutGlyphs(index);
        });
}

// Font size, stroke width, bold and italic are text properties: in a mixed selection they
// change only the text shapes (an image or a path would otherwise be stretched by the ratio
// of sizes it does not have).
void DocPage::setSelectedFontSize(double size)
{
    // Unlike the other text setters, this one closes the open editor first and then works on the
    // shapes. The list is checked only afterwards, since closing may alter it.
    if (editedIndex >= 0)
        closeEditor(3);
    // Written as !(size > 0) so that NaN is refused along with zero and negative sizes; the last
    // test refuses infinity.
    if (shapes.isEmpty() || !(size > 0) || !std::isfinite(size))
        return;
    changeSelected([size](const PdfShape &s) { return isTextShape(s) && s.m_fontSize != size; },
                   [size](PdfShape &s) { s.setFontSizeScaled(size); });
    // Sent even if no shape was changed; only the undo step depends on a change.
    emit reloadDoc();
}

void DocPage::setSelectedTextStrokeWidth(double width)
{
    // Tested before both routes, so neither the editor nor a shape gets such a width. A stored NaN
    // would differ from every value, itself included, and make each later call look like a change.
    if (!std::isfinite(width))
        return;
    if (QPDFTextWidget *w = openTextEditor(*this)) {
        w->setLineWidth(width);
        w->changeColors(w->fillColor(), w->strokeColor());
        return;
    }
    if (editedIndex >= 0 || shapes.isEmpty())
        return;
    changeSelected(
        [width](const PdfShape &s) { return isTextShape(s) && s.m_strokeWidth != width; },
        [width](PdfShape &s) { s.m_strokeWidth = width; });
    emit reloadDoc();
}

void DocPage::setSelectedBold(bool on)
{
    if (QPDFTextWidget *w = openTextEditor(*this)) {
        w->setBold(on, true);
        w->changeColors(w->fillColor(), w->strokeColor());
        return;
    }
    // The current shape must be valid for the call to do anything, but the change itself goes to
    // all selected text shapes.
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    changeSelected([on](const PdfShape &s) { return isTextShape(s) && s.m_bold != on; },
                   [on](PdfShape &s) { s.setBold(on, true); });
    emit reloadDoc();
}

void DocPage::setSelectedItalic(bool on)
{
    if (QPDFTextWidget *w = openTextEditor(*this)) {
        w->setItalic(on, true);
        w->changeColors(w->fillColor(), w->strokeColor());
        return;
    }
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    changeSelected([on](const PdfShape &s) { return isTextShape(s) && s.m_italic != on; },
                   [on](PdfShape &s) { s.setItalic(on, true); });
    emit reloadDoc();
}

void DocPage::setSelectedLineWidth(const QPen &pen)
{
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    changeSelected(
        [&pen](const PdfShape &s) {
            // The width is compared as float because it is stored from a float. A pen width of 0.1
            // as double differs from 0.1 as float, so without the cast each call would find a
            // change.
            return s.m_pen != pen || s.m_lineStyle.lineWidth != float(pen.widthF());
        },
        [&pen](PdfShape &s) {
            s.m_lineStyle.lineWidth = float(pen.widthF());
            s.m_pen = pen;
            s.updateBoundsFromPath();
        });
    emit reloadDoc();
}

void DocPage::setSelectedFillBrush(const QBrush &brush)
{
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    changeSelected([&brush](const PdfShape &s) { return s.m_brush != brush; },
                   [&brush](PdfShape &s) { s.m_brush = brush; });
    emit reloadDoc();
}

void DocPage::setSelectedFieldName(const QString &text)
{
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    // The same member holds the subject of a note: acceptNotePopup writes the popup's subject into
    // fieldName.
    changeSelected([&text](const PdfShape &s) { return s.m_annot->fieldName != text; },
                   [&text](PdfShape &s) { s.m_annot.edit().fieldName = text; });
    emit reloadDoc();
}

void DocPage::setSelectedExportValue(const QString &text)
{
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    changeSelected([&text](const PdfShape &s) { return s.m_annot->exportValue != text; },
                   [&text](PdfShape &s) { s.m_annot.edit().exportValue = text; });
    emit reloadDoc();
}

void DocPage::setSelectedFieldValue(const QString &text)
{
    if (editedIndex >= 0 || currentIndex < 0 || currentIndex >= shapes.size())
        return;
    changeSelected(
        [&text](const PdfShape &s) {
            // Value and contents are kept equal here, so a difference in either one is enough to
            // write both, within the same step.
            return s.m_annot->value != text || s.m_annot->contents != text;
        },
        [&text](PdfShape &s) {
            s.m_annot.edit().value = text;
            s.m_annot.edit().contents = text;
        });
    emit reloadDoc();
}

// The value is in page units, and so are m_pageRect, m_pagePath and m_pageClipPath. Their partners
// m_rect, m_path and m_clipPath are the same geometry times the zoom, and both sets must change
// together. At zoom 2, moving x from 10 to 25 gives dx = 15, puts the left of m_pageRect at 25 and
// that of m_rect at 50.
void DocPage::setSelectedGeometry(PdfShape::AlignObject what, double value)
{
    if (!std::isfinite(value))
        return;
    const double z = zoom > 0 ? zoom : 1.0;
    pendingUndo.clear();
    pendingUndo.reserve(selectedShapeCount());
    for (int i = 0; i < shapes.size(); ++i) {
        if (!isSelectedAt(i))
            continue;
        PdfShape &s = shapes[i];
        QRectF r = s.m_pageRect;
        switch (what) {
        case PdfShape::AlignX:
            r.moveLeft(value);
            break;
        case PdfShape::AlignY:
            r.moveTop(value);
            break;
        case PdfShape::AlignWidth:
            // A width or height of zero or less would turn the shape inside out: it stays
            // at its old size.
            if (!(value > 0))
                continue;
            r.setWidth(value);
            break;
        case PdfShape::AlignHeight:
            if (!(value > 0))
                continue;
            r.setHeight(value);
            break;
        }
        const double dx = r.x() - s.m_pageRect.x(), dy = r.y() - s.m_pageRect.y();
        // A new width or height leaves dx and dy at zero, so the comparison of the rectangles
        // decides in that case. Skipping comes before the append, which keeps unchanged shapes out
        // of the step.
        if (dx == 0 && dy == 0 && r == s.m_pageRect)
            continue;
        pendingUndo.append(i, s, 0);
        update(s.m_hitRect);
        if (s.m_type == PdfShape::Text) {
            s.translateGlyphs(dx, dy);
            s.m_rect.moveTopLeft(QPointF(z * r.x(), z * r.y()));
            s.m_pageRect.moveTopLeft(r.topLeft());
        } else if (s.m_type == PdfShape::Path) {
            scalePathTo(s, QRectF(r.x() * z, r.y() * z, r.width() * z, r.height() * z));
            s.m_path.translate(z * dx, z * dy);
            s.m_pagePath.translate(dx, dy);
            s.m_rect.moveTopLeft(QPointF(z * r.x(), z * r.y()));
            s.m_pageRect.moveTopLeft(r.topLeft());
        } else {
            // The old rectangles are kept because stretchClip needs them beside the new ones to
            // work out how far the image was stretched.
            const QRectF oldRect = s.m_rect, oldPageRect = s.m_pageRect;
            s.m_rect = QRectF(r.x() * z, r.y() * z, r.width() * z, r.height() * z);
            s.m_pageRect = r;
            // An image's clip stretches with it (see resizeShapeTo).
            if (s.m_type == PdfShape::Image && !s.m_clipPath.isEmpty()) {
                stretchClip(s, oldRect, oldPageRect);
                s.updateHitRect();
                update(s.m_hitRect);
                // Skips the translation below, which would shift the clip a second time after it
                // was stretched into place.
                continue;
            }
        }
        if (!s.m_clipPath.isEmpty()) {
            s.m_clipPath.translate(z * dx, z * dy);
            s.m_pageClipPath.translate(dx, dy);
        }
        s.updateHitRect();
        update(s.m_hitRect);
    }
    if (!pendingUndo.isEmpty())
        pushPendingUndo();
}

void DocPage::alignSelected(int how)
{
    // Two passes: the first finds the outermost edge among the selected shapes, the second moves
    // the others to it. With left edges at 40, 10 and 25, the reference is 10 and the shape at 10
    // stays put. The edges are those of the on-screen hit rectangles, in whole pixels.
    bool any = false;
    int reference = 0;
    for (int i = 0; i < shapes.size(); ++i) {
        if (!isSelectedAt(i))
            continue;
        const QRect &h = shapes.at(i).m_hitRect;
        const int edge = how == 0 ? h.left()
            : how == 1            ? h.right()
            : how == 2            ? h.top()
                                  : h.bottom();
        // The first edge is taken as it is. Starting from the initial 0 would let that win over
        // left edges of 40 and 10.
        if (!any)
            reference = edge;
        else if (how == 0 || how == 2)
            reference = std::min(reference, edge);
        else
            reference = std::max(reference, edge);
        any = true;
    }
    if (!any)
        return;
    pendingUndo.clear();
    pendingUndo.reserve(selectedShapeCount());
    for (int i = 0; i < shapes.size(); ++i) {
        if (!isSelectedAt(i))
            continue;
        PdfShape &s = shapes[i];
        QRect target = s.m_hitRect;
        switch (how) {
        case 0:
            target.moveLeft(reference);
            break;
        case 1:
            target.moveRight(reference);
            break;
        case 2:
            target.moveTop(reference);
            break;
        default:
            target.moveBottom(reference);
            break;
        }
        // The outermost shape is already in place and stays out of the step, so aligning a single
        // shape records nothing.
        if (target == s.m_hitRect)
            continue;
        pendingUndo.append(i, s, 0);
        moveShapeTo(s, target, false);
    }
    if (pendingUndo.isEmpty())
        return;
    pushPendingUndo();
    repaint();
    emit reloadDoc();
}

void DocPage::setFitToPageShape()
{
    pendingUndo.clear();
    if (currentIndex < 0 || currentIndex >= shapes.size())
        return;
    PdfShape &s = shapes[currentIndex];
    // Works on the current shape alone, not on the selection. Text that is not an annotation is
    // left as it is.
    if (s.m_type != PdfShape::Path && s.m_type != PdfShape::Image && !s.m_isAnnotation)
        return;
    pendingUndo.append(currentIndex, s, 0);
    const double z = zoom > 0 ? zoom : 1.0;
    const double w = pageWidth, h = pageHeight;
    if (s.m_type == PdfShape::Path) {
        s.m_rect.moveTopLeft(QPointF(0, 0));
        s.m_pageRect.moveTopLeft(QPointF(0, 0));
        scalePathTo(s, QRectF(0, 0, w * z, h * z));
        scalePathTo(s, QRectF(0, 0, w * z, h * z));
    } else {
        const QRectF oldRect = s.m_rect, oldPageRect = s.m_pageRect;
        // On a page of 600 by 800 at zoom 1.5 this gives 900 by 1200, while the page rectangle
        // below stays at 600 by 800.
        s.m_rect = QRectF(0, 0, w * z, h * z);
        s.m_pageRect = QRectF(0, 0, w, h);
        if (s.m_type == PdfShape::Image && !s.m_clipPath.isEmpty())
            stretchClip(s, oldRect, oldPageRect);
    }
    s.updateHitRect();
    pushPendingUndo();
    emit currentShapeChanged(s);
    repaint();
}

void DocPage::sendToBack(const QString &name)
{
    const int i = indexOfShape(name);
    // Covers both a name that is not found, which gives a negative index, and a shape that is
    // already at the back, index 0.
    if (i <= 0)
        return;
    update(shapes.at(i).m_hitRect);
    pendingUndo.clear();
    // Recorded before the move, so the step holds the index the shape came from.
    pendingUndo.append(i, shapes.at(i), 0);
    pushPendingUndo();
    shapes.move(i, 0);
    currentIndex = 0;
    update(shapes.at(i).m_hitRect);
}

void DocPage::bringToFront(const QString &name)
{
    const int i = indexOfShape(name);
    // The front is the end of the list, so the last shape has nowhere to go.
    if (i < 0 || i + 1 >= shapes.size())
        return;
    update(shapes.at(i).m_hitRect);
    pendingUndo.clear();
    pendingUndo.append(i, shapes.at(i), 0);
    pushPendingUndo();
    const int last = int(shapes.size()) - 1;
    // Of five shapes, moving index 1 to 4 shifts those at 2, 3 and 4 down by one. The current
    // index is then set to follow the moved shape.
    shapes.move(i, last);
    currentIndex = last;
    update(shapes.at(i).m_hitRect);
}

void DocPage::send_to_BackCurrent()
{
    sendToBack(currentShapeName());
}

void DocPage::bring_to_FrontCurrent()
{
    bringToFront(currentShapeName());
}

bool DocPage::setAttachmentDescription(const QString &text, int number)
{
    // Changes the first attachment whose quadding equals the number and stops there. No undo step
    // is recorded; false means that none matched.
    for (PdfShape &s : shapes) {
        if (s.m_type == PdfShape::Attach && int(s.m_annot->quadding) == number) {
            s.m_annot.edit().contents = text;
            return true;
        }
    }
    return false;
}

void DocPage::saveImagetoFile()
{
    if (currentIndex < 0 || currentIndex >= shapes.size()
        || shapes.at(currentIndex).m_type != PdfShape::Image)
        return;
    QString filter;
    const QString name = filedialogs::saveFileName(
        this, tr("Save As..."), QString(), tr("PNG Images (*.png);;BMP Images (*.bmp)"), &filter);
    // The name stays as the dialog gives it: on this system "/" separates folders.
    if (name.size() <= 3)
        return;
    // The chosen filter decides the format, not the ending of the name, and anything but the PNG
    // filter gives BMP. The translation of this string must match its part of the filter list
    // above for PNG to be recognised.
    const char *format = filter == tr("PNG Images (*.png)") ? "png" : "bmp";
    // A quality of -1 asks Qt for the default of the format.
    if (!shapes.at(currentIndex).image().save(name, format, -1)) {
        debugLog("DocPage::saveImagetoFile: cannot write " + name);
        emit ShowMessage(tr("Cannot save file :\n") + name);
    }
}
