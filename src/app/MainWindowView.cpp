#include "app/MainWindow.h"

#include "panels/QThumbnailsList.h"

#include "app/PageSpinBox.h"
#include "app/ScrollArea.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfPageLabels.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>

void MainWindow::zoom_currentIndexChanged(int index)
{
    zoomGuard = true;
    docScrollArea->verticalScrollBar()->setValue(document->setZoomStep(index + 1));
    ui->actionActual_Size->setEnabled(index != 3);
    zoomGuard = false;
}

void MainWindow::on_actionZoom_In_triggered()
{
    if (zoomCombo->currentIndex() < zoomCombo->count() - 1)
        zoomCombo->setCurrentIndex(zoomCombo->currentIndex() + 1);
}

void MainWindow::on_actionZoom_Out_triggered()
{
    if (zoomCombo->currentIndex() > 0)
        zoomCombo->setCurrentIndex(zoomCombo->currentIndex() - 1);
}

void MainWindow::on_actionActual_Size_triggered()
{
    applyActualSize();
}

void MainWindow::scrollMouse(int delta)
{
    if (!ctrlHeld)
        return;
    const int index = zoomCombo->currentIndex() + (delta > 0 ? 1 : -1);
    if (index < 0 || index >= zoomCombo->count())
        return;
    zoomGuard = true;
    zoomCombo->setCurrentIndex(index);
    zoomGuard = false;
}

void MainWindow::scrollBy(int dy)
{
    if (zoomGuard || ctrlHeld)
        return;
    // Open note windows are children of the view: they move with the pages.
    document->movePopupWindows(dy);
    document->repaintVisiblePages();
}

void MainWindow::MoveDoc(int dx, int dy)
{
    docScrollArea->scrollView(dx, dy);
}

void MainWindow::on_actionFirst_Page_triggered()
{
    document->firstPage();
    docScrollArea->syncVerticalBar();
}

void MainWindow::on_actionPrevious_Page_triggered()
{
    document->previousPage();
    docScrollArea->syncVerticalBar();
}

void MainWindow::on_actionNext_Page_triggered()
{
    document->nextPage();
    docScrollArea->syncVerticalBar();
}

void MainWindow::on_actionLast_Page_triggered()
{
    document->lastPage();
    docScrollArea->syncVerticalBar();
    // The end of the document shows, also when the last page is taller than the view.
    QScrollBar *bar = docScrollArea->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::Spin_valueChanged(int value)
{
    if (updateGuard || value == document->currentPage() + 1)
        return;
    document->gotoPage(value - 1);
    docScrollArea->syncVerticalBar();
}

void MainWindow::needReloadPage(int index)
{
    // An undo or redo moved the undo position, towards the saved one or away from it.
    modified.refresh();
    if (updateGuard)
        return;
    // The page's objects changed: its thumbnail is drawn again at its next paint.
    if (thumbnails)
        thumbnails->invalidatePage(index);
    PageChange();
}

QStringList MainWindow::pageLabelTexts() const
{
    // The labels belong to the opened file's pages: a page keeps the label of the file page
    // it shows wherever it was moved; a page from elsewhere shows its number.
    const pdf_document_data_t *data = docProperties.documentData.get();
    if (!data || !data->pageLabels)
        return QStringList();
    const int count = document->pageCount();
    // A page not made yet (a long file's later pages) is still the file's page of its place;
    // asking for it would make every page at once.
    const auto sourceOf = [this](int i) {
        const DocPage *page = document->madePage(i);
        return page ? page->sourcePage : i;
    };
    int filePages = 0;
    for (int i = 0; i < count; ++i)
        filePages = std::max(filePages, sourceOf(i) + 1);
    const QStringList fileLabels = pagelabels::labelTexts(data->pageLabels, filePages);
    if (fileLabels.isEmpty())
        return QStringList();
    QStringList labels;
    labels.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int source = sourceOf(i);
        labels << (source >= 0 && source < fileLabels.size() ? fileLabels.at(source)
                                                             : QString::number(i + 1));
    }
    return labels;
}

void MainWindow::PageChange()
{
    const bool wasGuarded = updateGuard;
    updateGuard = true;
    const int count = document->pageCount();
    const int current = document->currentPage();
    // Labelled pages show their label in the page box and under their thumbnail; the page's
    // place in the document stays beside the box.
    const QStringList labels = pageLabelTexts();
    static_cast<PageSpinBox *>(pageSpin)->setPageLabels(labels);
    thumbnails->setPageLabels(labels);
    pageSpin->setMaximum(count);
    pageSpin->setValue(current + 1);
    pageLabel->setText(labels.isEmpty() ? " / " + QString::number(count)
                                        : QString(" (%1 / %2)").arg(current + 1).arg(count));
    ui->actionFirst_Page->setEnabled(current != 0 && count > 0);
    ui->actionPrevious_Page->setEnabled(current != 0 && count > 0);
    ui->actionNext_Page->setEnabled(current + 1 != count && count > 0);
    ui->actionLast_Page->setEnabled(current + 1 != count && count > 0);
    enabledUndoRedoActions();
    syncThumbnails();
    thumbnails->setCurrentPage(current);
    docScrollArea->syncVerticalBar();
    updateGuard = wasGuarded;
    currentShapeChanged(document->currentShape());
}

void MainWindow::setupPageKeys()
{
    // Home and End (with or without Ctrl) go to the first and last page. Editors on the page
    // keep the keys for themselves: they take the shortcut override for cursor movement.
    ui->actionFirst_Page->setShortcuts(
        {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)});
    ui->actionLast_Page->setShortcuts(
        {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)});
}
