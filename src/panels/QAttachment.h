#pragma once

// The "Attachment" tab: the document's attached files in a table (Name, Description, Size),
// with one pdf_attachment_t kept per row. Two kinds share it: the document's own embedded
// files (read from the file or inserted here) and the file of each file-attachment annotation
// (its key is the annotation's number). Changes to an annotation's file go to the window by
// signals; saving takes the document's own files back from here.

#include "model/LoaderPanels.h"
#include "model/ModelHosts.h"
#include "pdf/PdfRecords.h"

#include <QItemDelegate>
#include <QVector>
#include <QWidget>

#include <functional>

class QAction;
class QGridLayout;
class QMenu;
class QTableWidget;

// The Description column's editor: a line edit whose finished edit is reported.
class EditTableColumnDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

signals:
    void EditingFinished();

public slots:
    void editingFinished();
};

// Name and Size cannot be edited.
class NonEditTableColumnDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

class QAttachment : public QWidget, public AttachmentSink, public AttachmentsPanelHost
{
    Q_OBJECT

public:
    explicit QAttachment(QWidget *parent = nullptr);
    ~QAttachment() override;

    // Appends a row and its record (the date is not shown).
    void addAttachment(const QString &name, const QString &description, const QString &date,
                       const QString &sizeText, const QByteArray &bytes, bool embedded,
                       int key) override;
    void addAttachment(const pdf_attachment_t &attachment) override;
    void addTreeAttachment(const pdf_attachment_t &attachment) override
    {
        addAttachment(attachment);
    }
    // A document-level file whose bytes wait for the document's password: the row asks for
    // it when the file is saved from the panel.
    void addLockedAttachment(const QString &name, const QString &description, const QString &date,
                             const QString &sizeText, const LockedFileReader &reader,
                             const PdfKeptValue &stored = PdfKeptValue()) override;
    void clear();
    // Every record, each row's description text copied into it first.
    QVector<pdf_attachment_t> getAttachments() const override;
    // True when a record is one of the document's own embedded files.
    bool hasEmbeddedFiles() const override;
    void removeByKey(int key);
    void removeAttachmentByKey(int key) override { removeByKey(key); }

    QTableWidget *table() const { return m_table; }
    int count() const { return int(m_attachments.size()); }

    // Adds a file read from disk as a document-level attachment; false (nothing added, the
    // reason in *error) when it cannot be read.
    bool insertFile(const QString &path, QString *error);
    // Writes a row's bytes to a path, replacing the file only once everything was written.
    bool saveRow(int row, const QString &path, QString *error) const;
    // Asks for the password of a row whose bytes wait for it and reads them; true when the
    // row holds its bytes (at once for a row that was never locked).
    bool unlockRow(int row);
    // True while a row's bytes still wait for the document's password.
    bool hasLockedFiles() const;
    // Before the document is written: asks once for the password of the rows whose bytes
    // wait for it and reads them all. False, with the reason in *error, when the prompt is
    // cancelled or the password does not open every file; no row changes then. True at once
    // when no row is locked.
    bool unlockAll(QString *error);
    // After a save that wrote the locked rows' files as stored, with the loader reopened on
    // the saved file: `reload` lists that file's embedded files into the sink it is given,
    // and each locked row takes the reader and stored stream of its file there, in order,
    // so that the password opens it from the file it now belongs to (the old file may be
    // gone or rewritten with other object numbers). Rows stay as they are when the files
    // listed are not the locked rows one for one.
    void renewLockedFiles(const std::function<void(AttachmentSink *)> &reload);
    // Deletes a row as the "Delete" entry does (an annotation's file is reported first).
    void deleteRow(int row);

signals:
    void editingFinishedAttach(const QString &description, int key);
    void deleteAttach(int key);

public slots:
    void editingFinished();
    void contextMenuEvent(QContextMenuEvent *event) override;
    void add_file(bool checked = false);
    void save_file(bool checked = false);
    void delete_file(bool checked = false);

private:
    int selectedRow() const;

    QTableWidget *m_table = nullptr;
    QGridLayout *m_layout = nullptr;
    EditTableColumnDelegate *m_editDelegate = nullptr;
    NonEditTableColumnDelegate *m_fixedDelegate = nullptr;
    QVector<pdf_attachment_t> m_attachments;
    QAction *m_insertAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_saveAction = nullptr;
    QMenu *m_menu = nullptr;
};
