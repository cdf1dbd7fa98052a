/*
 * Wraps one glyph editor in a frame widget and keeps the two sized together: a text change in the
 * editor leads to textChanged, which measures the document and resizes both. Settings pass down to
 * the editor, while its format changes and messages come back up as this widget's own signals.
 * placeAt stores the frame's corner in m_origin, and later font and colour changes hand that point
 * to the editor, so the frame has to be placed before them.
 */
#include "model/edit/QPDFTextWidget.h"

#include "graphics/font_face.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace {

int truncatedSize(double v)
{
    // std::clamp returns a NaN unchanged, and converting that to int is undefined, so a non-finite
    // size becomes 1. Finite values are cut to the range: 0.4 gives 1 and 40000.0 gives 32767.
    if (!std::isfinite(v))
        return 1;
    return int(std::clamp(v, 1.0, 32767.0));
}

} // namespace

QPDFTextWidget::QPDFTextWidget(QWidget *parent)
    : QWidget(parent)
    , m_editor(new QPDFPlainTextEdit(this))
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_editor->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    connect(m_editor, &QTextEdit::textChanged, this, &QPDFTextWidget::textChanged);
    connect(m_editor, &QTextEdit::currentCharFormatChanged, this,
            &QPDFTextWidget::currentCharFormatChanged);
    connect(m_editor, &QPDFPlainTextEdit::ShowMessage, this, &QPDFTextWidget::showMessage);
    m_editor->setWordWrapMode(QTextOption::NoWrap);
    m_editor->setLineWrapMode(QTextEdit::NoWrap);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    QPalette palette = m_editor->palette();
    // With a transparent base and no background fill, what is painted beneath the editor shows
    // through between the glyphs.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);
}

void QPDFTextWidget::setFontList(FontFaceList *list)
{
    m_fontList = list;
    m_editor->setFontList(list);
}

void QPDFTextWidget::selectFont(FT_Face face, int index)
{
    // Without a font list the name is empty, but the face and index still reach the editor.
    m_fontName = m_fontList ? fontFaceNameAt(*m_fontList, index) : QString();
    m_editor->setFont(face, index);
}

void QPDFTextWidget::changeFont(FT_Face face, int index)
{
    selectFont(face, index);
    m_editor->relayoutText(m_origin);
    emit format_changed();
}

void QPDFTextWidget::changeColors(const QColor &fill, const QColor &stroke)
{
    m_editor->changeColors(fill, stroke, m_origin);
}

void QPDFTextWidget::placeAt(const QRect &rect, double baseline)
{
    setGeometry(rect);
    m_editor->setGeometry(0, 0, rect.width(), rect.height());
    m_editor->setBaseline(baseline);
    m_origin = geometry().topLeft();
}

void QPDFTextWidget::setText(const QString &text, const QList<int> &codes,
                             const QList<glyph_pos_t> &glyphs, int xOffset)
{
    m_editor->loadText(text, codes, glyphs, double(xOffset));
}

bool QPDFTextWidget::isTextModified() const
{
    return !m_editor->plainGlyphText().isEmpty() && m_editor->document()->isModified();
}

void QPDFTextWidget::resetUndo()
{
    // Fits the frame to the present text, then makes that text the starting point: isTextModified
    // is false until the next edit, and undo cannot go back past it.
    textChanged();
    m_editor->document()->setModified(false);
    m_editor->document()->clearUndoRedoStacks();
    m_editor->viewport()->update();
}

void QPDFTextWidget::textChanged()
{
    m_editor->updateGeometry();
    const QSizeF doc = m_editor->document()->size();
    m_editor->resize(truncatedSize(doc.width()), truncatedSize(doc.height() + 15));
    // The frame is 10 wider than the editor and equally high: a 200 by 30 document gives an editor
    // of 200 by 45 and a frame of 210 by 45.
    setFixedSize(truncatedSize(doc.width() + 10), truncatedSize(doc.height() + 15));
}

void QPDFTextWidget::currentCharFormatChanged(const QTextCharFormat &format)
{
    Q_UNUSED(format);
    emit format_changed();
}

void QPDFTextWidget::showMessage(const QString &text)
{
    emit ShowMessage(text);
}

void QPDFTextWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setPen(QPen(Qt::blue, 1));
    // A one pixel pen draws the right and bottom edges just outside the rectangle's size, so
    // without the -1 they would be clipped.
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

void QPDFTextWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_editor->setFocus(Qt::OtherFocusReason);
}

void QPDFTextWidget::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape)
        emit exit_event(1);
}
