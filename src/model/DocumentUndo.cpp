// The document-wide undo order (which page to ask for the next Undo or Redo) and the shape
// clipboard's copy.

#include "model/Document.h"

namespace {

// Drops the newest occurrences of a page's id from an order until it names that page no more
// often than the page has steps: the page may keep its step (an open editor is only
// closed), or record and undo one of its own on the way (an open popup's text).
void trimOrder(QVector<int> &order, int id, qsizetype steps)
{
    qsizetype count = order.count(id);
    while (count > steps) {
        order.removeAt(order.lastIndexOf(id));
        --count;
    }
}

} // namespace

void Document::runPageStep(int id, bool redoStep)
{
    const int index = pageIndexById(id);
    DocPage *p = page(index);
    QVector<int> &order = redoStep ? m_redoPages : m_undoPages;
    if (!p) {
        // An id left over from a page that is gone: it is dropped, nothing else changes.
        const qsizetype last = order.lastIndexOf(id);
        if (last >= 0)
            order.removeAt(last);
        return;
    }
    m_inUndoRedo = true;
    if (redoStep)
        p->redo();
    else
        p->undo();
    m_inUndoRedo = false;
    emit needReloadPage(index);
    trimOrder(m_undoPages, id, p->undoStack.size());
    trimOrder(m_redoPages, id, p->redoStack.size());
}

void Document::undo()
{
    if (m_pages.isEmpty() || m_undoPages.isEmpty())
        return;
    runPageStep(m_undoPages.last(), false);
}

void Document::redo()
{
    if (m_pages.isEmpty() || m_redoPages.isEmpty())
        return;
    runPageStep(m_redoPages.last(), true);
}

void Document::undoPageStep(int id)
{
    const DocPage *p = page(pageIndexById(id));
    if (!p || p->undoStack.isEmpty())
        return;
    runPageStep(id, false);
}

bool Document::canUndo() const
{
    return !m_pages.isEmpty() && !m_undoPages.isEmpty();
}

bool Document::canRedo() const
{
    return !m_pages.isEmpty() && !m_redoPages.isEmpty();
}

void Document::removePageIds(int index)
{
    const DocPage *p = page(index);
    if (!p)
        return;
    // The ids below the clean position that go with the page move it down with them; one
    // above it (in steps that were undone) leaves a saved state no order leads back to.
    if (m_cleanIndex >= 0) {
        const qsizetype below = m_undoPages.mid(0, m_cleanIndex).count(p->pageId);
        const bool above = m_cleanIndex > m_undoPages.size()
            || m_undoPages.mid(m_cleanIndex).contains(p->pageId);
        m_cleanIndex = above ? -1 : m_cleanIndex - below;
    }
    m_undoPages.removeAll(p->pageId);
    m_redoPages.removeAll(p->pageId);
}

void Document::setClean()
{
    m_cleanIndex = m_undoPages.size();
}

bool Document::isClean() const
{
    return m_cleanIndex == m_undoPages.size();
}

void Document::addUndo(int name)
{
    // A new edit made below the saved position: the steps that led to it are gone.
    if (!m_inUndoRedo && m_cleanIndex > m_undoPages.size())
        m_cleanIndex = -1;
    m_undoPages.append(name);
    // A new edit makes the undone steps unreachable: without this, Redo would re-apply an
    // old step on top of the new edit. Steps that Undo and Redo move themselves keep it.
    if (!m_inUndoRedo) {
        m_redoPages.clear();
        for (DocPage *p : std::as_const(m_pages))
            p->redoStack.clear();
    }
    if (m_lockFields)
        emit currentShapeChanged(PdfShape(PdfShape::None, QColor(), QString(), QRectF()));
    emit AddUndo();
}

void Document::addRedo(int name)
{
    m_redoPages.append(name);
}

void Document::CopyToClipboard()
{
    if (m_pages.isEmpty())
        return;
    m_clipboard.clear();
    m_clipboardSourcePage = -1;
    m_pastesOnSource = 0;
    if (DocPage *p = page(m_currentPage)) {
        p->selectedShapes(m_clipboard);
        m_clipboardSourcePage = p->pageId;
    }
}

void Document::CutToClipboard()
{
    cutSelection();
}

void Document::cutSelection()
{
    if (m_pages.isEmpty())
        return;
    m_clipboard.clear();
    // Cut shapes are gone from their page: pasting them back puts them where they were.
    m_clipboardSourcePage = -1;
    m_pastesOnSource = 0;
    if (DocPage *p = page(m_currentPage)) {
        p->selectedShapes(m_clipboard);
        p->deleteAllSelectShapes();
    }
}

void Document::isPasteFromClipboard()
{
    DocPage *p = page(m_currentPage);
    if (!p)
        return;
    // On the page the shapes were copied from, a paste in place would hide the copies
    // exactly behind the originals: each paste there moves them a step further down and
    // right. On any other page they keep their places.
    if (m_clipboard.isEmpty() || p->pageId != m_clipboardSourcePage) {
        p->pasteFromClipboard(m_clipboard);
        return;
    }
    ++m_pastesOnSource;
    const double offset = kPasteOffset * m_pastesOnSource;
    QList<PdfShape> moved = m_clipboard;
    for (PdfShape &s : moved)
        s.translateBy(s.m_zoom, offset, offset);
    p->pasteFromClipboard(moved);
}
