#pragma once

// "Insert Pages": the user picks another PDF file, a range of its pages and where in the
// open document they go. The dialog opens the picked file only to count its pages; reading
// and inserting them is the main window's work after acceptance. The folder of the last
// accepted file is kept under the setting "ImportPagesPath".

#include <QDialog>

class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class ImportPageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportPageDialog(QWidget *parent = nullptr);

    // The pages to import (1-based, inclusive) and the insert position: 1 before the
    // current page, 2 after it, 3 before the first page, 4 after the last page.
    void getInsertOptions(int &from, int &to, int &position) const;
    // The chosen file, as the file dialog gave it or as typed into the file box.
    QString fileName() const { return m_file; }
    int pageCount() const { return m_pageCount; }

    // Page count of a file: above 0 readable, 0 when a password is needed, below 0 when
    // it cannot be read as a PDF file.
    static int countPages(const QString &fileName);

    QGroupBox *groupBox_3 = nullptr;
    QRadioButton *radioButton_1 = nullptr;
    QRadioButton *radioButton_2 = nullptr;
    QRadioButton *radioButton_3 = nullptr;
    QRadioButton *radioButton_4 = nullptr;
    QGroupBox *groupBox = nullptr;
    QLineEdit *lineEdit_fileName = nullptr;
    QLabel *label = nullptr;
    QPushButton *pb_Browse = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    // Object names rb_all and rb_select (the slots carry those names).
    QRadioButton *allRadio = nullptr;
    QRadioButton *selectRadio = nullptr;
    QSpinBox *sp_from = nullptr;
    QLabel *label_2 = nullptr;
    QSpinBox *sp_to = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPushButton *okButton = nullptr;

public slots:
    void pb_browse();
    void pb_ok();
    void rb_all();
    void rb_select();
    void valueChangedFrom(int value);
    void valueChangedTo(int value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void fileNameEdited();
    // The path in the file box, "~" expanded and a bare name taken in the last folder.
    QString typedPath() const;
    // Counts the pages of a file chosen or typed; false when it cannot be inserted from,
    // with a message saying why when `report`.
    bool readFile(const QString &name, bool report);

    QString m_folder;
    QString m_file;
    int m_pageCount = -1;
};
