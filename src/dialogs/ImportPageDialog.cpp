#include "dialogs/ImportPageDialog.h"

#include "dialogs/DialogPrompts.h"
#include "pdf/PdfParser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

ImportPageDialog::ImportPageDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("ImportPageDialog");
    resize(550, 400);

    groupBox_3 = new QGroupBox(this);
    groupBox_3->setObjectName("groupBox_3");
    auto *position = new QGridLayout(groupBox_3);
    const char *names[] = {"radioButton_1", "radioButton_2", "radioButton_3", "radioButton_4"};
    QRadioButton **radios[] = {&radioButton_1, &radioButton_2, &radioButton_3, &radioButton_4};
    for (int i = 0; i < 4; ++i) {
        *radios[i] = new QRadioButton(groupBox_3);
        (*radios[i])->setObjectName(names[i]);
    }
    position->addWidget(radioButton_1, 0, 0);
    position->addWidget(radioButton_3, 0, 1);
    position->addWidget(radioButton_2, 1, 0);
    position->addWidget(radioButton_4, 1, 1);
    radioButton_2->setChecked(true);

    groupBox = new QGroupBox(this);
    groupBox->setObjectName("groupBox");
    lineEdit_fileName = new QLineEdit(groupBox);
    lineEdit_fileName->setObjectName("lineEdit_fileName");
    label = new QLabel(groupBox);
    label->setObjectName("label");
    pb_Browse = new QPushButton(groupBox);
    pb_Browse->setObjectName("pb_Browse");
    auto *file = new QGridLayout(groupBox);
    file->addWidget(lineEdit_fileName, 0, 0, 1, 3);
    file->addWidget(label, 1, 0);
    file->setColumnStretch(1, 1);
    file->addWidget(pb_Browse, 1, 2);

    groupBox_2 = new QGroupBox(this);
    groupBox_2->setObjectName("groupBox_2");
    groupBox_2->setEnabled(false);
    allRadio = new QRadioButton(groupBox_2);
    allRadio->setObjectName("rb_all");
    allRadio->setChecked(true);
    selectRadio = new QRadioButton(groupBox_2);
    selectRadio->setObjectName("rb_select");
    sp_from = new QSpinBox(groupBox_2);
    sp_from->setObjectName("sp_from");
    sp_from->setRange(1, 500);
    label_2 = new QLabel(groupBox_2);
    label_2->setObjectName("label_2");
    label_2->setAlignment(Qt::AlignCenter);
    sp_to = new QSpinBox(groupBox_2);
    sp_to->setObjectName("sp_to");
    sp_to->setRange(1, 500);
    auto *range = new QGridLayout(groupBox_2);
    range->addWidget(allRadio, 0, 0);
    range->addWidget(selectRadio, 1, 0);
    range->addWidget(sp_from, 1, 1);
    range->addWidget(label_2, 1, 2);
    range->addWidget(sp_to, 1, 3);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName("buttonBox");
    okButton = buttonBox->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupBox_3);
    layout->addWidget(groupBox);
    layout->addWidget(groupBox_2);
    layout->addStretch();
    layout->addWidget(buttonBox);

    connect(sp_from, &QSpinBox::valueChanged, this, &ImportPageDialog::valueChangedFrom);
    connect(sp_to, &QSpinBox::valueChanged, this, &ImportPageDialog::valueChangedTo);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &ImportPageDialog::pb_ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pb_Browse, &QPushButton::clicked, this, &ImportPageDialog::pb_browse);
    connect(allRadio, &QRadioButton::clicked, this, &ImportPageDialog::rb_all);
    connect(selectRadio, &QRadioButton::clicked, this, &ImportPageDialog::rb_select);

    m_folder = QSettings().value("ImportPagesPath").toString();
    retranslate();
}

void ImportPageDialog::retranslate()
{
    setWindowTitle(tr("Insert Pages"));
    groupBox_3->setTitle(tr("Position"));
    radioButton_1->setText(tr("Before current page"));
    radioButton_2->setText(tr("After current page"));
    radioButton_3->setText(tr("Before first page"));
    radioButton_4->setText(tr("After last page"));
    groupBox->setTitle(tr("File Name"));
    label->setText(m_pageCount > 0 ? tr("Total pages :") + " " + QString::number(m_pageCount)
                                   : tr("Total pages :"));
    pb_Browse->setText(tr("Browse"));
    groupBox_2->setTitle(tr("Page Range"));
    allRadio->setText(tr("All Pages"));
    selectRadio->setText(tr("Pages from"));
    label_2->setText(tr("to:"));
    okButton->setText(tr("Ok"));
}

void ImportPageDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

int ImportPageDialog::countPages(const QString &fileName)
{
    PdfParser parser(fileName, QString());
    if (parser.IsLoaded())
        return parser.GetPageCount();
    // Only a file that asks for a password is "protected"; anything else is unreadable.
    return parser.OpenResult() == 1 ? 0 : -1;
}

void ImportPageDialog::pb_browse()
{
    const QString name
        = dialogPrompts().openFileName(nullptr, tr("Open File"), m_folder, tr("PDF Files (*.pdf)"));
    if (!name.endsWith(".pdf", Qt::CaseInsensitive))
        return;
    lineEdit_fileName->setText(name);
    m_file = name;
    m_pageCount = countPages(name);
    if (m_pageCount == 0) {
        dialogPrompts().message(nullptr, tr("Error read: This PDF is protected."));
        return;
    }
    if (m_pageCount < 0) {
        dialogPrompts().message(nullptr, "Error read pdf!");
        return;
    }
    label->setText(tr("Total pages :") + " " + QString::number(m_pageCount));
    sp_to->setMaximum(m_pageCount);
    sp_to->setValue(m_pageCount);
    sp_from->setMaximum(m_pageCount);
    sp_from->setValue(1);
    sp_from->setEnabled(false);
    sp_to->setEnabled(false);
    groupBox_2->setEnabled(true);
    m_folder = QFileInfo(name).absolutePath() + "/";
}

void ImportPageDialog::pb_ok()
{
    if (m_pageCount <= 0)
        return;
    QSettings().setValue("ImportPagesPath", m_folder);
    accept();
}

void ImportPageDialog::rb_all()
{
    sp_from->setValue(1);
    sp_to->setValue(sp_to->maximum());
    sp_from->setEnabled(false);
    sp_to->setEnabled(false);
}

void ImportPageDialog::rb_select()
{
    sp_from->setEnabled(true);
    sp_to->setEnabled(true);
}

void ImportPageDialog::valueChangedFrom(int value)
{
    // The box being edited never passes the other one; the other one never moves.
    if (value > sp_to->value())
        sp_from->setValue(sp_to->value());
}

void ImportPageDialog::valueChangedTo(int value)
{
    if (value < sp_from->value())
        sp_to->setValue(sp_from->value());
}

void ImportPageDialog::getInsertOptions(int &from, int &to, int &position) const
{
    if (allRadio->isChecked()) {
        from = 1;
        to = sp_to->maximum();
    } else {
        from = sp_from->value();
        to = sp_to->value();
    }
    position = radioButton_1->isChecked() ? 1
        : radioButton_2->isChecked()      ? 2
        : radioButton_3->isChecked()      ? 3
                                          : 4;
}
