#pragma once

#include <QDialog>
#include <QImage>

#include <functional>

class PrinterView;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

// The "Print Preview" dialog: printer, page setup, orientation, page range and the four print
// options, with a page of the range shown on the chosen paper at a chosen zoom. It edits the
// caller's printer (printer, orientation, page setup, range) and, on "Print", stores the
// options in the settings; it prints nothing itself. The image given at construction is shown
// until a page renderer is set; with one, the preview shows the first page of the print range
// and the page box and arrows move through the range.
class PrintDialog : public QDialog
{
    Q_OBJECT

public:
    PrintDialog(QWidget *parent, QPrinter *printer, const QImage &image, double pageWidth,
                double pageHeight, int pageCount, int currentPage);

    PrinterView *preview() const { return view; }
    QPrinter *printerObject() const { return printer; }
    // Renders the page of that 0-based index for the preview (a null image: nothing new to
    // show); the preview then moves to the first page of the range.
    void setPageRenderer(std::function<QImage(int index)> render);
    // The page shown (1-based) and the preview's zoom (1: the sheet at the page image's size;
    // 0: Fit Page, the whole sheet in the preview's room).
    int shownPage() const { return m_shownPage; }
    double zoomFactor() const;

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
    QToolButton *pb_previousPage = nullptr;
    QSpinBox *sp_page = nullptr;
    QLabel *label_pageOf = nullptr;
    QToolButton *pb_nextPage = nullptr;
    QComboBox *cb_zoom = nullptr;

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
    // Shows that page (1-based), kept within the print range.
    void showPage(int page);
    void zoomChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadSettings();
    void saveSettings();
    void updatePreview();
    void setRange(int from, int to);

    QPrinter *printer;
    PrinterView *view = nullptr;
    QScrollArea *m_scroll = nullptr;
    double pageWidth;
    double pageHeight;
    int currentPage;
    int m_shownPage = 1;
    std::function<QImage(int)> renderPage;
};
