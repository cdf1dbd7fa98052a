// Formatted text: the rich-text window runs over a picture of the current page; the text it
// applies arrives as a one-page PDF, whose content is read onto the current page as new
// shapes in one undo step. The PDF lives in a private temporary folder, so no other program
// (nor a second window started in the same second) can put its own file under that name.

#include "app/MainWindow.h"

#include "app/ShellDialogs.h"
#include "interpreter/PageImport.h"
#include "model/Document.h"
#include "panels/QHtmlFormEditor.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTime>

void MainWindow::on_actionAdd_Formatted_Text_triggered()
{
    insertFormattedText(false);
}

void MainWindow::addClipboardText(const QString &text)
{
    Q_UNUSED(text);
    insertFormattedText(true);
}

void MainWindow::insertFormattedText(bool paste)
{
    if (readOnly)
        return;
    DocPage *page = document->page(document->currentPage());
    if (!page)
        return;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        dialogs->message(this, QCoreApplication::applicationName(),
                         tr("No temporary folder for the formatted text."));
        return;
    }
    const QString pdfName
        = folder.filePath(QTime::currentTime().toString(Qt::TextDate).remove(':') + ".pdf");
    QFile::remove(pdfName);

    auto *editor = new QHtmlFormEditor;
    editor->setOutputFileName(pdfName);
    QHtmlFormEditor::Questions questions;
    questions.report = [this](QWidget *parent, const QString &text) {
        dialogs->message(parent, QCoreApplication::applicationName(), text);
    };
    questions.askApply = [this](QWidget *parent) {
        switch (dialogs->askToSave(
            parent, tr("The document has been modified.\nDo you want to apply your changes?"),
            true)) {
        case ShellDialogs::Save:
            return QHtmlFormEditor::ApplyAndClose;
        case ShellDialogs::CloseWithoutSaving:
            return QHtmlFormEditor::Discard;
        default:
            return QHtmlFormEditor::KeepOpen;
        }
    };
    editor->setQuestions(questions);
    editor->resize(std::min(qRound(page->pageWidth * 1.33), 800),
                   std::min(qRound(page->pageHeight * 1.33 + 80), 800));
    QImage image(100, 100, QImage::Format_ARGB32);
    document->renderPageImage(image, 4.0 / 3.0, document->currentPage());
    editor->setPageImage(image);
    if (paste)
        editor->paste();
    editor->show();
    editor->centerOnScreen();
    while (editor->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    delete editor;

    if (QFile::exists(pdfName)) {
        // The text stays where the window showed it over the page: no offset.
        PageImportContext context;
        context.systemFonts = &systemFonts;
        context.resourceDir = appDir + "/";
        context.attachmentCounter = &attachmentCounter;
        importPdfPage(*document, pdfName, QPoint(0, 0), context);
        updateFontLists();
        enabledUndoRedoActions();
    }
    document->applyZoomToCurrentPage();
    releaseCtrl();
    PageChange();
    QFile::remove(pdfName);
}
