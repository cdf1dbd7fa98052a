/*
 * Builds widget rows for page ranges and file names and keeps two page boxes in order. The
 * functions hold no state: limits and values live in the spin boxes passed in, and callers connect
 * the signals. Call setPageCount before wholeRange, which takes the last page from the maximum of
 * the to box.
 */
#include "dialogs/PageRangeBoxes.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace pagerange {

QSpinBox *pageBox(const char *name, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, 500);
    return spin;
}

QLabel *toLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName("label_2");
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void layoutRange(QGridLayout *grid, QRadioButton *first, QRadioButton *select, QSpinBox *from,
                 QLabel *label, QSpinBox *to)
{
    grid->addWidget(first, 0, 0);
    grid->addWidget(select, 1, 0);
    grid->addWidget(from, 1, 1);
    grid->addWidget(label, 1, 2);
    grid->addWidget(to, 1, 3);
}

void setPageCount(QSpinBox *from, QSpinBox *to, int pageCount)
{
    // The maximum is raised before the value is set; with the initial limit of 500, a count of 700
    // would otherwise stop at 500.
    to->setMaximum(pageCount);
    to->setValue(pageCount);
    from->setMaximum(pageCount);
    from->setValue(1);
    enableRange(from, to, false);
}

void wholeRange(QSpinBox *from, QSpinBox *to)
{
    from->setValue(1);
    to->setValue(to->maximum());
    enableRange(from, to, false);
}

void enableRange(QSpinBox *from, QSpinBox *to, bool enabled)
{
    from->setEnabled(enabled);
    to->setEnabled(enabled);
}

// Takes the new value of the from box: with to at 5, entering 8 puts from back to 5. Call it from
// the valueChanged slot; the setValue here triggers that slot once more, and equal values end it.
void keepFromAtMostTo(QSpinBox *from, QSpinBox *to, int value)
{
    if (value > to->value())
        from->setValue(to->value());
}

void keepToAtLeastFrom(QSpinBox *from, QSpinBox *to, int value)
{
    if (value < from->value())
        to->setValue(from->value());
}

void buildFileRow(QGroupBox *group, QLineEdit *&name, QPushButton *&browse, QLabel *label)
{
    name = new QLineEdit(group);
    name->setObjectName("lineEdit_fileName");
    browse = new QPushButton(group);
    browse->setObjectName("pb_Browse");
    auto *grid = new QGridLayout(group);
    grid->addWidget(name, 0, 0, 1, 3);
    if (label)
        grid->addWidget(label, 1, 0);
    // The empty middle column takes the spare width, which keeps the Browse button at the right
    // edge.
    grid->setColumnStretch(1, 1);
    grid->addWidget(browse, 1, 2);
}

QDialogButtonBox *okCancelButtons(QWidget *parent, QPushButton *&ok)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Cancel, Qt::Horizontal, parent);
    box->setObjectName("buttonBox");
    // The accept role makes a click on this button send the box's accepted signal, which the
    // caller still has to connect.
    ok = box->addButton(QString(), QDialogButtonBox::AcceptRole);
    return box;
}

} // namespace pagerange
