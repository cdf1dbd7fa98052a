/*
 * Builds the tabbed properties form in code and carries values between its widgets and the copy
 * held in props. setDocumentProperties fills the form; after that the security choice, the page
 * mode, the opening page and the two compression choices write to props at once through their
 * slots, while the texts, passwords, permissions, encryption method, image quality and lossless
 * mark wait for pb_ok. setFileProtection must follow setDocumentProperties, because it takes its
 * snapshot from props. A language change sets the visible texts again and leaves props alone.
 */
#include "dialogs/FileSettings.h"

#include "panels/LongTextField.h"
#include "panels/WindowFade.h"
#include "pdf/PdfUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// The position in this array is also the entry index in cb_pageMode and in the list of texts in
// retranslateUi, so the three must keep one order. Entry 0 doubles as the fallback for a mode that
// is not listed.
const char *const FileSettings::kPageModes[6]
    = {"UseNone", "UseOutlines", "UseThumbs", "UseAttachments", "UseOC", "FullScreen"};

namespace {

// The texts of the form, set again on a language change; each label or group keeps its
// source text in a property.
const char kSourceText[] = "scrivetSourceText";

// Hands back the same pointer with its own type, so that a widget can be created, named and stored
// in a member in one expression.
template<typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

// Widgets are created without a parent and get one when they are added to a layout or tab. The
// order of the parts matters: the lists are filled first, then the texts are set, and the signals
// are connected last. Adding the first entry to an empty combo box already changes its current
// index, and with the slots connected earlier that would write form defaults into props.
FileSettings::FileSettings(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("FileSettings");
    resize(563, 545);
    setSizeGripEnabled(false);

    // Makes a label whose text is fixed: the untranslated source goes into a property and the
    // label into the list that retranslateUi walks. Labels with a computed text, such as
    // label_openpage, are made with named() instead and get their text there one by one.
    auto label = [this](const char *name, const char *text) {
        auto *l = named(new QLabel, name);
        l->setProperty(kSourceText, text);
        labels << l;
        return l;
    };
    // Does the same for group boxes, which keep a list of their own because their text is set with
    // setTitle.
    auto group = [this](const char *name, const char *text) {
        auto *g = named(new QGroupBox, name);
        g->setProperty(kSourceText, text);
        groups << g;
        return g;
    };
    auto check = [](const char *name) { return named(new QCheckBox, name); };

    auto *grid = new QGridLayout(this);
    tabWidget = named(new QTabWidget, "tabWidget");
    tabWidget->setMaximumHeight(481);
    tabWidget->setUsesScrollButtons(true);
    grid->addWidget(tabWidget, 0, 0);
    buttonBox
        = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "buttonBox");
    grid->addWidget(buttonBox, 1, 0);

    // Document Info.
    auto *tab = named(new QWidget, "tab");
    auto *tabLayout = new QVBoxLayout(tab);
    auto *info = group("groupBox", QT_TR_NOOP("PDF Information"));
    auto *infoLayout = new QVBoxLayout(info);
    le_pdf_title = named(new QLineEdit, "le_pdf_title");
    le_pdf_subject = named(new QLineEdit, "le_pdf_subject");
    le_pdf_author = named(new QLineEdit, "le_pdf_author");
    le_pdf_creator = named(new QLineEdit, "le_pdf_creator");
    le_pdf_producer = named(new QLineEdit, "le_pdf_producer");
    for (QLineEdit *edit :
         {le_pdf_title, le_pdf_subject, le_pdf_author, le_pdf_creator, le_pdf_producer})
        showLongTextFromStart(edit);
    le_pdf_keywords = named(new QPlainTextEdit, "le_pdf_keywords");
    // Both the order on the tab and the pairing of label and field come from this table, so a new
    // information field needs a row here.
    const std::pair<QLabel *, QWidget *> infoRows[] = {
        {label("label_2", QT_TR_NOOP("Title")), le_pdf_title},
        {label("label_3", QT_TR_NOOP("Subject")), le_pdf_subject},
        {label("label_4", QT_TR_NOOP("Author")), le_pdf_author},
        {label("label_6", QT_TR_NOOP("Creator")), le_pdf_creator},
        {label("label_7", QT_TR_NOOP("Producer")), le_pdf_producer},
        {label("label_5", QT_TR_NOOP("Keywords")), le_pdf_keywords},
    };
    for (const auto &[l, field] : infoRows) {
        infoLayout->addWidget(l);
        infoLayout->addWidget(field);
    }
    tabLayout->addWidget(info);
    tabWidget->addTab(tab, QString());

    // Security.
    auto *tab2 = named(new QWidget, "tab_2");
    auto *securityLayout = new QVBoxLayout(tab2);
    cb_security = named(new QComboBox, "cb_security");
    cb_security->setMinimumWidth(251);
    // The entries start empty and get their texts in retranslateUi. The code relies on their
    // positions: 0 is no encryption, 1 is password encryption.
    cb_security->addItems({QString(), QString()});
    securityLayout->addWidget(cb_security, 0, Qt::AlignLeft);
    label_fileProtection = named(new QLabel, "label_fileProtection");
    label_fileProtection->setWordWrap(true);
    label_fileProtection->hide();
    securityLayout->addWidget(label_fileProtection);
    gb_pdf_protect = group("gb_pdf_protect", QT_TR_NOOP("Protection"));
    gb_pdf_protect->setMinimumHeight(361);
    auto *protectLayout = new QGridLayout(gb_pdf_protect);
    le_pdf_user_pw = named(new QLineEdit, "le_pdf_user_pw");
    le_pdf_owner_pw = named(new QLineEdit, "le_pdf_owner_pw");
    le_pdf_user_pw->setEchoMode(QLineEdit::Password);
    le_pdf_owner_pw->setEchoMode(QLineEdit::Password);
    ch_showchars_pw = check("ch_showchars_pw");
    protectLayout->addWidget(label("label_11", QT_TR_NOOP("User Password")), 0, 0);
    protectLayout->addWidget(label("label_12", QT_TR_NOOP("Owner Password")), 0, 1);
    protectLayout->addWidget(le_pdf_user_pw, 1, 0);
    protectLayout->addWidget(le_pdf_owner_pw, 1, 1);
    protectLayout->addWidget(ch_showchars_pw, 1, 2);
    ch_pdf_print = check("ch_pdf_print");
    ch_pdf_highprint = check("ch_pdf_highprint");
    ch_pdf_copy = check("ch_pdf_copy");
    ch_pdf_accessible = check("ch_pdf_accessible");
    ch_pdf_edit = check("ch_pdf_edit");
    ch_pdf_editnotes = check("ch_pdf_editnotes");
    ch_pdf_fillandsign = check("ch_pdf_fillandsign");
    ch_pdf_assemble = check("ch_pdf_assemble");
    // Rows 0 and 1 hold the password labels and boxes. The eight permission boxes then take rows 2
    // to 9, which leaves row at 10 for the encryption level below them.
    int row = 2;
    for (QCheckBox *box : {ch_pdf_print, ch_pdf_highprint, ch_pdf_copy, ch_pdf_accessible,
                           ch_pdf_edit, ch_pdf_editnotes, ch_pdf_fillandsign, ch_pdf_assemble})
        protectLayout->addWidget(box, row++, 0, 1, 3);
    // The method a password set here encrypts with: AES-256, or RC4 with a 128-bit key for
    // readers that know no AES-256.
    cb_pdf_encryption = named(new QComboBox, "cb_pdf_encryption");
    cb_pdf_encryption->addItems({QString(), QString()});
    protectLayout->addWidget(label("label", QT_TR_NOOP("Encryption Level")), row, 0);
    protectLayout->addWidget(cb_pdf_encryption, row, 1, 1, 2);
    securityLayout->addWidget(gb_pdf_protect);
    tabWidget->addTab(tab2, QString());

    // Initial View.
    auto *tab3 = named(new QWidget, "tab_3");
    auto *viewLayout = new QGridLayout(tab3);
    auto *spacer = named(new QWidget, "widget");
    spacer->setMinimumHeight(41);
    viewLayout->addWidget(spacer, 0, 0, 1, 3);
    cb_pageMode = named(new QComboBox, "cb_pageMode");
    // Six empty entries, one for each name in kPageModes; retranslateUi fills in the texts by
    // index.
    for (int i = 0; i < 6; ++i)
        cb_pageMode->addItem(QString());
    sp_openpage = named(new QSpinBox, "sp_openpage");
    sp_openpage->setMinimum(1);
    label_openpage = named(new QLabel, "label_openpage");
    viewLayout->addWidget(label("label_8", QT_TR_NOOP("Page Mode:")), 1, 0);
    viewLayout->addWidget(cb_pageMode, 1, 1, 1, 2);
    viewLayout->addWidget(label("label_13", QT_TR_NOOP("Open to Page:")), 2, 0);
    viewLayout->addWidget(sp_openpage, 2, 1);
    viewLayout->addWidget(label_openpage, 2, 2);
    viewLayout->setRowStretch(3, 1);
    tabWidget->addTab(tab3, QString());

    // Images.
    auto *tab4 = named(new QWidget, "tab_4");
    auto *imagesLayout = new QVBoxLayout(tab4);
    auto *colour = group("groupBox_2", QT_TR_NOOP("Color and Grayscale Images"));
    colour->setMinimumHeight(121);
    auto *colourLayout = new QGridLayout(colour);
    cb_colorImages = named(new QComboBox, "cb_colorImages");
    cb_colorImages->setFixedWidth(77);
    // The entry index is the value stored in colorImageCompression: 0 JPEG, 1 JPEG 2000, 2 ZIP.
    // These are format names and are not translated.
    cb_colorImages->addItems({"JPEG", "JPEG 2000", "ZIP"});
    sp_colorImages = named(new QSpinBox, "sp_colorImages");
    sp_colorImages->setRange(1, 100);
    sp_colorImages->setValue(80);
    cb_Lossless = check("cb_Lossless");
    label_10 = label("label_10", QT_TR_NOOP("Image Quality:"));
    colourLayout->addWidget(label("label_9", QT_TR_NOOP("Compression")), 0, 0);
    colourLayout->addWidget(label_10, 0, 1);
    colourLayout->addWidget(cb_colorImages, 1, 0);
    colourLayout->addWidget(sp_colorImages, 1, 1);
    colourLayout->addWidget(cb_Lossless, 1, 2);
    imagesLayout->addWidget(colour);
    auto *mono = group("groupBox_5", QT_TR_NOOP("Black and White Images"));
    mono->setMinimumHeight(121);
    auto *monoLayout = new QGridLayout(mono);
    cb_monochromeImages = named(new QComboBox, "cb_monochromeImages");
    cb_monochromeImages->setFixedWidth(77);
    // Here index and stored value differ: ZIP at index 0 is stored as 2 and JBIG2 at index 1 as 3.
    cb_monochromeImages->addItems({"ZIP", "JBIG2"});
    monoLayout->addWidget(label("label_17", QT_TR_NOOP("Compression")), 0, 0);
    monoLayout->addWidget(cb_monochromeImages, 1, 0);
    imagesLayout->addWidget(mono);
    imagesLayout->addStretch(1);
    tabWidget->addTab(tab4, QString());

    // Fonts.
    auto *tab5 = named(new QWidget, "tab_5");
    auto *fontsLayout = new QVBoxLayout(tab5);
    treeWidget = named(new QTreeWidget, "treeWidget");
    treeWidget->setColumnCount(1);
    treeWidget->setIconSize(QSize(32, 32));
    fontsLayout->addWidget(treeWidget);
    tabWidget->addTab(tab5, QString());

    // Needs the tabs, combo entries and both lists to exist already, since it addresses them by
    // index or walks them.
    retranslateUi();

    // JPEG is the first entry and so the current one, and it has no lossless choice. The slot that
    // normally decides this has not run yet.
    cb_Lossless->hide();
    // OK goes to pb_ok and not straight to accept, so that a failed password check can keep the
    // dialog open.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &FileSettings::pb_ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ch_showchars_pw, &QCheckBox::clicked, this, &FileSettings::ch_showchars_pw_clicked);
    connect(cb_security, &QComboBox::currentIndexChanged, this,
            &FileSettings::cb_security_currentIndexChanged);
    connect(cb_pageMode, &QComboBox::currentIndexChanged, this,
            &FileSettings::cb_pageMode_currentIndexChanged);
    connect(cb_colorImages, &QComboBox::currentIndexChanged, this,
            &FileSettings::cb_colorImages_currentIndexChanged);
    connect(cb_monochromeImages, &QComboBox::currentIndexChanged, this,
            &FileSettings::cb_monochromeImages_currentIndexChanged);
    connect(sp_openpage, &QSpinBox::valueChanged, this, &FileSettings::sp_valueChanged);
    tabWidget->setCurrentIndex(0);
    connect(tabWidget, &QTabWidget::currentChanged, this, &FileSettings::tabCurrentChanged);
}

// Runs at construction, on a language change and from setFileProtection, so it must be repeatable:
// it replaces texts in place and keeps the current combo entries. Translating again from the
// stored source text, not from the text on screen, is what makes a second change of language work.
void FileSettings::retranslateUi()
{
    setWindowTitle(tr("Document Properties"));
    for (QLabel *l : std::as_const(labels))
        l->setText(tr(l->property(kSourceText).toByteArray().constData()));
    for (QGroupBox *g : std::as_const(groups))
        g->setTitle(tr(g->property(kSourceText).toByteArray().constData()));
    // Tabs are addressed by position, so these numbers must follow the order of the addTab calls
    // in the constructor.
    tabWidget->setTabText(0, tr("Document Info"));
    tabWidget->setTabText(1, tr("Security"));
    tabWidget->setTabText(2, tr("Initial View"));
    tabWidget->setTabText(3, tr("Images"));
    tabWidget->setTabText(4, tr("Fonts"));
    cb_security->setItemText(0, tr("No Encryption"));
    cb_security->setItemText(1, tr("Password Encryption"));
    cb_pdf_encryption->setItemText(0, tr("AES 256 bits"));
    cb_pdf_encryption->setItemText(1, tr("RC4 128 bits (older readers only, weak)"));
    ch_showchars_pw->setText(tr("Show chars"));
    ch_pdf_print->setText(tr("Printing the document"));
    ch_pdf_highprint->setText(tr("Print a high resolution version of the document"));
    ch_pdf_copy->setText(tr("Extract text and graphics"));
    ch_pdf_accessible->setText(tr("Advanced extract text and graphics"));
    ch_pdf_edit->setText(tr("Modifying document"));
    ch_pdf_editnotes->setText(tr("Modify annotations or form fields"));
    ch_pdf_fillandsign->setText(tr("Fill in existing form or signature fields"));
    ch_pdf_assemble->setText(tr("Manage Pages and bookmarks"));
    // Same order as kPageModes: "Bookmarks Panel" at index 1 belongs to "UseOutlines", for
    // example.
    const char *modes[] = {QT_TR_NOOP("Page Only"),    QT_TR_NOOP("Bookmarks Panel"),
                           QT_TR_NOOP("Pages Panel"),  QT_TR_NOOP("Attachments Panel"),
                           QT_TR_NOOP("Layers Panel"), QT_TR_NOOP("Full Screen")};
    for (int i = 0; i < 6; ++i)
        cb_pageMode->setItemText(i, tr(modes[i]));
    cb_Lossless->setText(tr("Lossless"));
    treeWidget->setHeaderLabel(tr("Fonts used in this document"));
    // The text carries the method name, so it is composed again here; without a file protection
    // the label stays hidden and empty.
    if (m_fileProtection)
        label_fileProtection->setText(
            tr("This file's own protection: %1. Saving keeps it unless you change it here.")
                .arg(m_fileMethod));
    label_openpage->setText(tr("of :") + " " + QString::number(sp_openpage->maximum()));
}

// Copies the properties first and then sets the widgets from that copy. Setting a combo box or the
// page box may run its slot, which writes to props in turn. Where such a write could spoil a value
// that is still needed, or where a slot might not run because nothing changed, the steps below
// deal with it explicitly.
void FileSettings::setDocumentProperties(const doc_properties_t &properties)
{
    props = properties;
    le_pdf_user_pw->setText(props.userPassword);
    le_pdf_owner_pw->setText(props.ownerPassword);
    ch_pdf_print->setChecked(props.print);
    ch_pdf_edit->setChecked(props.edit);
    ch_pdf_copy->setChecked(props.copy);
    ch_pdf_editnotes->setChecked(props.editNotes);
    ch_pdf_fillandsign->setChecked(props.fillAndSign);
    ch_pdf_accessible->setChecked(props.accessible);
    ch_pdf_assemble->setChecked(props.assemble);
    ch_pdf_highprint->setChecked(props.highPrint);
    cb_security->setCurrentIndex(props.protect ? 1 : 0);
    cb_pdf_encryption->setCurrentIndex(props.encryptionMethod == 1 ? 1 : 0);
    // The combo box signals only a change. If it already stood at "No Encryption" and protect is
    // false, its slot does not run, and the group would stay enabled without this line.
    gb_pdf_protect->setEnabled(props.protect);
    le_pdf_title->setText(props.title);
    le_pdf_author->setText(props.author);
    le_pdf_subject->setText(props.subject);
    le_pdf_keywords->setPlainText(props.keywords);
    le_pdf_creator->setText(props.creator);
    le_pdf_producer->setText(props.producer);
    selectPageMode();
    // Taken aside before the range changes: lowering the maximum can pull the box's old value
    // down, and its slot would then overwrite props.openPage.
    const int openPage = props.openPage;
    // At least 1, so that a page count of 0 gives the range 1 to 1 and does not push the maximum
    // below the minimum.
    sp_openpage->setMaximum(std::max(1, props.pageCount));
    sp_openpage->setValue(openPage);
    // Reads back the value after clamping. With openPage 9 in a document of 5 pages the box holds
    // 5; if it held 5 before, no signal comes and props would keep 9.
    props.openPage = sp_openpage->value();
    label_openpage->setText(tr("of :") + " " + QString::number(props.pageCount));
    const int colour = props.colorImageCompression;
    const int mono = props.monochromeCompression;
    // A value outside 0 to 2 is shown as ZIP. The slot is then called directly, because setting
    // the index that is already current sends no signal, and both the stored value and the visible
    // quality controls depend on it.
    cb_colorImages->setCurrentIndex(colour >= 0 && colour <= 2 ? colour : 2);
    cb_colorImages_currentIndexChanged(cb_colorImages->currentIndex());
    // Only 2 selects ZIP; other values select JBIG2, and the direct call then stores 3 for them.
    cb_monochromeImages->setCurrentIndex(mono == 2 ? 0 : 1);
    cb_monochromeImages_currentIndexChanged(cb_monochromeImages->currentIndex());
    sp_colorImages->setValue(props.jpegQuality);
    cb_Lossless->setChecked(props.lossless);
}

// Finds the entry for props.pageMode. The loop starts at 1 because "UseNone" needs no search: it
// gives the same result as the fallback. An empty or unlisted mode is replaced by "UseNone" in
// props too, which must be written here since the combo box may already stand at 0 and then sends
// no signal.
void FileSettings::selectPageMode()
{
    for (int i = 1; i < 6; ++i) {
        if (props.pageMode == QLatin1String(kPageModes[i])) {
            cb_pageMode->setCurrentIndex(i);
            return;
        }
    }
    props.pageMode = kPageModes[0];
    cb_pageMode->setCurrentIndex(0);
}

// Adds one top-level entry for the font with type and detail as its two children. Calls add up,
// and the list is not checked for a font that is already in it.
void FileSettings::addFontItem(const QString &name, const QString &type, const QString &detail)
{
    // The subset tag names the file's copy of the font, not the font: it is left out.
    auto *item = new QTreeWidgetItem(treeWidget, {fontNameWithoutSubsetTag(name)});
    new QTreeWidgetItem(item, {type});
    new QTreeWidgetItem(item, {detail});
}

// The snapshot in m_shownProtection is what protectionAsShown compares the form with, so the form
// must already show the file's protection. The method is stored before retranslateUi runs, because
// that builds the label text from it.
void FileSettings::setFileProtection(const QString &method)
{
    m_fileProtection = true;
    m_fileMethod = method;
    m_shownProtection = props;
    label_fileProtection->show();
    retranslateUi();
}

// Compares the widgets with the snapshot by value, not by whether they were touched: clearing
// "Printing the document" and ticking it again still counts as shown, while one character typed
// into a password box does not. It is false when setFileProtection was not called. Each protection
// setting on the tab needs its term here, or a change to it would go unnoticed.
bool FileSettings::protectionAsShown() const
{
    const doc_properties_t &s = m_shownProtection;
    return m_fileProtection && cb_security->currentIndex() == (s.protect ? 1 : 0)
        && le_pdf_user_pw->text() == s.userPassword && le_pdf_owner_pw->text() == s.ownerPassword
        && ch_pdf_print->isChecked() == s.print && ch_pdf_edit->isChecked() == s.edit
        && ch_pdf_copy->isChecked() == s.copy && ch_pdf_editnotes->isChecked() == s.editNotes
        && ch_pdf_fillandsign->isChecked() == s.fillAndSign
        && ch_pdf_accessible->isChecked() == s.accessible
        && ch_pdf_assemble->isChecked() == s.assemble
        && ch_pdf_highprint->isChecked() == s.highPrint
        && cb_pdf_encryption->currentIndex() == (s.encryptionMethod == 1 ? 1 : 0);
}

// Checks the passwords, then copies what the slots have not already written to props, and closes
// the dialog. Page mode, opening page and the two compression choices are missing from the copying
// because their slots keep them current. A refusal returns before the copying, so the dialog stays
// open with the user's entries in place.
void FileSettings::pb_ok()
{
    const bool protect = cb_security->currentIndex() == 1;
    // Encryption with neither password would save the file unprotected (or with a lock that
    // opens for anyone): refuse it and say why. A file's own protection left as shown is
    // kept by a save and needs no new password.
    if (protect && le_pdf_user_pw->text().isEmpty() && le_pdf_owner_pw->text().isEmpty()
        && !protectionAsShown()) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        tr("Password encryption needs a user password or an owner password."),
                        QMessageBox::Ok, this);
        box.setObjectName("passwordsMissingBox");
        box.exec();
        // Brings the Security tab to the front first, so that the focus lands in a password box
        // the user can see.
        tabWidget->setCurrentIndex(1);
        le_pdf_user_pw->setFocus();
        return;
    }
    props.protect = protect;
    props.userPassword = le_pdf_user_pw->text();
    props.ownerPassword = le_pdf_owner_pw->text();
    props.print = ch_pdf_print->isChecked();
    props.edit = ch_pdf_edit->isChecked();
    props.copy = ch_pdf_copy->isChecked();
    props.editNotes = ch_pdf_editnotes->isChecked();
    props.fillAndSign = ch_pdf_fillandsign->isChecked();
    props.accessible = ch_pdf_accessible->isChecked();
    props.assemble = ch_pdf_assemble->isChecked();
    props.highPrint = ch_pdf_highprint->isChecked();
    props.encryptionMethod = cb_pdf_encryption->currentIndex() == 1 ? 1 : 0;
    props.title = le_pdf_title->text();
    props.author = le_pdf_author->text();
    props.subject = le_pdf_subject->text();
    props.keywords = le_pdf_keywords->toPlainText();
    props.creator = le_pdf_creator->text();
    props.producer = le_pdf_producer->text();
    props.jpegQuality = sp_colorImages->value();
    props.lossless = cb_Lossless->isChecked();
    accept();
}

// Changes only how the two boxes display their content; text() returns the real characters in
// either mode, so pb_ok and protectionAsShown are not affected.
void FileSettings::ch_showchars_pw_clicked(bool checked)
{
    const QLineEdit::EchoMode mode = checked ? QLineEdit::Normal : QLineEdit::Password;
    le_pdf_user_pw->setEchoMode(mode);
    le_pdf_owner_pw->setEchoMode(mode);
}

// Switching to "No Encryption" only disables the group. Passwords and permissions stay in their
// widgets and are there again when the user switches back.
void FileSettings::cb_security_currentIndexChanged(int)
{
    props.protect = cb_security->currentIndex() == 1;
    gb_pdf_protect->setEnabled(props.protect);
}

void FileSettings::cb_pageMode_currentIndexChanged(int index)
{
    // A combo box without a current entry reports -1, which must not be used as an array index.
    if (index >= 0 && index < 6)
        props.pageMode = kPageModes[index];
}

// Stores the choice and shows the controls that go with it: quality for JPEG (0), the lossless box
// for JPEG 2000 (1), neither for ZIP (2). An index of -1 is treated as ZIP.
void FileSettings::cb_colorImages_currentIndexChanged(int index)
{
    const int value = index == 0 || index == 1 ? index : 2;
    props.colorImageCompression = value;
    sp_colorImages->setVisible(value == 0);
    label_10->setVisible(value == 0);
    cb_Lossless->setVisible(value == 1);
}

// The reverse of the mapping in setDocumentProperties: index 0 is stored as 2, otherwise 3.
void FileSettings::cb_monochromeImages_currentIndexChanged(int index)
{
    props.monochromeCompression = index == 0 ? 2 : 3;
}

void FileSettings::sp_valueChanged(int value)
{
    props.openPage = value;
}

void FileSettings::tabCurrentChanged(int) { }

void FileSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fadeWindowIn(this);
}

void FileSettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
}
