/*
 * Offers colours as combo box rows, each with a swatch and the colour stored as item data, and can
 * keep a last row that opens a colour dialog. Colour rows go in before that last row, and the
 * index checks rely on it staying last. A user's choice passes through emitActivatedColor, which
 * turns the row into a colour, asks the dialog if needed, and reports the result. Two remembered
 * colours, the last shown and the last reported, let a cancelled dialog restore the selection.
 */
#include "panels/QtColorComboBox.h"

#include "panels/PanelDialogs.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

QtColorComboBox::QtColorComboBox(QWidget *parent, bool showNames)
    : QComboBox(parent)
    , m_showNames(showNames)
{
    connect(this, qOverload<int>(&QComboBox::activated), this,
            &QtColorComboBox::emitActivatedColor);
    connect(this, qOverload<int>(&QComboBox::highlighted), this,
            &QtColorComboBox::emitHighlightedColor);
    // The "More..." row yields an invalid colour, so selecting it leaves m_lastCurrent at the
    // colour shown before.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        QColor c = colorAt(index);
        if (c.isValid())
            m_lastCurrent = c;
    });
}

void QtColorComboBox::addStandardColorSet()
{
    const struct
    {
        Qt::GlobalColor color;
        const char *name;
    } standard[] = {
        {Qt::black, QT_TR_NOOP("Black")},
        {Qt::white, QT_TR_NOOP("White")},
        {Qt::red, QT_TR_NOOP("Red")},
        {Qt::darkRed, QT_TR_NOOP("Dark red")},
        {Qt::green, QT_TR_NOOP("Green")},
        {Qt::darkGreen, QT_TR_NOOP("Dark green")},
        {Qt::blue, QT_TR_NOOP("Blue")},
        {Qt::darkBlue, QT_TR_NOOP("Dark blue")},
        {Qt::cyan, QT_TR_NOOP("Cyan")},
        {Qt::darkCyan, QT_TR_NOOP("Dark cyan")},
        {Qt::magenta, QT_TR_NOOP("Magenta")},
        {Qt::darkMagenta, QT_TR_NOOP("Dark magenta")},
        {Qt::yellow, QT_TR_NOOP("Yellow")},
        {Qt::darkYellow, QT_TR_NOOP("Dark yellow")},
        {Qt::gray, QT_TR_NOOP("Gray")},
        {Qt::darkGray, QT_TR_NOOP("Dark gray")},
        {Qt::lightGray, QT_TR_NOOP("Light gray")},
    };
    // The count is read anew for each entry, so the colours keep the table's order.
    for (const auto &entry : standard)
        addColorEntry(colorItemCount(), QColor(entry.color), tr(entry.name));
}

void QtColorComboBox::enableMoreItem(bool enable)
{
    if (enable == m_hasMore)
        return;
    m_hasMore = enable;
    if (enable)
        addItem(tr("More..."));
    else
        removeItem(count() - 1);
}

void QtColorComboBox::addColorEntry(int index, const QColor &color, const QString &name)
{
    QString text = m_showNames ? name : QString();
    QIcon icon;
    if (color.isValid()) {
        QPixmap swatch(12, 12);
        swatch.fill(Qt::transparent);
        QPainter p(&swatch);
        // A transparent colour has nothing to show: its swatch is a white square.
        bool transparent = name == QLatin1String("Transparent");
        QPen pen(transparent ? QColor(Qt::white) : QColor(Qt::gray), 0);
        p.setPen(pen);
        p.setBrush(transparent ? QColor(Qt::white) : color);
        // With this thin pen the outline covers pixels 0 to 11, filling the 12-pixel swatch
        // exactly.
        p.drawRect(0, 0, 11, 11);
        p.end();
        icon.addPixmap(swatch, QIcon::Normal, QIcon::Off);
    }
    // With 17 colours and "More..." at row 17, an index of 18 becomes 17, and "More..." moves down
    // to 18.
    if (m_hasMore && index > count() - 1)
        index = count() - 1;
    insertItem(index, icon, text, color);
}

int QtColorComboBox::colorItemCount() const
{
    return m_hasMore ? count() - 1 : count();
}

bool QtColorComboBox::isMoreIndex(int index) const
{
    return m_hasMore && index == count() - 1;
}

QColor QtColorComboBox::colorAt(int index) const
{
    if (index < 0 || index >= count() || isMoreIndex(index))
        return QColor();
    QVariant data = itemData(index, Qt::UserRole);
    return data.canConvert<QColor>() ? data.value<QColor>() : QColor();
}

QColor QtColorComboBox::colorOfCurrentItem() const
{
    return colorAt(currentIndex());
}

void QtColorComboBox::selectColor(const QColor &color)
{
    for (int i = 0; i < colorItemCount(); ++i) {
        // QColor equality also compares alpha and colour model, so a colour that looks the same
        // may still get its own row.
        if (colorAt(i) == color) {
            setCurrentIndex(i);
            return;
        }
    }
    addColorEntry(0, color, color.name());
    setCurrentIndex(0);
}

void QtColorComboBox::emitActivatedColor(int index)
{
    QColor chosen;
    if (!isMoreIndex(index)) {
        chosen = colorAt(index);
        if (!chosen.isValid())
            return;
    } else {
        QColor picked = PanelDialogs::instance()->getColor(QColor(Qt::white), nullptr);
        if (picked.isValid()) {
            ++m_userColors;
            addColorEntry(colorItemCount(), picked, tr("User color %1").arg(m_userColors));
            // The new colour took the row "More..." had, so index now points to it: with "More..."
            // at 17, the colour is at 17 and "More..." at 18.
            setCurrentIndex(index);
            chosen = picked;
        } else if (m_lastActivated.isValid()) {
            // A cancelled dialog falls back to the last reported colour, which is then reported
            // again below.
            selectColor(m_lastActivated);
            chosen = m_lastActivated;
        } else {
            // Nothing was chosen before: go back to the colour shown before "More..." and
            // report nothing.
            if (m_lastCurrent.isValid())
                selectColor(m_lastCurrent);
            else if (colorItemCount() > 0)
                setCurrentIndex(0);
            update();
            return;
        }
    }
    update();
    m_lastActivated = chosen;
    emit activated(chosen);
}

void QtColorComboBox::emitHighlightedColor(int index)
{
    if (isMoreIndex(index))
        return;
    emit highlighted(colorAt(index));
}

QSize QtColorComboBox::sizeHint() const
{
    QFontMetrics metrics(font());
    // The width comes from a fixed sample text, not from the rows, so adding user colours doesn't
    // change the hint.
    QSize contents(metrics.horizontalAdvance(tr("User Color 99")) + 20, metrics.height() + 4);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
}
