/*
 * Gathers the main window's actions, menus and bars as public raw pointers, so that the window's
 * code can reach each one directly, as the page and zoom code does through its ui pointer. The
 * members start as null and the class has neither a constructor nor a destructor of its own: an
 * object is of no use until setupUi has run, and it deletes nothing when it goes. At the end the
 * form gets its second name, Ui::MainWindow.
 */
#pragma once

#include <QList>

// The pointers need no more than these declarations, which keeps the Qt widget headers out of the
// files that include this one. Code that calls into a member has to include that class's header
// itself, as MainWindowView.cpp does with QAction.
class QAction;
class QGridLayout;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QWidget;

// The main window's form: the 89 command actions, the placeholder central widget, the menu
// bar with its menus, and the status bar. Built in code; every text is translated in the
// context "MainWindow", and every action's triggered(bool) reaches the window's slot
// on_<action name>_triggered by name.
class Ui_MainWindow
{
public:
    // The member's name is part of its slot's name, as in on_actionZoom_In_triggered. Renaming an
    // action therefore needs the slot renamed with it, or the connection by name no longer finds
    // it.
    QAction *actionNew = nullptr;
    QAction *actionOpen = nullptr;
    QAction *actionSave = nullptr;
    QAction *actionSave_As = nullptr;
    QAction *actionPrint = nullptr;
    QAction *actionClose = nullptr;
    QAction *actionExit = nullptr;
    QAction *actionAdd_Text = nullptr;
    QAction *actionAdd_Image = nullptr;
    QAction *actionSend_to_Back = nullptr;
    QAction *actionBring_To_Front = nullptr;
    QAction *actionDelete = nullptr;
    QAction *actionStatusbar = nullptr;
    // MainWindow::PageChange switches this and the next three actions: First and Previous are off
    // at page index 0, Next and Last are off on the last page, and all four are off while the
    // document has no pages.
    QAction *actionFirst_Page = nullptr;
    QAction *actionPrevious_Page = nullptr;
    QAction *actionNext_Page = nullptr;
    QAction *actionLast_Page = nullptr;
    QAction *actionGoto_Page = nullptr;
    QAction *actionInsert_Page = nullptr;
    QAction *actionDelete_Page = nullptr;
    QAction *actionAdd_Check_box = nullptr;
    QAction *actionAdd_Form_field = nullptr;
    QAction *actionAdd_Radio = nullptr;
    QAction *actionAdd_List_box = nullptr;
    QAction *actionAdd_Combo_box = nullptr;
    QAction *actionMain_Tool_Bar = nullptr;
    QAction *actionTools_Tool_Bar = nullptr;
    QAction *actionReduce_Size = nullptr;
    QAction *actionEnlarge_Size = nullptr;
    QAction *actionPages = nullptr;
    QAction *actionSave_As_Image = nullptr;
    QAction *actionProperties = nullptr;
    QAction *actionScrivet_on_the_Web = nullptr;
    QAction *actionAbout_Scrivet = nullptr;
    QAction *actionCheck_for_Update = nullptr;
    QAction *actionUndo = nullptr;
    QAction *actionAddButton = nullptr;
    // Zooming in or out moves the zoom box by one entry and does nothing at the end of its list.
    QAction *actionZoom_In = nullptr;
    QAction *actionZoom_Out = nullptr;
    // Disabled while the zoom box stands at index 3, see MainWindow::zoom_currentIndexChanged.
    QAction *actionActual_Size = nullptr;
    QAction *actionPreferences = nullptr;
    QAction *actionHelp = nullptr;
    QAction *actionBookmarks = nullptr;
    QAction *actionHighlight_Fields = nullptr;
    QAction *actionLock_Fields = nullptr;
    QAction *actionSignature_Field = nullptr;
    QAction *actionExport_Page_s = nullptr;
    QAction *actionImport_Page_s = nullptr;
    QAction *actionPage_layout = nullptr;
    QAction *actionRedo = nullptr;
    QAction *actionCut = nullptr;
    QAction *actionCopy = nullptr;
    QAction *actionPaste = nullptr;
    QAction *actionSelect_All = nullptr;
    QAction *actionEdit_Document = nullptr;
    QAction *actionAdd_Link = nullptr;
    QAction *actionHighlight_Text = nullptr;
    QAction *actionAdd_Sticky_Note = nullptr;
    QAction *actionStrikeOut = nullptr;
    QAction *actionUnderline = nullptr;
    QAction *actionAdd_Stamp = nullptr;
    QAction *actionSuggestions = nullptr;
    QAction *actionSelect_Text = nullptr;
    QAction *actionForm_Tool_Bar = nullptr;
    QAction *actionView_Tool_Bar = nullptr;
    QAction *actionSave_as_Docx = nullptr;
    QAction *actionHTML = nullptr;
    QAction *actionFind = nullptr;
    QAction *actionFind_Next = nullptr;
    QAction *actionRotate_Pages = nullptr;
    QAction *actionMove_Pages = nullptr;
    QAction *actionAdd_Formatted_Text = nullptr;
    QAction *actionEdit_Text = nullptr;
    QAction *actionDocument_Info = nullptr;
    QAction *actionLine = nullptr;
    QAction *actionRectangle = nullptr;
    QAction *actionEllipse = nullptr;
    QAction *actionPolygon = nullptr;
    QAction *actionPrint_Preview = nullptr;
    QAction *actionAlign_Left = nullptr;
    QAction *actionAlign_Right = nullptr;
    QAction *actionAlign_Top = nullptr;
    QAction *actionAlign_Bottom = nullptr;
    QAction *actionObject_Inspector = nullptr;
    QAction *actionCrop_Pages = nullptr;
    QAction *actionFonts_Tool_Bar = nullptr;
    QAction *actionObject_Inspector_menu = nullptr;
    QAction *actionSet_Fit_to_Page = nullptr;
    QAction *actionReduce_File_Size = nullptr;
    QWidget *centralWidget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QMenuBar *menuBar = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuExport_to = nullptr;
    QMenu *menuEdit = nullptr;
    QMenu *menuAlign_Objects = nullptr;
    QMenu *menuView = nullptr;
    QMenu *menuDocument = nullptr;
    QMenu *menuHelp = nullptr;
    QMenu *menuForms = nullptr;
    QMenu *menuComments = nullptr;
    QMenu *menuTools = nullptr;
    QStatusBar *statusBar = nullptr;

    // Has to run before the members are used, since they are null until then.
    void setupUi(QMainWindow *MainWindow);
    void retranslateUi(QMainWindow *MainWindow);

    // The actions in creation order.
    QList<QAction *> actions() const;
};

namespace Ui {
// Adds nothing to its base. The namespace lets the form share the name MainWindow with the window
// class without a clash.
class MainWindow : public Ui_MainWindow
{
};
} // namespace Ui
