/*
 * Wraps a single-line or multi-line inner editor as the widget that fills one form field, and
 * turns the keys that leave it into exit_event codes. Tab is caught in the inner editor's event()
 * and ends as code 2; keys the inner editor ignores, such as Escape, pass up to the wrapper's
 * keyPressEvent. In a single line, text changes update m_text, which font fitting and comb spacing
 * measure. Both also read the widget's size, so setRect comes first, then setFieldFont, then
 * setMaxLength, because setFieldFont replaces the font that carries the comb spacing.
 */
#include "model/edit/QPDFLineEdit.h"

#include "pdf/PdfFontNames.h"

#include <QKeyEvent>

#include <cmath>

namespace {

// Letter-spacing steps a comb field tries before giving up: a narrow or huge box must not
// keep the loop going.
constexpr int kCombSteps = 400;

// Tab and Shift+Tab (which arrives as Backtab) leave the field; the editor keeps them from
// moving the keyboard focus itself.
bool isTabPress(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// The result is at least 1, as QFont takes only positive pixel sizes. The fraction is cut off:
// size 11 at zoom 1.25 is 13.75 and gives 13.
int pixelSizeFor(double size, double zoom)
{
    const double v = size * zoom;
    if (!std::isfinite(v))
        return 12;
    return int(std::clamp(v, 1.0, 4096.0));
}

} // namespace

// QWidget::event tries to move the focus on Tab before it calls keyPressEvent, so the key is
// handed over directly; returning true marks it as handled.
bool qLineEdit::event(QEvent *event)
{
    if (isTabPress(event)) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QLineEdit::event(event);
}

void qLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backtab) {
        emit back_tab();
        return;
    }
    if (event->key() == Qt::Key_Tab) {
        emit editing_finished();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool qPlainTextEdit::event(QEvent *event)
{
    if (isTabPress(event)) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QPlainTextEdit::event(event);
}

void qPlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backtab) {
        emit back_tab();
        return;
    }
    // Passed on to the base class, a Tab would be typed into the text.
    if (event->key() == Qt::Key_Tab) {
        emit editing_finished();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QPDFLineEdit::QPDFLineEdit(QWidget *parent, bool multiLine)
    : QWidget(parent)
    , m_multiLine(multiLine)
{
    setFocusPolicy(Qt::StrongFocus);
    if (multiLine) {
        m_plain = new qPlainTextEdit(this);
        m_plain->setFocusPolicy(Qt::StrongFocus);
        m_plain->document()->setDocumentMargin(2);
        connect(m_plain, &qPlainTextEdit::editing_finished, this, &QPDFLineEdit::editing_finished);
        connect(m_plain, &qPlainTextEdit::back_tab, this, &QPDFLineEdit::leaveBackwards);
    } else {
        m_line = new qLineEdit(this);
        m_line->setFocusPolicy(Qt::StrongFocus);
        // Only the single line reports its changes; in a multi-line field m_text keeps what
        // setText stored, and text() reads the widget.
        connect(m_line, &QLineEdit::textChanged, this, &QPDFLineEdit::textChanged);
        connect(m_line, &qLineEdit::editing_finished, this, &QPDFLineEdit::editing_finished);
        connect(m_line, &qLineEdit::back_tab, this, &QPDFLineEdit::leaveBackwards);
    }
}

void QPDFLineEdit::setRect(const QRect &rect)
{
    setGeometry(rect);
    QWidget *inner = m_multiLine ? static_cast<QWidget *>(m_plain) : m_line;
    inner->setGeometry(0, 0, rect.width(), rect.height());
}

void QPDFLineEdit::setPassword(bool on)
{
    if (m_line && on)
        m_line->setEchoMode(QLineEdit::Password);
}

void QPDFLineEdit::setAlignment(int quadding)
{
    if (!m_line)
        return;
    if (quadding == 1)
        m_line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else if (quadding == 2)
        m_line->setAlignment(Qt::AlignRight);
    else
        m_line->setAlignment(Qt::AlignLeft);
}

void QPDFLineEdit::setText(const QString &text)
{
    m_text = text;
    if (m_plain) {
        m_plain->setPlainText(text);
        return;
    }
    m_line->setText(text);
    // With the whole value selected, the first character typed replaces it.
    m_line->selectAll();
}

void QPDFLineEdit::fitFont()
{
    QFont font = m_line->font();
    // The division comes first: height 20 gives 6 * 2 = 12, and a height below 3 gives 0, which is
    // raised to 1.
    int size = std::max(1, height() / 3 * 2);
    font.setPixelSize(size);
    const int available = width() - 6;
    while (size > 1 && QFontMetrics(font).horizontalAdvance(m_text) > available) {
        --size;
        font.setPixelSize(size);
    }
    m_line->setFont(font);
}

void QPDFLineEdit::setFieldFont(const QString &fontName, int fontSize, double zoom)
{
    QFont font = fontFromFamilyName(fontName);
    if (m_plain) {
        font.setPixelSize(fontSize > 0 ? pixelSizeFor(fontSize, zoom) : pixelSizeFor(12, zoom));
        m_plain->setFont(font);
        return;
    }
    if (fontSize >= 1) {
        font.setPixelSize(pixelSizeFor(fontSize, zoom));
        m_autoSize = false;
        m_line->setFont(font);
        return;
    }
    // A size of 0 or less means automatic here: the flag makes textChanged fit the font again as
    // the user types. A multi-line field takes 12 times the zoom instead.
    m_autoSize = true;
    m_line->setFont(font);
    fitFont();
}

void QPDFLineEdit::spaceComb(int available)
{
    QString padded = m_text;
    // The spacing is measured for a full field, so "12" with a maximum of 5 is measured as
    // "12qqq".
    if (padded.size() < m_maxLength)
        padded += QString(m_maxLength - padded.size(), QLatin1Char('q'));
    QFont font = m_line->font();
    int percent = 100;
    font.setLetterSpacing(QFont::PercentageSpacing, percent);
    // A box with no room left for the characters is shown without spacing.
    if (available > 0) {
        const auto width
            = [&font, &padded] { return QFontMetrics(font).horizontalAdvance(padded); };
        if (width() > available) {
            for (int step = 0; step < kCombSteps && width() > available && percent > 1; ++step)
                font.setLetterSpacing(QFont::PercentageSpacing, --percent);
        } else if (width() < available) {
            // Widening stops at the first percentage that reaches the available width, or at 500
            // after all the steps.
            for (int step = 0; step < kCombSteps && width() < available; ++step)
                font.setLetterSpacing(QFont::PercentageSpacing, ++percent);
        }
    }
    m_line->setFont(font);
}

void QPDFLineEdit::setMaxLength(int maxLength, bool comb)
{
    m_maxLength = maxLength;
    if (m_multiLine)
        return;
    // Set before the length limit: QLineEdit cuts a longer text at once and emits textChanged,
    // whose slot reads m_comb.
    m_comb = comb;
    if (maxLength > 0)
        m_line->setMaxLength(maxLength);
    if (comb && maxLength > 0)
        spaceComb(width() - 6);
}

void QPDFLineEdit::showAndFocus()
{
    show();
    QWidget *inner = m_multiLine ? static_cast<QWidget *>(m_plain) : m_line;
    inner->show();
    // show() sends no show event to a widget already visible, so the focus is set here as well as
    // in showEvent.
    inner->setFocus(Qt::OtherFocusReason);
}

QString QPDFLineEdit::text() const
{
    return m_plain ? m_plain->toPlainText() : m_line->text();
}

void QPDFLineEdit::textChanged(const QString &text)
{
    m_text = text;
    if (m_autoSize && !m_comb)
        fitFont();
    if (m_comb && m_maxLength > 0)
        spaceComb(width() - 10);
}

void QPDFLineEdit::editing_finished()
{
    emit exit_event(2);
}

void QPDFLineEdit::leaveBackwards()
{
    // Set before the signal, because the code is 2 in both directions and a receiver can tell them
    // apart only by leftBackwards().
    m_backwards = true;
    emit exit_event(2);
}

// Return and Enter arrive here from the single line; a multi-line editor keeps them as line
// breaks.
void QPDFLineEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        emit exit_event(0);
        return;
    case Qt::Key_Backtab:
        leaveBackwards();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit exit_event(1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QPDFLineEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *inner = m_multiLine ? static_cast<QWidget *>(m_plain) : m_line;
    inner->setFocus(Qt::OtherFocusReason);
}
