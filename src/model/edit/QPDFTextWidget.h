#pragma once

// The frame the page puts over a text object (or at the Add Text tool's click) while its
// text is edited in place. It owns the glyph editor, forwards the page's settings to it,
// grows with the typed text, draws a thin blue frame and reports Escape as exit code 1.

#include "model/edit/QPDFPlainTextEdit.h"

#include <QWidget>

class FontFaceList;

class QPDFTextWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QPDFTextWidget(QWidget *parent = nullptr);

    QPDFPlainTextEdit *editor() const { return m_editor; }

    void setColors(const QColor &fill, const QColor &stroke) { m_editor->setColors(fill, stroke); }
    QColor fillColor() const { return m_editor->fillColor(); }
    QColor strokeColor() const { return m_editor->strokeColor(); }
    void setZoom(double zoom) { m_editor->setZoom(zoom); }
    void setFontSize(double size) { m_editor->setFontSize(size); }
    double fontSize() const { return m_editor->fontSize(); }
    void setTextMatrix(float a, float b, float c, float d, float e, float f)
    {
        m_editor->setTextMatrix(a, b, c, d, e, f);
    }
    void setCodeMap(const QList<CodeMapEntry> &map) { m_editor->setCodeMap(map); }
    void setRenderMode(int mode) { m_editor->setRenderMode(mode); }
    int renderMode() const { return m_editor->renderMode(); }
    void setLineWidth(double width) { m_editor->setLineWidth(width); }
    double lineWidth() const { return m_editor->lineWidth(); }
    void setBold(bool on, bool apply) { m_editor->setBold(on, apply); }
    void setItalic(bool on, bool apply) { m_editor->setItalic(on, apply); }
    bool isBold() const { return m_editor->isBold(); }
    bool isItalic() const { return m_editor->isItalic(); }
    int fontIndex() const { return m_editor->fontIndex(); }

    void setFontList(FontFaceList *list);
    void selectFont(FT_Face face, int index);
    void changeFont(FT_Face face, int index);
    void changeColors(const QColor &fill, const QColor &stroke);
    // Places the frame on the page (widget pixels) with the baseline's distance from the
    // top of a line of glyph images.
    void placeAt(const QRect &rect, double baseline);
    void setText(const QString &text, const QList<int> &codes, const QList<glyph_pos_t> &glyphs,
                 int xOffset);
    QList<PdfShape> storeToShape(PdfShape &shape, const QPoint &origin)
    {
        return m_editor->storeToShape(shape, origin);
    }
    // True when the editor holds text and it changed since resetUndo.
    bool isTextModified() const;
    void resetUndo();
    QString fontName() const { return m_fontName; }
    QPoint origin() const { return m_origin; }

signals:
    void ShowMessage(const QString &text);
    void exit_event(const int &code);
    void format_changed();

public slots:
    void textChanged();
    void currentCharFormatChanged(const QTextCharFormat &format);
    void showMessage(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    FontFaceList *m_fontList = nullptr;
    QPoint m_origin;
    QPDFPlainTextEdit *m_editor = nullptr;
    QString m_fontName;
};
