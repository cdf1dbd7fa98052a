// The main window's commands for printing, document properties, preferences, a new document
// and the Help menu's links and about box.
#include "app/MainWindow.h"

#include "model/edit/FileDialogs.h"
#include "panels/QThumbnailsList.h"

#include "app/AppStart.h"
#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/FileSettings.h"
#include "dialogs/MainOptionsDialog.h"
#include "dialogs/NewPageDialog.h"
#include "dialogs/PrintDialog.h"
#include "dialogs/PrintSetup.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/PdfFileSecurity.h"
#include "xps/XpsParser.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QUrl>

namespace {

const char kBuildText[] = "2206";
// The preview image's longer side at most: a page of 200 x 200 inches would otherwise make
// an image of 14400 x 14400 pixels for a widget no screen shows.
const int kMaxPreviewEdge = 2000;

bool sameProperties(const doc_properties_t &a, const doc_properties_t &b)
{
    return a.protect == b.protect && a.print == b.print && a.edit == b.edit && a.copy == b.copy
        && a.editNotes == b.editNotes && a.fillAndSign == b.fillAndSign
        && a.accessible == b.accessible && a.assemble == b.assemble && a.highPrint == b.highPrint
        && a.title == b.title && a.author == b.author && a.subject == b.subject
        && a.keywords == b.keywords && a.creator == b.creator && a.producer == b.producer
        && a.description == b.description && a.category == b.category
        && a.userPassword == b.userPassword && a.ownerPassword == b.ownerPassword
        && a.encryptionMethod == b.encryptionMethod && a.pageMode == b.pageMode
        && a.openPage == b.openPage && a.pageCount == b.pageCount
        && a.colorImageCompression == b.colorImageCompression && a.jpegQuality == b.jpegQuality
        && a.lossless == b.lossless && a.monochromeCompression == b.monochromeCompression;
}

// The protection part of the properties: whether, with which passwords, permissions and
// method.
bool sameProtection(const doc_properties_t &a, const doc_properties_t &b)
{
    return a.protect == b.protect && a.print == b.print && a.edit == b.edit && a.copy == b.copy
        && a.editNotes == b.editNotes && a.fillAndSign == b.fillAndSign
        && a.accessible == b.accessible && a.assemble == b.assemble && a.highPrint == b.highPrint
        && a.userPassword == b.userPassword && a.ownerPassword == b.ownerPassword
        && a.encryptionMethod == b.encryptionMethod;
}

// The protection fields of `from` put into `to`.
void copyProtection(const doc_properties_t &from, doc_properties_t &to)
{
    to.protect = from.protect;
    to.print = from.print;
    to.edit = from.edit;
    to.copy = from.copy;
    to.editNotes = from.editNotes;
    to.fillAndSign = from.fillAndSign;
    to.accessible = from.accessible;
    to.assemble = from.assemble;
    to.highPrint = from.highPrint;
    to.userPassword = from.userPassword;
    to.ownerPassword = from.ownerPassword;
    to.encryptionMethod = from.encryptionMethod;
}

// The protection of an opened encrypted file as the properties show it: its permissions, and
// as passwords only the one typed to open it (in the field of the password it matched).
// `method` names the encryption. False when the file is not encrypted.
bool fileProtection(const pdf_file_security_t &security, const QString &typedPassword,
                    doc_properties_t &shown, QString &method)
{
    const PdfDecryptor *d = security.decryptor;
    if (!d)
        return false;
    const qint32 p = security.permissions;
    shown.protect = true;
    shown.print = p & 0x4;
    shown.edit = p & 0x8;
    shown.copy = p & 0x10;
    shown.editNotes = p & 0x20;
    shown.fillAndSign = p & 0x100;
    shown.accessible = p & 0x200;
    shown.assemble = p & 0x400;
    shown.highPrint = p & 0x800;
    if (d->Revision() < 3) {
        // Revision 2 has no bits of their own for these: they follow the four it has.
        shown.fillAndSign = shown.editNotes;
        shown.accessible = shown.copy;
        shown.assemble = shown.edit;
        shown.highPrint = shown.print;
    }
    shown.userPassword.clear();
    shown.ownerPassword.clear();
    (d->OpenedWithOwnerPassword() ? shown.ownerPassword : shown.userPassword) = typedPassword;
    // A file whose embedded files alone are encrypted names their method: its streams are
    // stored in clear.
    switch (d->EmbeddedFilesOnly() ? d->EmbeddedFileMethod() : d->StreamMethod()) {
    case PdfCryptAESV3:
        method = QStringLiteral("AES 256 bits");
        break;
    case PdfCryptAESV2:
        method = QStringLiteral("AES 128 bits");
        break;
    default:
        method = QStringLiteral("RC4 %1 bits").arg(d->KeyLength() * 8);
        break;
    }
    method += QCoreApplication::translate("FileSettings", ", revision %1").arg(d->Revision());
    return true;
}

// A web address of the settings, or an empty one when the setting is not an http(s) address.
QUrl settingUrl(const char *key, const QString &path = QString())
{
    const QString base = QSettings().value(key).toString().trimmed();
    if (!base.startsWith("http://") && !base.startsWith("https://"))
        return QUrl();
    QUrl url(base + path, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

void MainWindow::enableHelpLinks()
{
    // The links stay enabled on a fresh install: each says what is not set up, and where, when
    // its address is missing, rather than staying grey without a reason.
    for (QAction *a : {ui->actionScrivet_on_the_Web, ui->actionSuggestions, ui->actionHelp,
                       ui->actionCheck_for_Update})
        a->setEnabled(true);
}

void MainWindow::helpLinkMissing(const QString &what, const char *key)
{
    dialogs->message(this, QCoreApplication::applicationName(),
                     tr("%1 is not set up.\nSet \"%2\" to an http:// or https:// address in the "
                        "settings file:\n%3")
                         .arg(what, QString::fromLatin1(key), QSettings().fileName()));
}

// ---- printing ----

bool MainWindow::printPreview(QPrinter *printer)
{
    // A printer of the print system that is not there (none set up, or the one chosen went
    // away) cannot start a job, nor can a PDF printer without a file (what Qt gives when the
    // system has no printer): say so, rather than that printing failed.
    const bool native = printer->outputFormat() == QPrinter::NativeFormat;
    if ((native && (printer->printerName().isEmpty() || !printer->isValid()))
        || (!native && printer->outputFileName().isEmpty())) {
        dialogs->message(this, QCoreApplication::applicationName(),
                         tr("No printer is set up. Add a printer in the system's printer "
                            "settings, or print to a PDF file."));
        return false;
    }
    // Printing reads pages through the loader the readers use.
    PageWalk walk(this);
    // An XPS package's pages not read yet are built through its own loader.
    PageLoader *loader = pdfLoader ? static_cast<PageLoader *>(pdfLoader) : xpsLoader;
    return document->print(*printer, loader, pdfLoader != nullptr);
}

namespace {

// The size of the current page in points: an XPS package's pages are in 1/96 inch.
QSizeF pageSizeInPoints(const Document &document, bool xps)
{
    const double toPoints = xps ? 72.0 / 96.0 : 1.0;
    return QSizeF(document.pageWidth() * toPoints, document.pageHeight() * toPoints);
}

} // namespace

void MainWindow::on_actionPrint_triggered()
{
    if (document->pageCount() <= 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle().remove("[*]"));
    const QSizeF page = pageSizeInPoints(*document, sourceIsXps);
    PrintSetup::preparePrinter(printer, page.width(), page.height());
    const bool noPrinter = QPrinterInfo::availablePrinters().isEmpty();
    if (noPrinter && !currentFile.isEmpty()) {
        // The file the dialog proposes otherwise is named after the document in the home or
        // current folder: the document itself when it lies there. Printing over it would
        // replace the user's file with its printed pages. The dialog reads the printer when
        // it is made.
        const QFileInfo document(currentFile);
        printer.setOutputFileName(
            document.dir().filePath(document.completeBaseName() + tr("-print") + ".pdf"));
    }
    QPrintDialog dialog(&printer, this);
    if (noPrinter) {
        // The system's dialog then offers printing to a file only, without a word why: the
        // dialog says it, and printing to a file stays possible.
        const QString notice = tr("No printer is set up: the document can be printed to a "
                                  "PDF file. Printers are set up in the system's print "
                                  "settings.");
        auto *label = new QLabel(notice, &dialog);
        label->setObjectName("noPrinterNotice");
        label->setWordWrap(true);
        if (auto *box = qobject_cast<QBoxLayout *>(dialog.layout()))
            box->insertWidget(0, label);
        dialog.setWindowTitle(tr("Print (no printer is set up)"));
    }
    if (dialogs->exec(&dialog) == QDialog::Accepted) {
        if (printPreview(&printer))
            PrintSetup::storePrinter(printer);
    }
    releaseCtrl();
}

void MainWindow::on_actionPrint_Preview_triggered()
{
    if (document->pageCount() <= 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    const double width = document->pageWidth();
    const double height = document->pageHeight();
    const QSizeF page = pageSizeInPoints(*document, sourceIsXps);
    PrintSetup::preparePrinter(printer, page.width(), page.height());
    // A page's preview: its size in the page's units, within kMaxPreviewEdge pixels.
    const auto preview = [this](int index) {
        const DocPage *p = document->page(index);
        if (!p)
            return QImage();
        const int w = std::max(1, int(p->pageWidth));
        const int h = std::max(1, int(p->pageHeight));
        const int maxEdge = std::max(w, h) > kMaxPreviewEdge ? kMaxPreviewEdge : 0;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        document->renderPagePreview(image, maxEdge, index, true);
        return image;
    };
    const int w = std::max(1, int(width));
    const int h = std::max(1, int(height));
    const int maxEdge = std::max(w, h) > kMaxPreviewEdge ? kMaxPreviewEdge : 0;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    document->renderPagePreview(image, maxEdge, document->currentPage(), true);
    // The dialog lays the sheet out in the page's proportions, within the image's size.
    const double previewWidth = maxEdge ? image.width() : w;
    const double previewHeight = maxEdge ? image.height() : h;
    PrintDialog dialog(this, &printer, image, previewWidth, previewHeight, document->pageCount(),
                       document->currentPage() + 1);
    // Other pages of the range are shown as the user moves through it; a page not read
    // yet is built for its picture and released again, as printing does.
    dialog.setPageRenderer([this, preview](int index) {
        PageWalk walk(this);
        PageLoader *loader = pdfLoader ? static_cast<PageLoader *>(pdfLoader) : xpsLoader;
        document->completePages();
        const bool built = document->buildMissingPage(index, loader);
        const QImage image = preview(index);
        if (built)
            document->releaseBuiltPage(index);
        return image;
    });
    if (dialogs->exec(&dialog) == QDialog::Accepted) {
        if (printPreview(&printer))
            PrintSetup::storePrinter(printer);
    }
    releaseCtrl();
}

// ---- document properties ----

void MainWindow::on_actionProperties_triggered()
{
    FileSettings dialog(this);
    docProperties.pageCount = document->pageCount();
    // An encrypted file whose own protection a save keeps shows that protection, not the
    // defaults for new protection.
    doc_properties_t shown = docProperties;
    pdf_file_security_t security;
    QString method;
    const bool ownProtection = document->m_keepFileSecurity && pdfLoader
        && pdfLoader->fileSecurity(security)
        && fileProtection(security, filePassword, shown, method);
    dialog.setDocumentProperties(shown);
    if (ownProtection)
        dialog.setFileProtection(method);
    const int faces = document->fontFaces().count();
    for (int i = 0; i < faces; ++i)
        dialog.addFontItem(document->fontFaceName(i), tr("Type: TrueType"),
                           tr("Postscript Name: ") + document->fontFacePostscriptName(i));
    for (int i = 0; i < document->type3FontCount(); ++i)
        dialog.addFontItem(document->type3FontName2(i), tr("Type: Type3"),
                           document->type3FontName(i));
    if (dialogs->exec(&dialog) == QDialog::Accepted) {
        doc_properties_t edited = dialog.documentProperties();
        // A changed title, password or view is a change of the document: closing asks to
        // save it.
        if (!sameProperties(edited, shown))
            modified = true;
        if (!sameProtection(edited, shown)) {
            // Changed protection replaces an encrypted file's own at the next save.
            document->m_keepFileSecurity = false;
        } else if (ownProtection) {
            // The file's own protection stays the file's: the window's record keeps the
            // protection for new saves, and no typed password reaches it.
            copyProtection(docProperties, edited);
        }
        docProperties = edited;
    }
    releaseCtrl();
}

void MainWindow::on_actionDocument_Info_triggered()
{
    on_actionProperties_triggered();
}

// ---- preferences ----

void MainWindow::on_actionPreferences_triggered()
{
    const QString title = windowTitle();
    MainOptionsDialog options(nullptr);
    systemFonts.waitUntilBuilt();
    options.setFontList(systemFonts);
    options.setValues(mouseMoveTime, openPdfAfterSaving, selectedItemHoverMouse, antialiasing,
                      checkUpdates, pdfA,
                      OptionsFont {defaultFont, defaultFontSize, QRgb(defaultFontColor)},
                      createBackupFile, destinationSaveAs, strDestinationSaveAs, showMediaBox);
    options.setHighlightColors(highlightFormColor, highlightRequiredFormColor);
    options.setUpdatePageVisible(checkUpdatesAllowed);
    dialogs->runOptions(&options);
    if (!options.isAccepted()) {
        setWindowTitle(title);
        return;
    }
    OptionsFont font;
    options.getValues(mouseMoveTime, openPdfAfterSaving, selectedItemHoverMouse, antialiasing,
                      checkUpdates, pdfA, font, createBackupFile, destinationSaveAs,
                      strDestinationSaveAs, showMediaBox);
    defaultFont = font.family;
    defaultFontSize = font.size;
    defaultFontColor = font.color;
    QRgb highlight = 0, required = 0;
    options.getHighlightColors(highlight, required);
    highlightFormColor = highlight;
    highlightRequiredFormColor = required;

    applySettingsToDocument();
    writeSettings();
    // Every window gets a language change and sets its texts again.
    loadAppTranslator(QSettings().value("lang").toString(), appDir);
    setWindowTitle(title);
    releaseCtrl();
    repaintDoc();
}

// ---- new document ----

void MainWindow::on_actionNew_triggered()
{
    if (!checToSave())
        return;
    show();
    NewPageDialog dialog(nullptr);
    dialog.setWindowTitle(tr("Create a new blank PDF"));
    dialog.hidePosition();
    if (dialogs->exec(&dialog) == QDialog::Accepted) {
        messageBar->hide();
        stopPageThreads();
        clearDocumentPanels();
        document->clear();
        thumbnails->clear();
        requestedPages.clear();
        int width = -1, height = -1, count = 1;
        QRect box;
        dialog.getNewDocumentOptions(width, height, count, box);
        document->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        document->adjustSize();
        document->setUnitsPerInch(72);
        const gfx_rect_t content {float(box.x()), float(box.y()), float(box.width()),
                                  float(box.height())};
        for (int i = 0; i < count; ++i) {
            document->addPage(width, height, content);
            thumbnails->appendThumbnail(true);
        }
        applyActualSize();
        document->layoutPages(true);
        thumbnails->refreshAll();
        modified = false;
        setWindowTitle(QCoreApplication::applicationName() + "[*]");
        for (QString *text :
             {&docProperties.title, &docProperties.author, &docProperties.subject,
              &docProperties.keywords, &docProperties.creator, &docProperties.producer,
              &docProperties.description, &docProperties.category})
            text->clear();
        docProperties.pageCount = count;
        docProperties.openPage = 1;
        resetDocumentState();
        documentName = tr("\"untitled\"");
        currentFile.clear();
        filedialogs::setDocumentFolder(QString());
        sourceIsPdf = false;
        sourceIsXps = false;
        enabledDocActions(true);
        docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        // The new document starts at its top: the scroll position of the previous one would
        // hide the top of the new page.
        docScrollArea->verticalScrollBar()->setValue(0);
        docScrollArea->horizontalScrollBar()->setValue(0);
        PageChange();
    }
    repaint();
    releaseCtrl();
}

// ---- Help menu ----

void MainWindow::on_actionSuggestions_triggered()
{
    const QUrl url = settingUrl("web_site", QString("/forum/viewforum.php?f=4&ver") + kBuildText);
    if (url.isEmpty())
        helpLinkMissing(tr("The web site's address"), "web_site");
    else
        QDesktopServices::openUrl(url);
}

void MainWindow::on_actionHelp_triggered()
{
    const QUrl url = settingUrl("manual_url");
    if (url.isEmpty())
        helpLinkMissing(tr("The manual's address"), "manual_url");
    else
        QDesktopServices::openUrl(url);
}

void MainWindow::on_actionScrivet_on_the_Web_triggered()
{
    const QUrl url = settingUrl("web_site", QString("/scrivet.php?-about&ver=") + kBuildText);
    if (url.isEmpty())
        helpLinkMissing(tr("The web site's address"), "web_site");
    else
        QDesktopServices::openUrl(url);
}

void MainWindow::on_actionAbout_Scrivet_triggered()
{
    AboutDialog about(nullptr);
    dialogs->exec(&about);
}

void MainWindow::menuView_aboutToShow()
{
    const QList<int> sizes = splitter->sizes();
    ui->actionObject_Inspector_menu->setChecked(sizes.size() >= 3 && sizes[2] >= 50);
}

// ---- settings applied at start ----

void MainWindow::enterSessionMode(int mode)
{
    switch (mode) {
    case 0:
        on_actionEdit_Document_triggered(true);
        break;
    case 1:
        on_actionEdit_Text_triggered(true);
        break;
    case 2:
        on_actionLock_Fields_triggered(true);
        break;
    case 3:
        on_actionSelect_Text_triggered(true);
        break;
    default:
        break;
    }
}
