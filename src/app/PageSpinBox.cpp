#include "app/PageSpinBox.h"

#include <QFontMetrics>
#include <QLineEdit>

PageSpinBox::PageSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
}

void PageSpinBox::setPageLabels(const QStringList &labels)
{
    if (labels == m_labels)
        return;
    m_labels = labels;
    // Wide enough for the longest label: the box's own size hint measures only the numbers
    // of the first and last page.
    int widest = 0;
    const QFontMetrics metrics(font());
    for (const QString &label : m_labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    setMinimumWidth(std::max(40, widest + 16));
    // The shown text follows the labels at once.
    const QSignalBlocker blocker(this);
    lineEdit()->setText(textFromValue(value()));
}

int PageSpinBox::pageOf(const QString &text) const
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return 0;
    // The current page's own label first (labels may repeat: the shown text reads back as
    // the page it shows), then a label as written, then regardless of case ("III" for "iii").
    if (value() >= 1 && value() <= m_labels.size() && m_labels.at(value() - 1) == typed)
        return value();
    int index = m_labels.indexOf(typed);
    if (index < 0) {
        for (int i = 0; i < m_labels.size() && index < 0; ++i) {
            if (m_labels.at(i).compare(typed, Qt::CaseInsensitive) == 0)
                index = i;
        }
    }
    if (index >= 0 && index + 1 >= minimum() && index + 1 <= maximum())
        return index + 1;
    bool isNumber = false;
    const int number = typed.toInt(&isNumber);
    return isNumber && number >= minimum() && number <= maximum() ? number : 0;
}

QString PageSpinBox::textFromValue(int value) const
{
    if (value >= 1 && value <= m_labels.size() && !m_labels.at(value - 1).isEmpty())
        return m_labels.at(value - 1);
    return QSpinBox::textFromValue(value);
}

int PageSpinBox::valueFromText(const QString &text) const
{
    if (m_labels.isEmpty())
        return QSpinBox::valueFromText(text);
    const int page = pageOf(text);
    return page > 0 ? page : value();
}

QValidator::State PageSpinBox::validate(QString &input, int &pos) const
{
    if (m_labels.isEmpty())
        return QSpinBox::validate(input, pos);
    if (pageOf(input) > 0)
        return QValidator::Acceptable;
    const QString typed = input.trimmed();
    if (typed.isEmpty())
        return QValidator::Intermediate;
    // The start of a label or of a page number may still become one.
    for (const QString &label : m_labels) {
        if (label.startsWith(typed, Qt::CaseInsensitive))
            return QValidator::Intermediate;
    }
    bool isNumber = false;
    typed.toInt(&isNumber);
    return isNumber ? QValidator::Intermediate : QValidator::Invalid;
}
