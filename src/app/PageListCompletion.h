#pragma once

// Makes the page widgets an opened document still lacks once its first screen is on
// screen. Opening a long document makes widgets only for the pages that fill the first
// screen (Document::setDeferPages); the others follow here, right after the page on screen
// has been painted with its content, or at once when the user reaches for the document
// first (any key, click, wheel turn or drop), so that every command sees the whole list.

#include <QObject>

#include <functional>

class Document;
class QWidget;

class PageListCompletion : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // True while a page-reading thread may touch the document's page list (the
        // document's own hook waits for it before the list grows).
        std::function<bool()> readersBusy;
        // Called after the list is whole.
        std::function<void()> completed;
    };

    PageListCompletion(Document *document, QWidget *window, Hooks hooks, QObject *parent);

    // Watches for the moment to finish the list, when the document has later pages.
    void arm();
    // A page's content is in: once the page on screen has been painted, the list follows.
    void pageLoaded(int index);
    // Finishes the list now, after the page being read (if any).
    void completeNow();
    bool isArmed() const { return m_armed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void disarm();
    // Finishes the list when the readers leave it alone, else looks again shortly.
    void completeWhenIdle();
    void complete();

    Document *m_document;
    QWidget *m_window;
    Hooks m_hooks;
    bool m_armed = false;
    bool m_scheduled = false;
};
