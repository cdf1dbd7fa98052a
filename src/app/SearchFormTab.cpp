/*
 * Builds the search box with its two inner buttons, and the panel that sends a search out and
 * lists its hits. Return or the search button ends in findReturnPressed(), which emits searchAll.
 * Whoever runs the search brackets it with beginSearch() and endSearch(), calls keepSearching()
 * between pieces of work and hands over hits through addResults(). Rows of the list and entries of
 * m_hits grow and empty together, so a clicked row number is the index of its hit. While
 * m_searching is set, an application-wide event filter holds back user input, and a stop is only a
 * flag that the search has to poll.
 */
#include "app/SearchFormTab.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

SearchLineEdit::SearchLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_clear(new QToolButton(this))
    , m_search(new QToolButton(this))
{
    m_clear->setFixedSize(16, 16);
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(QIcon::fromTheme("edit-clear"));
    m_clear->hide();
    m_search->setFixedSize(14, 14);
    m_search->setCursor(Qt::ArrowCursor);
    m_search->setAutoRaise(true);
    m_search->setIcon(QIcon::fromTheme("edit-find"));
    connect(m_search, &QToolButton::clicked, this, &SearchLineEdit::ReturnPressed);
    connect(m_clear, &QToolButton::clicked, this, &SearchLineEdit::clearText);
    // textChanged also fires for changes made by code, so the clear button follows setText() and
    // clear() as well as typing.
    connect(this, &QLineEdit::textChanged, this, &SearchLineEdit::updateCloseButton);
}

void SearchLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int f = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QRect r = rect();
    // Both buttons are centred vertically by hand, since no layout manages them. In a box 200 by
    // 24 with a frame of 1, right() is 199 and bottom() is 23: the clear button goes to (182, 4)
    // and the search button to (3, 5).
    m_clear->move(r.right() - f - 16, (r.bottom() - 15) / 2);
    m_search->move(r.left() + f + 2, (r.bottom() - 13) / 2);
}

void SearchLineEdit::updateCloseButton(const QString &text)
{
    m_clear->setVisible(!text.isEmpty());
}

void SearchLineEdit::ReturnPressed()
{
    // The button emits the line edit's own signal, so an owner connects to returnPressed once for
    // both the key and the click.
    emit returnPressed();
}

void SearchLineEdit::clearText()
{
    // The text goes first: its textChanged has hidden the clear button by the time ClearText
    // reaches the owner.
    clear();
    emit ClearText();
}

SearchFormTab::SearchFormTab(QWidget *parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName("SearchFormTab");
    resize(268, 571);
    auto *grid3 = new QGridLayout(this);
    grid3->setObjectName("gridLayout_3");
    m_group = new QGroupBox(this);
    m_group->setObjectName("groupBox");
    auto *grid2 = new QGridLayout(m_group);
    grid2->setObjectName("gridLayout_2");
    auto *frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *grid4 = new QGridLayout(frame);
    grid4->setObjectName("gridLayout_4");
    auto *frame2 = new QFrame(frame);
    frame2->setObjectName("frame_2");
    frame2->setFrameShape(QFrame::NoFrame);
    frame2->setFrameShadow(QFrame::Raised);
    auto *grid = new QGridLayout(frame2);
    grid->setObjectName("gridLayout");
    m_label = new QLabel(frame2);
    m_label->setObjectName("label");
    grid->addWidget(m_label, 0, 0);
    m_list = new QListWidget(frame);
    m_list->setObjectName("searchList");
    // One line per hit: the rows take one height, so that laying out thousands stays quick.
    m_list->setUniformItemSizes(true);
    grid4->addWidget(frame2, 0, 0);
    grid4->addWidget(m_list, 1, 0);
    grid3->addWidget(m_group, 0, 0);
    grid3->addWidget(frame, 1, 0);
    m_box = new SearchLineEdit(m_group);
    // The side padding keeps the typed text from running under the two buttons, which lie on top
    // of the line edit.
    m_box->setStyleSheet("QLineEdit {padding: 0 16px;} ");
    m_case = new QCheckBox(m_group);
    grid2->addWidget(m_box, 0, 0);
    grid2->addWidget(m_case, 1, 0);
    m_stop = new QPushButton(m_group);
    m_stop->setObjectName("stopButton");
    m_stop->hide();
    grid2->addWidget(m_stop, 2, 0);
    // The click only raises the flag; the search ends when its next keepSearching() returns false.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_stopRequested = true; });
    // This has to follow the creation of the widgets, because it sets texts on the group, label,
    // check box and button without testing for null.
    retranslate();
    connect(m_box, &QLineEdit::returnPressed, this, &SearchFormTab::findReturnPressed);
    connect(m_box, &SearchLineEdit::ClearText, this, &SearchFormTab::clearText);
    connect(m_list, &QListWidget::itemClicked, this, &SearchFormTab::itemClicked);
}

void SearchFormTab::retranslate()
{
    setWindowTitle(tr("Form"));
    m_group->setTitle(tr("Search"));
    m_label->setText(tr("0 result"));
    m_case->setText(tr("Case Sensitive"));
    m_stop->setText(tr("Stop"));
    m_stop->setToolTip(tr("Stop the search (Esc)"));
}

void SearchFormTab::beginSearch()
{
    // The flag is reset even when a search is already running, so a second call takes back a
    // pending stop; the rest is done once per search.
    m_stopRequested = false;
    if (m_searching)
        return;
    m_searching = true;
    m_stop->show();
    m_box->setEnabled(false);
    // Installed on the application object, the filter sees events before their receivers do, in
    // other windows as well as in this panel.
    qApp->installEventFilter(this);
}

void SearchFormTab::endSearch()
{
    if (!m_searching)
        return;
    m_searching = false;
    qApp->removeEventFilter(this);
    m_stop->hide();
    m_box->setEnabled(true);
    // The list filled while the search ran shows at once.
    m_list->viewport()->update();
    update();
}

bool SearchFormTab::keepSearching()
{
    // Pending events are handled for at most about 50 ms, so a busy queue cannot hold up the
    // search for long. Slots and timers of the application may run inside this call, so the
    // caller's data can change across it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !m_stopRequested;
}

bool SearchFormTab::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_searching)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // One press of Escape can arrive as a ShortcutOverride and then as a KeyPress; setting the
        // flag twice does no harm. Returning true for both keeps keys from reaching shortcuts and
        // widgets.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            m_stopRequested = true;
        return true;
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Only the Stop button takes the mouse. A press reaches the window's QWindow first
        // and is handed on from there to the widget under the pointer: filtering it at the
        // QWindow would keep it from the button too, so the widgets are filtered one by one.
        if (watched->isWindowType())
            return false;
        return watched != m_stop;
    case QEvent::Close:
        // A window closed during the search waits; the search stops, so it can close then.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
            // ignore() tells the window system side that the close was refused, and returning true
            // keeps the window's own closeEvent() from running in the middle of the search.
            m_stopRequested = true;
            event->ignore();
            return true;
        }
        return false;
    default:
        // Paint, timer, layout and other events pass, which is what lets the panel redraw and the
        // Stop button work during the search.
        return false;
    }
}

void SearchFormTab::findReturnPressed()
{
    // The setting is kept from the moment of the search, so that a hit clicked later is reported
    // with it even if the box has been toggled since.
    m_caseSensitive = m_case->isChecked();
    if (!m_box->text().isEmpty())
        emit searchAll(m_box->text(), m_caseSensitive);
}

void SearchFormTab::addResults(const QList<search_st_t> &hits)
{
    // The box is disabled between beginSearch() and endSearch(), so its text is still the one
    // searched for when hits arrive in that time.
    m_lastText = m_box->text();
    m_hits += hits;
    const qsizetype n = m_hits.size();
    // The total picks the wording, not the batch: 1 gives "result", 2 to 4 give "result(s)" and 5
    // or more give "results". A batch of 3 followed by one of 4 ends at "7 results".
    const QString suffix = n == 1 ? tr(" result") : n > 4 ? tr(" results") : tr(" result(s)");
    m_label->setText(QString::number(n) + suffix);
    for (const search_st_t &h : hits)
        m_list->addItem(tr("p. %1: %2").arg(h.page + 1).arg(h.text));
    // While a search runs the list shows each page's hits as they come: its layout, left to
    // a timer, would otherwise wait for the end of the walk and leave the list blank.
    if (m_searching) {
        m_list->doItemsLayout();
        m_list->viewport()->update();
    }
}

void SearchFormTab::clearText()
{
    m_hits.clear();
    m_list->clear();
    m_label->setText(tr("0 result"));
}

void SearchFormTab::itemClicked(QListWidgetItem *item)
{
    Q_UNUSED(item);
    const int row = m_list->currentRow();
    // The row is checked because QList::at() needs a valid index.
    if (row < 0 || row >= m_hits.size())
        return;
    const search_st_t &h = m_hits.at(row);
    emit GotoSearchResult(h.page, h.index, m_lastText, m_caseSensitive);
}

void SearchFormTab::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
