#pragma once

#include "app/MainWindowUi.h"
#include "app/PageThread.h"
#include "graphics/sys_font_list.h"
#include "model/PdfShape.h"
#include "model/page/DocPage.h"
#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class ExportWriters;
class TiffWriter;
#include <memory>

class Document;
class ObjectInspector;
class QAttachment;
class QtColorComboBox;
class QtFontComboBox;
class QBookmarksTree;
class QThumbnailsList;
class PageCommands;
class PageListCompletion;
class SignatureDialog;
struct CERTCertificateStr;
struct UpdateFetchResult;
typedef struct CERTCertificateStr CERTCertificate;
class QPDFParser;
class xpsParser;
class QComboBox;
class QLabel;
class QMenu;
class QProgressDialog;
class QMimeData;
class QPrinter;
class QProgressBar;
class QSpinBox;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;
class ScrollArea;
class SearchFormTab;
class SearchLineEdit;

class ShellDialogs;
class TabWidget;

// The application's one top-level window: it owns the open document shown in a scroll area,
// the side panels, the two page-reading threads and, while a document is open, its loader.
// Its code is split by topic: construction and events (MainWindow.cpp), toolbars and recent
// files (MainWindowToolBars.cpp), opening and closing (MainWindowOpen.cpp), page threads
// (MainWindowThreads.cpp), settings (MainWindowSettings.cpp), navigation and zoom
// (MainWindowView.cpp).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(QWidget *parent, const QString &appDir, const QString &file);
    ~MainWindow() override;

    // The dialogs the window asks; tests install scripted answers. Takes ownership.
    void setDialogs(ShellDialogs *dialogs);

    // Opens by extension ("pdf" or "xps" at the end, without case); other paths are ignored.
    void openDocumentFile(const QString &path);
    // A drop: opens the first local PDF or XPS file of the data, after the save question.
    bool openDroppedData(const QMimeData *data);
    void newUntitledDocument();
    bool checToSave();
    // Takes what is typed in open in-place editors and note windows into the document.
    void takeInOpenEdits();
    // Writes the document to currentFile (PDF; signing for the signing command); false,
    // after telling the user, when the file was not written.
    bool saveFileToDisk(bool isSign);
    // The save's progress step for saveFileToDisk: shows the progress in the dialog, runs
    // the event loop now and then, and answers false once the user cancelled.
    std::function<bool(int, int)> saveProgressStep(QProgressDialog &progress);
    // A save shows its progress dialog after this long; the window paints at least this
    // often while a save runs; the message of a cancelled save stays this long.
    static constexpr int kSaveProgressDelayMs = 400;
    int saveProgressDelayMs = kSaveProgressDelayMs;
    static constexpr int kSaveEventsMs = 50;
    static constexpr int kSaveCancelledMessageMs = 5000;
    // Copies the file to its backup name unless a file of that name exists.
    void makeBackupFile(const QString &path);
    void addRecentFile(const QString &path);
    void loadRecentFiles();
    // Stops the page readers and closes the file's loader.
    void stopPageThreads();
    // Stops the page readers; the loader stays (a window that closes for good has no use
    // for closing it first).
    void haltPageThreads();
    void waitPageThreads();
    // Reads the outline of the opened PDF file into the bookmarks tab when the page reader
    // is idle and the file's outline has not been read yet.
    void loadPendingOutline();
    // Makes the page widgets an opened document still lacks (see PageListCompletion) now.
    void completePageList();
    PageListCompletion *pageListCompletion();
    // Whether a page-reading thread runs or may still touch the document's pages.
    bool pageReadersBusy();
    // The end of the session: the page readers stop and the settings are written, once
    // (the destructor does it when nobody did before).
    void endSession();
    void readSettings();
    // The first window's size and place when the settings hold none.
    void placeFirstWindow();
    void writeSettings();
    // Gives the window's protection and passwords the settings' defaults and forgets the
    // data of the previous document: protection belongs to one document, and opening,
    // creating or closing one starts from the defaults.
    void resetDocumentState();
    void applySettingsToDocument();
    void enabledDocActions(bool enable);
    void enabledEditActions(bool enable);
    void enabledUndoRedoActions();

    // Read access for the shell's tests and the first-page hook.
    Document *doc() const { return document; }
    QPDFParser *pdf() const { return pdfLoader; }
    xpsParser *xps() const { return xpsLoader; }
    const doc_properties_t &properties() const { return docProperties; }
    Ui_MainWindow *form() const { return ui.get(); }
    // The side panels and the font toolbar's controls (tests drive them as a user does).
    ObjectInspector *objectInspector() const { return inspector; }
    QBookmarksTree *bookmarks() const { return bookmarksTree; }
    QAttachment *attachments() const { return attachmentPanel; }
    QComboBox *fontSizeBox() const { return fontSizeCombo; }
    ScrollArea *documentArea() const { return docScrollArea; }
    TabWidget *leftSidePanel() const { return leftPanel; }
    TabWidget *rightSidePanel() const { return rightPanel; }
    QSplitter *centralSplitter() const { return splitter; }
    QComboBox *zoomBox() const { return zoomCombo; }
    QSpinBox *pageBox() const { return pageSpin; }
    QLabel *pageCountLabel() const { return pageLabel; }
    QMenu *recentMenu() const { return recentFilesMenu; }
    QWidget *formMessageBar() const { return messageBar; }
    // The font bar's family box.
    QtFontComboBox *fontFamilyBox() const { return fontFamilyCombo; }
    PageThread *pdfPageThread() const { return pdfThread.get(); }
    // The "Pages" tab: the thumbnail strip, its scroll area and its context menu.
    QThumbnailsList *thumbnailStrip() const { return thumbnails; }
    ScrollArea *thumbnailArea() const { return thumbScrollArea; }
    QMenu *thumbnailMenu() const { return thumbnailsMenu; }
    const QString &fileName() const { return currentFile; }
    bool isModified() const { return modified; }
    void setModified(bool value) { modified = value; }
    const doc_properties_t &documentProperties() const { return docProperties; }
    // The actions that are enabled because their command is built.
    QList<QAction *> workingActions() const;

    // Printing, properties, preferences and the Help menu's commands (MainWindowCommands.cpp).
    // Prints the document to the printer with the stored print options.
    bool printPreview(QPrinter *printer);
    void menuView_aboutToShow();
    // The automatic update check (MainWindowUpdate.cpp): sends the request when the interval
    // of the "check_updates" setting has passed since "last_check_update".
    void checkUpdatesAtStart();
    // Whether an automatic check is due: interval 1 weekly, 2 monthly, anything else never;
    // times in seconds since 1970, compared unsigned.
    static bool updateCheckDue(int interval, quint32 now, quint32 last);
    bool updateCheckPending() const { return updateFetch != nullptr; }

signals:
    void hideWindow();
    // A page of the document has been built and marked loaded.
    void pageUpdated(int index);

public slots:
    void repaintDoc();
    void openFile();
    void MenuOpen_triggered(QAction *action);
    void MenuClear_triggered();
    void openPdfFile(const QString &fileName);
    // A signature field was pressed while fields are locked: the signature dialog for it.
    void showSignatureDialog(PdfShape shape, int index);
    void openXPSFile(const QString &fileName);
    void updatePage(int index);
    // The bookmark and attachment panels' requests.
    void pb_add_bookmark();
    void act_properties_bookmark(const pdf_bookmarks &bookmark);
    void pb_delete_bookmark();
    void act_bookmark_item_cliked(int page);
    void editingFinishedAttach(const QString &text, int key);
    void deleteAttach(int key);
    // The object inspector and the font toolbar.
    void currentShapeChanged(const PdfShape &shape);
    // The selected note's contents in the inspector follow its open popup as the user types.
    void showTypedNoteText();
    void IsSelectedText();
    void IsUnSelected();
    void textColor(const QColor &color);
    void textSize(const QString &text);
    void set_font_bold();
    void set_font_italic();
    void textFamily(const QString &family);
    void setShapeFontFamily();
    void optionsShapeChange();
    void changeShapeRect(PdfShape::AlignObject what);
    void optionsActionChange(const pdf_action_t &action);

protected:
    void changeEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    // The second half of signing: the target file, the signed copy, the document reopened.
    void signAndSave(SignatureDialog *dialog, int index, CERTCertificate *certificate);
    // Asks for the name of the signed file (a save dialog); tests replace it.
    std::function<QString(const QString &startPath)> askSignedFileName;
    // The signing time (a PDF date) a signature is written and drawn with; the clock's when
    // unset (tests fix it).
    std::function<QString()> signingTimeNow;
    // The dialog's preview drawn as a one-page PDF file of the preview's size (its own
    // drawing routine on the page device, written by the document writer with its fonts and
    // images): the signed field's appearance. Empty when it cannot be written.
    QByteArray signatureAppearanceDocument(SignatureDialog *dialog);

protected slots:
    void showMessage(const QString &text);

private slots:
    // Finding text (MainWindowFind.cpp).
    void findReturnPressed();
    void on_actionFind_triggered();
    void on_actionFind_Next_triggered();
    void searchAll(const QString &text, bool caseSensitive);
    void searchRes(const QList<search_st_t> &hits);
    void gotoSearchResult(int page, int shapeNo, const QString &text, bool caseSensitive);
    // Formatted text (MainWindowFormattedText.cpp).
    void on_actionAdd_Formatted_Text_triggered();
    void addClipboardText(const QString &text);
    void on_actionNew_triggered();
    void on_actionPrint_triggered();
    void on_actionPrint_Preview_triggered();
    void on_actionProperties_triggered();
    void on_actionDocument_Info_triggered();
    void on_actionPreferences_triggered();
    void on_actionCheck_for_Update_triggered();
    void on_actionSuggestions_triggered();
    void on_actionHelp_triggered();
    void on_actionScrivet_on_the_Web_triggered();
    void on_actionAbout_Scrivet_triggered();
    void on_actionSave_triggered();
    void on_actionSave_As_triggered();
    void on_actionReduce_File_Size_triggered();
    void on_actionSave_As_Image_triggered();
    void on_actionHTML_triggered();
    void on_actionSave_as_Docx_triggered();
    void on_actionOpen_triggered();
    void on_actionClose_triggered();
    void on_actionExit_triggered();
    void on_actionFirst_Page_triggered();
    void on_actionPrevious_Page_triggered();
    void on_actionNext_Page_triggered();
    void on_actionLast_Page_triggered();
    void on_actionZoom_In_triggered();
    void on_actionZoom_Out_triggered();
    void on_actionActual_Size_triggered();
    void on_actionMain_Tool_Bar_triggered(bool checked);
    void on_actionTools_Tool_Bar_triggered(bool checked);
    void on_actionView_Tool_Bar_triggered(bool checked);
    void on_actionForm_Tool_Bar_triggered(bool checked);
    void on_actionFonts_Tool_Bar_triggered(bool checked);
    void on_actionHighlight_Fields_triggered(bool checked);
    void on_actionObject_Inspector_triggered(bool checked);
    void on_actionObject_Inspector_menu_triggered(bool checked);

    void showPage(int index, int filePage);
    void threadPageRead(PageThread *thread, int slot);
    void updateDoc();
    void addUndo();
    void PageChange();
    void MoveDoc(int dx, int dy);
    void scrollMouse(int delta);
    void scrollBy(int dy);
    void Spin_valueChanged(int value);
    void zoom_currentIndexChanged(int index);
    void needReloadPage(int index);
    void hideMsgWindow();
    void leftTabCurrentChanged(int index);
    void rightTabCurrentChanged(int index);
    void main_visibilityChanged(bool visible);
    void tools_visibilityChanged(bool visible);
    void fonts_visibilityChanged(bool visible);
    void view_visibilityChanged(bool visible);
    void forms_visibilityChanged(bool visible);

    // Editing commands (MainWindowEdit.cpp).
    void on_actionAdd_Text_triggered();
    void on_actionAdd_Image_triggered();
    void on_actionAdd_Check_box_triggered();
    void on_actionAdd_Radio_triggered();
    void on_actionAdd_Combo_box_triggered();
    void on_actionAdd_List_box_triggered();
    void on_actionAdd_Form_field_triggered();
    void on_actionAddButton_triggered();
    void on_actionSignature_Field_triggered();
    void on_actionAdd_Link_triggered();
    void on_actionAdd_Sticky_Note_triggered();
    void on_actionHighlight_Text_triggered();
    void on_actionStrikeOut_triggered();
    void on_actionUnderline_triggered();
    void on_actionLine_triggered();
    void on_actionRectangle_triggered();
    void on_actionEllipse_triggered();
    void on_actionPolygon_triggered();
    void on_actionCrop_Pages_triggered();
    void on_actionDelete_triggered();
    void on_actionSend_to_Back_triggered();
    void on_actionBring_To_Front_triggered();
    void on_actionAlign_Left_triggered();
    void on_actionAlign_Right_triggered();
    void on_actionAlign_Top_triggered();
    void on_actionAlign_Bottom_triggered();
    void on_actionSet_Fit_to_Page_triggered();
    void on_actionUndo_triggered();
    void on_actionRedo_triggered();
    void on_actionSelect_All_triggered();
    void on_actionCopy_triggered();
    void on_actionCut_triggered();
    void on_actionPaste_triggered();
    void on_actionEdit_Document_triggered(bool checked);
    void on_actionEdit_Text_triggered(bool checked);
    void on_actionLock_Fields_triggered(bool checked);
    void on_actionSelect_Text_triggered(bool checked);
    void menuEdit_aboutToShow();
    void new_control(PdfShape::Type type, QPoint pos);
    bool InsertPDF(QString fileName, QPoint offset);
    void RunAction(PdfShape shape);
    void editSelectionChanged();

    // Page commands and the thumbnail strip (MainWindowPages.cpp).
    void on_actionInsert_Page_triggered();
    void on_actionDelete_Page_triggered();
    void on_actionImport_Page_s_triggered();
    void on_actionExport_Page_s_triggered();
    void on_actionRotate_Pages_triggered();
    void on_actionMove_Pages_triggered();
    void on_actionPage_layout_triggered();
    void on_actionReduce_Size_triggered();
    void on_actionEnlarge_Size_triggered();
    void MovePages(int from, int to, int pos);
    void dropThumbnailPages(const QList<int> &pages, int target);
    void cropPages(QRect rect);
    void scrollArea_trl_resizeEvent();
    void showContextMenuForTrl(const QPoint &point);
    void tb_scrollArea_mousePress();
    void tb_scrollArea_mouseRelease();

private:
    void httpdone(const UpdateFetchResult &result);
    // Held while the GUI thread reads pages through the loader the page readers use
    // (searching, printing, exporting): the readers finish first, and no page is queued for
    // them until it is released, since any repaint meanwhile (a progress bar's) paints
    // pages that are not read, and a reader would read through the loader the walk is using.
    // The pages shown meanwhile are asked for once the outermost walk is released.
    class PageWalk
    {
    public:
        explicit PageWalk(MainWindow *window);
        ~PageWalk();
        PageWalk(const PageWalk &) = delete;
        PageWalk &operator=(const PageWalk &) = delete;

    private:
        MainWindow *m_window;
        bool m_outer;
    };

    // The "Pages" tab (MainWindowPages.cpp): builds the strip and its scroll area and menu.
    QWidget *setupThumbnails();
    // Lets the page readers finish the page they read and forgets the requests for pages
    // not read yet, before the page list or a page's geometry changes.
    void idlePageReaders();
    // The page commands with the window's present loaders and properties.
    PageCommands &pageCommands();
    // Rebuilds the strip when its count no longer matches the document's pages.
    void syncThumbnails();
    // The label of each page when the document labels its pages; empty otherwise.
    QStringList pageLabelTexts() const;
    void runPageLayout(bool crop, const QRect &rect);
    void setupToolBarsMenu();
    // The keys of the page actions (MainWindowView.cpp).
    void setupPageKeys();
    void setupToolBars();
    void setFileTitle();
    void applyActualSize();
    void followExportImagePath();
    void disableCommandlessActions();
    void enableHelpLinks();
    // Says that a help link has no address yet, and which setting gives it one.
    void helpLinkMissing(const QString &what, const char *key);
    void startUpdateRequest(bool fromMenu);
    void enterSessionMode(int mode);
    void releaseCtrl();
    // Editing (MainWindowEdit.cpp): the connections of the document's editing signals, the
    // image placed with the image tool, and read-only mode.
    void setupEditing();
    void addImageAtPoint(const QPoint &pos);
    void setToolMode(int mode);
    void setEditMode(bool selectText, bool lockFields, bool editText, QAction *checked);

public:
    void applyReadOnlyMode();
    // A temporary PDF this program wrote for a page import; InsertPDF removes only these.
    void registerTemporaryImport(const QString &path);

private:
    // Saves the document as an XPS package to the target (Save and Save As with ".xps");
    // false after telling the user when it failed.
    bool saveXpsToDisk(const QString &target);
    // The HTML and DOCX exports: asks for the name and runs the document's export.
    void exportDocumentAs(bool html);
    // The writers of the XPS save, the HTML, DOCX and TIFF exports.
    std::unique_ptr<ExportWriters> exportWriters;
    std::unique_ptr<TiffWriter> tiffWriter;

    // Document state.
    Document *document = nullptr;
    QPDFParser *pdfLoader = nullptr;
    std::unique_ptr<PageThreadLoader> pdfReader;
    xpsParser *xpsLoader = nullptr;
    std::unique_ptr<PageThreadLoader> xpsReader;
    std::unique_ptr<PdfThread> pdfThread;
    std::unique_ptr<XpsThread> xpsThread;
    // Finishes an opened document's page list after its first screen is painted.
    PageListCompletion *pageList = nullptr;
    int attachmentCounter = 0;
    QString currentFile;
    QString documentName;
    // The unsaved-changes flag. The document is modified while it has a change outside the
    // undo order (page commands, properties: set with `= true`) or while its undo position
    // differs from the one of the last save, in either direction. `= false` records that
    // the document as it stands is saved (or new, or closed). The title's "[*]" shows as "*"
    // while the document is modified; refresh() follows an undo, a redo or an edit.
    class ModifiedFlag
    {
    public:
        explicit ModifiedFlag(QWidget *window)
            : m_window(window)
        {
        }
        ModifiedFlag &operator=(bool value);
        operator bool() const;
        // The document whose undo position counts.
        void attach(Document *document) { m_document = document; }
        void refresh();

    private:
        QWidget *m_window;
        Document *m_document = nullptr;
        bool m_changed = false;
    };
    ModifiedFlag modified {this};
    bool sourceIsPdf = false;
    bool sourceIsXps = false;
    doc_properties_t docProperties;
    // The protection for new saves as the settings hold it (passwords and permissions).
    doc_properties_t protectionDefaults;
    // The password the open PDF file was opened with (memory only): signing the file
    // opens it again with it. reopenPassword is tried first by the next openPdfFile.
    QString filePassword;
    QString reopenPassword;
    // The outline and embedded files: filled by the loader, edited by the user, taken back
    // when saving (tabs of the left panel).
    QBookmarksTree *bookmarksTree = nullptr;
    // The opened PDF file's outline is still to be read into bookmarksTree.
    bool outlinePending = false;
    QAttachment *attachmentPanel = nullptr;
    // The right panel's inspector and the font toolbar's controls.
    ObjectInspector *inspector = nullptr;
    QtFontComboBox *fontFamilyCombo = nullptr;
    QComboBox *fontSizeCombo = nullptr;
    QtColorComboBox *fontColorCombo = nullptr;
    QAction *fontBoldAction = nullptr;
    QAction *fontItalicAction = nullptr;
    void setupFontToolBar();
    void setupInspector();
    // Refills both family lists from the catalogue and adds the document's font names.
    void updateFontLists();
    // Whether the window has arranged the start of the font catalogue's build, and whether
    // its first frame has been on screen.
    bool fontCatalogueArmed = false;
    bool firstFrameShown = false;
    void loadFontToolBar(const PdfShape &shape, const QString &fontName);
    void disableFontToolBar();
    SysFontList systemFonts;
    QString appDir;
    QString openErrorText;
    // The message of a failed open: openErrorText, the cause found from the file, its name.
    QString openFailureText(const QString &fileName) const;
    // Tells the user that the file just opened lost pages, and keeps Save from replacing it.
    void tellDamagedFile(const QString &fileName);
    // "The document is damaged; ..." with the pages recovered, and the pages the file
    // declares when its page tree told them.
    QString damagedFileText() const;
    // Tells the user that the file named on the command line does not exist.
    void reportMissingStartFile(const QString &file);
    bool formBarArmed = true;
    // File page numbers asked for since the document was opened; a page is requested once.
    QList<int> requestedPages;
    // The GUI thread reads pages through the loader (a save, a search, an export): no page
    // is queued for the page readers meanwhile, see PageWalk.
    bool walkingPages = false;
    // Whether Control is held (Ctrl and the wheel zoom).
    bool ctrlHeld = false;
    // Temporary PDF files of this program that a page import may remove.
    QStringList temporaryImports;

    // The update check: one request at a time (its transfer object while it runs).
    QObject *updateFetch = nullptr;
    bool updateFromMenu = false;

    // Guards.
    bool updateGuard = false;
    bool sessionEnded = false;
    bool zoomGuard = false;

    // The thumbnail strip of the "Pages" tab and the page commands working on it.
    QThumbnailsList *thumbnails = nullptr;
    ScrollArea *thumbScrollArea = nullptr;
    QMenu *thumbnailsMenu = nullptr;
    std::unique_ptr<PageCommands> pageCommandRunner;

    // Widgets.
    std::unique_ptr<Ui_MainWindow> ui;
    std::unique_ptr<ShellDialogs> dialogs;
    QSplitter *splitter = nullptr;
    TabWidget *leftPanel = nullptr;
    // The search panel and the find box (MainWindowFind.cpp).
    SearchFormTab *searchTab = nullptr;
    SearchLineEdit *findBox = nullptr;
    void setupFind();
    // Forgets the search panel's hits: they name pages and objects by index, which another
    // document or a changed page list no longer has.
    void clearSearchHits();
    // Empties the panels that hold one document's data (outline, embedded files, search
    // hits, inspector), so that nothing of it reaches the next document or its save.
    void clearDocumentPanels();
    // Forgets the selection of the document that goes: the inspector's object, the font bar
    // and the commands that act on a selection, and the search hits.
    void clearSelectionState();
    // Runs the formatted-text window over the current page and places the text it applied.
    void insertFormattedText(bool paste);
    // Tells the document the height of the view, for scrolling hits into it.
    void giveViewportHeight();
    TabWidget *rightPanel = nullptr;
    ScrollArea *docScrollArea = nullptr;
    QWidget *centreWidget = nullptr;
    QWidget *messageBar = nullptr;
    QToolButton *highlightFieldsButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QMenu *toolBarsMenu = nullptr;
    QMenu *recentFilesMenu = nullptr;
    QAction *clearRecentAction = nullptr;
    QToolButton *openButton = nullptr;
    QSpinBox *pageSpin = nullptr;
    QLabel *pageLabel = nullptr;
    QComboBox *zoomCombo = nullptr;
    QToolBar *mainToolBar = nullptr;
    QToolBar *viewToolBar = nullptr;
    QToolBar *findToolBar = nullptr;
    QToolBar *fontToolBar = nullptr;
    QToolBar *toolsToolBar = nullptr;
    QToolBar *formFieldsToolBar = nullptr;

    // Settings kept between runs.
    bool readOnly = false;
    bool checkUpdatesAllowed = true;
    int checkUpdates = 1;
    QString exportImagePath;
    quint32 highlightFormColor = 0xFFFFE00F;
    quint32 highlightRequiredFormColor = 0xFFFF0000;
    bool pdfA = false;
    int sessionTools = 2;
    QString imageFormat;
    int tiffFormat = 0;
    int jpegLevel = 80;
    bool exportImageTransparent = true;
    bool exportImageAntialiasing = false;
    QString openPath;
    QString savePath;
    // Whether the last Save command wrote its file.
    bool lastSaveSucceeded = false;
    // The damaged file the document was recovered from, with fewer pages than it declares
    // or cut short: a plain Save asks before it replaces it; empty once a save went through.
    // declaredPages is 0 when the page tree that counted the pages was lost.
    QString damagedOriginal;
    int recoveredPages = 0;
    int declaredPages = 0;
    QString openImagePath;
    int mouseMoveTime = 100;
    bool openPdfAfterSaving = false;
    bool selectedItemHoverMouse = false;
    QString defaultFont = "DroidSans Fallback";
    int defaultFontSize = 12;
    quint32 defaultFontColor = 0;
    bool showMediaBox = false;
    bool antialiasing = true;
    int destinationSaveAs = 0;
    QString strDestinationSaveAs;
    bool createBackupFile = true;
};
