// Finding text: the find box's Find Next (Return, Find, Find Next) and the search panel's
// whole-document search and its hits. Both read pages through the loader the reading
// threads use: the threads finish first and are given no page during the walk (PageWalk).

#include "app/MainWindow.h"

#include "app/ScrollArea.h"
#include "app/SearchFormTab.h"
#include "app/ShellDialogs.h"
#include "app/TabWidget.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "xps/XpsParser.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

void MainWindow::setupFind()
{
    searchTab = new SearchFormTab(leftPanel);
    connect(searchTab, &SearchFormTab::searchAll, this, &MainWindow::searchAll);
    connect(searchTab, &SearchFormTab::GotoSearchResult, this, &MainWindow::gotoSearchResult);
    connect(document, &Document::searchRes, this, &MainWindow::searchRes);
    findToolBar = addToolBar(tr("Find"));
    findToolBar->setObjectName("toolBar_Find");
    findBox = new SearchLineEdit(findToolBar);
    findBox->setObjectName("findBox");
    findBox->setStyleSheet("QLineEdit {padding: 0 16px;} ");
    findBox->setMaximumWidth(200);
    findToolBar->addWidget(findBox);
    connect(findBox, &QLineEdit::returnPressed, this, &MainWindow::findReturnPressed);
}

void MainWindow::clearSearchHits()
{
    if (searchTab)
        searchTab->clearText();
}

void MainWindow::giveViewportHeight()
{
    if (docScrollArea)
        document->setViewportHeight(docScrollArea->viewport()->height());
}

void MainWindow::findReturnPressed()
{
    giveViewportHeight();
    if (findBox->text().isEmpty()) {
        findBox->setFocus();
        return;
    }
    // With no document there is nothing to search: say so instead of "Can't find".
    if (document->pageCount() == 0) {
        statusBar()->showMessage(tr("No document is open."), 5000);
        return;
    }
    bool found = false;
    {
        PageWalk walk(this);
        if (pdfLoader)
            found = document->findNext(progressBar, pdfLoader, true, findBox->text());
        else if (xpsLoader)
            found = document->findNext(progressBar, xpsLoader, false, findBox->text());
    }
    if (!found)
        dialogs->message(this, QCoreApplication::applicationName(),
                         tr("Can't find :") + " " + findBox->text());
}

void MainWindow::on_actionFind_triggered()
{
    findReturnPressed();
}

void MainWindow::on_actionFind_Next_triggered()
{
    findReturnPressed();
}

void MainWindow::searchAll(const QString &text, bool caseSensitive)
{
    searchTab->clearText();
    PageWalk walk(this);
    // The panel repaints and takes its Stop (or Escape) between pages.
    searchTab->beginSearch();
    const auto keepGoing = [this] { return searchTab->keepSearching(); };
    if (pdfLoader)
        document->searchAll(progressBar, pdfLoader, true, text, caseSensitive, keepGoing);
    else if (xpsLoader)
        document->searchAll(progressBar, xpsLoader, false, text, caseSensitive, keepGoing);
    searchTab->endSearch();
}

void MainWindow::searchRes(const QList<search_st_t> &hits)
{
    searchTab->addResults(hits);
}

void MainWindow::gotoSearchResult(int page, int shapeNo, const QString &text, bool caseSensitive)
{
    giveViewportHeight();
    PageWalk walk(this);
    document->showSearchResult(page, shapeNo, text, caseSensitive,
                               pdfLoader ? static_cast<PageLoader *>(pdfLoader)
                                         : static_cast<PageLoader *>(xpsLoader));
}
