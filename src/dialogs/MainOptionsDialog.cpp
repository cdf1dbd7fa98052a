/*
 * Builds the options window in code, moves values between its widgets and the caller, and keeps
 * the chosen interface language in the application settings. The constructor makes five pages and
 * a tool button for each; one page index picks the button, the stack entry and the window size.
 * The font list has to be filled before the values are set, because the default font is selected
 * from it. Three things live outside the widgets: the language id, the custom save folder and the
 * flag that tells OK from Cancel.
 */
#include "dialogs/MainOptionsDialog.h"

#include "model/edit/FileDialogs.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One selectable interface language: the English source text of its name and the id stored under
// "lang".
struct Language
{
    const char *name;
    const char *id;
};

// The order fixes the combo box: index i here is combo entry i + 1, since entry 0 is "Built-in".
// German is at index 14, so it is combo entry 15. The ids are keys compared as whole strings, so
// changing one such as "cz_cz" leaves settings saved with it unmatched. They must be lower case,
// because the stored value is lowered before the lookup.
const Language kLanguages[] = {
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Arabic"), "ar_ae"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Armenian"), "hy_am"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Bulgarian"), "bg_bg"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Catalan"), "ca_es"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Chinese-Simplified"), "zh_cn"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Chinese-Traditional"), "tw_cn"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Czech"), "cz_cz"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Danish"), "da_dk"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Dutch"), "nl_nl"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "English"), "en_en"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Estonian"), "et_ee"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Finnish"), "fi_fi"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "French"), "fr_fr"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Galician"), "gl_es"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "German"), "de_de"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Greek"), "el_gr"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Hebrew"), "he_il"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Hungarian"), "hu_hu"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Irish"), "ga_ie"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Italian"), "it_it"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Japanese"), "jp_jp"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Korean"), "ko_kr"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Latvian"), "lv_lv"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Lithuanian"), "lt_lt"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Norwegian"), "nb_no"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Norwegian-Nynorsk"), "nn_no"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Polish"), "pl_pl"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Portuguese"), "pt_pt"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Portuguese-Brazilian"), "pt_br"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Romanian"), "ro_ro"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Russian"), "ru_ru"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Serbian"), "sr_rs"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Slovak"), "sk_sk"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Slovenian"), "sl_si"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Spanish"), "es_es"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Swedish"), "sv_se"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Thai"), "th_th"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Turkish"), "tr_tr"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Ukrainian"), "uk_ua"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Valencian"), "va_es"},
    {QT_TRANSLATE_NOOP("MainOptionsDialog", "Vietnamese"), "vi_vn"},
};

// Fixed window sizes for pages 0 to 4: System, Forms, Editing, Language, Update. A page added to
// the stack needs an entry here too, as showPage indexes this table with the page number.
const QSize kPageSizes[5] = {{505, 430}, {505, 280}, {505, 350}, {505, 280}, {505, 280}};

// A colour picker as every options page builds it: names shown, the standard colours and
// the trailing entry that opens the colour dialog.
QtColorComboBox *newColorPicker(QWidget *parent)
{
    auto *picker = new QtColorComboBox(parent, true);
    picker->addStandardColorSet();
    picker->enableMoreItem(true);
    return picker;
}

// The picker's colour as an opaque RGB value; the "More..." entry reads as black.
QRgb pickerRgb(const QtColorComboBox *picker)
{
    // An invalid colour counts as 0 before the alpha byte is set, giving 0xFF000000; pure red
    // gives 0xFFFF0000.
    const QColor color = picker->colorOfCurrentItem();
    return (color.isValid() ? color.rgb() : QRgb(0)) | 0xFF000000u;
}

} // namespace

// Puts "default" in front of the table's ids, so that a position in this list equals the position
// in cb_language: "ar_ae" is at 1 in both. selectLanguageFromSettings depends on that match.
QStringList MainOptionsDialog::languageIds()
{
    QStringList ids {"default"};
    for (const Language &l : kLanguages)
        ids << l.id;
    return ids;
}

// Creates the widgets page by page, then connects the signals, then loads the language. Widgets
// made without a parent are adopted when their layout or the stack takes them, so nothing here has
// to be deleted by hand.
MainOptionsDialog::MainOptionsDialog(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName("MainOptionsDialog");
    setWindowTitle(tr("Options"));
    // Modality has to be set while the window is hidden; on a visible window Qt would not apply it
    // until the next show.
    setWindowModality(Qt::ApplicationModal);
    // Holds until the first show, when showPage(0) fixes the size at 505 x 430.
    resize(531, 442);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    toolBar = new QToolBar(tr("toolBar"), this);
    toolBar->setObjectName("toolBar");
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(36, 36));
    addToolBar(Qt::TopToolBarArea, toolBar);
    // The object name matters: connectSlotsByName pairs "actionForms" with
    // on_actionForms_triggered. The buttons are in no QActionGroup, so it is showPage that keeps a
    // single one checked.
    auto pageAction = [this](const char *name, const QString &text, const char *icon) {
        auto *a = new QAction(QIcon::fromTheme(icon), text, this);
        a->setObjectName(name);
        a->setCheckable(true);
        toolBar->addAction(a);
        return a;
    };
    actionSystem = pageAction("actionSystem", tr("System"), "preferences-system");
    actionSystem->setToolTip(tr("System"));
    actionSystem->setChecked(true);
    actionForms = pageAction("actionForms", tr("Forms"), "x-office-document");
    actionEditing = pageAction("actionEditing", tr("Editing"), "accessories-text-editor");
    actionLanguage = pageAction("actionLanguage", tr("Language"), "preferences-desktop-locale");
    actionUpdate = pageAction("actionUpdate", tr("Update"), "software-update-available");

    auto *central = new QWidget(this);
    central->setObjectName("centralwidget");
    auto *grid = new QGridLayout(central);
    auto *frame = new QFrame(central);
    frame->setObjectName("frame");
    frame->setMinimumHeight(10);
    frame->setFrameShape(QFrame::NoFrame);
    grid->addWidget(frame, 0, 0);
    stackedWidget = new QStackedWidget(central);
    stackedWidget->setObjectName("stackedWidget");
    grid->addWidget(stackedWidget, 1, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, central);
    buttonBox->setObjectName("buttonBox");
    grid->addWidget(buttonBox, 2, 0);
    setCentralWidget(central);

    // A page gets its stack index from the order of these calls, not from its object name:
    // "page_4" is index 1. The order must match the tool buttons and kPageSizes.
    auto newPage = [this](const char *name) {
        auto *page = new QWidget;
        page->setObjectName(name);
        stackedWidget->addWidget(page);
        return page;
    };
    auto newLabel = [](const char *name, const QString &text) {
        auto *l = new QLabel(text);
        l->setObjectName(name);
        return l;
    };

    // System.
    auto *system = newPage("page");
    auto *systemLayout = new QVBoxLayout(system);
    checkBox_3 = new QCheckBox(tr("Smooth text and images"));
    checkBox_3->setObjectName("checkBox_3");
    ch_pdfa = new QCheckBox(tr("Save PDF file in PDF/A mode."));
    ch_pdfa->setObjectName("ch_pdfa");
    systemLayout->addWidget(checkBox_3);
    systemLayout->addWidget(ch_pdfa);
    auto *saving = new QGroupBox(tr("Saving Documents"));
    saving->setObjectName("groupBox");
    auto *savingLayout = new QGridLayout(saving);
    checkBox = new QCheckBox(tr("Open saved file with the default viewer after saving"));
    checkBox->setObjectName("checkBox");
    ch_backup_file = new QCheckBox(tr("Create backup file"));
    ch_backup_file->setObjectName("ch_backup_file");
    cb_destination = new QComboBox;
    cb_destination->setObjectName("cb_destination");
    // Entries 0 and 1 are fixed; setValues appends the caller's folder as entry 2.
    cb_destination->addItems({tr("Last used folder"), tr("Original documents folder")});
    tb_browse = new QToolButton;
    tb_browse->setObjectName("tb_browse");
    tb_browse->setText("...");
    savingLayout->addWidget(checkBox, 0, 0, 1, 2);
    savingLayout->addWidget(ch_backup_file, 1, 0, 1, 2);
    savingLayout->addWidget(newLabel("label_8", tr("Choice destination for \"Save As\" documents")),
                            2, 0, 1, 2);
    savingLayout->addWidget(cb_destination, 3, 0);
    savingLayout->addWidget(tb_browse, 3, 1);
    savingLayout->setColumnStretch(0, 1);
    systemLayout->addWidget(saving);
    auto *show = new QGroupBox(tr("Show"));
    show->setObjectName("groupBox_4");
    auto *showLayout = new QVBoxLayout(show);
    cb_mediabox = new QComboBox;
    cb_mediabox->setObjectName("cb_mediabox");
    cb_mediabox->setMinimumWidth(171);
    cb_mediabox->addItems({tr("Crop Box"), tr("Media Box")});
    showLayout->addWidget(cb_mediabox, 0, Qt::AlignLeft);
    systemLayout->addWidget(show);
    systemLayout->addStretch(1);

    // Forms.
    auto *forms = newPage("page_4");
    auto *formsLayout = new QGridLayout(forms);
    highlightPicker = newColorPicker(forms);
    highlightPicker->setObjectName("highlightPicker");
    requiredPicker = newColorPicker(forms);
    requiredPicker->setObjectName("requiredPicker");
    formsLayout->addWidget(newLabel("label_6", tr("Highlight color")), 0, 0);
    formsLayout->addWidget(highlightPicker, 0, 1);
    formsLayout->addWidget(newLabel("label_7", tr("Required field highlight color")), 1, 0);
    formsLayout->addWidget(requiredPicker, 1, 1);
    formsLayout->setRowStretch(2, 1);

    // Editing.
    auto *editing = newPage("page_5");
    auto *editingLayout = new QVBoxLayout(editing);
    checkBox_2 = new QCheckBox(tr("Select item by hovering the mouse"));
    checkBox_2->setObjectName("checkBox_2");
    editingLayout->addWidget(checkBox_2);
    // The label and the spin box get their parent when addLayout hands this row to the page's
    // layout.
    auto *delayRow = new QHBoxLayout;
    auto *delayLabel = newLabel("label", tr("Time before a move or resize starts:"));
    delayLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    delayLabel->setWordWrap(true);
    spinBox = new QSpinBox;
    spinBox->setObjectName("spinBox");
    // The spin box clamps what it is given: a moveTime of 1500 passed to setValues comes back from
    // getValues as 1000.
    spinBox->setRange(0, 1000);
    spinBox->setValue(150);
    spinBox->setSuffix(" ms");
    delayRow->addWidget(delayLabel);
    delayRow->addWidget(spinBox);
    editingLayout->addLayout(delayRow);
    auto *line = new QFrame;
    line->setObjectName("frame_2");
    line->setFrameShape(QFrame::StyledPanel);
    line->setFrameShadow(QFrame::Raised);
    editingLayout->addWidget(line);
    auto *fontGroup = new QGroupBox(tr("Default font"));
    fontGroup->setObjectName("groupBox_2");
    auto *fontLayout = new QGridLayout(fontGroup);
    fontPicker = new QtFontComboBox;
    fontPicker->setObjectName("fontPicker");
    sp_font_size = new QSpinBox;
    sp_font_size->setObjectName("sp_font_size");
    sp_font_size->setRange(0, 99);
    sp_font_size->setMinimumWidth(101);
    sp_font_size->setValue(12);
    fontColorPicker = newColorPicker(fontGroup);
    fontColorPicker->setObjectName("fontColorPicker");
    fontLayout->addWidget(fontPicker, 0, 0, 1, 4);
    fontLayout->addWidget(newLabel("label_10", tr("Size")), 1, 0);
    fontLayout->addWidget(sp_font_size, 1, 1);
    fontLayout->addWidget(newLabel("label_11", tr("Color")), 1, 2);
    fontLayout->addWidget(fontColorPicker, 1, 3);
    editingLayout->addWidget(fontGroup);
    editingLayout->addStretch(1);

    // Language.
    auto *languagePage = newPage("page_2");
    auto *languageLayout = new QVBoxLayout(languagePage);
    languageLayout->addWidget(newLabel("label_4", tr("Please choose the interface language")));
    cb_language = new QComboBox;
    cb_language->setObjectName("cb_language");
    cb_language->setMinimumWidth(221);
    // Has to be added first: entry 0 stands for "default", and the table's languages follow from
    // entry 1.
    cb_language->addItem(tr("Built-in"));
    languageLayout->addWidget(cb_language, 0, Qt::AlignLeft);
    auto *restart = newLabel(
        "label_2", tr("It's required to restart the program so the changes take effect."));
    restart->setWordWrap(true);
    languageLayout->addWidget(restart);
    languageLayout->addStretch(1);

    // Update.
    auto *update = newPage("page_3");
    auto *updateLayout = new QVBoxLayout(update);
    updateLayout->addWidget(newLabel("label_3", tr("Check for Updates Automatically")));
    cb_updates = new QComboBox;
    cb_updates->setObjectName("cb_updates");
    cb_updates->setMinimumWidth(211);
    // The entry index is the updateInterval of setValues and getValues: 0 never, 1 weekly, 2
    // monthly.
    cb_updates->addItems({tr("Never"), tr("Weekly"), tr("Monthly")});
    updateLayout->addWidget(cb_updates, 0, Qt::AlignLeft);
    updateLayout->addStretch(1);

    stackedWidget->setCurrentIndex(0);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    // Connects on_actionSystem_triggered and its four siblings by looking up the actions' object
    // names among the window's children, so it must run after they exist. The other slots do not
    // follow that naming and are connected by hand.
    QMetaObject::connectSlotsByName(this);
    connect(cb_language, &QComboBox::currentIndexChanged, this,
            &MainOptionsDialog::LangcurrentIndexChanged);
    connect(tb_browse, &QToolButton::clicked, this, &MainOptionsDialog::tb_browse_clicked);
    connect(cb_destination, &QComboBox::currentIndexChanged, this,
            &MainOptionsDialog::cb_destination_changed);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &MainOptionsDialog::buttonBox_accepted);
    // The list must be filled before an entry can be selected. Appending behind "Built-in" leaves
    // the current index at 0, so no language change is signalled by the filling.
    fillLanguageList();
    selectLanguageFromSettings();
}

MainOptionsDialog::~MainOptionsDialog() = default;

// Appends in table order, which keeps combo index = table index + 1. tr() looks the names up in
// the MainOptionsDialog context, the one given to QT_TRANSLATE_NOOP.
void MainOptionsDialog::fillLanguageList()
{
    for (const Language &l : kLanguages)
        cb_language->addItem(tr(l.name));
}

// Lowers the saved id and looks up its place: "DE_de" becomes "de_de", found at 15, and combo
// entry 15 is German. "default" gives 0 and a missing or unknown id gives -1; both leave the combo
// at entry 0.
void MainOptionsDialog::selectLanguageFromSettings()
{
    language = QSettings().value("lang").toString().toLower();
    const int index = languageIds().indexOf(language);
    // Selecting the entry runs LangcurrentIndexChanged, which stores the same id again. When
    // nothing is selected here, `language` keeps the text read from the settings until the user
    // picks another entry.
    if (index >= 1)
        cb_language->setCurrentIndex(index);
}

// Turns a combo index into the id: 15 gives kLanguages[14], "de_de". Index 0, and -1 for no
// selection, stay at "default". The choice reaches the settings in buttonBox_accepted, so Cancel
// leaves the stored language as it was.
void MainOptionsDialog::LangcurrentIndexChanged(int index)
{
    language = "default";
    if (index >= 1 && index <= int(std::size(kLanguages)))
        language = kLanguages[index - 1].id;
}

// Call this before setValues, which selects the default family among these entries.
void MainOptionsDialog::setFontList(const QList<sys_font_list_t> &fonts)
{
    fillFontCombo(fontPicker, fonts);
}

// Copies the caller's values into the widgets. It appends an entry to cb_destination, so call it
// once per window: a second call would put its folder at entry 3, while tb_browse_clicked keeps
// writing to entry 2.
void MainOptionsDialog::setValues(int moveTime, bool openAfterSaving, bool selectOnHover,
                                  bool smoothing, int updateInterval, bool pdfA,
                                  const OptionsFont &font, bool backupFile, int destination,
                                  const QString &destinationFolder, bool showMediaBox)
{
    checkBox->setChecked(openAfterSaving);
    checkBox_2->setChecked(selectOnHover);
    checkBox_3->setChecked(smoothing);
    spinBox->setValue(moveTime);
    cb_updates->setCurrentIndex(updateInterval);
    ch_pdfa->setChecked(pdfA);
    ch_backup_file->setChecked(backupFile);
    // The folder entry must exist before setCurrentIndex, or a destination of 2 could not be
    // selected.
    cb_destination->addItem(destinationFolder);
    cb_destination->setCurrentIndex(destination);
    customFolder = destinationFolder;
    sp_font_size->setValue(font.size);
    fontColorPicker->selectColor(QColor::fromRgb(font.color | 0xFF000000u));
    // Selecting entry 0 when it is already current emits no signal, so cb_destination_changed does
    // not run in that case and the button has to be disabled here.
    if (destination < 2)
        tb_browse->setEnabled(false);
    if (showMediaBox)
        cb_mediabox->setCurrentIndex(1);
    // An empty family leaves the picker's selection alone.
    if (!font.family.isEmpty())
        comboSelectText(fontPicker, font.family);
}

// Reads the widgets back, in the parameter order of setValues. It does not look at `accepted`, so
// the caller has to ask isAccepted to tell confirmed values from cancelled edits.
void MainOptionsDialog::getValues(int &moveTime, bool &openAfterSaving, bool &selectOnHover,
                                  bool &smoothing, int &updateInterval, bool &pdfA,
                                  OptionsFont &font, bool &backupFile, int &destination,
                                  QString &destinationFolder, bool &showMediaBox) const
{
    openAfterSaving = checkBox->isChecked();
    selectOnHover = checkBox_2->isChecked();
    smoothing = checkBox_3->isChecked();
    moveTime = spinBox->value();
    updateInterval = cb_updates->currentIndex();
    pdfA = ch_pdfa->isChecked();
    font.family = fontPicker->currentText();
    font.size = sp_font_size->value();
    // The alpha byte is stripped here, unlike in getHighlightColors: pure red is 0x00FF0000 from
    // this method and 0xFFFF0000 from that one.
    font.color = pickerRgb(fontColorPicker) & 0xFFFFFFu;
    backupFile = ch_backup_file->isChecked();
    destination = cb_destination->currentIndex();
    // Returned for destinations 0 and 1 as well, so the caller can keep the folder for later.
    destinationFolder = customFolder;
    showMediaBox = cb_mediabox->currentIndex() == 1;
}

// The alpha byte of the arguments does not count: 0x00FFFF00 and 0xFFFFFF00 select the same
// yellow.
void MainOptionsDialog::setHighlightColors(QRgb highlight, QRgb required)
{
    highlightPicker->selectColor(QColor::fromRgb(highlight | 0xFF000000u));
    requiredPicker->selectColor(QColor::fromRgb(required | 0xFF000000u));
}

void MainOptionsDialog::getHighlightColors(QRgb &highlight, QRgb &required) const
{
    highlight = pickerRgb(highlightPicker);
    required = pickerRgb(requiredPicker);
}

// Hides the tool button, which is the user's way to the page. The page stays in the stack, so the
// other indexes hold and getValues still returns the update interval. Passing true changes
// nothing, so it does not bring a hidden button back.
void MainOptionsDialog::setUpdatePageVisible(bool visible)
{
    if (!visible)
        actionUpdate->setVisible(false);
}

// Brings buttons, page and window size in line with one index, which must be 0 to 4.
void MainOptionsDialog::showPage(int index)
{
    const QList<QAction *> buttons
        = {actionSystem, actionForms, actionEditing, actionLanguage, actionUpdate};
    // A click toggles a checkable action, so clicking the current page's button unchecks it; this
    // loop checks it again. setChecked does not emit triggered, so the page slots are not
    // re-entered.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(i == index);
    stackedWidget->setCurrentIndex(index);
    // Sets minimum and maximum size together, so the user cannot resize the window; the next
    // page's call replaces both.
    setFixedSize(kPageSizes[index]);
}

// Connected by name in the constructor, like the four slots below. The checked argument is ignored
// because showPage derives the button states from the index.
void MainOptionsDialog::on_actionSystem_triggered(bool)
{
    showPage(0);
}

void MainOptionsDialog::on_actionForms_triggered(bool)
{
    showPage(1);
}

void MainOptionsDialog::on_actionEditing_triggered(bool)
{
    showPage(2);
}

void MainOptionsDialog::on_actionLanguage_triggered(bool)
{
    showPage(3);
}

void MainOptionsDialog::on_actionUpdate_triggered(bool)
{
    showPage(4);
}

// Entry 2 is the folder the user can change; for 0, 1 and -1 there is nothing to browse for.
void MainOptionsDialog::cb_destination_changed(int index)
{
    tb_browse->setEnabled(index >= 2);
}

// Starts from the present custom folder. An empty result leaves the folder and its entry as they
// were. A chosen "/home/docs" is stored as "/home/docs/", and a path that already ends in a slash
// gets no second one.
void MainOptionsDialog::tb_browse_clicked(bool)
{
    const QString folder
        = filedialogs::existingDirectory(nullptr, tr("T_Select directory"), customFolder);
    if (folder.isEmpty())
        return;
    // Folders keep "/" as their separator: it is what the rest of the program reads.
    customFolder = folder.endsWith('/') ? folder : folder + "/";
    // Entry 2 is the one setValues appended. Its text and customFolder must change together, since
    // the user sees the entry and getValues returns customFolder.
    cb_destination->setItemText(2, customFolder);
}

// The flag must be set before close(), because a caller waiting for the window to hide asks
// isAccepted right after. The other options stay in the widgets for getValues.
void MainOptionsDialog::buttonBox_accepted()
{
    QSettings().setValue("lang", language);
    accepted = true;
    close();
}

// OK, Cancel and Escape all end here, and the window closes in each case; `accepted` is what tells
// them apart.
void MainOptionsDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
}

void MainOptionsDialog::keyPressEvent(QKeyEvent *event)
{
    // The window stands in for a dialog: Escape is its Cancel button.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Positions the window on the primary screen and opens it at the System page, whichever page was
// showing when it was hidden.
void MainOptionsDialog::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect frame = frameGeometry();
        const QRect area = screen->geometry();
        // right() is left + width - 1, so a 1920 x 1080 screen at the origin gives 1919 and 1079.
        // A 531 x 442 frame then goes to x = (1919 - 531) / 2 = 694 and y = (1079 - 442) / 2 =
        // 318.
        move((area.right() - frame.width()) / 2, (area.bottom() - frame.height()) / 2);
    }
    showPage(0);
}
