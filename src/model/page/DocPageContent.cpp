// A page's content lifecycle (loaded, unloaded, rotated, zoomed) and its renderings into
// images: at the page's own zoom, at a given zoom, and scaled to a longest edge.

#include "model/page/DocPage.h"

#include "core/DebugLog.h"
#include "graphics/font_face_type3.h"

#include <QPainter>

void DocPage::setLoaded(bool repaint)
{
    // The shapes were built in whole-page position at no particular zoom, possibly by a
    // reading thread; they take the page's zoom, pending rotation and crop shift here, once.
    // Flagging a page that is already loaded moves nothing again.
    const bool wasLoaded = loaded;
    loaded = true;
    if (!wasLoaded) {
        // From now on the user may change the list: hidden content keeps to its neighbours.
        anchorHiddenShapes();
        for (PdfShape &s : shapes)
            s.applyZoom(zoom);
        if (pendingRotation > 0) {
            rotateShapes(pendingRotation);
            pendingRotation = 0;
        }
        if (!showMediaBox && (cropBox.x0 != 0 || cropBox.y0 != 0))
            shiftShapes(-double(cropBox.x0), -double(cropBox.y0));
        keptAppearanceRead = keptAppearanceLooks();
    }
    if (repaint)
        this->repaint();
}

void DocPage::unloadPage()
{
    suspended = true;
    searchText.clear();
    searchResume = 0;
    clearTextSelection(false);
    for (const NotePopupEntry &e : std::as_const(notePopups)) {
        if (!e.window)
            continue;
        disconnect(e.window, &NoteWindow::IsClose, this, &DocPage::IsClose);
        disconnect(e.window, &NoteWindow::isAccept, this, &DocPage::isAccept);
        e.window->closeWindow();
        e.window->deleteLater();
    }
    notePopups.clear();
    // The storage goes too: clear() keeps the list's capacity, and a save or a search that
    // builds every page and unloads it again would leave each page holding room for all its
    // shapes until the document closes.
    shapes = QList<PdfShape>();
    hiddenShapes = QList<hidden_shape_t>();
    lastAddedHidden = false;
}

void DocPage::rotateShapes(int angle)
{
    // The page's size as read, fractions included: a shape turns about the page's exact
    // corner, so a turned page keeps every position within a hundredth of a point.
    const double w = pageWidth, h = pageHeight;
    QList<type3_font_t *> fonts;
    QList<PdfShape *> all;
    all.reserve(shapes.size() + hiddenShapes.size());
    for (PdfShape &s : shapes)
        all.append(&s);
    for (hidden_shape_t &hidden : hiddenShapes)
        all.append(&hidden.shape);
    for (PdfShape *shape : std::as_const(all)) {
        PdfShape &s = *shape;
        s.rotate(angle, w, h);
        if (s.m_type != PdfShape::Text || !s.m_isType3 || !s.m_fontFace)
            continue;
        auto *font = static_cast<type3_font_t *>(s.m_fontFace);
        bool seen = false;
        for (const type3_font_t *f : std::as_const(fonts))
            seen = seen || (f->fontId == font->fontId && f->name == font->name);
        if (!seen)
            fonts.append(font);
    }
    for (type3_font_t *font : std::as_const(fonts))
        rotateGlyphRecords(font->glyphs, angle, font->fontMatrix);
    repaint();
}

void DocPage::rotatePage(int direction)
{
    if (direction == -1)
        return;
    const int angle = direction == 0 ? 90 : direction == 1 ? 180 : 270;
    contentRewritten = true;
    // One step turns the page a quarter counter-clockwise.
    for (int step = 0; step < (360 - angle) / 90; ++step) {
        const double w = pageWidth, h = pageHeight;
        const gfx_rect_t c = cropBox;
        pageWidth = h;
        pageHeight = w;
        cropBox = {c.y0, float(w - c.x1), c.y1, float(w - c.x0)};
    }
    // The copies in the undo and redo records turn with the page, so that an undo puts back
    // a shape in the page's present geometry.
    const double w = pageWidth, h = pageHeight;
    for (QStack<undo_st_t> *stack : {&undoStack, &redoStack}) {
        for (undo_st_t &record : *stack) {
            for (PdfShape &s : record.shapes)
                s.rotate(angle, w, h);
        }
    }
    if (loaded) {
        rotateShapes(angle);
    } else {
        pendingRotation += angle;
        if (pendingRotation >= 360)
            pendingRotation -= 360;
    }
}

void DocPage::setZoom(double z, bool relative, bool clearSelection, bool repositionPopups)
{
    if (editedIndex >= 0)
        closeEditor(3);
    zoom = relative ? zoom + z : z;
    // The shapes of a page that is not loaded may be in the hands of a reading thread; they
    // get the page's zoom when the page is marked loaded.
    if (loaded) {
        for (PdfShape &s : shapes) {
            if (relative)
                s.setZoom(z, true, true);
            else
                s.applyZoom(z);
        }
    }
    if (clearSelection)
        clearTextSelection(false);
    if (repositionPopups)
        repositionNotePopups();
}

bool DocPage::renderToImage(QImage &image, int maxEdge, bool transparent, bool antialias)
{
    if (loaded && !shapes.isEmpty() && shapes.first().m_zoom != zoom) {
        closeEditor(3);
        for (PdfShape &s : shapes)
            s.applyZoom(zoom);
        clearTextSelection(false);
        repositionNotePopups();
    }
    const double z = zoom;
    int width, height;
    if (showMediaBox) {
        width = saturatedRound(pageWidth * z);
        height = saturatedRound(pageHeight * z);
    } else {
        width = saturatedRound((double(cropBox.x1) - cropBox.x0) * z);
        height = saturatedRound((double(cropBox.y1) - cropBox.y0) * z);
    }
    if (width <= 0 || height <= 0 || qint64(width) * height > maxRenderPixels) {
        debugLog(
            QString("DocPage::renderToImage: refused a %1 x %2 rendering").arg(width).arg(height));
        image = QImage();
        return false;
    }
    const QImage::Format format
        = image.format() == QImage::Format_Invalid ? QImage::Format_ARGB32 : image.format();
    QImage out(width, height, format);
    if (out.isNull()) {
        debugLog("DocPage::renderToImage: cannot allocate the image");
        image = QImage();
        return false;
    }
    out.fill(transparent ? Qt::transparent : Qt::white);
    {
        QPainter painter(&out);
        if (antialias) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        }
        if (!transparent)
            painter.fillRect(out.rect(), Qt::white);
        const bool highlight = highlightFields;
        highlightFields = false;
        if (!transparent && hasBlendedShapes()) {
            // Blended shapes meet a transparent backdrop where nothing was painted below them
            // (see hasBlendedShapes): the shapes go into a transparent layer first.
            QImage layer(width, height, QImage::Format_ARGB32_Premultiplied);
            if (!layer.isNull()) {
                layer.fill(Qt::transparent);
                {
                    QPainter lp(&layer);
                    lp.setRenderHints(painter.renderHints());
                    paintShapes(lp);
                }
                painter.drawImage(0, 0, layer);
            } else {
                paintShapes(painter);
            }
        } else {
            paintShapes(painter);
        }
        highlightFields = highlight;
    }
    if (maxEdge > 0) {
        double r;
        int tw, th;
        if (width > height) {
            r = double(width) / maxEdge;
            if (r == 0)
                r = 1;
            tw = maxEdge;
            th = saturatedRound(height / r);
        } else {
            r = double(height) / maxEdge;
            if (r == 0)
                r = 1;
            th = maxEdge;
            tw = saturatedRound(width / r);
        }
        out = out.scaled(std::max(1, tw), std::max(1, th), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    }
    image = out;
    if (!loaded)
        emit ShowPage(position, sourcePage);
    return loaded;
}

void DocPage::renderAtZoom(QImage &image, double z, bool transparent, bool antialias)
{
    visibleInView = false;
    closeEditor(3);
    const double saved = zoom;
    zoom = z;
    if (loaded) {
        for (PdfShape &s : shapes)
            s.applyZoom(z);
    }
    clearTextSelection(false);
    repositionNotePopups();

    renderToImage(image, 0, transparent, antialias);

    closeEditor(3);
    zoom = saved;
    if (loaded) {
        for (PdfShape &s : shapes)
            s.applyZoom(saved);
    }
    clearTextSelection(false);
    repositionNotePopups();
    visibleInView = true;
    repaint();
}

bool DocPage::renderScaled(QImage &image, int maxEdge)
{
    if (!loaded)
        return renderToImage(image, maxEdge, false, false);
    closeEditor(3);
    const double saved = zoom;
    zoom = 1.0;
    for (PdfShape &s : shapes)
        s.applyZoom(1.0);
    const bool result = renderToImage(image, maxEdge, false, false);
    closeEditor(3);
    zoom = saved;
    for (PdfShape &s : shapes)
        s.applyZoom(saved);
    return result;
}
