/*
 * Lets the user choose a font by name while the program tracks each font under a separate lookup
 * name. The delegate paints the popup rows from the catalogue entry stored at Qt::UserRole, and
 * the free functions map between shown texts and lookup names at FontLookupRole. A name that has
 * no entry is kept in a dynamic property on the box: comboSelectText writes it, comboFontName
 * reads it back, and fillFontCombo drops it when the entries are replaced.
 */
#include "panels/QtFontComboBox.h"

#include "panels/PanelDialogs.h"
#include "pdf/PdfUtils.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontInfo>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QPainter>

QtFontComboBox::QtFontComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // By index: the entry's lookup name, not the text it shows, names the font.
    connect(this, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { emitActivatedFont(comboEntryName(this, index)); });
    // Has to come before the connection to lineEdit() below: a combo box has no line edit until it
    // is editable.
    setEditable(true);
    setItemDelegate(new FontFamilyDelegate(this));
    // A name the program shows (not one being typed) shows from its start.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        // Typing sets the modified flag and QLineEdit::setText clears it, so the cursor is not
        // moved to the start under the user's typing.
        if (!lineEdit()->isModified())
            showFontNameFromStart(this);
    });
}

void QtFontComboBox::emitActivatedFont(const QString &family)
{
    emit activatedFont(family);
}

bool QtFontComboBox::event(QEvent *event)
{
    // The popup's window gets a fixed width of five thirds of the box: a box 150 wide gives a
    // popup 250 wide.
    if (event->type() == QEvent::Resize) {
        if (auto *list = qobject_cast<QListView *>(view()))
            list->window()->setFixedWidth(width() * 5 / 3);
    }
    const bool done = QComboBox::event(event);
    // The line edit has its new width now.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        showFontNameFromStart(this);
    return done;
}

FontFamilyDelegate::FontFamilyDelegate(QObject *parent)
    : QItemDelegate(parent)
{
    m_truetype = QIcon::fromTheme(QStringLiteral("font-x-generic"));
}

// An entry appended by comboFindOrAppend has no catalogue data, so value() yields a
// default-constructed entry and the row takes its family and style from that.
QFont FontFamilyDelegate::rowFont(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    sys_font_list_t entry = index.data(Qt::UserRole).value<sys_font_list_t>();
    QFont font = option.font;
    // QFontInfo gives a real point size even when the font was set in pixels, where
    // QFont::pointSize() is -1. Integer division rounds down: 9 becomes 13.
    font.setPointSize(QFontInfo(font).pointSize() * 3 / 2);
    font.setFamily(entry.familyName);
    font.setWeight(entry.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(entry.italic != 0);
    return font;
}

void FontFamilyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QString text = index.data(Qt::DisplayRole).toString();
    QFont font = rowFont(option, index);
    QRect r = option.rect;

    bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        // Saved only for a selected row, so the restore at the end must stay under the same
        // condition.
        painter->save();
        painter->setBrush(option.palette.highlight());
        painter->setPen(Qt::NoPen);
        painter->drawRect(option.rect);
        painter->setPen(
            QPen(option.palette.highlightedText(), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    }

    QSize iconSize = m_truetype.actualSize(r.size());
    m_truetype.paint(painter, r, Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);
    if (option.direction == Qt::RightToLeft)
        r.setRight(r.right() - iconSize.width() - 4);
    else
        r.setLeft(r.left() + iconSize.width() + 4);

    QFont old = painter->font();
    painter->setFont(font);
    QFontMetrics metrics(font);
    // A face taller than the row is placed by the height of its ink instead of its line metrics.
    // In a row 20 high starting at 0, ink 12 high gets its baseline at 16 and so fills 4 to 16.
    if (metrics.ascent() > r.height()) {
        QRect tight = metrics.tightBoundingRect(text);
        int baseline = int((r.height() + tight.height()) / 2.0 + r.top());
        painter->drawText(QPoint(r.left(), baseline), text);
    } else {
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter->setFont(old);

    if (selected)
        painter->restore();
}

// Measures in the list font, not the row's own face, so row heights don't vary with the faces;
// paint deals with a face too tall for its row.
QSize FontFamilyDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QString text = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    font.setPointSize(QFontInfo(font).pointSize() * 3 / 2);
    QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

namespace {

// The name comboSelectText showed in the line edit for a name of no entry.
const char *const shownNameProperty = "scrivetShownFontName";

int findShownText(const QComboBox *box, const QString &text)
{
    return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Goes through comboEntryName instead of searching the role, so that entries without a lookup name
// are still matched by their text.
int findEntry(const QComboBox *box, const QString &name)
{
    for (int i = 0; i < box->count(); ++i) {
        if (comboEntryName(box, i) == name)
            return i;
    }
    return -1;
}

} // namespace

QString comboEntryName(const QComboBox *box, int index)
{
    const QVariant name = box->itemData(index, FontLookupRole);
    return name.isValid() ? name.toString() : box->itemText(index);
}

int fillFontCombo(QComboBox *box, const QList<sys_font_list_t> &fonts)
{
    box->clear();
    // An invalid QVariant removes the property; a name left from before the refill could otherwise
    // be read back by comboFontName.
    box->setProperty(shownNameProperty, QVariant());
    for (const sys_font_list_t &font : fonts) {
        box->addItem(font.displayName, QVariant::fromValue(font));
        box->setItemData(box->count() - 1, font.displayName, FontLookupRole);
    }
    return int(fonts.size());
}

int comboFindOrAppend(QComboBox *box, const QString &name)
{
    const int index = findEntry(box, name);
    if (index >= 0)
        return index;
    const QString base = fontNameWithoutSubsetTag(name);
    const bool tagged = base != name;
    QString shown = base;
    // Numbers the text until no entry shows it. With "Georgia" and "Georgia (embedded)" taken, a
    // tagged name gets "Georgia (embedded 2)" at n = 2. An untagged "Georgia" finds its text taken
    // when a tagged font already shows it, and becomes "Georgia (2)" at n = 1.
    for (int n = 1; findShownText(box, shown) >= 0; ++n) {
        if (tagged)
            shown = n == 1 ? QComboBox::tr("%1 (embedded)").arg(base)
                           : QComboBox::tr("%1 (embedded %2)").arg(base).arg(n);
        else
            shown = QComboBox::tr("%1 (%2)").arg(base).arg(n + 1);
    }
    box->addItem(shown);
    box->setItemData(box->count() - 1, name, FontLookupRole);
    return box->count() - 1;
}

void comboSelectText(QComboBox *box, const QString &name)
{
    const int index = findEntry(box, name);
    if (index >= 0) {
        box->setProperty(shownNameProperty, QVariant());
        box->setCurrentIndex(index);
    } else if (QLineEdit *edit = box->lineEdit()) {
        // The line edit holds only the stripped text, so the full name is recorded here. A box
        // that is not editable ignores a name without an entry.
        box->setProperty(shownNameProperty, name);
        edit->setText(fontNameWithoutSubsetTag(name));
    }
    showFontNameFromStart(box);
}

void showFontNameFromStart(QComboBox *box)
{
    QLineEdit *edit = box->lineEdit();
    if (!edit || edit->hasFocus())
        return;
    edit->setCursorPosition(0);
    const QString text = edit->text();
    const bool fits
        = edit->fontMetrics().horizontalAdvance(text) + 8 <= edit->contentsRect().width();
    edit->setToolTip(fits ? QString() : text);
}

QString comboFontName(const QComboBox *box)
{
    const QString text = box->currentText();
    const int current = box->currentIndex();
    // Typing leaves the current index where it was, so the index counts only while its text is
    // still the one shown.
    if (current >= 0 && box->itemText(current) == text)
        return comboEntryName(box, current);
    const QString shown = box->property(shownNameProperty).toString();
    // The recorded name holds only until the text is edited; after that it no longer matches and
    // is passed over.
    if (!shown.isEmpty() && fontNameWithoutSubsetTag(shown) == text)
        return shown;
    const int typed = findShownText(box, text);
    return typed >= 0 ? comboEntryName(box, typed) : text;
}
