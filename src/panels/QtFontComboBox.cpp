#include "panels/QtFontComboBox.h"

#include "panels/PanelDialogs.h"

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
    connect(this, &QComboBox::textActivated, this, &QtFontComboBox::emitActivatedFont);
    setEditable(true);
    setItemDelegate(new FontFamilyDelegate(this));
}

void QtFontComboBox::emitActivatedFont(const QString &family)
{
    emit activatedFont(family);
}

bool QtFontComboBox::event(QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (auto *list = qobject_cast<QListView *>(view()))
            list->window()->setFixedWidth(width() * 5 / 3);
    }
    return QComboBox::event(event);
}

FontFamilyDelegate::FontFamilyDelegate(QObject *parent)
    : QItemDelegate(parent)
{
    m_truetype = QIcon::fromTheme(QStringLiteral("font-x-generic"));
}

QFont FontFamilyDelegate::rowFont(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    sys_font_list_t entry = index.data(Qt::UserRole).value<sys_font_list_t>();
    QFont font = option.font;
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

QSize FontFamilyDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QString text = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    font.setPointSize(QFontInfo(font).pointSize() * 3 / 2);
    QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

int fillFontCombo(QComboBox *box, const QList<sys_font_list_t> &fonts)
{
    box->clear();
    for (const sys_font_list_t &font : fonts)
        box->addItem(font.displayName, QVariant::fromValue(font));
    return int(fonts.size());
}

int comboFindOrAppend(QComboBox *box, const QString &text)
{
    int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        return index;
    box->addItem(text);
    return box->count() - 1;
}

void comboSelectText(QComboBox *box, const QString &text)
{
    int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return;
    }
    if (QLineEdit *edit = box->lineEdit())
        edit->setText(text);
}
