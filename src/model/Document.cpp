/*
 * Keeps the ordered list of page widgets of an open document, hands them the shared settings and
 * fonts, and passes their signals on. Pages come in through addPage, which may leave those past
 * the first screens as plain records until completePages turns them into widgets. List indexes
 * count from 0, while the page targets of actions count from 1. A page has an id that stays with
 * it when it moves, and the index it had in the file; from these two the last functions work out
 * where a file's pages went, for the writer and for GoTo actions.
 */
#include "model/Document.h"

#include "model/PdfPageWriter.h"

#include "core/DebugLog.h"

#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <utility>

#include <clocale>

Document::Document(QWidget *parent, int width, int height, const QString &appDir)
    : QWidget(parent)
    , m_appDir(appDir)
    , m_width(width)
    , m_height(height)
{
    setGeometry(0, 0, width, height);
    setBackgroundRole(QPalette::Dark);
    // Numbers are formatted with a decimal point everywhere. Set once here, on the GUI
    // thread before any page is read: changing the C locale while a reading thread formats
    // numbers would race.
    std::setlocale(LC_NUMERIC, "C");
    // Covers default-constructed QLocale objects, which do not follow the C library's setting
    // above.
    QLocale::setDefault(QLocale::c());
    registerPdfShapeMetaTypes();
    qRegisterMetaType<search_st_t>("search_st_t");
    qRegisterMetaType<QList<search_st_t>>("QList<search_st_t>");
}

Document::~Document()
{
    // The clipboard goes before the fonts, since its shapes point at them.
    m_clipboard.clear();
    releaseFonts();
    qDeleteAll(m_pages);
    m_pages.clear();
}

// ---- creating pages ----

DocPage *Document::createPage(double width, double height)
{
    // The document's size follows the page made last, so a caller that makes several pages at once
    // has to restore it, as completePages does.
    m_width = width;
    m_height = height;
    auto *p = new DocPage(this, width, height, m_appDir, &m_fontFaces, m_readOnly);
    p->systemFonts = m_systemFonts;
    p->defaultFontFamily = m_defaultFontFamily;
    p->defaultFontSize = m_defaultFontSize;
    p->defaultTextColor = quint32(m_defaultFontColor);
    p->hoverFrames = m_hoverHighlight;
    p->setAntialiasing(m_antialiasing);
    p->dragDelay = m_mouseMoveTime;
    p->setHighlightFields(m_highlightFields);
    p->setLockFields(m_lockFields);
    p->setSelectTextMode(m_selectText);
    p->setEditTextMode(m_editText);
    // The id stays with the page when its index changes; pageIndexById and the lists of earlier
    // files find pages by it.
    p->pageId = m_nextPageId++;
    p->highlightColor = QColor::fromRgb(m_highlightColor);
    p->requiredColor = QColor::fromRgb(m_requiredColor);
    p->attachmentsPanel = m_attachmentsPanel;
    p->connectorHost = m_connectorHost;
    p->noteWindowFactory = m_noteWindowFactory;
    p->formHost = m_formHost;
    // The callback captures this document, so a page may not call it once the document is gone.
    p->fieldNameInUse = [this](const QString &name) { return fieldNameInUse(name); };
    // The page is in no list yet and has no connections, crop box or position: the caller adds
    // these.
    return p;
}

void Document::connectPage(DocPage *p)
{
    // To be called once for a page: a second round of connects would run every slot twice per
    // signal.
    connect(p, &DocPage::moveDoc, this, &Document::MoveDoc);
    connect(p, &DocPage::isUnSelected, this, &Document::IsUnSelected);
    connect(p, &DocPage::isSelectedText, this, &Document::IsSelectedText);
    connect(p, &DocPage::runAction, this, &Document::runAction);
    connect(p, &DocPage::currentShapeChanged, this, &Document::ShapeChanged);
    connect(p, &DocPage::reloadDoc, this, &Document::reloadDoc);
    connect(p, &DocPage::canselSesionAddNewshape, this, &Document::CanselSesionAddNewshape);
    connect(p, &DocPage::add_new_control, this, &Document::new_control);
    connect(p, &DocPage::isCutToClipboard, this, &Document::CutToClipboard);
    connect(p, &DocPage::isCopyToClipboard, this, &Document::CopyToClipboard);
    connect(p, &DocPage::isPasteFromClipboard, this, &Document::isPasteFromClipboard);
    connect(p, &DocPage::insertPDF, this, &Document::InsertPDF);
    connect(p, &DocPage::addClipboardText, this, &Document::AddClipboardText);
    connect(p, &DocPage::ShowPage, this, &Document::showPage);
    connect(p, &DocPage::activatePage, this, &Document::activatePage);
    connect(p, &DocPage::addUndo, this, &Document::addUndo);
    connect(p, &DocPage::addRedo, this, &Document::addRedo);
    connect(p, &DocPage::editedTextChanged, this, &Document::editedTextChanged);
    connect(p, &DocPage::undoRequested, this, &Document::undoPageStep);
    connect(p, &DocPage::ShowMessage, this, &Document::showMessage);
    connect(p, &DocPage::cropPages, this, &Document::CropPages);
    connect(p, &DocPage::showSignatureDialog, this, &Document::ShowSignatureDialog);
}

void Document::insertPage(double width, double height, const gfx_rect_t &cropBox, int index)
{
    // The index counts in the full list, so the waiting pages have to be in it before the new one
    // goes in.
    completePages();
    DocPage *p = createPage(width, height);
    p->cropBox = cropBox;
    p->setShowCropped(m_showMediaBox, false);
    connectPage(p);
    p->setZoom(m_zoom, false, true, true);
    if (index < 0 || index > m_pages.size())
        index = int(m_pages.size());
    // The index counts from 0 and action targets from 1: after an insertion at index 2, the old
    // third page is target 4, while targets 1 and 2 stay. Hence the test page > index in the
    // renumbering below.
    m_pages.insert(index, p);
    p->position = index;
    p->visibleInView = false;
    p->hide();
    // What led to the pages from here on leads one page further.
    renumberPageTargets([index](int page) { return page > index ? page + 1 : page; });
}

void Document::addPage(double width, double height, const gfx_rect_t &cropBox)
{
    if (m_deferPages) {
        // Pages after the ones that fill two screens at the opening zoom (actual size) are
        // made later: the pages on screen are read and painted first.
        // Once one page waits, every later one does: the screen is looked at only before.
        const auto screenFilled = [this] {
            const QScreen *screen = QGuiApplication::primaryScreen();
            // Pixels become points at 72 to the inch: a screen 1080 pixels high at 96 dpi gives
            // 810 points, so pages wait once more than 1620 points are filled. With pages 842
            // points high two are made (1684) and the third waits. The first page is made whatever
            // its height.
            const double screenPoints
                = screen ? screen->size().height() * 72.0 / std::max(1, physicalDpiY()) : 1200.0;
            return !m_pages.isEmpty() && m_deferredFill > 2 * screenPoints;
        };
        if (!m_laterPages.isEmpty() || screenFilled()) {
            m_laterPages.append({width, height, cropBox});
            // A waiting page sets the document's size just as createPage would have.
            m_width = width;
            m_height = height;
            return;
        }
        // An inverted crop box counts as zero height, so that it cannot take back what earlier
        // pages filled.
        m_deferredFill += std::max(0.0, double(cropBox.y1) - cropBox.y0);
    }
    DocPage *p = createPage(width, height);
    p->setShowCropped(m_showMediaBox, false);
    connectPage(p);
    m_pages.append(p);
    m_currentPage = int(m_pages.size()) - 1;
    p->visibleInView = false;
    p->hide();
    p->cropBox = cropBox;
    p->position = m_currentPage;
    // Pages are added in the file's order, so at this point the index in the list is also the
    // index in the file. Later moves change the first but not this record.
    p->sourcePage = m_currentPage;
}

void Document::completePages()
{
    if (m_laterPages.isEmpty())
        return;
    // Runs while the list still has its old length, and not at all when no page waits.
    if (m_beforePagesGrow)
        m_beforePagesGrow();
    // The waiting list is emptied before the first page is made, so a call that comes back here
    // during the loop returns at once instead of making the pages twice.
    const QList<LaterPage> later = std::exchange(m_laterPages, {});
    m_pages.reserve(m_pages.size() + later.size());
    // createPage overwrites the document's size for each page; the values kept here are put back
    // after the loop.
    const double width = m_width, height = m_height;
    for (const LaterPage &slot : later) {
        DocPage *p = createPage(slot.width, slot.height);
        p->cropBox = slot.cropBox;
        // A media box without width means that the file's boxes were not recorded for this slot,
        // and the page keeps its own defaults.
        if (slot.mediaBoxAsRead.x1 > slot.mediaBoxAsRead.x0) {
            p->mediaBoxAsRead = slot.mediaBoxAsRead;
            p->printBoxesAsRead = slot.printBoxesAsRead;
            p->widthAsRead = p->pageWidth;
            p->heightAsRead = p->pageHeight;
        }
        p->setShowCropped(m_showMediaBox, false);
        connectPage(p);
        p->setZoom(m_zoom, false, true, true);
        p->ctrlHeld = m_ctrlPressed;
        p->visibleInView = false;
        p->hide();
        // Taken before the append, so the size of the list is the index the page is about to get.
        p->position = int(m_pages.size());
        p->sourcePage = p->position;
        m_pages.append(p);
    }
    m_width = width;
    m_height = height;
    layoutPages(false);
}

// ---- identity ----

DocPage *Document::page(int index) const
{
    // On another thread the list is left alone and a page not made yet comes back as null. Asking
    // for a page already made, or for a negative index, does not trigger the work either.
    if (index >= m_pages.size() && index < pageCount() && QThread::currentThread() == thread()) {
        // A later page is asked for: the caller gets the whole list, as if it had been made
        // at opening. (The list is the GUI thread's; a reader never asks for a later page.)
        const_cast<Document *>(this)->completePages();
    }
    return madePage(index);
}

DocPage *Document::madePage(int index) const
{
    // Looks at the made pages alone and does not grow the list, so a waiting page gives null here.
    return index >= 0 && index < m_pages.size() ? m_pages.at(index) : nullptr;
}

int Document::pageIndexById(int id) const
{
    // A linear search over the made pages; the result holds until the list is next changed, while
    // the id can be kept longer.
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages.at(i)->pageId == id)
            return i;
    }
    return -1;
}

// ---- settings and modes ----

void Document::setHighlightColors(QRgb highlight, QRgb required)
{
    // Kept in the document as well as handed to the present pages, because createPage copies these
    // members into pages made later. The setters below that store a member work the same way.
    m_highlightColor = highlight;
    m_requiredColor = required;
    for (DocPage *p : std::as_const(m_pages)) {
        p->highlightColor = QColor::fromRgb(highlight);
        p->requiredColor = QColor::fromRgb(required);
    }
}

void Document::setDefaultFont(const default_font_t &font)
{
    m_defaultFontFamily = font.family;
    m_defaultFontSize = font.size;
    m_defaultFontColor = font.color;
    for (DocPage *p : std::as_const(m_pages)) {
        p->defaultFontFamily = font.family;
        p->defaultFontSize = font.size;
        p->defaultTextColor = quint32(font.color);
    }
}

void Document::setControlPressed(bool on)
{
    m_ctrlPressed = on;
    for (DocPage *p : std::as_const(m_pages))
        p->ctrlHeld = on;
}

void Document::setShiftPressed(bool on)
{
    for (DocPage *p : std::as_const(m_pages))
        p->shiftHeld = on;
}

void Document::setHighlightFields(bool on)
{
    m_highlightFields = on;
    for (DocPage *p : std::as_const(m_pages))
        p->setHighlightFields(on);
}

void Document::setEditTextMode(bool on)
{
    m_editText = on;
    for (DocPage *p : std::as_const(m_pages))
        p->setEditTextMode(on);
}

void Document::setSelectTextMode(bool on)
{
    m_selectText = on;
    for (DocPage *p : std::as_const(m_pages))
        p->setSelectTextMode(on);
}

void Document::setLockFields(bool on)
{
    m_lockFields = on;
    for (DocPage *p : std::as_const(m_pages))
        p->setLockFields(on);
}

void Document::setAntialiasing(bool on)
{
    m_antialiasing = on;
    for (DocPage *p : std::as_const(m_pages))
        p->setAntialiasing(on);
}

void Document::setMouseMoveTime(int ms)
{
    m_mouseMoveTime = ms;
    for (DocPage *p : std::as_const(m_pages))
        p->dragDelay = ms;
}

void Document::setSelectedItemHoverMouse(bool on)
{
    m_hoverHighlight = on;
    for (DocPage *p : std::as_const(m_pages))
        p->hoverFrames = on;
}

void Document::setShowMediaBox(bool on)
{
    m_showMediaBox = on;
    for (DocPage *p : std::as_const(m_pages))
        p->setShowCropped(on, false);
    layoutPages(false);
}

void Document::setToolMode(DocPage::ToolMode mode)
{
    // The tool mode is not stored in the document and createPage does not pass it on, so the
    // waiting pages have to exist before the mode is handed out.
    completePages();
    for (DocPage *p : std::as_const(m_pages))
        p->setToolMode(mode);
}

void Document::resetToolMode()
{
    for (DocPage *p : std::as_const(m_pages)) {
        p->toolMode = DocPage::None;
        p->setCursor(Qt::ArrowCursor);
    }
}

void Document::movePopupWindows(int offset)
{
    for (DocPage *p : std::as_const(m_pages))
        p->movePopupWindows(offset);
}

void Document::closeNotePopups()
{
    for (DocPage *p : std::as_const(m_pages))
        p->closeAllNotePopups();
}

int Document::currentToolMode() const
{
    // The current page's mode stands for the whole document; 0 when there is no current page.
    const DocPage *p = page(m_currentPage);
    return p ? int(p->toolMode) : 0;
}

void Document::setConnectorHost(ConnectorHost *host)
{
    m_connectorHost = host;
    for (DocPage *p : std::as_const(m_pages))
        p->connectorHost = host;
}

void Document::setNoteWindowFactory(const NoteWindowFactory &factory)
{
    m_noteWindowFactory = factory;
    for (DocPage *p : std::as_const(m_pages))
        p->noteWindowFactory = factory;
}

void Document::unSelectShapes()
{
    if (DocPage *p = page(m_currentPage))
        p->unSelectShapes();
}

// ---- emptying ----

void Document::releaseFonts()
{
    m_fontFaces.clear();
    // The lock covers the list alone: pointers that type3FontAt handed out earlier are dangling
    // after the clear.
    QMutexLocker lock(&m_type3Mutex);
    m_type3Fonts.clear();
}

void Document::clear()
{
    m_undoPages.clear();
    m_redoPages.clear();
    m_cleanIndex = 0;
    // Shapes on the clipboard point at the fonts: they stay while it holds shapes, and the
    // next document's fonts are appended after them.
    if (m_clipboard.isEmpty())
        releaseFonts();
    // The next document's pages may reuse the page ids: its pages are never the source.
    m_clipboardSourcePage = -1;
    m_pastesOnSource = 0;
    // The waiting pages are dropped before the made ones, so nothing can turn them into widgets
    // while the list is being emptied.
    m_laterPages.clear();
    m_earlierFilePageIds.clear();
    m_deferredFill = 0;
    while (!m_pages.isEmpty()) {
        // The page leaves the list before it is unloaded and deleted, so the list holds no pointer
        // to a deleted page at any moment.
        DocPage *p = m_pages.takeFirst();
        p->unloadPage();
        p->visibleInView = false;
        p->hide();
        delete p;
    }
    m_currentPage = -1;
    m_zoom = 1.0;
}

int Document::appendType3Font(std::unique_ptr<type3_font_t> font)
{
    QMutexLocker lock(&m_type3Mutex);
    if (m_temporaryFonts)
        font->temporary = true;
    // The list holds pointers, so its growth moves those and not the fonts: what type3FontAt
    // returned before stays valid.
    m_type3Fonts.push_back(std::move(font));
    // Worked out under the same lock as the append, so the index belongs to this font even when
    // several threads add fonts.
    return int(m_type3Fonts.size()) - 1;
}

type3_font_t *Document::type3FontAt(int index) const
{
    // The lock ends with the return, but the font pointer stays good until releaseFonts runs.
    QMutexLocker lock(&m_type3Mutex);
    return index >= 0 && size_t(index) < m_type3Fonts.size() ? m_type3Fonts[size_t(index)].get()
                                                             : nullptr;
}

int Document::type3FontCount() const
{
    QMutexLocker lock(&m_type3Mutex);
    return int(m_type3Fonts.size());
}

// ---- slots: page signals passed on ----

void Document::activatePage(int index)
{
    // An index outside the made pages is ignored and the current page stays; waiting pages are not
    // made for it.
    if (index != m_currentPage && index >= 0 && index < m_pages.size())
        m_currentPage = index;
}

void Document::IsUnSelected()
{
    emit isUnSelected();
}

void Document::clearFindState()
{
    // Selecting text or changing the current shape comes through here, so the next search starts
    // afresh rather than from where the last one stopped.
    m_findPage = -1;
    for (DocPage *p : std::as_const(m_pages)) {
        p->searchText.clear();
        p->searchResume = 0;
    }
}

void Document::IsSelectedText()
{
    clearFindState();
    emit isSelectedText();
}

void Document::showPage(int index, int file_index)
{
    emit ShowPage(index, file_index);
}

void Document::runAction(PdfShape shape)
{
    emit RunAction(shape);
}

void Document::ShapeChanged(PdfShape shape)
{
    clearFindState();
    emit currentShapeChanged(shape);
}

void Document::reloadDoc()
{
    // Names the document's current page, whichever page sent the signal.
    emit needReloadPage(m_currentPage);
}

void Document::CanselSesionAddNewshape()
{
    // One page's signal ends the tool on all made pages, since setToolMode had started it on all
    // of them.
    for (DocPage *p : std::as_const(m_pages))
        p->clearToolMode();
}

void Document::new_control(PdfShape::Type type, QPoint pos)
{
    emit add_new_control(type, pos);
}

void Document::AddClipboardText(QString text)
{
    emit addClipboardText(text);
}

void Document::MoveDoc(int w, int h)
{
    emit moveDoc(w, h);
}

void Document::showMessage(QString text)
{
    emit ShowMessage(text);
}

void Document::InsertPDF(QString fileName, QPoint p)
{
    emit insertPDF(fileName, p);
}

void Document::CropPages(QRect rect)
{
    emit cropPages(rect);
}

void Document::ShowSignatureDialog(PdfShape shape, int index)
{
    emit showSignatureDialog(shape, index);
}

// ---- where the file's pages went ----

std::vector<int> Document::writtenFilePages() const
{
    // Indexed by the page's place in the file, with the place in the list as value and -1 for a
    // page that is gone. Pages with the sources 2, 0, 0 give {1, -1, 0}. The result reaches no
    // further than the highest source still present.
    std::vector<int> written;
    for (int i = 0; i < m_pages.size(); ++i) {
        const int source = m_pages.at(i)->sourcePage;
        // A negative source marks a page that does not stand for one of the open file.
        if (source < 0)
            continue;
        if (size_t(source) >= written.size())
            written.resize(size_t(source) + 1, -1);
        // When several pages have the same source, the first in the list wins.
        if (written[size_t(source)] < 0)
            written[size_t(source)] = i;
    }
    return written;
}

void Document::tellFilePages(PdfPageWriter *writer, quint64 openFile)
{
    QHash<int, int> index;
    for (int i = 0; i < m_pages.size(); ++i)
        index.insert(m_pages.at(i)->pageId, i);
    for (auto it = m_earlierFilePageIds.cbegin(); it != m_earlierFilePageIds.cend(); ++it) {
        // The open file's entry from an earlier save is skipped: a fresh list for it is built
        // below.
        if (it.key() == openFile)
            continue;
        std::vector<int> written;
        written.reserve(it->size());
        // The stored ids become present indexes; a page deleted since then is not found and
        // becomes -1.
        for (const int id : *it)
            written.push_back(id < 0 ? -1 : index.value(id, -1));
        writer->setFilePages(it.key(), written);
    }
    // 0 stands for no open file; the earlier files have been told to the writer by now.
    if (openFile == 0)
        return;
    std::vector<int> written = writtenFilePages();
    writer->setFilePages(openFile, written);
    // After the save the loader may read the written file, under other page numbers; what
    // was kept from this one still leads to the pages its pages became.
    for (int &k : written)
        k = k < 0 ? -1 : m_pages.at(k)->pageId;
    // Replaces what an earlier save stored for the same file. Ids are kept because indexes would
    // go stale with the next move or deletion.
    m_earlierFilePageIds.insert(openFile, std::move(written));
}

void Document::filePagesPlaced(quint64 file, int firstFilePage, int count, int firstSlot)
{
    // Checked before the lookup below, which would otherwise create an entry for a rejected call.
    if (file == 0 || firstFilePage < 0 || count <= 0 || firstSlot < 0)
        return;
    std::vector<int> &ids = m_earlierFilePageIds[file];
    const size_t end = size_t(firstFilePage) + size_t(count);
    if (ids.size() < end)
        ids.resize(end, -1);
    // File pages 4 and 5 placed from slot 10 on store the ids of the pages at 10 and 11. A file
    // page placed again takes the newer page's id, and slots past the end of the list leave their
    // entries as they were.
    for (int k = 0; k < count && firstSlot + k < m_pages.size(); ++k)
        ids[size_t(firstFilePage + k)] = m_pages.at(firstSlot + k)->pageId;
}

int Document::documentPageOfFilePage(int filePage) const
{
    // Both the argument and the result count from 1; values below that name no page and come back
    // unchanged.
    if (filePage < 1)
        return filePage;
    const int source = filePage - 1;
    // Mostly every page is where the file had it.
    if (source < m_pages.size() && m_pages.at(source)->sourcePage == source)
        return filePage;
    // Moved pages are searched for: file page 3 has source 2, and if that page now stands at index
    // 4 the answer is 5. The first match wins, as in writtenFilePages.
    for (int k = 0; k < m_pages.size(); ++k) {
        if (m_pages.at(k)->sourcePage == source)
            return k + 1;
    }
    // Pages not made yet have not moved.
    return m_laterPages.isEmpty() ? 0 : filePage;
}

void Document::renumberActionPages(const QList<DocPage *> &before)
{
    // The pointers serve as keys and are not followed, so the earlier list may hold pages that
    // have been deleted since.
    QHash<const DocPage *, int> now;
    for (int k = 0; k < m_pages.size(); ++k)
        now.insert(m_pages.at(k), k);
    // Old index to new index, -1 for a page that is gone. From A, B, C to C, A this becomes {1,
    // -1, 0}.
    std::vector<int> moved(size_t(before.size()), -1);
    bool same = before.size() == m_pages.size();
    for (int i = 0; i < before.size(); ++i) {
        moved[size_t(i)] = now.value(before.at(i), -1);
        same = same && moved[size_t(i)] == i;
    }
    if (same)
        return;
    // Adding 1 turns an index into a target and -1 into 0, the mark of a lost page: in the example
    // above target 1 becomes 2, 2 becomes 0 and 3 becomes 1. Targets beyond the earlier list are
    // left as they are.
    renumberPageTargets([&moved](int page) {
        return page >= 1 && size_t(page) <= moved.size() ? moved[size_t(page - 1)] + 1 : page;
    });
}

void Document::renumberPageTargets(const std::function<int(int)> &pageNow)
{
    for (DocPage *p : std::as_const(m_pages)) {
        for (PdfShape &s : p->shapes) {
            // Most shapes have no actions, nor a record to change.
            if (!s.m_annot->actions.isEmpty())
                renumberGoToPages(s.m_annot.edit().actions, pageNow);
        }
    }
    if (m_outlinePanel)
        m_outlinePanel->renumberPages(pageNow);
}

void renumberGoToPages(QVector<pdf_action_t> &actions, const std::function<int(int)> &pageNow)
{
    for (pdf_action_t &a : actions) {
        // Targets below 1 are passed over, so an action whose page was lost (0) is not brought
        // back by a later renumbering.
        if (a.kind != QLatin1String("GoTo") || a.page < 1)
            continue;
        const int page = pageNow(a.page);
        // An unmoved target leaves the action untouched, with its as-read state.
        if (page == a.page)
            continue;
        // An action kept as read stays so on its new page (the writer writes its destination
        // to the page the record names); one whose page is gone is written from the record,
        // which leaves it out.
        const bool asRead = a.asRead && a.fieldsAsRead == pdfActionFields(a);
        // The comparison above has to come before this assignment, which changes the fields it
        // looks at. For a lost page fieldsAsRead keeps the old fields and so no longer matches,
        // which marks the action as changed.
        a.page = page;
        if (asRead && page >= 1)
            a.fieldsAsRead = pdfActionFields(a);
    }
}
