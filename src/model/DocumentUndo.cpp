// The document-wide undo order (which page to ask for the next Undo or Redo) and the shape
// clipboard's copy.

#include "model/Document.h"

void Document::undo()
{
    if (m_pages.isEmpty() || m_undoPages.isEmpty())
        return;
    const int index = pageIndexById(m_undoPages.last());
    if (DocPage *p = page(index)) {
        m_inUndoRedo = true;
        p->undo();
        m_inUndoRedo = false;
        emit needReloadPage(index);
    }
    // The page's undo may have recorded a step of its own (an open popup's text) and undone
    // it at once: the length is read again.
    if (!m_undoPages.isEmpty())
        m_undoPages.removeLast();
}

void Document::redo()
{
    if (m_pages.isEmpty() || m_redoPages.isEmpty())
        return;
    const int index = pageIndexById(m_redoPages.last());
    if (DocPage *p = page(index)) {
        m_inUndoRedo = true;
        p->redo();
        m_inUndoRedo = false;
        emit needReloadPage(index);
    }
    if (!m_redoPages.isEmpty())
        m_redoPages.removeLast();
}

void Document::undoPageStep(int id)
{
    const int index = pageIndexById(id);
    DocPage *p = page(index);
    if (!p || p->undoStack.isEmpty())
        return;
    m_inUndoRedo = true;
    p->undo();
    m_inUndoRedo = false;
    emit needReloadPage(index);
    const qsizetype last = m_undoPages.lastIndexOf(id);
    if (last >= 0)
        m_undoPages.removeAt(last);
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
    m_undoPages.removeAll(p->pageId);
    m_redoPages.removeAll(p->pageId);
}

void Document::addUndo(int name)
{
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
    if (DocPage *p = page(m_currentPage))
        p->selectedShapes(m_clipboard);
}
