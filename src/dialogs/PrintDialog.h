#pragma once

#include <QDialog>
#include <QImage>

class PrinterView;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The "Print Preview" dialog: printer, page setup, orientation, page range and the four print
// options, with the current page shown on the chosen paper. It edits the caller's printer
// (printer, orientation, page setup, range) and, on "Print", stores the options in the
// settings; it prints nothing itself.
class PrintDialog : public QDialog
{
    Q_OBJECT

public:
    PrintDialog(QWidget *parent, QPrinter *printer, const QImage &image, double pageWidth,
                double pageHeight, int pageCount, int currentPage);

    PrinterView *preview() const { return view; }
    QPrinter *printerObject() const { return printer; }

    QComboBox *comboBoxPrinter = nullptr;
    QPushButton *pb_properties = nullptr;
    QRadioButton *rb_all = nullptr;
    QRadioButton *rb_select = nullptr;
    QRadioButton *rb_current = nullptr;
    QSpinBox *sp_from = nullptr;
    QSpinBox *sp_to = nullptr;
    QComboBox *cb_aspectRatio = nullptr;
    QCheckBox *ch_grayscale = nullptr;
    QCheckBox *ch_antialiasing = nullptr;
    QCheckBox *ch_center = nullptr;
    QRadioButton *rb_portrait = nullptr;
    QRadioButton *rb_landscape = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPushButton *printButton = nullptr;

public slots:
    void PrinterChanged(int index);
    void pressedInfo();
    void ch_antialiasing_changed(bool);
    void ch_center_changed(bool);
    void ch_grayscale_changed(bool);
    void rb_all_clicked();
    void rb_select_clicked();
    void rb_current_clicked();
    void cb_aspectRatio_changed(int index);
    void valueChangedFrom(int value);
    void valueChangedTo(int value);
    void rb_landscape_clicked();
    void rb_portrait_clicked();
    void print();

private:
    void loadSettings();
    void saveSettings();
    void updatePreview();
    void setRange(int from, int to);

    QPrinter *printer;
    PrinterView *view = nullptr;
    double pageWidth;
    double pageHeight;
    int currentPage;
};
