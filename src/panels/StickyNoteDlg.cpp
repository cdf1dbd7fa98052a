/*
 * Runs a note's popup from the mouse and text input to the signals the page listens to. setNote
 * loads the values and colours the form; only the text is edited in place, while the other values
 * change through the shared options dialog and come back through setNote. A press starts a drag or
 * a resize, moves from the window or its two labels continue it, and a release ends it.
 * StickyNoteWindow wraps one such dialog, forwards its signals and checks before each use that the
 * dialog still exists.
 */
#include "panels/StickyNoteDlg.h"

#include "panels/PanelDialogs.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpacerItem>
#include <QToolButton>

namespace {

// One pointer shared by all note windows, null until setOptionsDialog is called. It is returned by
// reference so that the setter can assign through it.
NoteOptionsDialog *&optionsHook()
{
    static NoteOptionsDialog *dialog = nullptr;
    return dialog;
}

// The grip square at the bottom-right corner, in pixels.
constexpr int kGrip = 13;

// Puts the text into markup as it stands, so text from a document has to be escaped by the caller,
// as setNote does.
QString blackText(const QString &text)
{
    return QStringLiteral("<font color=#000000>") + text + QStringLiteral("</font>");
}

} // namespace

// ---- CLabel ----

CLabel::CLabel(QWidget *parent)
    : QLabel(parent)
{
}

void CLabel::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from the window, so a click on "Options" never starts a drag.
    // The slot may run a modal dialog during which the label is deleted, so only the event is
    // touched after the signal.
    if (m_clickable) {
        emit clicked();
        event->accept();
        return;
    }
    // A press on a plain label reaches the window, which starts a drag.
    QLabel::mousePressEvent(event);
}

void CLabel::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseRelease();
    QLabel::mouseReleaseEvent(event);
}

void CLabel::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Label coordinates start at the label's own corner; without the mapping the window would jump
    // by the label's offset as soon as a drag began.
    emit mouseMove(parentWidget() ? mapTo(parentWidget(), p) : p);
    QLabel::mouseMoveEvent(event);
}

// ---- StickyNoteDlg ----

StickyNoteDlg::StickyNoteDlg(QWidget *parent)
    : QWidget(parent)
{
    setObjectName("StickyNoteDlg");
    resize(290, 181);
    // With tracking on, moves arrive with no button held, which is why label_mouseMove checks
    // m_dragging first.
    setMouseTracking(true);
    setWindowOpacity(1);
    setAutoFillBackground(true);

    auto *outer = new QGridLayout(this);
    outer->setObjectName("gridLayout_2");
    outer->setContentsMargins(1, 1, 1, 1);
    frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setCursor(Qt::ArrowCursor);
    frame->setMouseTracking(false);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    outer->addWidget(frame, 0, 0);

    auto *grid = new QGridLayout(frame);
    grid->setObjectName("gridLayout");
    // The bottom margin of 12 and the outer layout's 1 keep at least 13 rows below the text
    // editor. That is kGrip, so a press on the grip goes to the window and not to the editor.
    grid->setContentsMargins(3, 6, 3, 12);
    m_subject = new CLabel(frame);
    m_subject->setObjectName("label_subject");
    grid->addWidget(m_subject, 0, 0);
    grid->addItem(new QSpacerItem(145, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1, 1,
                  2);
    tb_close = new QToolButton(frame);
    tb_close->setObjectName("tb_close");
    tb_close->setMinimumSize(14, 15);
    tb_close->setMaximumSize(14, 15);
    tb_close->setCursor(Qt::PointingHandCursor);
    tb_close->setAutoRaise(true);
    tb_close->setIcon(QIcon::fromTheme("window-close"));
    grid->addWidget(tb_close, 0, 3);
    m_author = new CLabel(frame);
    m_author->setObjectName("label_author");
    grid->addWidget(m_author, 1, 0);
    grid->addItem(new QSpacerItem(97, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    m_options = new CLabel(frame);
    m_options->setObjectName("label_options");
    m_options->setClickable(true);
    m_options->setCursor(Qt::PointingHandCursor);
    m_options->setAutoFillBackground(true);
    grid->addWidget(m_options, 1, 2, 1, 2);
    plainTextEdit = new QPlainTextEdit(frame);
    plainTextEdit->setObjectName("plainTextEdit");
    grid->addWidget(plainTextEdit, 2, 0, 1, 4);

    // Author and subject come from the document: shown as plain text, never as markup.
    m_subject->setTextFormat(Qt::RichText);
    m_author->setTextFormat(Qt::RichText);
    retranslateUi();

    // The close button also accepts: the values are reported before the window closes.
    connect(tb_close, &QToolButton::clicked, this, &StickyNoteDlg::accepted);
    connect(m_options, &CLabel::clicked, this, &StickyNoteDlg::label_options);
    // "Options" is left out, since a press on it opens the dialog and must not move the window.
    for (CLabel *label : {m_subject, m_author}) {
        connect(label, &CLabel::mouseRelease, this, &StickyNoteDlg::label_mouseRelease);
        connect(label, &CLabel::mouseMove, this, &StickyNoteDlg::label_mouseMove);
    }
}

StickyNoteDlg::~StickyNoteDlg() = default;

// The pointer is used by every note window and is not owned, so it must be reset to null before
// the dialog it points to is destroyed.
void StickyNoteDlg::setOptionsDialog(NoteOptionsDialog *dialog)
{
    optionsHook() = dialog;
}

NoteOptionsDialog *StickyNoteDlg::optionsDialog()
{
    return optionsHook();
}

// Author and subject are document text, not translations, so a language change leaves them alone.
void StickyNoteDlg::retranslateUi()
{
    setWindowTitle(tr("Form"));
    m_options->setText(blackText(tr("Options")));
}

void StickyNoteDlg::setNote(const QColor &color, const QString &text, const QString &author,
                            const QString &subject, double opacity, bool locked, bool colorEditable,
                            const QString &name)
{
    // The values are kept as given, so getNote returns an invalid colour as invalid even though
    // the window is drawn in the substitute.
    m_color = color;
    m_authorText = author;
    m_subjectText = subject;
    m_opacity = opacity;
    m_locked = locked;
    m_colorEditable = colorEditable;
    m_name = name;
    // This emits textChanged, which StickyNoteWindow passes on as textEdited, so loading a note is
    // reported like typing in it.
    plainTextEdit->setPlainText(text);
    // The document's author and subject may hold "<" or "&": escaped, they show as typed.
    m_author->setText(blackText(author.toHtmlEscaped()));
    m_subject->setText(blackText(subject.toHtmlEscaped()));

    // A note read without a colour (no /C, or an empty one) keeps none, but its window is
    // drawn in a pale note colour: black, it hid the black author and subject labels.
    const QColor rgb = color.isValid() && color.alpha() > 0 ? color.toRgb() : QColor(255, 255, 204);
    const QString r = QString::number(rgb.red());
    const QString g = QString::number(rgb.green());
    const QString b = QString::number(rgb.blue());
    // The note's opacity is how the annotation draws on the page; its window is opaque, so
    // that the page's text never shows through what the user types.
    const QString a = QStringLiteral("255");
    // Alpha 0 lets the window's colour show behind the labels. The labels need sheets of their own
    // because the QWidget rule set on the window below would otherwise apply to them too.
    const QString clear = "background-color: rgba(" + r + ", " + g + ", " + b + ", 0 );";
    for (CLabel *label : {m_author, m_subject, m_options})
        label->setStyleSheet(clear);
    setStyleSheet(
        "QWidget{ background-color: rgba(" + r + ", " + g + ", " + b + ", " + a
        + " );}QScrollBar {border: none; background:  qlineargradient(spread:pad, x1:0.381, "
          "y1:1, x2:0.420455, y2:0, stop:0 rgba(75, 75, 75, 255), stop:1 rgba(110, 110, 110, "
          "255)); height: 8px;width: 8px;margin: 0px;}QScrollBar::handle {background:  "
          "qlineargradient(spread:pad, x1:0.381, y1:1, x2:0.420455, y2:0, stop:0 rgba(75, 75, "
          "75, 255), stop:1 rgba(110, 110, 110, 255)); min-width: 20px; min-height: "
          "20px;}QScrollBar::add-line,  QScrollBar::sub-line { background: none; border: "
          "none;}QScrollBar::add-page, QScrollBar::sub-page {background: none;}");
    // The editor's own sheet overrides the window's colour, so the text stands on white.
    plainTextEdit->setStyleSheet("background-color: rgba(255, 255, 255, " + a + ")");
    plainTextEdit->setReadOnly(locked);
}

// The text is read live from the editor; the rest is what the last setNote stored, because the
// form has no field that edits it.
void StickyNoteDlg::getNote(QColor &color, QString &text, QString &author, QString &subject,
                            double &opacity, bool &locked) const
{
    color = m_color;
    text = plainTextEdit->toPlainText();
    author = m_authorText;
    subject = m_subjectText;
    opacity = m_opacity;
    locked = m_locked;
}

void StickyNoteDlg::accepted()
{
    // Sent before close(), whose hideEvent then sends IsClose, so a listener hears the acceptance
    // first. The listener must not delete the window directly in response, as close() still runs
    // on it.
    emit isAccept(m_name);
    close();
}

void StickyNoteDlg::label_options()
{
    NoteOptionsDialog *dialog = optionsHook();
    if (!dialog)
        return;
    note_values_t values;
    values.color = m_color;
    values.text = plainTextEdit->toPlainText();
    values.author = m_authorText;
    values.subject = m_subjectText;
    values.opacity = m_opacity;
    values.locked = m_locked;
    // The window may be deleted while the modal dialog runs (its page unloaded).
    const QPointer<StickyNoteDlg> self(this);
    // Returns when the dialog is closed, with its results written into values. There is no cancel
    // result, so they are applied and reported in any case.
    dialog->editNote(values, m_colorEditable, m_name);
    if (!self)
        return;
    // Goes through setNote so that the stored values, the labels, the colours and the read-only
    // state change together.
    setNote(values.color, values.text, values.author, values.subject, values.opacity, values.locked,
            m_colorEditable, m_name);
    emit isAccept(m_name);
    // No drag outlives the modal dialog; moves are ignored until the next press on the window.
    m_dragging = false;
}

void StickyNoteDlg::label_mouseRelease()
{
    // Reports where the window came to rest; the press had sent an empty name and rectangle for
    // the time of the drag.
    emit isNeedDrawArrow(m_name, geometry());
    m_dragging = false;
}

void StickyNoteDlg::label_mouseMove(const QPoint &pos)
{
    if (!m_dragging)
        return;
    // Keeps the pointer at the same distance from the corner. In a 290 x 181 window pressed at
    // (285, 176) the offset is (4, 4), so a move to (300, 190) gives 305 x 195. A drag instead
    // shifts the window by the distance from the press point: pressed at (50, 10) and moved to
    // (60, 15), it goes 10 right and 5 down, which puts the pointer back over the press point.
    if (m_resizing)
        resize(pos.x() + m_gripOffset.x() + 1, pos.y() + m_gripOffset.y() + 1);
    else
        move(this->pos() + pos - m_pressPoint);
}

void StickyNoteDlg::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void StickyNoteDlg::mousePressEvent(QMouseEvent *event)
{
    emit isNeedDrawArrow(QString(), QRect());
    m_dragging = true;
    m_pressPoint = event->position().toPoint();
    const int w = width(), h = height();
    const QPoint p = m_pressPoint;
    // The grip is the last kGrip pixels each way: in a 290 x 181 window, x from 277 to 289 and y
    // from 168 to 180. m_resizing is set anew on each press, so a release need not clear it.
    m_resizing = p.x() >= w - kGrip && p.x() <= w - 1 && p.y() >= h - kGrip && p.y() <= h - 1;
    if (m_resizing)
        m_gripOffset = QPoint(w - 1 - p.x(), h - 1 - p.y());
    // Accepted, so the press does not go on to the parent widget under the note.
    event->accept();
}

void StickyNoteDlg::mouseReleaseEvent(QMouseEvent *event)
{
    emit isNeedDrawArrow(m_name, geometry());
    m_dragging = false;
    event->accept();
}

void StickyNoteDlg::mouseMoveEvent(QMouseEvent *event)
{
    label_mouseMove(event->position().toPoint());
    event->accept();
}

// Runs however the window gets hidden, not just through close(), so IsClose also follows a plain
// hide() or the hiding of its parent.
void StickyNoteDlg::hideEvent(QHideEvent *event)
{
    event->accept();
    emit isNeedDrawArrow(QString(), QRect());
    emit IsClose(m_name);
}

void StickyNoteDlg::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Sends the name and geometry again, so pointing at a note has the same effect as ending a
    // drag.
    emit isNeedDrawArrow(m_name, geometry());
}

void StickyNoteDlg::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
}

void StickyNoteDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    const int w = width(), h = height();
    // Four parallel diagonals, 4 pixels apart, mark the grip. In a 290 x 181 window the longest, k
    // = 15, runs from (274, 178) to (287, 165).
    for (int k : {3, 7, 11, 15})
        painter.drawLine(QPoint(w - 1 - k, h - 3), QPoint(w - 3, h - 1 - k));
}

// ---- StickyNoteWindow ----

StickyNoteWindow::StickyNoteWindow(QWidget *parent)
    : NoteWindow(parent)
    , m_dialog(new StickyNoteDlg(parent))
{
    // The dialog is a child of the widget passed in, not of this object, so that widget may delete
    // it first. The QPointer then turns null, hence the checks in the methods below.
    connect(m_dialog, &StickyNoteDlg::IsClose, this, &NoteWindow::IsClose);
    connect(m_dialog, &StickyNoteDlg::isAccept, this, &NoteWindow::isAccept);
    connect(m_dialog, &StickyNoteDlg::isNeedDrawArrow, this, &NoteWindow::isNeedDrawArrow);
    // Connected to the editor itself, so it fires for each change of the text, whether typed or
    // set by setNote.
    connect(m_dialog->textEdit(), &QPlainTextEdit::textChanged, this, &NoteWindow::textEdited);
}

StickyNoteWindow::~StickyNoteWindow()
{
    if (m_dialog) {
        // Deleting the window is no closing by the user: it reports nothing more.
        disconnect(m_dialog, nullptr, this, nullptr);
        delete m_dialog;
    }
}

void StickyNoteWindow::setNote(const QColor &color, const QString &contents, const QString &author,
                               const QString &subject, double opacity, bool locked, bool flag,
                               const QString &name)
{
    if (m_dialog)
        m_dialog->setNote(color, contents, author, subject, opacity, locked, flag, name);
}

// The dialog is a child widget, so the point is in its parent's coordinates, as is what position()
// returns.
void StickyNoteWindow::moveTo(const QPoint &topLeft)
{
    if (m_dialog)
        m_dialog->move(topLeft);
}

QPoint StickyNoteWindow::position() const
{
    return m_dialog ? m_dialog->pos() : QPoint();
}

QRect StickyNoteWindow::windowGeometry() const
{
    return m_dialog ? m_dialog->geometry() : QRect();
}

void StickyNoteWindow::showWindow()
{
    if (m_dialog) {
        m_dialog->show();
        // Showing alone keeps the stacking order; raising puts the note above its sibling widgets.
        m_dialog->raise();
    }
}

// Unlike the close button, this sends no isAccept: only the signals of hideEvent follow, and none
// if the window is already hidden.
void StickyNoteWindow::closeWindow()
{
    if (m_dialog)
        m_dialog->close();
}

// Once the dialog is gone the arguments keep the values the caller gave them.
void StickyNoteWindow::getNote(QColor &color, QString &contents, QString &author, QString &subject,
                               double &opacity, bool &locked) const
{
    if (m_dialog)
        m_dialog->getNote(color, contents, author, subject, opacity, locked);
}

// The factory returns null when called without a parent, so its caller has to check the result.
NoteWindowFactory StickyNoteWindow::factory()
{
    return [](QWidget *parent) -> NoteWindow * {
        return parent ? new StickyNoteWindow(parent) : nullptr;
    };
}
