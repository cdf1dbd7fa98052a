#pragma once

// The strip of page thumbnails in the "Pages" tab: one square cell per page in a grid, each
// page rendered lazily through the document when its cell is painted, the current page
// highlighted, a multi-selection (Ctrl-click, Shift-click, rubber band) and reordering by
// dragging thumbnails. Which pages exist and which is current is told to it by the main
// window and the loaders; everything runs on the GUI thread.
//
// A thumbnail holds no image until its cell is first painted, and only a bounded number of
// rendered images is kept: a document of thousands of pages would otherwise hold a full
// thumbnail image per page.

#include "model/LoaderPanels.h"

#include <QCursor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

class Document;
class QKeyEvent;

struct thumbnail_t
{
    // The page's rendering; null until the cell is painted (or after it was dropped to keep
    // the number of images bounded).
    QImage image;
    // The image shows the page's loaded content; false means the next paint renders again.
    bool rendered = false;
    // Top-left corner of the cell in strip coordinates.
    int x = 0;
    int y = 0;
    // The page's content is present in the document model.
    bool loaded = false;
    bool selected = false;
    // When the image was last painted, for dropping the least recently shown images.
    quint64 lastUse = 0;
};

class QThumbnailsList : public QWidget, public ThumbnailSink
{
    Q_OBJECT

public:
    explicit QThumbnailsList(QWidget *parent = nullptr);
    ~QThumbnailsList() override;

    // Rendered images kept at most; cells painted later drop the least recently used ones.
    static constexpr int kMaxImages = 96;
    static constexpr int kMinSize = 60;
    static constexpr int kMaxSize = 350;

    void setDocument(Document *document) { m_document = document; }
    Document *document() const { return m_document; }

    void appendThumbnail(bool loaded) override;
    void insertThumbnail(int index, bool loaded) override;
    void clear();
    void setCurrentPage(int index);
    void updatePage(int index);
    void invalidatePage(int index);
    void markAllPagesLoaded();
    void refreshAll();
    bool reduceSize();
    bool enlargeSize();
    void parentResized();
    void getSelectedPages(QList<int> &pages) const;
    void removePages(const QList<int> &pages);
    void removePageRange(int from, int to);
    void setModifierKey(QKeyEvent *event);
    void clearModifierKeys();

    // Read access for the window and tests.
    // The text under each page: its label where the document labels its pages (one a page,
    // in page order), else its number.
    void setPageLabels(const QStringList &labels);
    QString pageLabel(int index) const;
    int count() const { return int(m_thumbnails.size()); }
    int currentPage() const { return m_currentPage; }
    int cellSize() const { return m_size; }
    const thumbnail_t *thumbnail(int index) const;
    int imageCount() const;
    QRect cellRect(int index) const;
    QRect imageRect(int index) const;
    // The image rectangle for an image of w x h in a cell at (x, y) of side s.
    static QRect imageRect(int w, int h, int x, int y, int s);
    bool multiColumn() const { return m_multiColumn; }
    int dropTarget() const { return m_dropTarget; }
    bool dropAfter() const { return m_dropAfter; }

    // Set by the window while the scroll bar of the strip's scroll area is held.
    bool scrollBarPressed = false;

    // While a document's pages are appended one by one, the strip keeps its size and takes
    // the size of all of them once the hold ends: growing it row by row made the scroll area
    // recompute its scroll bars for every page of a long document. Holds nest.
    void holdSize();
    void releaseSize();

signals:
    // A range move (1-based from, to, position) for the window's move slot.
    void movePages(int from, int to, int pos);
    // A drop of dragged thumbnails: the pages (ascending indices) and the target index of
    // Document::movePages. The window carries it out, so that the move is recorded as a
    // change of the document and the page readers are idle while the pages move.
    void dropPages(const QList<int> &pages, int target);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Ctrl and Shift as the pointer event has them.
    void takeModifiers(const QMouseEvent *event);
    void arrangeThumbnails();
    // Places the last cell in the grid of the last arrangement.
    void placeLastThumbnail();
    // Places cell i of a grid of that many columns.
    void placeThumbnail(int i, int columns);
    // Resizes the strip to the viewport's width and to rows cells (at least the viewport).
    void fitHeight(int rows);
    int stripWidth() const;
    int columnsForWidth() const;
    int hitCell(const QPoint &point) const;
    void repaintCell(int index);
    void updateDropTarget(const QPoint &point);
    void dropSelectedPages();
    QCursor dragCursor() const;
    void clampCurrent();
    void dropOldImages(const QRect &keepVisible);
    void gotoCurrent();
    // Scrolls the current page's cell into view; false when the strip has no room to show
    // it (its panel is closed).
    bool scrollToCurrent();

    QList<thumbnail_t *> m_thumbnails;
    Document *m_document = nullptr;
    int m_currentPage = -1;
    QStringList m_pageLabels;
    // The current page changed while the strip could not show it: it is scrolled to once
    // the strip has room again.
    bool m_currentOutOfView = false;
    int m_size = 200;
    // The number of columns the cells were last arranged in (0: never).
    int m_arrangedColumns = 0;
    // holdSize() depth, and the rows asked for while held (-1: none).
    int m_sizeHolds = 0;
    int m_heldRows = -1;
    bool m_ctrlHeld = false;
    bool m_shiftHeld = false;
    bool m_multiColumn = false;
    bool m_dragArmed = false;
    int m_dragSource = -1;
    int m_dropTarget = -100;
    bool m_dropAfter = false;
    bool m_bandActive = false;
    QRect m_band;
    int m_bandHover = -1;
    quint64 m_useClock = 0;
};
