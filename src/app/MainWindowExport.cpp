// The window's exports: pages to image files, the document as HTML or DOCX, and the XPS
// save behind Save and Save As. Each waits for the page-reading threads (the export reads
// pages through the same loader), asks through the window's dialogs and tells the user
// whether the files were written.

#include "app/MainWindow.h"

#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "dialogs/SaveImageDialog.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "xps/XpsParser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>

namespace {

// Shows the wait cursor while the window is on screen.
class WaitCursor
{
public:
    explicit WaitCursor(QWidget *window)
        : m_on(window->windowHandle() && window->windowHandle()->isExposed())
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }

private:
    bool m_on;
};

} // namespace

bool MainWindow::saveXpsToDisk(const QString &target)
{
    WaitCursor wait(this);
    bool ok;
    {
        // The pages shown meanwhile are asked for once the loader reads the written package.
        PageWalk walk(this);
        ok = document->saveXps(pdfLoader, xpsLoader, progressBar, target, docProperties, -1, -1);
        if (ok && xpsLoader && !pdfLoader) {
            // Pages not read yet come from the written package from now on.
            xpsLoader->reopenFile(target, nullptr, document);
            document->renumberSourcePages();
            requestedPages.clear();
        }
    }
    if (!ok) {
        dialogs->message(this, tr("Save failed"), tr("Can't save to the file:") + target);
        return false;
    }
    documentName = target;
    modified = false;
    setFileTitle();
    return true;
}

void MainWindow::on_actionSave_As_Image_triggered()
{
    if (document->pageCount() < 1)
        return;
    // The window's remembered choices: read at start, followed by the opened file's name,
    // and written back with the other settings.
    QString path = exportImagePath;
    QString format = imageFormat;
    int tiffFormat = this->tiffFormat;
    int jpegLevel = this->jpegLevel;
    bool transparent = exportImageTransparent;
    bool antialiasing = exportImageAntialiasing;

    SaveImageDialog dialog(this);
    dialog.askFileName = [this](QWidget *parent, const QString &caption, const QString &start,
                                const QString &filter) {
        return dialogs->getSaveFileName(parent, caption, start, filter, nullptr);
    };
    dialog.showMessage = [this](QWidget *parent, const QString &title, const QString &text) {
        dialogs->message(parent, title, text);
    };
    dialog.setPageCount(document->pageCount());
    dialog.setValues(path, format, tiffFormat, jpegLevel, transparent, antialiasing);
    dialog.setPageWidth(int(document->pageWidth()));
    dialog.setPageHeight(int(document->pageHeight()));
    if (dialogs->exec(&dialog) != QDialog::Accepted) {
        releaseCtrl();
        return;
    }
    path = dialog.fileName();
    format = dialog.format();
    int first = 1, last = document->pageCount();
    dialog.getPageRange(first, last);
    tiffFormat = dialog.tiffCompression();
    jpegLevel = dialog.jpegQuality();
    antialiasing = dialog.isAntialiasing();
    transparent = dialog.isTransparent();
    exportImagePath = path;
    imageFormat = format;
    this->tiffFormat = tiffFormat;
    this->jpegLevel = jpegLevel;
    exportImageTransparent = transparent;
    exportImageAntialiasing = antialiasing;
    QSettings settings;
    settings.setValue("export_image_path", path);
    settings.setValue("image_format", format);
    settings.setValue("tiff_format", tiffFormat);
    settings.setValue("jpeg_level", jpegLevel);
    settings.setValue("export_image_transparent", transparent);
    settings.setValue("export_image_antialiasing", antialiasing);

    bool ok = false;
    {
        WaitCursor wait(this);
        PageWalk walk(this);
        // A page is rendered at one pixel a point times the zoom: the chosen resolution in
        // pixels per inch is reached at resolution / 72, whatever the screen's resolution.
        PageLoader *loader = pdfLoader ? static_cast<PageLoader *>(pdfLoader) : xpsLoader;
        ok = document->exportImages(path, format, first, last, dialog.dpi() / 72.0, tiffFormat,
                                    jpegLevel, dialog.dpi(), dialog.isMultiPage(), transparent,
                                    antialiasing, loader, pdfLoader != nullptr, nullptr, true);
    }
    showMessage(ok ? tr("Export completed") : tr("Export failed"));
    releaseCtrl();
}

void MainWindow::exportDocumentAs(bool html)
{
    if (document->pageCount() < 1)
        return;
    const QString caption = html ? tr("Save As HTML") : tr("Save As Docx");
    const QString filter = html ? tr("HTML Files (*.html)") : tr("Docx Files (*.docx)");
    const QString ending = html ? QStringLiteral(".html") : QStringLiteral(".docx");
    // Proposed: the document's name with the export's extension, in the document's folder.
    QString start = savePath;
    if (!currentFile.isEmpty()) {
        const QFileInfo source(currentFile);
        start = source.absolutePath() + "/" + source.completeBaseName() + ending;
    }
    QString name = dialogs->getSaveFileName(this, caption, start, filter, nullptr);
    if (name.size() > 3) {
        if (name.right(ending.size()).toLower() != ending)
            name += ending;
        bool ok = false;
        {
            WaitCursor wait(this);
            PageWalk walk(this);
            PageLoader *loader = pdfLoader ? static_cast<PageLoader *>(pdfLoader) : xpsLoader;
            ok = html ? document->exportHtml(name, docProperties, -1, -1, loader)
                      : document->exportDocx(name, docProperties, -1, -1, loader);
        }
        // A folder is remembered only when the file went into it.
        if (ok)
            savePath = QFileInfo(name).absoluteDir().absolutePath() + "/";
        showMessage(ok ? tr("Export completed") : tr("Export failed"));
    }
    releaseCtrl();
}

void MainWindow::on_actionHTML_triggered()
{
    exportDocumentAs(true);
}

void MainWindow::on_actionSave_as_Docx_triggered()
{
    exportDocumentAs(false);
}
