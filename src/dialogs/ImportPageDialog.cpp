/*
 * Lets the user pick a PDF file, a range of its pages and the place to insert them, and hands the
 * choices out through getInsertOptions. A name arrives from the file dialog or from typing, and
 * both ways lead to readFile, which counts the pages and opens the range group. m_file and
 * m_pageCount record the last name read and its result, so the other methods can tell whether a
 * read is still due. OK closes the dialog only with a file that was read successfully.
 */
#include "dialogs/ImportPageDialog.h"

#include "dialogs/DialogPrompts.h"
#include "dialogs/PageRangeBoxes.h"
#include "pdf/PdfParser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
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
    // Addresses of the member pointers, so that the loop can create the buttons and store them in
    // the members.
    QRadioButton **radios[] = {&radioButton_1, &radioButton_2, &radioButton_3, &radioButton_4};
    for (int i = 0; i < 4; ++i) {
        *radios[i] = new QRadioButton(groupBox_3);
        (*radios[i])->setObjectName(names[i]);
    }
    position->addWidget(radioButton_1, 0, 0);
    position->addWidget(radioButton_3, 0, 1);
    position->addWidget(radioButton_2, 1, 0);
    position->addWidget(radioButton_4, 1, 1);
    // "After current page" is the default, position 2 in getInsertOptions. These buttons and the
    // range buttons have different parents, so the two choices do not exclude each other.
    radioButton_2->setChecked(true);

    groupBox = new QGroupBox(this);
    groupBox->setObjectName("groupBox");
    label = new QLabel(groupBox);
    label->setObjectName("label");
    pagerange::buildFileRow(groupBox, lineEdit_fileName, pb_Browse, label);

    groupBox_2 = new QGroupBox(this);
    groupBox_2->setObjectName("groupBox_2");
    // Stays disabled until readFile has a page count to give the range its limits.
    groupBox_2->setEnabled(false);
    allRadio = new QRadioButton(groupBox_2);
    allRadio->setObjectName("rb_all");
    allRadio->setChecked(true);
    selectRadio = new QRadioButton(groupBox_2);
    selectRadio->setObjectName("rb_select");
    sp_from = pagerange::pageBox("sp_from", groupBox_2);
    label_2 = pagerange::toLabel(groupBox_2);
    sp_to = pagerange::pageBox("sp_to", groupBox_2);
    pagerange::layoutRange(new QGridLayout(groupBox_2), allRadio, selectRadio, sp_from, label_2,
                           sp_to);

    buttonBox = pagerange::okCancelButtons(this, okButton);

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
    connect(lineEdit_fileName, &QLineEdit::editingFinished, this,
            &ImportPageDialog::fileNameEdited);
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

// Returns the number of pages, 0 for a file that asks for a password and -1 for one that cannot be
// read. readFile chooses its message by these values.
int ImportPageDialog::countPages(const QString &fileName)
{
    PdfParser parser(fileName, QString());
    if (parser.IsLoaded())
        return parser.GetPageCount();
    // Only a file that asks for a password is "protected"; anything else is unreadable.
    return parser.OpenResult() == 1 ? 0 : -1;
}

// A name without the ".pdf" ending, an empty one included, leaves the form as it was. Setting the
// text from code does not send editingFinished, so the file is read here directly.
void ImportPageDialog::pb_browse()
{
    const QString name
        = dialogPrompts().openFileName(nullptr, tr("Open File"), m_folder, tr("PDF Files (*.pdf)"));
    if (!name.endsWith(".pdf", Qt::CaseInsensitive))
        return;
    lineEdit_fileName->setText(name);
    readFile(name, true);
}

// Turns the text of the box into the path to read: "~/a.pdf" becomes the home folder plus
// "/a.pdf", while "~name/a.pdf" is not expanded. The result is compared with m_file, so it must be
// the same for the same text and folder.
QString ImportPageDialog::typedPath() const
{
    QString name = lineEdit_fileName->text().trimmed();
    if (name == "~" || name.startsWith("~/"))
        name = QDir::homePath() + name.mid(1);
    // A bare name is looked for in the folder of the last file chosen.
    if (!name.isEmpty() && QFileInfo(name).isRelative() && !m_folder.isEmpty())
        name = QDir(m_folder).filePath(name);
    return name;
}

// Reads the file and updates the form, returning true only when its pages could be counted. With
// report false a failure is silent and shows only in the disabled range group.
bool ImportPageDialog::readFile(const QString &name, bool report)
{
    const auto fail = [report](const QString &text) {
        if (report)
            dialogPrompts().message(nullptr, text);
        return false;
    };
    // The old result is cleared before the first check, so that a failure cannot leave the
    // previous file's count in place. The name is kept even on failure: leaving the box again then
    // does not repeat the read, while OK still does because the count is not above 0.
    m_file = name;
    m_pageCount = -1;
    groupBox_2->setEnabled(false);
    label->setText(tr("Total pages :"));
    const QFileInfo info(name);
    if (name.isEmpty())
        return fail(tr("Choose the PDF file whose pages to insert."));
    if (!info.exists())
        return fail(tr("The file does not exist:\n") + name);
    if (!info.isFile() || !info.isReadable())
        return fail(tr("The file cannot be read:\n") + name);
    m_pageCount = countPages(name);
    if (m_pageCount == 0)
        return fail(tr("Error read: This PDF is protected."));
    if (m_pageCount < 0) {
        // The first line stays; then why, from what the file holds, and which file.
        QFile file(name);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(1024);
        // The order matters: an empty file also lacks the "%PDF-" mark, so its size is tested
        // first. A file that has the mark in its first 1024 bytes but could not be loaded is
        // called damaged.
        QString cause;
        if (info.size() == 0)
            cause = tr("The file is empty.");
        else if (!head.contains("%PDF-"))
            cause = tr("It is not a PDF file.");
        else
            cause = tr("The file is damaged beyond repair.");
        return fail("Error read pdf!\n" + cause + "\n" + QDir::toNativeSeparators(name));
    }
    label->setText(tr("Total pages :") + " " + QString::number(m_pageCount));
    pagerange::setPageCount(sp_from, sp_to, m_pageCount);
    groupBox_2->setEnabled(true);
    // Only a successful read moves the folder, which is also the base for bare names typed later.
    // It reaches the settings on OK, so Cancel does not save it.
    m_folder = info.absolutePath() + "/";
    return true;
}

void ImportPageDialog::fileNameEdited()
{
    // A file typed into the box is read when the box is left, so that its range shows as
    // for a chosen one. What is wrong with it is said by OK, not while the user may be on
    // the way to Cancel.
    const QString name = typedPath();
    if (name != m_file)
        readFile(name, false);
}

void ImportPageDialog::pb_ok()
{
    // A typed path that was not read yet, or one that failed, is read now: OK either
    // accepts a readable file or says why it cannot.
    const QString name = typedPath();
    if (name != m_file || m_pageCount <= 0) {
        if (!readFile(name, true))
            return;
    }
    QSettings().setValue("ImportPagesPath", m_folder);
    accept();
}

void ImportPageDialog::rb_all()
{
    pagerange::wholeRange(sp_from, sp_to);
}

void ImportPageDialog::rb_select()
{
    pagerange::enableRange(sp_from, sp_to, true);
}

void ImportPageDialog::valueChangedFrom(int value)
{
    pagerange::keepFromAtMostTo(sp_from, sp_to, value);
}

void ImportPageDialog::valueChangedTo(int value)
{
    pagerange::keepToAtLeastFrom(sp_from, sp_to, value);
}

// For "All Pages" the range is 1 to the maximum of sp_to, whatever the boxes show; this relies on
// readFile having set the limits, as it has once the dialog was accepted. Otherwise the two box
// values are used as they stand.
void ImportPageDialog::getInsertOptions(int &from, int &to, int &position) const
{
    if (allRadio->isChecked()) {
        from = 1;
        to = sp_to->maximum();
    } else {
        from = sp_from->value();
        to = sp_to->value();
    }
    // 1 before and 2 after the current page, 3 before the first page, 4 after the last.
    position = radioButton_1->isChecked() ? 1
        : radioButton_2->isChecked()      ? 2
        : radioButton_3->isChecked()      ? 3
                                          : 4;
}
