#pragma once

// The "Export to Image" dialog: target file name, page range, format (BMP, PNG, JPEG or TIFF)
// with its options, resolution (with the pixel size of the current page at it) and
// antialiasing. It writes nothing itself: the main window presets it, reads it back after
// acceptance and hands the values to the document's image export.

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

class SaveImageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SaveImageDialog(QWidget *parent = nullptr);
    ~SaveImageDialog() override;

    void setPageCount(int count);
    void setValues(const QString &fileName, const QString &format, int tiffCompression,
                   int jpegQuality, bool transparent, bool antialiasing);
    void setPageWidth(int width);
    void setPageHeight(int height);

    QString fileName() const;
    QString format() const { return m_format; }
    void getPageRange(int &first, int &last) const;
    int tiffCompression() const;
    int jpegQuality() const;
    bool isTransparent() const;
    bool isAntialiasing() const;
    bool isMultiPage() const;
    int dpi() const { return m_resolution; }

    // How the dialog asks for a file name and tells of a failure; the window routes them
    // through its own dialogs (and tests answer them). Defaults: Qt's save dialog and a
    // modal message box.
    std::function<QString(QWidget *parent, const QString &caption, const QString &start,
                          const QString &filter)>
        askFileName;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> showMessage;

    // The form, named as the window's tests and translations know it.
    QLineEdit *le_filename = nullptr;
    QToolButton *pb_filename_button = nullptr;
    QRadioButton *rb_all_button = nullptr;
    QRadioButton *rb_select_button = nullptr;
    QSpinBox *sp_from = nullptr;
    QSpinBox *sp_to = nullptr;
    QRadioButton *rb_bmp_button = nullptr;
    QRadioButton *rb_png_button = nullptr;
    QRadioButton *rb_jpg_button = nullptr;
    QRadioButton *rb_tif_button = nullptr;
    QLabel *label_6 = nullptr;
    QLabel *label_7 = nullptr;
    QSpinBox *sp_q_jpg = nullptr;
    QComboBox *cb_tif = nullptr;
    QCheckBox *ch_transparent = nullptr;
    QCheckBox *ch_multipage = nullptr;
    QLineEdit *lineEdit = nullptr;
    QLineEdit *lineEdit_2 = nullptr;
    QComboBox *comboBox_dpi = nullptr;
    QCheckBox *ch_antialiasing = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

public slots:
    void pb_filename();
    void dpi_currentIndexChanged(const QString &text);
    void tif_currentIndexChanged(int index);
    void rb_bmp();
    void rb_all();
    void rb_select();
    void rb_jpg();
    void rb_png();
    void rb_tif();
    void pb_ok();
    void valueChangedFrom(int value);
    void valueChangedTo(int value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void fillLists();
    void updatePixelSize();
    void setJpegEnabled(bool on);
    void setTiffEnabled(bool on);

    QGroupBox *groupBox = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *label_5 = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *saveButton = nullptr;
    QString m_format = QStringLiteral("tif");
    bool m_presetTransparent = true;
    int m_baseResolution = 96;
    int m_resolution = 300;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
};
