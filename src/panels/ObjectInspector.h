#pragma once

// The property panel of the current page object: a stack of five pages (nothing selected,
// text, image, path, form field or link), each a two-column table of edit controls. It never
// touches the document: it shows values and reports edits by signals; the main window reads
// the edited values back through the getters and applies them.
//
// Applying only what the user changed: controls round what they show (two decimals, whole
// percent), so the panel remembers what loading showed, and reports a control as edited only
// when its value differs from that (see the *Edited getters).

#include "graphics/sys_font_list.h"
#include "model/PdfShape.h"
#include "pdf/PdfRecords.h"

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QtColorComboBox;
class QtFontComboBox;

// Spin boxes whose arrow steps commit at once, like a finished edit.
class SpinBox : public QSpinBox
{
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override;
};

class DoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;
    void stepBy(int steps) override;
};

class ObjectInspector : public QWidget
{
    Q_OBJECT

public:
    explicit ObjectInspector(QWidget *parent = nullptr);
    ~ObjectInspector() override;

    void setFontList(const QList<sys_font_list_t> *fonts);
    void refillFontCombo();
    void addFontName(const QString &name);
    void setPage(int index);
    int page() const;
    void setShape(const PdfShape &shape, const QString &fontName);
    void setFormShape(const PdfShape &shape);
    // Shows a markup annotation (a highlight, a note) from its record shape: its colour,
    // opacity, author and contents, read only.
    void setMarkupShape(const PdfShape &record);
    // The contents row of the markup page: the text its popup shows while the user types.
    void setMarkupContents(const QString &text);
    void setFontFamily(const QString &family);
    void setTextColor(const QColor &color);
    void setFontSize(double size);
    void setBold(bool on);
    void setItalic(bool on);

    QString fontFamily() const;
    QColor fillColor() const;
    QColor strokeColor() const;
    int textMode() const;
    int pathMode() const;
    double textLineWidth() const;
    double pathLineWidth() const;
    int textOpacity() const;
    bool isClipButtonEnabled() const;
    void shapeRect(double *left, double *top, double *width, double *height) const;
    double fontSize() const;
    bool isBold() const;
    bool isItalic() const;
    QString fieldName() const;
    QString exportValue() const;
    QString fieldValue() const;

    // Whether a control holds another value than loading showed (the user changed it).
    bool fillColorEdited() const;
    bool strokeColorEdited() const;
    bool textModeEdited() const;
    bool pathModeEdited() const;
    bool lineWidthEdited() const;
    bool opacityEdited() const;
    bool fontSizeEdited() const;

    // Alpha 0..255 and percent 0..100, nearest with halves up.
    static int alphaToPercent(int alpha);
    static int percentToAlpha(int percent);

    // The controls, for the window's tests.
    QStackedWidget *stack() const
    {
        ensureTables();
        return stackedWidget;
    }
    QTableWidget *table(int page) const;
    QWidget *control(int page, int row) const;

signals:
    void setShapeFontFamily();
    void optionsShapeChange();
    void changeShapeRect(PdfShape::AlignObject what);
    void optionsActionChange(const pdf_action_t &action);

public slots:
    void textFamilyChange(const QString &family);
    void styleChange(int index);
    void colorChange(const QColor &color);
    void valueChanged(const QString &text);
    void editingFinished();
    void stateChanged(int state);
    void clicked();
    void valueChangedLeft();
    void valueChangedTop();
    void valueChangedWidth();
    void valueChangedHeight();
    void actionChange(int index);
    void actionEditingFinished();

private:
    // What loading showed in the controls that round.
    struct Shown
    {
        double left = 0, top = 0, width = 0, height = 0;
        QColor textFill, textStroke, pathFill, pathStroke;
        int textMode = -1, pathMode = -1;
        double textLine = 0, pathLine = 0, size = 0;
        int opacity = 0, fillOpacity = 0, strokeOpacity = 0;
    };

    // The page shown while nothing is selected is built with the inspector; the property
    // tables of the other pages (dozens of editors) when a page or a control is first asked
    // for. Most sessions start with nothing selected, and building the tables took longer
    // than anything else of the window's side panels.
    void buildEmptyPage();
    void buildTables();
    void ensureTables() const;
    QTableWidget *newTable(QWidget *page, const QString &title, QLabel **titleLabel, int rows,
                           bool inner);
    void setRow(QTableWidget *table, int row, const QString &property, QWidget *control);
    DoubleSpinBox *newDouble(double min, double max);
    SpinBox *newPercent();
    QtColorComboBox *newColorBox(const QString &tip);
    void geometryChanged(int which, PdfShape::AlignObject what);
    void setValueLabel(const QString &text);
    const Shown &shown() const { return m_shown; }

    bool busy = false;
    double storedRect[4] = {0, 0, 0, 0};
    pdf_action_t storedAction;
    const QList<sys_font_list_t> *fontList = nullptr;
    // Names added to the family list before the tables existed.
    QStringList pendingFontNames;
    Shown m_shown;

    QStackedWidget *stackedWidget = nullptr;
    QLabel *label = nullptr;
    QLabel *label_form = nullptr;
    QTableWidget *fontTable = nullptr;
    QTableWidget *imageTable = nullptr;
    QTableWidget *pathTable = nullptr;
    QTableWidget *formTable = nullptr;

    // Text page.
    QLineEdit *textLine = nullptr;
    DoubleSpinBox *textLeft = nullptr;
    DoubleSpinBox *textTop = nullptr;
    QtFontComboBox *fontFamilyBox = nullptr;
    QCheckBox *boldBox = nullptr;
    QCheckBox *italicBox = nullptr;
    DoubleSpinBox *sizeBox = nullptr;
    QComboBox *textModeBox = nullptr;
    QtColorComboBox *textFillBox = nullptr;
    QtColorComboBox *textStrokeBox = nullptr;
    DoubleSpinBox *textLineWidthBox = nullptr;
    SpinBox *textOpacityBox = nullptr;
    QPushButton *textClipButton = nullptr;
    // Image page.
    DoubleSpinBox *imageBoxes[4] = {};
    QPushButton *imageClipButton = nullptr;
    // Path page.
    DoubleSpinBox *pathBoxes[4] = {};
    QComboBox *pathModeBox = nullptr;
    QtColorComboBox *pathFillBox = nullptr;
    QtColorComboBox *pathStrokeBox = nullptr;
    DoubleSpinBox *pathLineWidthBox = nullptr;
    SpinBox *fillOpacityBox = nullptr;
    SpinBox *strokeOpacityBox = nullptr;
    QPushButton *pathClipButton = nullptr;
    // Form page.
    DoubleSpinBox *formBoxes[4] = {};
    QLineEdit *nameEdit = nullptr;
    QLineEdit *exportEdit = nullptr;
    QLineEdit *valueEdit = nullptr;
    QComboBox *actionTypeBox = nullptr;
    QLineEdit *actionValueEdit = nullptr;
    // Markup page.
    QTableWidget *markupTable = nullptr;
    QLabel *label_markup = nullptr;
    QLineEdit *markupEdits[4] = {}; // colour, opacity, author, contents
};
