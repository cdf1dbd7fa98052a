#pragma once

// "Page Layout": the size of pages and their content box (four margins) for the current
// page, all pages or a range, with a preview of the current page on which the size being
// entered is outlined in black and the content box in red. Sizes are whole points.

#include "core/gfx_geometry.h"

#include <QDialog>
#include <QImage>
#include <QRectF>
#include <QWidget>

class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QRadioButton;
class QSpinBox;

// The preview: the page image at its own size, the page outline and the content box.
class pageGraphicsView : public QWidget
{
    Q_OBJECT

public:
    explicit pageGraphicsView(QWidget *parent = nullptr);

    // A null image or a page below one point leaves the preview not ready: its scales
    // would be zero or infinite.
    void setImage(const QImage &image, double pageWidth, double pageHeight);
    void setContentRect(double pageWidth, double pageHeight, const gfx_rect_t &box);

    bool isReady() const { return m_ready; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    double pageWidthPixels() const { return m_pageWidth; }
    double pageHeightPixels() const { return m_pageHeight; }
    QRectF contentRect() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_ready = false;
    QImage m_image;
    double m_scaleX = 1;
    double m_scaleY = 1;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    QRectF m_content;
};

class PageLayoutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PageLayoutDialog(QWidget *parent = nullptr);

    void setValues(double width, double height, const gfx_rect_t &box, int pageCount,
                   bool contents);
    void setPreviewImage(const QImage &image, double width, double height);
    // The unit the sizes are in: 72 per inch (points, the default) or 96 (XPS pages).
    void setUnitsPerInch(int units);
    // True when "Current Page" is chosen.
    bool getLayout(double &width, double &height, gfx_rect_t &box) const;
    bool getPageRange(int &from, int &to) const;
    pageGraphicsView *preview() const { return m_preview; }

    QFrame *frame = nullptr;
    QGroupBox *groupBox = nullptr;
    QSpinBox *sp_width = nullptr;
    QSpinBox *sp_height = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QSpinBox *spinBox = nullptr; // left margin
    QSpinBox *spinBox_2 = nullptr; // top margin
    QSpinBox *spinBox_3 = nullptr; // right margin
    QSpinBox *spinBox_4 = nullptr; // bottom margin
    QGroupBox *groupBox_3 = nullptr;
    // Object names rb_all, rb_select and rb_current (the slots carry those names).
    QRadioButton *allRadio = nullptr;
    QRadioButton *selectRadio = nullptr;
    QRadioButton *currentRadio = nullptr;
    QSpinBox *sp_from = nullptr;
    QSpinBox *sp_to = nullptr;
    QDialogButtonBox *dialogButtonBox = nullptr;

public slots:
    void rb_all();
    void rb_current();
    void rb_select();
    void valueChangedFrom(int value);
    void valueChangedTo(int value);
    void editingFinished(int value);
    void rb_groupBox();

private slots:
    // OK: a page below one point or an empty content box is refused with a message.
    void checkAndAccept();

private:
    pageGraphicsView *m_preview = nullptr;
};
