/*
 * Lets the user choose a target file and a page range for extracting pages; it checks that the
 * file can be written but extracts nothing itself. A caller first gives the page count and a name
 * proposal through setDocumentInfo or setDocumentFile, runs the dialog, and then reads the choice
 * with getExportOptions. m_folder holds the folder, with its trailing slash, that proposals and
 * the file chooser start from. It follows the document or the chosen file, and is written to the
 * settings only when pb_ok succeeds.
 */
#include "dialogs/ExportPageDialog.h"

#include "dialogs/DialogPrompts.h"
#include "dialogs/PageRangeBoxes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The case is ignored, so "a.PDF" stays as it is, while another extension is kept and extended:
// "a.txt" becomes "a.txt.pdf".
QString withPdfExtension(const QString &name)
{
    return name.endsWith(".pdf", Qt::CaseInsensitive) ? name : name + ".pdf";
}

} // namespace

ExportPageDialog::ExportPageDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("ExportPageDialog");
    resize(558, 341);

    groupBox = new QGroupBox(this);
    groupBox->setObjectName("groupBox");
    pagerange::buildFileRow(groupBox, lineEdit_fileName, pb_Browse);

    groupBox_2 = new QGroupBox(this);
    groupBox_2->setObjectName("groupBox_2");
    currentRadio = new QRadioButton(groupBox_2);
    currentRadio->setObjectName("rb_current");
    currentRadio->setChecked(true);
    selectRadio = new QRadioButton(groupBox_2);
    selectRadio->setObjectName("rb_select");
    sp_from = pagerange::pageBox("sp_from", groupBox_2);
    label_2 = pagerange::toLabel(groupBox_2);
    sp_to = pagerange::pageBox("sp_to", groupBox_2);
    pagerange::layoutRange(new QGridLayout(groupBox_2), currentRadio, selectRadio, sp_from, label_2,
                           sp_to);

    ch_single = new QCheckBox(this);
    ch_single->setObjectName("ch_single");
    // Ticked at start: the default result is one file, as the label says.
    ch_single->setChecked(true);
    buttonBox = pagerange::okCancelButtons(this, okButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupBox);
    layout->addWidget(groupBox_2);
    layout->addWidget(ch_single);
    layout->addStretch();
    layout->addWidget(buttonBox);

    connect(sp_from, &QSpinBox::valueChanged, this, &ExportPageDialog::valueChangedFrom);
    connect(sp_to, &QSpinBox::valueChanged, this, &ExportPageDialog::valueChangedTo);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &ExportPageDialog::pb_ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pb_Browse, &QPushButton::clicked, this, &ExportPageDialog::pb_browse);
    // clicked comes from user action and not from setChecked, so ticking a radio button in code
    // does not run these slots.
    connect(currentRadio, &QRadioButton::clicked, this, &ExportPageDialog::rb_current);
    connect(selectRadio, &QRadioButton::clicked, this, &ExportPageDialog::rb_select);

    // Names keep the forward slashes Qt uses on every platform.
    m_folder = QSettings().value("ExportPagesPath").toString();
    // With no stored folder the home folder is used; the slash is added because names are joined
    // to m_folder directly.
    if (m_folder.isEmpty())
        m_folder = QDir::homePath() + "/";
    retranslate();
    lineEdit_fileName->setText(m_folder + tr("Export Pages"));
}

// Leaves the file name alone, so a language change while the dialog is open does not overwrite
// what the user typed.
void ExportPageDialog::retranslate()
{
    setWindowTitle(tr("Extract Pages"));
    groupBox->setTitle(tr("File Name"));
    pb_Browse->setText(tr("Browse"));
    groupBox_2->setTitle(tr("Page Range"));
    currentRadio->setText(tr("Current Page"));
    selectRadio->setText(tr("Pages from"));
    label_2->setText(tr("to:"));
    ch_single->setText(tr("Extract pages as a single file"));
    okButton->setText(tr("Ok"));
}

void ExportPageDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// Proposes a name in the current m_folder. With an empty baseName the trim drops the space left at
// the end, giving "Export Pages.pdf" and not "Export Pages .pdf".
void ExportPageDialog::setDocumentInfo(int pageCount, const QString &baseName)
{
    pagerange::setPageCount(sp_from, sp_to, pageCount);
    // The proposed name is a whole file name, its extension included.
    lineEdit_fileName->setText(
        withPdfExtension(m_folder + (tr("Export Pages ") + baseName).trimmed()));
}

void ExportPageDialog::setDocumentFile(int pageCount, const QString &documentPath)
{
    const QFileInfo document(documentPath);
    // A path without a usable base name, such as "/docs/.pdf", falls back to the general proposal
    // and leaves m_folder unchanged.
    if (documentPath.isEmpty() || document.completeBaseName().isEmpty()) {
        setDocumentInfo(pageCount, QString());
        return;
    }
    pagerange::setPageCount(sp_from, sp_to, pageCount);
    // Proposals now go beside the document: "/docs/a.b.pdf" gives "/docs/a.b pages.pdf", since
    // completeBaseName cuts only the last extension.
    m_folder = document.absolutePath() + "/";
    lineEdit_fileName->setText(
        withPdfExtension(m_folder + tr("%1 pages").arg(document.completeBaseName())));
}

// Returns true when the current page is chosen. from and to are filled in either case with what
// the boxes hold, so the caller has to look at the result before using them.
bool ExportPageDialog::getExportOptions(QString &fileName, int &from, int &to, bool &separate) const
{
    fileName = lineEdit_fileName->text();
    from = sp_from->value();
    to = sp_to->value();
    // The box asks for the range as one file: unticked, every page goes to a file of its own.
    separate = !ch_single->isChecked();
    return currentRadio->isChecked();
}

void ExportPageDialog::rb_current()
{
    pagerange::wholeRange(sp_from, sp_to);
}

void ExportPageDialog::rb_select()
{
    pagerange::enableRange(sp_from, sp_to, true);
}

void ExportPageDialog::valueChangedFrom(int value)
{
    pagerange::keepFromAtMostTo(sp_from, sp_to, value);
}

void ExportPageDialog::valueChangedTo(int value)
{
    pagerange::keepToAtLeastFrom(sp_from, sp_to, value);
}

void ExportPageDialog::pb_browse()
{
    const QString name = dialogPrompts().saveFileName(nullptr, tr("Save As PDF"), m_folder,
                                                      tr("PDF Files (*.pdf)"));
    // Covers the empty text of a cancelled chooser, and also drops names of up to three
    // characters, such as a bare "C:/".
    if (name.size() <= 3)
        return;
    const QString full = withPdfExtension(name);
    lineEdit_fileName->setText(full);
    // Remembered for this dialog only; the stored setting changes in pb_ok, so cancelling the
    // dialog after browsing leaves it as it was.
    m_folder = QFileInfo(full).absolutePath() + "/";
}

void ExportPageDialog::refuse(const QString &name)
{
    dialogPrompts().message(
        nullptr,
        tr("Can't save to the file:") + name
            + tr("\nThe file may be read-only or used by another application."));
}

// Accepts the dialog only after the target has been opened for writing once. Each refusal shows a
// message and returns, which leaves the dialog open for another name.
void ExportPageDialog::pb_ok()
{
    QString name = lineEdit_fileName->text();
    // Has to come before the extension is added: a folder such as "/docs/" would otherwise turn
    // into the file name "/docs/.pdf" and pass.
    if (name.isEmpty() || name.endsWith('/') || name.endsWith('\\')) {
        refuse(name);
        return;
    }
    name = withPdfExtension(name);
    // Written back so that getExportOptions, which reads the field, returns the very name tested
    // here.
    lineEdit_fileName->setText(name);
    // Opened for writing without touching an existing file's content; a file this test
    // created is removed again, since the extraction writes it afresh.
    QFile file(name);
    // Asked before the open, because opening for writing creates a missing file and the answer
    // would then be true each time.
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        refuse(name);
        return;
    }
    file.close();
    if (!existed)
        file.remove();
    // Taken from the final name, so a folder typed by hand is remembered too, for the next
    // dialog's constructor to read.
    m_folder = QFileInfo(name).absolutePath() + "/";
    QSettings().setValue("ExportPagesPath", m_folder);
    accept();
}
