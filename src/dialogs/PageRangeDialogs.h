#pragma once

// The three small dialogs that ask which pages a page operation applies to: delete (with
// the thumbnails' selection as a choice), rotate (with the direction) and move (with the
// destination). They share the page range group: "Current Page" answers (-1, -1), "Pages
// from" the two spin boxes (1-based, inclusive), and the delete dialog's "Selected pages"
// (-2, -2). None of them touches the document.

#include <QDialog>
#include <QList>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

// The range group's widgets and slots shared by the three dialogs.
class PageRangeDialog : public QDialog
{
    Q_OBJECT

public:
    QGroupBox *groupBox_2 = nullptr;
    QRadioButton *rb_current = nullptr;
    QRadioButton *rb_select = nullptr;
    QSpinBox *sp_from = nullptr;
    QSpinBox *sp_to = nullptr;
    QLabel *label_2 = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

protected slots:
    void valueChangedFrom(int value);
    void valueChangedTo(int value);
    void rb_stateChanged(bool checked);

protected:
    explicit PageRangeDialog(QWidget *parent);
    // Builds the shared widgets and connects them; the caller lays them out.
    void buildRange();
    void connectRadio(QRadioButton *button);
    void setRangeTexts();
    void changeEvent(QEvent *event) override;
    virtual void retranslate() = 0;
    // (-1, -1) for "Current Page", else the spin boxes.
    void rangeResult(int &from, int &to) const;
};

class DialogDeletePages : public PageRangeDialog
{
    Q_OBJECT

public:
    explicit DialogDeletePages(QWidget *parent = nullptr);
    // The current page (1-based), the page count and the selected pages (0-based,
    // ascending; the current page counts as selected).
    void setPages(int currentPage, int pageCount, const QList<int> &selected);
    void getPageRange(int &from, int &to) const;

    QRadioButton *rb_select_2 = nullptr;
    QLabel *label = nullptr;

protected:
    void retranslate() override;
};

class DialogRotatePage : public PageRangeDialog
{
    Q_OBJECT

public:
    explicit DialogRotatePage(QWidget *parent = nullptr);
    void setPageCount(int pageCount);
    // The direction: 0 clockwise 90 degrees, 1 180 degrees, 2 counterclockwise 90 degrees.
    int getValues(int &from, int &to) const;

    QGroupBox *groupBox = nullptr;
    QComboBox *comboBox = nullptr;

protected:
    void retranslate() override;
};

class MovePagesDlg : public PageRangeDialog
{
    Q_OBJECT

public:
    explicit MovePagesDlg(QWidget *parent = nullptr);
    void setPages(int currentPage, int pageCount);
    // The destination: the typed page for "Page", the page count for "Last", 1 for "First".
    void getValues(int &from, int &to, int &destination) const;

    QGroupBox *groupBox = nullptr;
    QLabel *label_3 = nullptr;
    // Object names rb_page, rb_first and rb_last (the slots carry those names).
    QRadioButton *pageRadio = nullptr;
    QRadioButton *firstRadio = nullptr;
    QRadioButton *lastRadio = nullptr;
    QSpinBox *sp_to_2 = nullptr;

protected slots:
    void rb_page(bool checked);
    void rb_first(bool checked);
    void rb_last(bool checked);

protected:
    void retranslate() override;
};
