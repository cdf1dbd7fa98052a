#pragma once

#include <QDialog>
#include <QRect>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

// Asks for the size of blank pages: a named or custom paper size, orientation, the unit of
// the sizes (points, inches, millimetres), an optional content box from four margins, the
// number of pages and, when inserting, where they go. It only collects the values.
class NewPageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewPageDialog(QWidget *parent = nullptr);

    void hidePosition();
    // Position: 1 before the current page, 2 after it, 3 before the first, 4 after the last.
    void getInsertOptions(int &position, int &width, int &height, QRect &contentBox,
                          int &pageCount);
    void getNewDocumentOptions(int &width, int &height, int &pageCount, QRect &contentBox);

    QComboBox *cb_pageSize = nullptr;
    QComboBox *cb_orientation = nullptr;
    QComboBox *comboBox_inch = nullptr;
    QDoubleSpinBox *sp_width = nullptr;
    QDoubleSpinBox *sp_height = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QDoubleSpinBox *margins[4] = {}; // left, top, right, bottom
    QGroupBox *groupBox_position = nullptr;
    QRadioButton *positions[4] = {};
    QSpinBox *sp_num_pages = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

private slots:
    void pb_ok();
    void cb_pageSize_changed(int index);
    void cb_orientation_changed(int index);
    void comboBox_inch_changed(int index);
    void valueChange(double value);

private:
    void applyPageSizePreset();
    void readOptions(int &width, int &height, QRect &contentBox, int &pageCount);

    bool applying = false;
    int shownUnit = 0;
};
