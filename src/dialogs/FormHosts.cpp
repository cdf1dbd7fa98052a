/*
 * Gives the document its note window factory and form dialog host; the note options dialog and
 * bookmark action editor are set on their classes, not per document.
 */
#include "dialogs/FormHosts.h"

#include "dialogs/DialogNotes.h"
#include "model/Document.h"
#include "panels/BookmarksDialogProp.h"
#include "panels/EditActionForm.h"
#include "panels/FormDialogProp.h"
#include "panels/StickyNoteDlg.h"

void installFormHosts(Document &document)
{
    document.setNoteWindowFactory(StickyNoteWindow::factory());
    StickyNoteDlg::setOptionsDialog(DialogNotesRunner::instance());
    document.setFormPropertiesHost(FormDialogHost::instance());
    BookmarksDialogProp::setActionEditor(editActionWithForm);
}
