#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

// The print preview's sheet: the paper filled white and the page image fitted into the
// printable area by the aspect-ratio mode, centred when asked, exactly where printing puts
// it. Paints nothing until the image has been handed over (setReady).
class PrinterView : public QWidget
{
    Q_OBJECT

public:
    explicit PrinterView(QWidget *parent = nullptr);

    void setImage(const QImage &image) { pageImage = image; }
    void setReady(bool ready) { isReady = ready; }
    void setRects(const QRect &printable, const QRect &paper);
    void setAntialias(bool on) { antialias = on; }
    void setGrayscale(bool on) { grayscale = on; }
    void setCenter(bool on) { center = on; }
    void setAspectRatioMode(Qt::AspectRatioMode mode) { aspectMode = mode; }

    QRect printableRect() const { return printable; }
    QRect paperRect() const { return paper; }
    Qt::AspectRatioMode aspectRatioMode() const { return aspectMode; }
    bool isCentered() const { return center; }
    bool isGrayscale() const { return grayscale; }
    bool isAntialiased() const { return antialias; }
    // Where the page image lands inside the widget.
    QRect targetRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage pageImage;
    // The page picture at the size last painted, and the picture it was made from.
    QImage m_scaled;
    qint64 m_scaledFrom = 0;
    QRect printable {QPoint(0, 0), QPoint(-1, -1)};
    QRect paper {QPoint(0, 0), QPoint(-1, -1)};
    bool antialias = false;
    bool grayscale = false;
    bool center = false;
    bool isReady = false;
    Qt::AspectRatioMode aspectMode = Qt::KeepAspectRatio;
};
