#pragma once

// The visible appearance of a signature: an optional picture and, optionally, the signer's
// name in large type beside (or above) four detail lines. The dialog shows it as a live
// preview of the field's size; the signing command draws the same routine into page shapes.

#include "model/PdfShape.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QPainter;
class FontFaceList;
class SysFontList;

class WidgetSignature : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetSignature(QWidget *parent = nullptr);

    void setDrawText(bool on);
    void setDrawImage(bool on);
    void setStretchImage(bool on);
    void setName(const QString &text);
    void setSignedBy(const QString &text);
    void setEmail(const QString &text);
    void setReason(const QString &text);
    void setDate(const QString &text);
    // Loads the picture (format from the contents); the image flag follows the outcome.
    bool loadImage(const QString &path);
    void setFontFamily(const QString &family);

    bool drawText() const { return m_drawText; }
    bool drawImage() const { return m_drawImage; }
    bool stretchImage() const { return m_stretchImage; }
    QString name() const { return m_name; }
    QString signedBy() const { return m_signedBy; }
    QString email() const { return m_email; }
    QString reason() const { return m_reason; }
    QString date() const { return m_date; }
    QString fontFamily() const { return m_fontFamily; }
    const QImage &image() const { return m_image; }

    // The drawing routine shared by the preview and the page; ends the painter.
    void draw(QPainter &painter);
    // Draws into page shapes (appended to `shapes`, in drawing order) at the widget's size.
    void drawOnDevice(QList<PdfShape> *shapes, FontFaceList *fontFaces, double zoom,
                      const QString &appDir, const SysFontList *systemFonts);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_fontFamily;
    QString m_name;
    QString m_signedBy;
    QString m_email;
    QString m_reason;
    QString m_date;
    bool m_drawText = false;
    bool m_drawImage = false;
    bool m_stretchImage = false;
    QImage m_image;
};
