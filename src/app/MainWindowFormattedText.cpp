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
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTime>

namespace {

// Ends a loop when the watched window is hidden (closed), not when it is minimised.
class HideWatch : public QObject
{
public:
    HideWatch(QWidget *window, QEventLoop *loop)
        : m_window(window)
        , m_loop(loop)
    {
        window->installEventFilter(this);
    }
    ~HideWatch() override { m_window->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A minimised window gets a hide event too, but stays visible.
        if (watched == m_window && event->type() == QEvent::Hide && !m_window->isVisible())
            m_loop->quit();
        return false;
    }

private:
    QWidget *m_window;
    QEventLoop *m_loop;
};

} // namespace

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
    {
        // A loop of its own that sleeps until events come and ends when the window hides:
        // polling with a time limit never waited (a time limit drops WaitForMoreEvents) and
        // kept one core busy while the window was open.
        QEventLoop wait;
        HideWatch watch(editor, &wait);
        if (editor->isVisible())
            wait.exec();
    }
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
