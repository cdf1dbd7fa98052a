/*
 * Carries the window's preferences between QSettings and the members, widgets and document that
 * use them. readSettings fills the members, with defaults for missing keys, passes some of them to
 * the document through applySettingsToDocument, and then restores bars, geometry and splitter.
 * Protection choices are kept in protectionDefaults, and resetDocumentState copies them into
 * docProperties, so what one document uses stays apart from what is stored. writeSettings goes the
 * other way and stamps the build number, which the next readSettings compares before using the
 * stored layout and default font name.
 */
#include "app/MainWindow.h"

#include "app/AppStart.h"
#include "app/TabWidget.h"
#include "model/Document.h"
#include "pdf/PdfSecret.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

namespace {

// Stored as "version" by writeSettings. A different number makes readSettings ignore the stored
// tool bar layout, left panel state, splitter and default font name; the remaining keys are read
// whatever the build.
const int kBuild = 2206;

// The trailing slash matters: the Save As command appends the file name straight to savePath,
// whose default comes from here.
QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/";
}

// The default given to QSettings::value covers a missing key only. A key stored with an empty text
// comes back empty, and this turns that case into the home folder.
QString folderOrHome(const QString &stored)
{
    return stored.isEmpty() ? QDir::homePath() : stored;
}

} // namespace

// Hands the settings the document model uses (hover, antialiasing, drag delay, form
// highlight colours, PDF/A, default font, media box) to it.
void MainWindow::applySettingsToDocument()
{
    document->setSelectedItemHoverMouse(selectedItemHoverMouse);
    document->setAntialiasing(antialiasing);
    document->setMouseMoveTime(mouseMoveTime);
    document->setHighlightColors(highlightFormColor, highlightRequiredFormColor);
    document->setPdfA(pdfA);
    // A braced list refuses an implicit narrowing conversion, hence the explicit cast of the
    // colour, which is read from the settings with toUInt.
    document->setDefaultFont(default_font_t {defaultFont, defaultFontSize, int(defaultFontColor)});
    document->setShowMediaBox(showMediaBox);
}

// Called by readSettings when the stored geometry is missing or restoreGeometry refuses it.
void MainWindow::placeFirstWindow()
{
    // No stored place (first start, or one the screens no longer hold): four fifths of the
    // screen's free area, centred, so that the tool bars and the thumbnails have room without
    // covering the desktop. The size and place are stored at close.
    const QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all there is nothing to measure, and the window keeps the geometry it has.
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The multiplication comes first because 4 / 5 alone is 0 in integers. A free area of 1920 by
    // 1040 gives 1536 by 832, which alignedRect places 192 to the right of and 104 below the
    // area's corner.
    const QSize size(free.width() * 4 / 5, free.height() * 4 / 5);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, free));
}

// The order matters: protectionDefaults is filled before resetDocumentState copies it, the members
// before applySettingsToDocument hands them on, and the bars' visibility is set before
// restoreState may change it.
void MainWindow::readSettings()
{
    recentFilesMenu->setTitle(tr("Recent Files"));
    openErrorText = tr("There was an error opening the document !");
    documentName = tr("\"untitled\"");
    currentFile.clear();
    const char *titles[] = {"Pages", "Bookmarks", "Attachment", "Search"};
    for (int i = 0; i < 4 && i < leftPanel->count(); ++i)
        leftPanel->setTabText(i, tr(titles[i]));

    const QString documents = documentsFolder();
    QSettings s;
    // This key and "check-updates" are only read here; writeSettings does not store them, so a
    // value put there from outside stays as it is.
    readOnly = s.value("read-only", false).toBool();
    checkUpdatesAllowed = s.value("check-updates", true).toBool();
    exportImagePath = s.value("export_image_path", QString()).toString();
    if (exportImagePath.isEmpty())
        exportImagePath = documents;
    highlightFormColor = s.value("highlight_form_color", 0xFFFFE00Fu).toUInt();
    highlightRequiredFormColor = s.value("highlight_required_form_color", 0xFFFF0000u).toUInt();
    pdfA = s.value("PDF-A", false).toBool();
    // A reference, so the lines below fill the member itself. These are the values writeSettings
    // stores back.
    doc_properties_t &d = protectionDefaults;
    readDefaultPasswords(s, &d.userPassword, &d.ownerPassword);
    d.protect = s.value("pdf_protect", false).toBool();
    d.print = s.value("pdf_protect_print", false).toBool();
    d.edit = s.value("pdf_protect_edit", false).toBool();
    d.copy = s.value("pdf_protect_copy", false).toBool();
    d.editNotes = s.value("pdf_protect_editnotes", false).toBool();
    d.fillAndSign = s.value("pdf_protect_fillandsign", false).toBool();
    d.accessible = s.value("pdf_protect_accessible", false).toBool();
    d.assemble = s.value("pdf_protect_assemble", false).toBool();
    d.highPrint = s.value("pdf_protect_highprint", false).toBool();
    // 0 AES-256 (the default), 1 RC4 with a 128-bit key.
    d.encryptionMethod = s.value("pdf_protect_method", 0).toInt() == 1 ? 1 : 0;
    // Needs the complete protectionDefaults from above. It assigns none of the image fields that
    // follow, so those are set separately here and survive a later reset.
    resetDocumentState();
    const int colour = s.value("color_images", 0).toInt();
    // Values outside the range are folded: 0 and 1 are kept, and anything else, such as -1 or 7,
    // becomes 2.
    docProperties.colorImageCompression = (colour == 0 || colour == 1) ? colour : 2;
    docProperties.jpegQuality = s.value("q_jpg_colorImages", 80).toInt();
    docProperties.lossless = s.value("jp2_lossless", false).toBool();
    // Only a stored 2 is kept; every other number, the default 0 included, becomes 3.
    docProperties.monochromeCompression = s.value("monochrome_images", 0).toInt() == 2 ? 2 : 3;
    // writeSettings stores the position of the checked action in its modes list, where 2 is
    // actionLock_Fields.
    sessionTools = s.value("session_tools", 2).toInt();
    enterSessionMode(sessionTools);
    imageFormat = s.value("image_format", QString()).toString();
    tiffFormat = s.value("tiff_format", 0).toInt();
    jpegLevel = s.value("jpeg_level", 80).toInt();
    exportImageTransparent = s.value("export_image_transparent", true).toBool();
    exportImageAntialiasing = s.value("export_image_antialiasing", false).toBool();
    // A missing key gives the documents folder, an empty stored one the home folder.
    openPath = folderOrHome(s.value("openpath", documents).toString());
    savePath = folderOrHome(s.value("savepath", documents).toString());
    openImagePath = folderOrHome(s.value("openimagepath", documents).toString());
    checkUpdates = s.value("check_updates", 1).toInt();
    // "check-updates" with a hyphen is the permission, "check_updates" with an underscore the
    // choice. Without the permission the choice is forced to 0, and writeSettings then stores that
    // 0 unless the member has changed since.
    if (!checkUpdatesAllowed)
        checkUpdates = 0;
    mouseMoveTime = s.value("mouse_move_time", 100).toInt();
    openPdfAfterSaving = s.value("open_pdf_after_saving", false).toBool();
    selectedItemHoverMouse = s.value("selected_item_hover_mouse", false).toBool();
    const int version = s.value("version", 0).toInt();
    // On a first start the version reads as 0, which is not kBuild, so the built-in name is used
    // then too. The size and colour below do not depend on the build.
    defaultFont = version == kBuild ? s.value("default font", "DroidSans Fallback").toString()
                                    : QString("DroidSans Fallback");
    defaultFontSize = s.value("default font size", 12).toInt();
    defaultFontColor = s.value("default font color", 0u).toUInt();
    showMediaBox = s.value("show MediaBox", false).toBool();
    antialiasing = s.value("antialiasing_text_images", true).toBool();

    applySettingsToDocument();

    ui->actionStatusbar->setChecked(s.value("Show Statusbar", true).toBool());
    ui->actionMain_Tool_Bar->setChecked(s.value("Show Main_Tool_Bar", true).toBool());
    ui->actionTools_Tool_Bar->setChecked(s.value("Show Tools_Tool_Bar", true).toBool());
    ui->actionView_Tool_Bar->setChecked(s.value("Show View_Tool_Bar", true).toBool());
    ui->actionForm_Tool_Bar->setChecked(s.value("Show Form_Tool_Bar", true).toBool());
    ui->actionFonts_Tool_Bar->setChecked(s.value("Show Fonts_Tool_Bar", true).toBool());
    ui->statusBar->setVisible(ui->actionStatusbar->isChecked());
    // The bars follow their stored state even when there is no stored window layout to
    // restore (first start, another build): otherwise a shown bar checks its action again
    // and a hidden bar comes back at the next start.
    mainToolBar->setVisible(ui->actionMain_Tool_Bar->isChecked());
    toolsToolBar->setVisible(ui->actionTools_Tool_Bar->isChecked());
    viewToolBar->setVisible(ui->actionView_Tool_Bar->isChecked());
    formFieldsToolBar->setVisible(ui->actionForm_Tool_Bar->isChecked());
    // The bar exists once setupFontToolBar has run; without it only the action takes the stored
    // state.
    if (fontToolBar)
        fontToolBar->setVisible(ui->actionFonts_Tool_Bar->isChecked());

    const QByteArray geometry = s.value("Geometry Main Form").toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        placeFirstWindow();
    bool splitterRestored = false;
    if (version == kBuild) {
        // The 0 must match the one given to saveState in writeSettings, or restoreState refuses
        // the data. Bars are recognised by their object names, and their visibility set above may
        // be replaced here.
        restoreState(s.value("Geometry ToolBars").toByteArray(), 0);
        // This key stands for the whole group of left panel values, which writeSettings stores
        // together.
        if (s.contains("Left Tab Index")) {
            // A panel's maximum size would cap the width the splitter can give it, so the limits
            // are lifted before the splitter state is restored.
            rightPanel->setMaximumSize(10000, 10000);
            leftPanel->setMaximumSize(10000, 10000);
            leftPanel->setCurrentIndex(s.value("Left Tab Index", 0).toInt());
            leftPanel->setOpen(s.value("Left Tab Index isOpen", false).toBool());
            const QByteArray state = s.value("splitterState").toByteArray();
            if (!state.isEmpty())
                splitterRestored = splitter->restoreState(state);
        }
    }
    // Reached for another build, for a store without the panel keys, and when the splitter state
    // is empty or refused.
    if (!splitterRestored) {
        rightPanel->setMaximumSize(10000, 10000);
        leftPanel->setMaximumSize(10000, 10000);
        // QSplitter treats these as proportions when they do not add up to its width: with 965 to
        // share instead of 1930 they become about 15, 750 and 200, before minimum sizes are
        // counted.
        splitter->setSizes({30, 1500, 400});
    }
    // Save As starts in the current file's folder for 1, in strDestinationSaveAs for 2, and in
    // savePath for other values.
    destinationSaveAs = s.value("destination_save_as", 0).toInt();
    strDestinationSaveAs = s.value("str_destination_save_as", documents).toString();
    createBackupFile = s.value("create_backup_file", true).toBool();
    // The window applies the mode itself once the settings are read; the pages are told here.
    if (readOnly)
        document->setReadOnly(true);
}

namespace {

// True when the stored default passwords are the given ones, each in the protected form.
bool holdsPasswords(const QSettings &settings, const QString &user, const QString &owner)
{
    // A stored password in any other form gives false even if it is the right one, so that
    // writeSettings replaces it. An empty entry passes this test.
    for (const char *key : {"pdf_user_pw", "pdf_owner_pw"}) {
        const QString stored = settings.value(QLatin1String(key)).toString();
        if (!stored.isEmpty() && !isProtectedPassword(stored))
            return false;
    }
    // Read with the same helper as readSettings uses, so the comparison is between the passwords
    // themselves and not their stored text.
    QString storedUser, storedOwner;
    readDefaultPasswords(settings, &storedUser, &storedOwner);
    return storedUser == user && storedOwner == owner;
}

} // namespace

// Copied field by field because docProperties also holds the image settings, which readSettings
// puts there and not into protectionDefaults; copying the whole would overwrite them.
void MainWindow::resetDocumentState()
{
    const doc_properties_t &d = protectionDefaults;
    docProperties.protect = d.protect;
    docProperties.print = d.print;
    docProperties.edit = d.edit;
    docProperties.copy = d.copy;
    docProperties.editNotes = d.editNotes;
    docProperties.fillAndSign = d.fillAndSign;
    docProperties.accessible = d.accessible;
    docProperties.assemble = d.assemble;
    docProperties.highPrint = d.highPrint;
    docProperties.userPassword = d.userPassword;
    docProperties.ownerPassword = d.ownerPassword;
    docProperties.encryptionMethod = d.encryptionMethod;
    // Drops what docProperties held of the previous document, so it cannot carry over into the
    // next one.
    docProperties.documentData.reset();
    clearSelectionState();
}

void MainWindow::writeSettings()
{
    QSettings s;
    // Only values that differ from the file's are written (putSetting): with nothing changed
    // the file is left as it is.
    const auto put = [&s](const QString &key, const QVariant &value) { putSetting(s, key, value); };
    put("create_backup_file", createBackupFile);
    put("destination_save_as", destinationSaveAs);
    put("str_destination_save_as", strDestinationSaveAs);
    // The defaults, never a document's own protection. The passwords are stored protected,
    // never in clear or merely scrambled.
    const doc_properties_t &d = protectionDefaults;
    // Skipped when the store already holds these passwords in protected form, which leaves an
    // unchanged file unwritten.
    if (!holdsPasswords(s, d.userPassword, d.ownerPassword))
        writeDefaultPasswords(s, d.userPassword, d.ownerPassword);
    put("pdf_protect", d.protect);
    put("pdf_protect_print", d.print);
    put("pdf_protect_edit", d.edit);
    put("pdf_protect_copy", d.copy);
    put("pdf_protect_editnotes", d.editNotes);
    put("pdf_protect_fillandsign", d.fillAndSign);
    put("pdf_protect_accessible", d.accessible);
    put("pdf_protect_assemble", d.assemble);
    put("pdf_protect_highprint", d.highPrint);
    put("pdf_protect_method", d.encryptionMethod);
    const QAction *modes[] = {ui->actionEdit_Document, ui->actionEdit_Text, ui->actionLock_Fields,
                              ui->actionSelect_Text};
    // The first checked action wins. With actionSelect_Text alone checked 3 is stored; with none
    // checked the stored value stays.
    for (int i = 0; i < 4; ++i) {
        if (modes[i]->isChecked()) {
            put("session_tools", i);
            break;
        }
    }
    // These four come from docProperties, since the defaults hold no copy of them: the values in
    // use at this moment are the next start's.
    put("color_images", docProperties.colorImageCompression);
    put("q_jpg_colorImages", docProperties.jpegQuality);
    put("jp2_lossless", docProperties.lossless);
    put("monochrome_images", docProperties.monochromeCompression);
    if (s.contains("image_file_name"))
        s.remove("image_file_name");
    put("export_image_path", exportImagePath);
    put("image_format", imageFormat);
    put("tiff_format", tiffFormat);
    put("jpeg_level", jpegLevel);
    put("export_image_transparent", exportImageTransparent);
    put("export_image_antialiasing", exportImageAntialiasing);
    put("savepath", savePath);
    put("openpath", openPath);
    put("openimagepath", openImagePath);
    put("mouse_move_time", mouseMoveTime);
    put("show MediaBox", showMediaBox);
    put("default font", defaultFont);
    put("default font size", defaultFontSize);
    put("default font color", defaultFontColor);
    put("open_pdf_after_saving", openPdfAfterSaving);
    put("selected_item_hover_mouse", selectedItemHoverMouse);
    put("antialiasing_text_images", antialiasing);
    put("Show Statusbar", ui->actionStatusbar->isChecked());
    put("Show Main_Tool_Bar", ui->actionMain_Tool_Bar->isChecked());
    put("Show Tools_Tool_Bar", ui->actionTools_Tool_Bar->isChecked());
    put("Show View_Tool_Bar", ui->actionView_Tool_Bar->isChecked());
    put("Show Fonts_Tool_Bar", ui->actionFonts_Tool_Bar->isChecked());
    put("Show Form_Tool_Bar", ui->actionForm_Tool_Bar->isChecked());
    put("Geometry ToolBars", saveState(0));
    put("Geometry Main Form", saveGeometry());
    put("splitterState", splitter->saveState());
    put("Left Tab Index", leftPanel->currentIndex());
    put("Left Tab Index isOpen", leftPanel->isOpen());
    put("isMaximized", isMaximized());
    put("check_updates", checkUpdates);
    put("highlight_form_color", highlightFormColor);
    put("highlight_required_form_color", highlightRequiredFormColor);
    put("PDF-A", pdfA);
    // Marks the layout and font name stored above as usable by this build.
    put("version", kBuild);
    // Writes the changes out now instead of leaving it to the event loop or the destructor.
    s.sync();
}
