/*
 * Keeps a table of attached files and a parallel list of records: table row n shows record n, so
 * insertions, removals and clearing change both together. Loaders may report files from other
 * threads, and addAttachment moves that work to the panel's own thread. The context menu's actions
 * insert, delete or save, the last two on the selected row. A positive key ties a record to an
 * annotation, whose deletion and description edits are signalled outwards. A locked record holds a
 * reader in place of its bytes until unlockRow or unlockAll gets the password.
 */
#include "panels/QAttachment.h"

#include "model/edit/FileDialogs.h"

#include "core/DebugLog.h"
#include "panels/PanelDialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTableWidget>
#include <QThread>

QWidget *EditTableColumnDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                               const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    // The slot finds out which editor finished through sender(), so it has to be reached by this
    // connection and not by a plain call.
    connect(editor, &QLineEdit::editingFinished, this, &EditTableColumnDelegate::editingFinished);
    return editor;
}

void EditTableColumnDelegate::editingFinished()
{
    // A line edit reports a finished edit on Enter and again when it loses the focus while
    // the view closes it: only the first counts. The view commits the text only later (a
    // queued call), so it is committed here first, for the panel to read it from the item.
    auto *editor = qobject_cast<QWidget *>(sender());
    if (!editor || editor->property("scrivetFinished").toBool())
        return;
    // The mark sits on the editor and not on the delegate, so the next editor starts without it.
    // It is set before the signals go out, as handling them can take the focus away and bring
    // control back here.
    editor->setProperty("scrivetFinished", true);
    emit commitData(editor);
    emit EditingFinished();
}

QWidget *NonEditTableColumnDelegate::createEditor(QWidget *, const QStyleOptionViewItem &,
                                                  const QModelIndex &) const
{
    // Without an editor the view has nothing to open, so the cell stays read-only whatever its
    // item flags say.
    return nullptr;
}

QAttachment::QAttachment(QWidget *parent)
    : QWidget(parent)
{
    m_table = new QTableWidget(0, 3, this);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Description"), tr("Size")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_editDelegate = new EditTableColumnDelegate(this);
    m_fixedDelegate = new NonEditTableColumnDelegate(this);
    // The view does not own its delegates; as children of the panel they last as long as the table
    // does.
    m_table->setItemDelegateForColumn(0, m_fixedDelegate);
    m_table->setItemDelegateForColumn(1, m_editDelegate);
    m_table->setItemDelegateForColumn(2, m_fixedDelegate);
    m_layout = new QGridLayout(this);
    m_layout->setObjectName("gridLayout");
    m_layout->setSpacing(6);
    m_layout->setContentsMargins(11, 11, 11, 11);
    m_layout->addWidget(m_table, 0, 0);

    m_insertAction = new QAction(tr("Insert"), this);
    m_deleteAction = new QAction(tr("Delete"), this);
    m_saveAction = new QAction(tr("Save As..."), this);
    connect(m_insertAction, &QAction::triggered, this, &QAttachment::add_file);
    connect(m_deleteAction, &QAction::triggered, this, &QAttachment::delete_file);
    connect(m_saveAction, &QAction::triggered, this, &QAttachment::save_file);
    m_menu = new QMenu(this);
    m_menu->addAction(m_insertAction);
    m_menu->addSeparator();
    m_menu->addAction(m_deleteAction);
    m_menu->addAction(m_saveAction);
    connect(m_editDelegate, &EditTableColumnDelegate::EditingFinished, this,
            &QAttachment::editingFinished);
}

QAttachment::~QAttachment() = default;

void QAttachment::addAttachment(const QString &name, const QString &description,
                                const QString &date, const QString &sizeText,
                                const QByteArray &bytes, bool embedded, int key)
{
    // The loose values are packed into a record so that the thread hand-over and the duplicate
    // check exist only in the overload that takes one.
    pdf_attachment_t a;
    a.name = name;
    a.description = description;
    a.modDate = date;
    a.sizeText = sizeText;
    a.fileData = bytes;
    a.documentLevel = embedded;
    a.key = key;
    addAttachment(a);
}

void QAttachment::addAttachment(const pdf_attachment_t &attachment)
{
    // Page-reading threads report the files of annotations: the table is the GUI thread's,
    // so the row is queued to it.
    if (QThread::currentThread() != thread()) {
        // The record is captured by value because the caller's may be gone when the call runs, and
        // naming the panel as context drops the call if the panel is destroyed first. The queued
        // call passes the thread test and adds the row, so a caller on another thread cannot count
        // on the row being there on return.
        QMetaObject::invokeMethod(
            this, [this, attachment] { addAttachment(attachment); }, Qt::QueuedConnection);
        return;
    }
    // A page read again (a walk, an export) reports its annotations' files again: an
    // annotation's file is listed once.
    if (attachment.key > 0) {
        // Keys below 1 are not compared: key 12 reported twice gives one row, while two inserted
        // files, both with key -1, give two. The list is read only after the thread test, on the
        // panel's thread.
        for (const pdf_attachment_t &a : std::as_const(m_attachments)) {
            if (a.key == attachment.key)
                return;
        }
    }
    pdf_attachment_t a = attachment;
    // An object number carried by the caller's record is dropped, so each row starts at -1.
    a.objectNumber = -1;
    // The table and the list have the same length here, so the new row's number is also the index
    // the record gets from the append below.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(a.name));
    m_table->setItem(row, 1, new QTableWidgetItem(a.description));
    m_table->setItem(row, 2, new QTableWidgetItem(a.sizeText));
    m_attachments.append(a);
}

void QAttachment::addLockedAttachment(const QString &name, const QString &description,
                                      const QString &date, const QString &sizeText,
                                      const LockedFileReader &reader, const PdfKeptValue &stored)
{
    pdf_attachment_t a;
    a.name = name;
    a.description = description;
    a.modDate = date;
    a.sizeText = sizeText;
    // A set reader is what marks a row as locked; the bytes are not filled in here.
    a.lockedReader = reader;
    a.storedFile = stored;
    addAttachment(a);
}

// Asks for the password, lets the row's reader fetch the bytes with it and swaps the reader for
// the bytes. A cancelled prompt returns false silently, while a password that fails is reported
// here, so callers need not show a message of their own.
bool QAttachment::unlockRow(int row)
{
    if (row < 0 || row >= m_attachments.size())
        return false;
    if (!m_attachments.at(row).lockedReader)
        return true;
    QString password;
    if (!PanelDialogs::instance()->getPassword(
            this, tr("Password"),
            tr("The attached file \"%1\" is encrypted. Password:").arg(m_attachments.at(row).name),
            &password))
        return false;
    // The bytes are read into a local first, so a wrong password leaves the row locked and it can
    // be tried again.
    QByteArray bytes;
    if (!m_attachments.at(row).lockedReader(password, &bytes)) {
        PanelDialogs::instance()->showError(this,
                                            tr("The password does not open the attached file."));
        return false;
    }
    // The reference is taken only now: rows queued by reading threads can arrive while the prompt
    // runs its event loop, and an append may move the list's storage.
    pdf_attachment_t &a = m_attachments[row];
    a.fileData = bytes;
    // Clearing the reader makes the row count as unlocked in hasLockedFiles and stops a second
    // prompt for it.
    a.lockedReader = nullptr;
    return true;
}

bool QAttachment::hasLockedFiles() const
{
    return std::any_of(m_attachments.begin(), m_attachments.end(),
                       [](const pdf_attachment_t &a) { return bool(a.lockedReader); });
}

// One password is asked for and tried on all locked rows. The work has two passes, reading and
// then storing, and every false return comes before the second.
bool QAttachment::unlockAll(QString *error)
{
    if (!hasLockedFiles())
        return true;
    QString password;
    if (!PanelDialogs::instance()->getPassword(
            this, tr("Password"),
            tr("The attached files are encrypted and are saved only once they are opened. "
               "Password:"),
            &password)) {
        *error = tr("The attached files are encrypted: the document is not saved without "
                    "their password.");
        return false;
    }
    // Every file is read before any row takes its bytes, so that a password that opens
    // only some of them leaves all rows as they were.
    QList<QPair<int, QByteArray>> opened;
    for (int row = 0; row < m_attachments.size(); ++row) {
        const pdf_attachment_t &a = m_attachments.at(row);
        if (!a.lockedReader)
            continue;
        QByteArray bytes;
        // With rows 0, 2 and 5 locked and a password that fails on row 5, the bytes read for rows
        // 0 and 2 are dropped with the local list and all three rows keep their readers.
        if (!a.lockedReader(password, &bytes)) {
            *error = tr("The password does not open the attached file \"%1\": the document "
                        "is not saved.")
                         .arg(a.name);
            return false;
        }
        // The row number travels with the bytes because unlocked rows are skipped, so a position
        // in this list is not a row number.
        opened.append({row, bytes});
    }
    for (const auto &[row, bytes] : opened) {
        pdf_attachment_t &a = m_attachments[row];
        a.fileData = bytes;
        a.lockedReader = nullptr;
    }
    return true;
}

namespace {

// The document's locked files as a loader lists them, for QAttachment::renewLockedFiles.
struct LockedFileList : AttachmentSink
{
    QVector<pdf_attachment_t> files;
    // Makes renewLockedFiles refuse the whole listing, since such a file cannot stand for a locked
    // row.
    bool unlocked = false; // a document-level file was listed with its bytes

    void addAttachment(const QString &, const QString &, const QString &, const QString &,
                       const QByteArray &, bool documentLevel, int) override
    {
        // One document-level file is enough to set the flag for good; an annotation's file leaves
        // it unchanged.
        unlocked |= documentLevel;
    }
    void addLockedAttachment(const QString &name, const QString &, const QString &, const QString &,
                             const LockedFileReader &reader, const PdfKeptValue &stored) override
    {
        // Only what the comparison and the renewal read is kept: the name, the reader and the
        // stored stream.
        pdf_attachment_t a;
        a.name = name;
        a.lockedReader = reader;
        a.storedFile = stored;
        files.append(a);
    }
};

} // namespace

void QAttachment::renewLockedFiles(const std::function<void(AttachmentSink *)> &reload)
{
    LockedFileList listed;
    // The sink is a local, so the reload must report its files before it returns and must not keep
    // the pointer.
    reload(&listed);
    QList<int> rows;
    for (int row = 0; row < m_attachments.size(); ++row) {
        // Annotation files and rows already unlocked take no part, so row numbers are collected
        // for matching by position.
        if (m_attachments.at(row).documentLevel && m_attachments.at(row).lockedReader)
            rows.append(row);
    }
    // Count and names must agree in order. Locked rows "a.txt" and "b.txt" against a listing of
    // "b.txt" and "a.txt" fail at the first pair, and then no row is changed. Equal counts also
    // keep the index into the listed files in range.
    bool same = !listed.unlocked && rows.size() == listed.files.size();
    for (int i = 0; same && i < rows.size(); ++i)
        same = m_attachments.at(rows.at(i)).name == listed.files.at(i).name;
    if (!same) {
        debugLog("QAttachment::renewLockedFiles: the saved file's embedded files are not the "
                 "locked rows; the rows keep their readers.");
        return;
    }
    // Only the reader and the stored stream are replaced; a description edited in the panel stays
    // with its row.
    for (int i = 0; i < rows.size(); ++i) {
        pdf_attachment_t &a = m_attachments[rows.at(i)];
        a.lockedReader = listed.files.at(i).lockedReader;
        a.storedFile = listed.files.at(i).storedFile;
    }
}

void QAttachment::clear()
{
    m_table->clearContents();
    m_table->setRowCount(0);
    m_attachments.clear();
}

QVector<pdf_attachment_t> QAttachment::getAttachments() const
{
    // Works on a copy, so the panel's records stay as they are. The table's text wins over the
    // record's, which covers text changed in the table without passing through editingFinished.
    QVector<pdf_attachment_t> result = m_attachments;
    for (int row = 0; row < result.size() && row < m_table->rowCount(); ++row) {
        if (const QTableWidgetItem *item = m_table->item(row, 1))
            result[row].description = item->text();
    }
    return result;
}

bool QAttachment::hasEmbeddedFiles() const
{
    return std::any_of(m_attachments.begin(), m_attachments.end(),
                       [](const pdf_attachment_t &a) { return a.documentLevel; });
}

void QAttachment::removeByKey(int key)
{
    // Stops at the first match, as the removal shifts the later rows. Positive keys are listed
    // once, so one match is enough for an annotation.
    for (int row = 0; row < m_attachments.size(); ++row) {
        if (m_attachments.at(row).key == key) {
            m_table->removeRow(row);
            m_attachments.removeAt(row);
            return;
        }
    }
}

int QAttachment::selectedRow() const
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    // Selecting a row selects its cells, so the first item's row stands for it; with several rows
    // selected only this one is used. The -1 is turned away by the range checks of the callers.
    return selected.isEmpty() ? -1 : selected.first()->row();
}

bool QAttachment::insertFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("Cannot read file :\n%1").arg(path);
        debugLog("QAttachment::add_file: cannot open " + path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A failed read can still hand back part of the data, so the error state is checked to keep a
    // cut-off file from being attached.
    if (file.error() != QFileDevice::NoError) {
        *error = tr("Cannot read file :\n%1").arg(path);
        debugLog("QAttachment::add_file: cannot read " + path);
        return false;
    }
    // Key -1 means that no annotation stands behind the file: deleting or describing it sends no
    // signal, and the duplicate check lets the same file in again.
    addAttachment(QFileInfo(path).fileName(), QString(), QString(),
                  attachmentSizeText(bytes.size()), bytes, true, -1);
    return true;
}

// A locked row has no bytes to write yet, so unlockRow must succeed first, as save_file arranges.
// A row out of range returns false without setting the error text.
bool QAttachment::saveRow(int row, const QString &path, QString *error) const
{
    if (row < 0 || row >= m_attachments.size())
        return false;
    const QByteArray &bytes = m_attachments.at(row).fileData;
    QSaveFile file(path);
    // The data goes to a temporary file that replaces the target only in commit(), so a failed
    // open, a short write or a failed commit leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        *error = tr("Cannot save file :\n%1").arg(path);
        debugLog("QAttachment::save_file: cannot write " + path);
        return false;
    }
    return true;
}

void QAttachment::deleteRow(int row)
{
    if (row < 0 || row >= m_attachments.size())
        return;
    // The key is copied before the signal because the receiver may remove the record. If key 7 at
    // row 2 is removed that way, the next record, say key 9, moves up to row 2; the keys then
    // differ and it is not deleted as well.
    const int key = m_attachments.at(row).key;
    if (key > 0)
        emit deleteAttach(key);
    // The receiver may have removed the row already (the annotation's deletion does).
    if (row < m_attachments.size() && m_attachments.at(row).key == key) {
        m_table->removeRow(row);
        m_attachments.removeAt(row);
    }
}

void QAttachment::add_file(bool)
{
    const QString path = PanelDialogs::instance()->getOpenFileName(this, tr("Attach File"));
    if (path.isEmpty())
        return;
    QString error;
    if (!insertFile(path, &error))
        PanelDialogs::instance()->showError(this, error);
}

void QAttachment::save_file(bool)
{
    const int row = selectedRow();
    // The unlocking comes last in the test, so a password is asked for only when there is a row to
    // save, and before a target path is chosen.
    if (row < 0 || row >= m_attachments.size() || !unlockRow(row))
        return;
    // The name comes from the document: only its last part is proposed, never a path, in the
    // document's folder.
    const QString proposal
        = filedialogs::inDocumentFolder(attachmentFileName(m_attachments.at(row).name));
    const QString path
        = PanelDialogs::instance()->getSaveFileName(this, tr("Save As..."), proposal);
    if (path.isEmpty())
        return;
    QString error;
    if (!saveRow(row, path, &error))
        PanelDialogs::instance()->showError(this, error);
}

void QAttachment::delete_file(bool)
{
    // With nothing selected the row is -1, which deleteRow ignores.
    deleteRow(selectedRow());
}

void QAttachment::editingFinished()
{
    QTableWidgetItem *item = m_table->currentItem();
    if (!item)
        return;
    const int row = item->row();
    if (row < 0 || row >= m_attachments.size())
        return;
    // The record is updated for both kinds of file, but only an annotation's goes out by signal;
    // the document's own files hand their descriptions over through getAttachments.
    m_attachments[row].description = item->text();
    if (m_attachments.at(row).key > 0)
        emit editingFinishedAttach(item->text(), m_attachments.at(row).key);
}

void QAttachment::contextMenuEvent(QContextMenuEvent *event)
{
    // Insert needs no row and stays enabled; the other two act on the selected one.
    const bool selected = !m_table->selectedItems().isEmpty();
    m_deleteAction->setEnabled(selected);
    m_saveAction->setEnabled(selected);
    // The chosen action is not used here, as the work runs from the actions' triggered signals. A
    // null event opens the menu at the cursor.
    PanelDialogs::instance()->execMenu(m_menu, event ? event->globalPos() : QCursor::pos());
}
