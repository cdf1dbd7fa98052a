#pragma once

#include "pdf/PdfRecords.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

// The "Document Properties" dialog: edits a private copy of the window's document properties
// (information texts, password protection and permissions, initial view, image compression)
// and lists the document's fonts. On OK the caller takes documentProperties(); on Cancel
// the copy is dropped.
class FileSettings : public QDialog
{
    Q_OBJECT

public:
    explicit FileSettings(QWidget *parent = nullptr);

    void setDocumentProperties(const doc_properties_t &properties);
    doc_properties_t documentProperties() const { return props; }
    void addFontItem(const QString &name, const QString &type, const QString &detail);
    // Shows that the protection set by setDocumentProperties is the open file's own, which
    // a save keeps: `method` names its encryption. While the protection stays as shown, OK
    // needs no password (the file's own passwords are not known unless one was typed).
    void setFileProtection(const QString &method);

    // The page-mode names of the Initial View list, in entry order.
    static const char *const kPageModes[6];

    QTabWidget *tabWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QLineEdit *le_pdf_title = nullptr;
    QLineEdit *le_pdf_subject = nullptr;
    QLineEdit *le_pdf_author = nullptr;
    QLineEdit *le_pdf_creator = nullptr;
    QLineEdit *le_pdf_producer = nullptr;
    QPlainTextEdit *le_pdf_keywords = nullptr;
    QComboBox *cb_security = nullptr;
    QGroupBox *gb_pdf_protect = nullptr;
    QLineEdit *le_pdf_user_pw = nullptr;
    QLineEdit *le_pdf_owner_pw = nullptr;
    QCheckBox *ch_showchars_pw = nullptr;
    QCheckBox *ch_pdf_print = nullptr;
    QCheckBox *ch_pdf_highprint = nullptr;
    QCheckBox *ch_pdf_copy = nullptr;
    QCheckBox *ch_pdf_accessible = nullptr;
    QCheckBox *ch_pdf_edit = nullptr;
    QCheckBox *ch_pdf_editnotes = nullptr;
    QCheckBox *ch_pdf_fillandsign = nullptr;
    QCheckBox *ch_pdf_assemble = nullptr;
    // 0 AES-256, 1 RC4 128 bits (doc_properties_t::encryptionMethod).
    QComboBox *cb_pdf_encryption = nullptr;
    QLabel *label_fileProtection = nullptr;
    QComboBox *cb_pageMode = nullptr;
    QSpinBox *sp_openpage = nullptr;
    QLabel *label_openpage = nullptr;
    QComboBox *cb_colorImages = nullptr;
    QSpinBox *sp_colorImages = nullptr;
    QLabel *label_10 = nullptr;
    QCheckBox *cb_Lossless = nullptr;
    QComboBox *cb_monochromeImages = nullptr;
    QTreeWidget *treeWidget = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void pb_ok();
    void ch_showchars_pw_clicked(bool checked);
    void cb_security_currentIndexChanged(int index);
    void cb_pageMode_currentIndexChanged(int index);
    void cb_colorImages_currentIndexChanged(int index);
    void cb_monochromeImages_currentIndexChanged(int index);
    void sp_valueChanged(int value);
    void tabCurrentChanged(int index);

private:
    void retranslateUi();
    void selectPageMode();

    bool protectionAsShown() const;

    doc_properties_t props;
    // The open file's own protection as shown, while the dialog shows one.
    bool m_fileProtection = false;
    QString m_fileMethod;
    doc_properties_t m_shownProtection;
    QList<QLabel *> labels;
    QList<QGroupBox *> groups;
};
