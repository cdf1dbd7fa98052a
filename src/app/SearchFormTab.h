#pragma once

// The search box (a line edit with a search button at its left and a clear button at its
// right end; the find box of the find toolbar is one too) and the "Search" panel of the left
// side panel: the box, a "Case Sensitive" check box, the hit count and the list of hits.
// The panel asks the window to search (searchAll), receives the hits (addResults) and
// reports a clicked hit (GotoSearchResult).

#include "model/page/DocPage.h"

#include <QDialog>
#include <QLineEdit>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

class SearchLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SearchLineEdit(QWidget *parent = nullptr);

    QToolButton *clearButton() const { return m_clear; }
    QToolButton *searchButton() const { return m_search; }

signals:
    void ClearText();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void updateCloseButton(const QString &text);
    void ReturnPressed();
    void clearText();

private:
    QToolButton *m_clear = nullptr;
    QToolButton *m_search = nullptr;
};

class SearchFormTab : public QDialog
{
    Q_OBJECT

public:
    explicit SearchFormTab(QWidget *parent = nullptr);

    void addResults(const QList<search_st_t> &hits);
    // Forgets every hit and empties the list (the count label stays until the next batch).
    void clearText();

    // While a search runs: the Stop button shows, and the only input the application
    // takes is a click on it or Escape (anywhere), both of which ask the search to stop;
    // every other key, click or close waits until the search ends.
    void beginSearch();
    void endSearch();
    bool stopRequested() const { return m_stopRequested; }
    // Lets the panel repaint and take the Stop; true while the search may go on.
    bool keepSearching();

    SearchLineEdit *searchBox() const { return m_box; }
    QPushButton *stopButton() const { return m_stop; }
    QCheckBox *caseBox() const { return m_case; }
    QListWidget *list() const { return m_list; }
    QLabel *countLabel() const { return m_label; }

signals:
    void searchAll(const QString &text, bool caseSensitive);
    void GotoSearchResult(int page, int shape, const QString &text, bool caseSensitive);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void findReturnPressed();
    void itemClicked(QListWidgetItem *item);

private:
    void retranslate();

    QCheckBox *m_case = nullptr;
    SearchLineEdit *m_box = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_label = nullptr;
    QGroupBox *m_group = nullptr;
    QPushButton *m_stop = nullptr;
    bool m_searching = false;
    bool m_stopRequested = false;
    QList<search_st_t> m_hits;
    QString m_lastText;
    bool m_caseSensitive = false;
};
