// The document-wide undo order (which page to ask for the next Undo or Redo) and the shape
// clipboard's copy.

#include "model/Document.h"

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
