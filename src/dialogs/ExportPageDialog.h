#pragma once

// "Extract Pages": the user names a target PDF file and chooses the current page or a range
// of the open document, and whether the range goes to one file ("Extract pages as a single
// file" ticked, as it starts) or every page of it to a file of its own (unticked). The
// dialog only collects and checks the choices (the name gets ".pdf", the target must be
// writable); the main window writes the pages. The folder of the last accepted target is
// kept under the setting "ExportPagesPath".

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class ExportPageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExportPageDialog(QWidget *parent = nullptr);

    void setDocumentInfo(int pageCount, const QString &baseName);
    // Proposes the document's own folder and name for the extracted pages: "<name> pages.pdf"
    // beside the document (never the document's own file name, which the extraction would
    // overwrite). A document without a file keeps the remembered folder's proposal.
    void setDocumentFile(int pageCount, const QString &documentPath);
    // The target, the range (1-based, inclusive) and the separate-files flag; true when
    // "Current Page" is chosen.
    bool getExportOptions(QString &fileName, int &from, int &to, bool &separate) const;
    QString targetFolder() const { return m_folder; }

    QGroupBox *groupBox = nullptr;
    QLineEdit *lineEdit_fileName = nullptr;
    QPushButton *pb_Browse = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    // Object names rb_current and rb_select (the slots carry those names).
    QRadioButton *currentRadio = nullptr;
    QRadioButton *selectRadio = nullptr;
    QSpinBox *sp_from = nullptr;
    QLabel *label_2 = nullptr;
    QSpinBox *sp_to = nullptr;
    QCheckBox *ch_single = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPushButton *okButton = nullptr;

public slots:
    void pb_browse();
    void pb_ok();
    void rb_current();
    void rb_select();
    void valueChangedFrom(int value);
    void valueChangedTo(int value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void refuse(const QString &name);

    QString m_folder;
};
