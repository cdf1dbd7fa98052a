#include "app/MainWindow.h"

#include "app/TabWidget.h"
#include "model/Document.h"
#include "pdf/PdfSecret.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

namespace {

const int kBuild = 2206;

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/";
}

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
    document->setDefaultFont(default_font_t {defaultFont, defaultFontSize, int(defaultFontColor)});
    document->setShowMediaBox(showMediaBox);
}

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
    readOnly = s.value("read-only", false).toBool();
    checkUpdatesAllowed = s.value("check-updates", true).toBool();
    exportImagePath = s.value("export_image_path", QString()).toString();
    if (exportImagePath.isEmpty())
        exportImagePath = documents;
    highlightFormColor = s.value("highlight_form_color", 0xFFFFE00Fu).toUInt();
    highlightRequiredFormColor = s.value("highlight_required_form_color", 0xFFFF0000u).toUInt();
    pdfA = s.value("PDF-A", false).toBool();
    readDefaultPasswords(s, &docProperties.userPassword, &docProperties.ownerPassword);
    docProperties.protect = s.value("pdf_protect", false).toBool();
    docProperties.print = s.value("pdf_protect_print", false).toBool();
    docProperties.edit = s.value("pdf_protect_edit", false).toBool();
    docProperties.copy = s.value("pdf_protect_copy", false).toBool();
    docProperties.editNotes = s.value("pdf_protect_editnotes", false).toBool();
    docProperties.fillAndSign = s.value("pdf_protect_fillandsign", false).toBool();
    docProperties.accessible = s.value("pdf_protect_accessible", false).toBool();
    docProperties.assemble = s.value("pdf_protect_assemble", false).toBool();
    docProperties.highPrint = s.value("pdf_protect_highprint", false).toBool();
    const int colour = s.value("color_images", 0).toInt();
    docProperties.colorImageCompression = (colour == 0 || colour == 1) ? colour : 2;
    docProperties.jpegQuality = s.value("q_jpg_colorImages", 80).toInt();
    docProperties.lossless = s.value("jp2_lossless", false).toBool();
    docProperties.monochromeCompression = s.value("monochrome_images", 0).toInt() == 2 ? 2 : 3;
    sessionTools = s.value("session_tools", 2).toInt();
    enterSessionMode(sessionTools);
    imageFormat = s.value("image_format", QString()).toString();
    tiffFormat = s.value("tiff_format", 0).toInt();
    jpegLevel = s.value("jpeg_level", 80).toInt();
    exportImageTransparent = s.value("export_image_transparent", true).toBool();
    exportImageAntialiasing = s.value("export_image_antialiasing", false).toBool();
    openPath = folderOrHome(s.value("openpath", documents).toString());
    savePath = folderOrHome(s.value("savepath", documents).toString());
    openImagePath = folderOrHome(s.value("openimagepath", documents).toString());
    checkUpdates = s.value("check_updates", 1).toInt();
    if (!checkUpdatesAllowed)
        checkUpdates = 0;
    mouseMoveTime = s.value("mouse_move_time", 100).toInt();
    openPdfAfterSaving = s.value("open_pdf_after_saving", false).toBool();
    selectedItemHoverMouse = s.value("selected_item_hover_mouse", false).toBool();
    const int version = s.value("version", 0).toInt();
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
    if (fontToolBar)
        fontToolBar->setVisible(ui->actionFonts_Tool_Bar->isChecked());

    const QByteArray geometry = s.value("Geometry Main Form").toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        setWindowState(windowState() | Qt::WindowMaximized);
    bool splitterRestored = false;
    if (version == kBuild) {
        restoreState(s.value("Geometry ToolBars").toByteArray(), 0);
        if (s.contains("Left Tab Index")) {
            rightPanel->setMaximumSize(10000, 10000);
            leftPanel->setMaximumSize(10000, 10000);
            leftPanel->setCurrentIndex(s.value("Left Tab Index", 0).toInt());
            leftPanel->setOpen(s.value("Left Tab Index isOpen", false).toBool());
            const QByteArray state = s.value("splitterState").toByteArray();
            if (!state.isEmpty())
                splitterRestored = splitter->restoreState(state);
        }
    }
    if (!splitterRestored) {
        rightPanel->setMaximumSize(10000, 10000);
        leftPanel->setMaximumSize(10000, 10000);
        splitter->setSizes({30, 1500, 400});
    }
    destinationSaveAs = s.value("destination_save_as", 0).toInt();
    strDestinationSaveAs = s.value("str_destination_save_as", documents).toString();
    createBackupFile = s.value("create_backup_file", true).toBool();
    // The window applies the mode itself once the settings are read; the pages are told here.
    if (readOnly)
        document->setReadOnly(true);
}

void MainWindow::writeSettings()
{
    QSettings s;
    s.setValue("create_backup_file", createBackupFile);
    s.setValue("destination_save_as", destinationSaveAs);
    s.setValue("str_destination_save_as", strDestinationSaveAs);
    // The passwords are stored protected, never in clear or merely scrambled.
    writeDefaultPasswords(s, docProperties.userPassword, docProperties.ownerPassword);
    s.setValue("pdf_protect", docProperties.protect);
    s.setValue("pdf_protect_print", docProperties.print);
    s.setValue("pdf_protect_edit", docProperties.edit);
    s.setValue("pdf_protect_copy", docProperties.copy);
    s.setValue("pdf_protect_editnotes", docProperties.editNotes);
    s.setValue("pdf_protect_fillandsign", docProperties.fillAndSign);
    s.setValue("pdf_protect_accessible", docProperties.accessible);
    s.setValue("pdf_protect_assemble", docProperties.assemble);
    s.setValue("pdf_protect_highprint", docProperties.highPrint);
    const QAction *modes[] = {ui->actionEdit_Document, ui->actionEdit_Text, ui->actionLock_Fields,
                              ui->actionSelect_Text};
    for (int i = 0; i < 4; ++i) {
        if (modes[i]->isChecked()) {
            s.setValue("session_tools", i);
            break;
        }
    }
    s.setValue("color_images", docProperties.colorImageCompression);
    s.setValue("q_jpg_colorImages", docProperties.jpegQuality);
    s.setValue("jp2_lossless", docProperties.lossless);
    s.setValue("monochrome_images", docProperties.monochromeCompression);
    s.remove("image_file_name");
    s.setValue("export_image_path", exportImagePath);
    s.setValue("image_format", imageFormat);
    s.setValue("tiff_format", tiffFormat);
    s.setValue("jpeg_level", jpegLevel);
    s.setValue("export_image_transparent", exportImageTransparent);
    s.setValue("export_image_antialiasing", exportImageAntialiasing);
    s.setValue("savepath", savePath);
    s.setValue("openpath", openPath);
    s.setValue("openimagepath", openImagePath);
    s.setValue("mouse_move_time", mouseMoveTime);
    s.setValue("show MediaBox", showMediaBox);
    s.setValue("default font", defaultFont);
    s.setValue("default font size", defaultFontSize);
    s.setValue("default font color", defaultFontColor);
    s.setValue("open_pdf_after_saving", openPdfAfterSaving);
    s.setValue("selected_item_hover_mouse", selectedItemHoverMouse);
    s.setValue("antialiasing_text_images", antialiasing);
    s.setValue("Show Statusbar", ui->actionStatusbar->isChecked());
    s.setValue("Show Main_Tool_Bar", ui->actionMain_Tool_Bar->isChecked());
    s.setValue("Show Tools_Tool_Bar", ui->actionTools_Tool_Bar->isChecked());
    s.setValue("Show View_Tool_Bar", ui->actionView_Tool_Bar->isChecked());
    s.setValue("Show Fonts_Tool_Bar", ui->actionFonts_Tool_Bar->isChecked());
    s.setValue("Show Form_Tool_Bar", ui->actionForm_Tool_Bar->isChecked());
    s.setValue("Geometry ToolBars", saveState(0));
    s.setValue("Geometry Main Form", saveGeometry());
    s.setValue("splitterState", splitter->saveState());
    s.setValue("Left Tab Index", leftPanel->currentIndex());
    s.setValue("Left Tab Index isOpen", leftPanel->isOpen());
    s.setValue("isMaximized", isMaximized());
    s.setValue("check_updates", checkUpdates);
    s.setValue("highlight_form_color", highlightFormColor);
    s.setValue("highlight_required_form_color", highlightRequiredFormColor);
    s.setValue("PDF-A", pdfA);
    s.setValue("version", kBuild);
    s.sync();
}
