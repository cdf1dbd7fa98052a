/*
 * Builds the main window's actions, menus, central widget and status bar from static tables, and
 * fills in their translated texts. setupUi creates one QAction for each row of kActions and stores
 * it through a pointer to member. That same pointer is the key that ties rows of kTips and kIcons
 * to the action. Creation and wording are kept apart: setupUi makes the objects and then calls
 * retranslateUi, which sets titles, texts, tips and shortcuts and creates nothing, so it can run
 * again after a language change. Both retranslateUi and actions() read the stored pointers, so
 * setupUi has to come first.
 */
#include "app/MainWindowUi.h"

#include "panels/LazyIcon.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// One row of the action table: member, object name, text, shortcut, icon, check state
// (0 not checkable, 1 checkable, 2 checkable and checked).
struct ActionRow
{
    // Names the Ui_MainWindow field that receives the action. It is a pointer to member, not an
    // address, so the table can be constant and serve whichever Ui_MainWindow object it is applied
    // to with this->*.
    QAction *Ui_MainWindow::*member;
    // Becomes the QObject name. connectSlotsByName pairs a slot called on_<name>_<signal> with the
    // object of that name, so changing this string cuts off any slot that relies on the old one,
    // and the compiler does not notice.
    const char *name;
    // Untranslated source text, looked up in retranslateUi. It is passed on without a null check,
    // so a new row needs a text here.
    const char *text;
    // Source text of the key sequence. It goes through the translator as the menu text does, so a
    // translation can choose another key. With nullptr the loop in retranslateUi sets no shortcut.
    const char *shortcut;
    // Fallback picture file, used when kIcons gives no usable icon. A value here also makes
    // iconSource answer Certain, whatever kIcons holds for the action; nullptr means there is no
    // fallback.
    const char *icon;
    // setupUi tests this twice: a value other than 0 makes the action checkable, and exactly 2
    // also checks it. For example, actionStatusbar has 2 and starts on, while
    // actionHighlight_Fields has 1 and starts off.
    int check;
};

// The row order is the creation order and also the order of the list from actions(); the order
// inside the menus is set separately in setupUi. QT_TRANSLATE_NOOP leaves the literal as it is and
// only marks it for Qt's lupdate tool, so nothing is translated while the table is initialised.
// Member names and visible texts can differ: actionLock_Fields reads "Hand Tool" and
// actionAdd_Form_field reads "Edit Box". A new action needs its field in Ui_MainWindow, a row
// here, and an addAction call for each menu that should show it.
const ActionRow kActions[] = {
    {&Ui_MainWindow::actionNew, "actionNew", QT_TRANSLATE_NOOP("MainWindow", "New"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+N"), nullptr, 0},
    {&Ui_MainWindow::actionOpen, "actionOpen", QT_TRANSLATE_NOOP("MainWindow", "Open"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+O"), nullptr, 0},
    {&Ui_MainWindow::actionSave, "actionSave", QT_TRANSLATE_NOOP("MainWindow", "Save"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+S"), nullptr, 0},
    {&Ui_MainWindow::actionSave_As, "actionSave_As", QT_TRANSLATE_NOOP("MainWindow", "Save As..."),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+S"), nullptr, 0},
    {&Ui_MainWindow::actionPrint, "actionPrint", QT_TRANSLATE_NOOP("MainWindow", "Print"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+P"), nullptr, 0},
    {&Ui_MainWindow::actionClose, "actionClose", QT_TRANSLATE_NOOP("MainWindow", "Close"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+W"), nullptr, 0},
    {&Ui_MainWindow::actionExit, "actionExit", QT_TRANSLATE_NOOP("MainWindow", "Exit"), nullptr,
     nullptr, 0},
    {&Ui_MainWindow::actionAdd_Text, "actionAdd_Text", QT_TRANSLATE_NOOP("MainWindow", "Text"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+T"), nullptr, 0},
    {&Ui_MainWindow::actionAdd_Image, "actionAdd_Image", QT_TRANSLATE_NOOP("MainWindow", "Image"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+I"), nullptr, 0},
    {&Ui_MainWindow::actionSend_to_Back, "actionSend_to_Back",
     QT_TRANSLATE_NOOP("MainWindow", "Send to Back"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionBring_To_Front, "actionBring_To_Front",
     QT_TRANSLATE_NOOP("MainWindow", "Bring To Front"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionDelete, "actionDelete", QT_TRANSLATE_NOOP("MainWindow", "Delete Object"),
     QT_TRANSLATE_NOOP("MainWindow", "Del"), nullptr, 0},
    {&Ui_MainWindow::actionStatusbar, "actionStatusbar",
     QT_TRANSLATE_NOOP("MainWindow", "Statusbar"), nullptr, nullptr, 2},
    {&Ui_MainWindow::actionFirst_Page, "actionFirst_Page",
     QT_TRANSLATE_NOOP("MainWindow", "First Page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionPrevious_Page, "actionPrevious_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Previous Page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionNext_Page, "actionNext_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Next Page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionLast_Page, "actionLast_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Last Page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionGoto_Page, "actionGoto_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Go to Page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionInsert_Page, "actionInsert_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Insert a Blank Page(s)"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+N"), nullptr, 0},
    {&Ui_MainWindow::actionDelete_Page, "actionDelete_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Delete Page(s)"), QT_TRANSLATE_NOOP("MainWindow", "Alt+Del"),
     nullptr, 0},
    {&Ui_MainWindow::actionAdd_Check_box, "actionAdd_Check_box",
     QT_TRANSLATE_NOOP("MainWindow", "Check box"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionAdd_Form_field, "actionAdd_Form_field",
     QT_TRANSLATE_NOOP("MainWindow", "Edit Box"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionAdd_Radio, "actionAdd_Radio",
     QT_TRANSLATE_NOOP("MainWindow", "Radio button"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionAdd_List_box, "actionAdd_List_box",
     QT_TRANSLATE_NOOP("MainWindow", "List box"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionAdd_Combo_box, "actionAdd_Combo_box",
     QT_TRANSLATE_NOOP("MainWindow", "Combo box"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionMain_Tool_Bar, "actionMain_Tool_Bar",
     QT_TRANSLATE_NOOP("MainWindow", "Main"), nullptr, nullptr, 2},
    {&Ui_MainWindow::actionTools_Tool_Bar, "actionTools_Tool_Bar",
     QT_TRANSLATE_NOOP("MainWindow", "Tools"), nullptr, nullptr, 2},
    {&Ui_MainWindow::actionReduce_Size, "actionReduce_Size",
     QT_TRANSLATE_NOOP("MainWindow", "Reduce Page Thumbnails"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionEnlarge_Size, "actionEnlarge_Size",
     QT_TRANSLATE_NOOP("MainWindow", "Enlarge Page Thumbnails"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionPages, "actionPages", QT_TRANSLATE_NOOP("MainWindow", "Pages"), nullptr,
     nullptr, 2},
    {&Ui_MainWindow::actionSave_As_Image, "actionSave_As_Image",
     QT_TRANSLATE_NOOP("MainWindow", "Images"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionProperties, "actionProperties",
     QT_TRANSLATE_NOOP("MainWindow", "Properties"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+D"),
     nullptr, 0},
    {&Ui_MainWindow::actionScrivet_on_the_Web, "actionScrivet_on_the_Web",
     QT_TRANSLATE_NOOP("MainWindow", "Home page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionAbout_Scrivet, "actionAbout_Scrivet",
     QT_TRANSLATE_NOOP("MainWindow", "&About..."), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionCheck_for_Update, "actionCheck_for_Update",
     QT_TRANSLATE_NOOP("MainWindow", "Check for Update"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionUndo, "actionUndo", QT_TRANSLATE_NOOP("MainWindow", "Undo"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Z"), nullptr, 0},
    {&Ui_MainWindow::actionAddButton, "actionAddButton", QT_TRANSLATE_NOOP("MainWindow", "Button"),
     nullptr, nullptr, 0},
    {&Ui_MainWindow::actionZoom_In, "actionZoom_In", QT_TRANSLATE_NOOP("MainWindow", "Zoom In"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl++"), nullptr, 0},
    {&Ui_MainWindow::actionZoom_Out, "actionZoom_Out", QT_TRANSLATE_NOOP("MainWindow", "Zoom Out"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+-"), nullptr, 0},
    {&Ui_MainWindow::actionActual_Size, "actionActual_Size",
     QT_TRANSLATE_NOOP("MainWindow", "Actual Size"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+*"),
     nullptr, 0},
    {&Ui_MainWindow::actionPreferences, "actionPreferences",
     QT_TRANSLATE_NOOP("MainWindow", "Settings"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionHelp, "actionHelp", QT_TRANSLATE_NOOP("MainWindow", "Contents"), nullptr,
     nullptr, 0},
    {&Ui_MainWindow::actionBookmarks, "actionBookmarks",
     QT_TRANSLATE_NOOP("MainWindow", "Bookmarks"), nullptr, nullptr, 2},
    {&Ui_MainWindow::actionHighlight_Fields, "actionHighlight_Fields",
     QT_TRANSLATE_NOOP("MainWindow", "Highlight Fields"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+H"),
     nullptr, 1},
    {&Ui_MainWindow::actionLock_Fields, "actionLock_Fields",
     QT_TRANSLATE_NOOP("MainWindow", "Hand Tool"), QT_TRANSLATE_NOOP("MainWindow", "Alt+3"),
     nullptr, 1},
    {&Ui_MainWindow::actionSignature_Field, "actionSignature_Field",
     QT_TRANSLATE_NOOP("MainWindow", "Signature"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionExport_Page_s, "actionExport_Page_s",
     QT_TRANSLATE_NOOP("MainWindow", "Extract Page(s) to PDF"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionImport_Page_s, "actionImport_Page_s",
     QT_TRANSLATE_NOOP("MainWindow", "Insert Page(s) from PDF"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionPage_layout, "actionPage_layout",
     QT_TRANSLATE_NOOP("MainWindow", "Page layout"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionRedo, "actionRedo", QT_TRANSLATE_NOOP("MainWindow", "Redo"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Y"), nullptr, 0},
    {&Ui_MainWindow::actionCut, "actionCut", QT_TRANSLATE_NOOP("MainWindow", "Cut"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+X"), nullptr, 0},
    {&Ui_MainWindow::actionCopy, "actionCopy", QT_TRANSLATE_NOOP("MainWindow", "Copy"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+C"), nullptr, 0},
    {&Ui_MainWindow::actionPaste, "actionPaste", QT_TRANSLATE_NOOP("MainWindow", "Paste"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+V"), nullptr, 0},
    {&Ui_MainWindow::actionSelect_All, "actionSelect_All",
     QT_TRANSLATE_NOOP("MainWindow", "Select All"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+A"),
     nullptr, 0},
    {&Ui_MainWindow::actionEdit_Document, "actionEdit_Document",
     QT_TRANSLATE_NOOP("MainWindow", "Edit Document"), QT_TRANSLATE_NOOP("MainWindow", "Alt+1"),
     nullptr, 1},
    {&Ui_MainWindow::actionAdd_Link, "actionAdd_Link", QT_TRANSLATE_NOOP("MainWindow", "Link"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+L"), nullptr, 0},
    {&Ui_MainWindow::actionHighlight_Text, "actionHighlight_Text",
     QT_TRANSLATE_NOOP("MainWindow", "Highlight Text"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+2"),
     nullptr, 0},
    {&Ui_MainWindow::actionAdd_Sticky_Note, "actionAdd_Sticky_Note",
     QT_TRANSLATE_NOOP("MainWindow", "Add Sticky Note"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+1"),
     nullptr, 0},
    {&Ui_MainWindow::actionStrikeOut, "actionStrikeOut",
     QT_TRANSLATE_NOOP("MainWindow", "Strikeout Text"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+3"),
     nullptr, 0},
    {&Ui_MainWindow::actionUnderline, "actionUnderline",
     QT_TRANSLATE_NOOP("MainWindow", "Underline Text"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+4"),
     nullptr, 0},
    {&Ui_MainWindow::actionAdd_Stamp, "actionAdd_Stamp",
     QT_TRANSLATE_NOOP("MainWindow", "Add Stamp"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionSuggestions, "actionSuggestions",
     QT_TRANSLATE_NOOP("MainWindow", "Suggestions..."), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionSelect_Text, "actionSelect_Text",
     QT_TRANSLATE_NOOP("MainWindow", "Select Text"), QT_TRANSLATE_NOOP("MainWindow", "Alt+4"),
     nullptr, 1},
    {&Ui_MainWindow::actionForm_Tool_Bar, "actionForm_Tool_Bar",
     QT_TRANSLATE_NOOP("MainWindow", "Form Fields"), nullptr, nullptr, 1},
    {&Ui_MainWindow::actionView_Tool_Bar, "actionView_Tool_Bar",
     QT_TRANSLATE_NOOP("MainWindow", "View"), nullptr, nullptr, 1},
    {&Ui_MainWindow::actionSave_as_Docx, "actionSave_as_Docx",
     QT_TRANSLATE_NOOP("MainWindow", "Word 2007( docx)"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionHTML, "actionHTML", QT_TRANSLATE_NOOP("MainWindow", "HTML"), nullptr,
     nullptr, 0},
    {&Ui_MainWindow::actionFind, "actionFind", QT_TRANSLATE_NOOP("MainWindow", "Find"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+F"), nullptr, 0},
    {&Ui_MainWindow::actionFind_Next, "actionFind_Next",
     QT_TRANSLATE_NOOP("MainWindow", "Find Next"), QT_TRANSLATE_NOOP("MainWindow", "F3"), nullptr,
     0},
    {&Ui_MainWindow::actionRotate_Pages, "actionRotate_Pages",
     QT_TRANSLATE_NOOP("MainWindow", "Rotate Pages"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionMove_Pages, "actionMove_Pages",
     QT_TRANSLATE_NOOP("MainWindow", "Move Pages"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+M"),
     nullptr, 0},
    {&Ui_MainWindow::actionAdd_Formatted_Text, "actionAdd_Formatted_Text",
     QT_TRANSLATE_NOOP("MainWindow", "HTML"), QT_TRANSLATE_NOOP("MainWindow", "Alt+5"), nullptr, 0},
    {&Ui_MainWindow::actionEdit_Text, "actionEdit_Text",
     QT_TRANSLATE_NOOP("MainWindow", "Edit Text"), QT_TRANSLATE_NOOP("MainWindow", "Alt+2"),
     nullptr, 1},
    {&Ui_MainWindow::actionDocument_Info, "actionDocument_Info",
     QT_TRANSLATE_NOOP("MainWindow", "Document Info"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionLine, "actionLine", QT_TRANSLATE_NOOP("MainWindow", "Line"), nullptr,
     nullptr, 0},
    {&Ui_MainWindow::actionRectangle, "actionRectangle",
     QT_TRANSLATE_NOOP("MainWindow", "Rectangle"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionEllipse, "actionEllipse", QT_TRANSLATE_NOOP("MainWindow", "Ellipse"),
     nullptr, nullptr, 0},
    {&Ui_MainWindow::actionPolygon, "actionPolygon", QT_TRANSLATE_NOOP("MainWindow", "Polygon"),
     nullptr, nullptr, 0},
    {&Ui_MainWindow::actionPrint_Preview, "actionPrint_Preview",
     QT_TRANSLATE_NOOP("MainWindow", "Print Preview"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionAlign_Left, "actionAlign_Left",
     QT_TRANSLATE_NOOP("MainWindow", "Align Left"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Alt+Left"), nullptr, 0},
    {&Ui_MainWindow::actionAlign_Right, "actionAlign_Right",
     QT_TRANSLATE_NOOP("MainWindow", "Align Right"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Alt+Right"), nullptr, 0},
    {&Ui_MainWindow::actionAlign_Top, "actionAlign_Top",
     QT_TRANSLATE_NOOP("MainWindow", "Align Top"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Alt+Up"),
     nullptr, 0},
    {&Ui_MainWindow::actionAlign_Bottom, "actionAlign_Bottom",
     QT_TRANSLATE_NOOP("MainWindow", "Align Bottom"),
     QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Alt+Down"), nullptr, 0},
    {&Ui_MainWindow::actionObject_Inspector, "actionObject_Inspector",
     QT_TRANSLATE_NOOP("MainWindow", "Object Inspector"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionCrop_Pages, "actionCrop_Pages",
     QT_TRANSLATE_NOOP("MainWindow", "Crop Pages"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+K"),
     nullptr, 0},
    {&Ui_MainWindow::actionFonts_Tool_Bar, "actionFonts_Tool_Bar",
     QT_TRANSLATE_NOOP("MainWindow", "Font attributes"), nullptr, nullptr, 1},
    {&Ui_MainWindow::actionObject_Inspector_menu, "actionObject_Inspector_menu",
     QT_TRANSLATE_NOOP("MainWindow", "Object Inspector"), nullptr, nullptr, 1},
    {&Ui_MainWindow::actionSet_Fit_to_Page, "actionSet_Fit_to_Page",
     QT_TRANSLATE_NOOP("MainWindow", "Set Fit to Page"), nullptr, nullptr, 0},
    {&Ui_MainWindow::actionReduce_File_Size, "actionReduce_File_Size",
     QT_TRANSLATE_NOOP("MainWindow", "Reduce File Size..."), nullptr, nullptr, 0},
};

// Tool tip, status tip and what's-this texts. A tool tip is rich text when it has a bold
// part: bold first paragraph, then the plain one. gap: an empty paragraph between the two;
// trailing: an empty paragraph at the end.
struct TipRow
{
    // Matched against ActionRow::member in retranslateUi. An action without a row here gets no tip
    // of its own, and Qt then derives the tool tip from the action's text.
    QAction *Ui_MainWindow::*member;
    // Decides the form of the tool tip. When set, richTip builds HTML from the row; when nullptr,
    // the plain text alone becomes an ordinary tool tip.
    const char *bold;
    // May be nullptr with or without a bold part. With a bold part, the second paragraph is left
    // out, as for actionStrikeOut. Without one, no tool tip is set at all, as for
    // actionFirst_Page.
    const char *plain;
    // Shown by QMainWindow in its status bar while the pointer is over the action. With nullptr
    // the status tip is left untouched.
    const char *status;
    const char *whatsThis;
    // Read only by richTip, so it has no effect in a row whose bold part is nullptr. The same
    // holds for trailing.
    bool gap;
    bool trailing;
};

// Key names inside these texts, such as "New (Ctrl+N)", are plain words and are not derived from
// the shortcut column of kActions. Changing a shortcut therefore means editing both tables, and
// the translations of both strings. The row order does not matter, because rows are found by their
// member.
const TipRow kTips[] = {
    {&Ui_MainWindow::actionNew, QT_TRANSLATE_NOOP("MainWindow", "New (Ctrl+N)"),
     QT_TRANSLATE_NOOP("MainWindow", "Create a new blank PDF"),
     QT_TRANSLATE_NOOP("MainWindow", "Create a new blank PDF"), nullptr, true, false},
    {&Ui_MainWindow::actionOpen, QT_TRANSLATE_NOOP("MainWindow", "Open File (Ctrl+O)"),
     QT_TRANSLATE_NOOP("MainWindow", "Open a PDF or XPS file"),
     QT_TRANSLATE_NOOP("MainWindow", "Open a PDF or XPS file"), nullptr, true, false},
    {&Ui_MainWindow::actionSave, QT_TRANSLATE_NOOP("MainWindow", "Save (Ctrl+S)"),
     QT_TRANSLATE_NOOP("MainWindow", "Save the document"),
     QT_TRANSLATE_NOOP("MainWindow", "Save the document"), nullptr, true, false},
    {&Ui_MainWindow::actionSave_As, QT_TRANSLATE_NOOP("MainWindow", "Save As PDF(Ctrl+Alt+S)"),
     QT_TRANSLATE_NOOP("MainWindow", "Save the document with a new name"),
     QT_TRANSLATE_NOOP("MainWindow", "Save the document with a new name"), nullptr, false, false},
    {&Ui_MainWindow::actionPrint, QT_TRANSLATE_NOOP("MainWindow", "Print (Ctrl+P)"),
     QT_TRANSLATE_NOOP("MainWindow", "Print the document"), nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Text, QT_TRANSLATE_NOOP("MainWindow", "Insert Text (Ctrl+T)"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new text to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new text to current page"), nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Image, QT_TRANSLATE_NOOP("MainWindow", "Insert Image (Ctrl+I)"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new image to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new image to current page"), nullptr, false, false},
    {&Ui_MainWindow::actionSend_to_Back, QT_TRANSLATE_NOOP("MainWindow", "Send to Back"),
     QT_TRANSLATE_NOOP("MainWindow", "Send to Back selected object."),
     QT_TRANSLATE_NOOP("MainWindow", "Send to Background"), nullptr, false, false},
    {&Ui_MainWindow::actionBring_To_Front, QT_TRANSLATE_NOOP("MainWindow", "Bring To Front"),
     QT_TRANSLATE_NOOP("MainWindow", "Bring To Front selected object."),
     QT_TRANSLATE_NOOP("MainWindow", "Bring To Front"), nullptr, false, false},
    {&Ui_MainWindow::actionDelete, QT_TRANSLATE_NOOP("MainWindow", "Delete Object(s) (Del)"),
     QT_TRANSLATE_NOOP("MainWindow", "Delete the currently selected object(s)"),
     QT_TRANSLATE_NOOP("MainWindow", "Delete the currently selected object"), nullptr, true, false},
    {&Ui_MainWindow::actionFirst_Page, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Goto first page"), nullptr, false, false},
    {&Ui_MainWindow::actionPrevious_Page, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Goto previous page"), nullptr, false, false},
    {&Ui_MainWindow::actionNext_Page, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Goto next page"), nullptr, false, false},
    {&Ui_MainWindow::actionLast_Page, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Goto last page"), nullptr, false, false},
    {&Ui_MainWindow::actionInsert_Page, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Add a blank page"), nullptr, false, false},
    {&Ui_MainWindow::actionDelete_Page, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Delete the current page"), nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Check_box, QT_TRANSLATE_NOOP("MainWindow", "Insert Check Box"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Check Box to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Check Box to current page"), nullptr, false,
     false},
    {&Ui_MainWindow::actionAdd_Form_field, QT_TRANSLATE_NOOP("MainWindow", "Insert Edit Box"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Edit Box to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Edit Box to current page"), nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Radio, QT_TRANSLATE_NOOP("MainWindow", "Insert Radio Box"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Radio Box to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Radio Box to current page"), nullptr, false,
     false},
    {&Ui_MainWindow::actionAdd_List_box, QT_TRANSLATE_NOOP("MainWindow", "Insert List Box"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new List Box to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new List Box to current page"), nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Combo_box, QT_TRANSLATE_NOOP("MainWindow", "Insert Combo Box"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Combo Box to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Combo Box to current page"), nullptr, false,
     false},
    {&Ui_MainWindow::actionSave_As_Image, QT_TRANSLATE_NOOP("MainWindow", "Export to Image"),
     QT_TRANSLATE_NOOP("MainWindow", "Save the document to Image"),
     QT_TRANSLATE_NOOP("MainWindow", "Export the document to Image"), nullptr, false, true},
    {&Ui_MainWindow::actionProperties, QT_TRANSLATE_NOOP("MainWindow", "Properties (Ctrl+D)"),
     QT_TRANSLATE_NOOP("MainWindow", "Open window with document properties"),
     QT_TRANSLATE_NOOP("MainWindow", "Open window with document properties"), nullptr, false,
     false},
    {&Ui_MainWindow::actionUndo, QT_TRANSLATE_NOOP("MainWindow", "Undo (Ctrl+Z)"),
     QT_TRANSLATE_NOOP("MainWindow", "Undo the last action"),
     QT_TRANSLATE_NOOP("MainWindow", "Undo"), nullptr, false, false},
    {&Ui_MainWindow::actionAddButton, QT_TRANSLATE_NOOP("MainWindow", "Insert Button"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Button to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Add Button"), nullptr, false, false},
    {&Ui_MainWindow::actionZoom_In, nullptr, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Zoom In"),
     nullptr, false, false},
    {&Ui_MainWindow::actionZoom_Out, nullptr, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Zoom Out"),
     nullptr, false, false},
    {&Ui_MainWindow::actionActual_Size, nullptr, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Actual Size"), nullptr, false, false},
    {&Ui_MainWindow::actionHighlight_Fields, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Highlight existing fields"),
     QT_TRANSLATE_NOOP("MainWindow", "Highlight existing fields"), nullptr, false, false},
    {&Ui_MainWindow::actionLock_Fields, QT_TRANSLATE_NOOP("MainWindow", "Hand tool (Alt+3)"),
     QT_TRANSLATE_NOOP("MainWindow", "Move pages."), nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionSignature_Field, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Signature"),
     QT_TRANSLATE_NOOP("MainWindow", "Signature"), nullptr, false, false},
    {&Ui_MainWindow::actionRedo, QT_TRANSLATE_NOOP("MainWindow", "Redo (Ctrl+Y)"),
     QT_TRANSLATE_NOOP("MainWindow", "Redo the previously undone action."),
     QT_TRANSLATE_NOOP("MainWindow", "Redo"), nullptr, false, false},
    {&Ui_MainWindow::actionCut, QT_TRANSLATE_NOOP("MainWindow", "Cut (Ctrl+X)"),
     QT_TRANSLATE_NOOP("MainWindow", "Cut the selection Object(s) and place on the Clipboard"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionCopy, QT_TRANSLATE_NOOP("MainWindow", "Copy (Ctrl+C)"),
     QT_TRANSLATE_NOOP("MainWindow", "Copy the selection Object(s) and place on the Clipboard"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionPaste, QT_TRANSLATE_NOOP("MainWindow", "Paste (Ctrl+V)"),
     QT_TRANSLATE_NOOP("MainWindow", "Paste from the Clipboard"), nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionEdit_Document, QT_TRANSLATE_NOOP("MainWindow", "Edit Document (Alt+1)"),
     QT_TRANSLATE_NOOP("MainWindow", "Select and edit text, images, annotations, form fields ..."),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Link, QT_TRANSLATE_NOOP("MainWindow", "Insert Link (Ctrl+L)"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new link to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Link to current page"),
     QT_TRANSLATE_NOOP("MainWindow", "Insert new Link to current page"), false, false},
    {&Ui_MainWindow::actionHighlight_Text, QT_TRANSLATE_NOOP("MainWindow", "Highlight Text"),
     nullptr, QT_TRANSLATE_NOOP("MainWindow", "Highlight Text"),
     QT_TRANSLATE_NOOP("MainWindow", "Highlight Text"), false, false},
    {&Ui_MainWindow::actionAdd_Sticky_Note, QT_TRANSLATE_NOOP("MainWindow", "Sticky Note"),
     QT_TRANSLATE_NOOP("MainWindow", "Click the page to add a note at that position"),
     QT_TRANSLATE_NOOP("MainWindow", "Add Sticky Note"),
     QT_TRANSLATE_NOOP("MainWindow", "Add Sticky Note"), false, false},
    {&Ui_MainWindow::actionStrikeOut, QT_TRANSLATE_NOOP("MainWindow", "Strikeout Text"), nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Strikeout Text"),
     QT_TRANSLATE_NOOP("MainWindow", "Strikeout Text"), false, false},
    {&Ui_MainWindow::actionUnderline, QT_TRANSLATE_NOOP("MainWindow", "Underline Text"), nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Underline Text"),
     QT_TRANSLATE_NOOP("MainWindow", "Underline Text"), false, false},
    {&Ui_MainWindow::actionSuggestions, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Suggestions"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionSelect_Text, QT_TRANSLATE_NOOP("MainWindow", "Select Text (Alt+4)"),
     QT_TRANSLATE_NOOP("MainWindow", "Select text for copying and pasting"), nullptr, nullptr,
     false, false},
    {&Ui_MainWindow::actionForm_Tool_Bar, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Form Fields"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionHTML, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Export to HTML"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionFind, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Find Next (F3)"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionAdd_Formatted_Text, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Add Formatted Text"), nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionEdit_Text, QT_TRANSLATE_NOOP("MainWindow", "Select Text Object(Alt+2)"),
     QT_TRANSLATE_NOOP("MainWindow", "Select text for editing"), nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionLine, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Add Line"), nullptr,
     nullptr, false, false},
    {&Ui_MainWindow::actionRectangle, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Add Rectangle"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionEllipse, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Add Ellipse"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionPolygon, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Add Polygon"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionPrint_Preview, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Print Preview"),
     nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionObject_Inspector, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Object Inspector"), nullptr, nullptr, false, false},
    {&Ui_MainWindow::actionFonts_Tool_Bar, nullptr,
     QT_TRANSLATE_NOOP("MainWindow", "Font attributes"), nullptr, nullptr, false, false},
};

// The pictures the actions show: the desktop's icon theme by its standard names, and our
// own drawings (":/tools/...") for the editing tools that have no standard name. The
// resource files of the action table stay as the last resort.
struct IconRow
{
    // Search key for actionIcon and iconSource. Both walk the whole table and compare this
    // pointer, so the row order matters only between rows for the same action.
    QAction *Ui_MainWindow::*member;
    // The first character selects the loader and is read without a null check, so each row needs a
    // string here. Theme names are looked up in the current icon theme, which may lack them; a ":"
    // path names a picture compiled into the program.
    const char *icon; // a theme name, or a resource path starting with ":"
};

// An action may be given several rows, and the first one that yields an icon wins, so a theme name
// can be followed by a ":" path as its substitute. An action with no row here and no fallback in
// kActions, such as actionPolygon, is left without an icon.
const IconRow kIcons[] = {
    {&Ui_MainWindow::actionNew, "document-new"},
    {&Ui_MainWindow::actionOpen, "document-open"},
    {&Ui_MainWindow::actionSave, "document-save"},
    {&Ui_MainWindow::actionSave_As, "document-save-as"},
    {&Ui_MainWindow::actionPrint, "document-print"},
    {&Ui_MainWindow::actionPrint_Preview, "document-print-preview"},
    {&Ui_MainWindow::actionClose, "window-close"},
    {&Ui_MainWindow::actionExit, "application-exit"},
    {&Ui_MainWindow::actionAdd_Text, ":/tools/icons/tools/add-text.svg"},
    {&Ui_MainWindow::actionAdd_Image, "insert-image"},
    {&Ui_MainWindow::actionSend_to_Back, ":/tools/icons/tools/send-to-back.svg"},
    {&Ui_MainWindow::actionBring_To_Front, ":/tools/icons/tools/bring-to-front.svg"},
    {&Ui_MainWindow::actionDelete, "edit-delete"},
    {&Ui_MainWindow::actionFirst_Page, "go-first"},
    {&Ui_MainWindow::actionPrevious_Page, "go-previous"},
    {&Ui_MainWindow::actionNext_Page, "go-next"},
    {&Ui_MainWindow::actionLast_Page, "go-last"},
    {&Ui_MainWindow::actionAdd_Check_box, ":/tools/icons/tools/check-box.svg"},
    {&Ui_MainWindow::actionAdd_Form_field, ":/tools/icons/tools/edit-box.svg"},
    {&Ui_MainWindow::actionAdd_Radio, ":/tools/icons/tools/radio-button.svg"},
    {&Ui_MainWindow::actionAdd_List_box, ":/tools/icons/tools/list-box.svg"},
    {&Ui_MainWindow::actionAdd_Combo_box, ":/tools/icons/tools/combo-box.svg"},
    {&Ui_MainWindow::actionProperties, "document-properties"},
    {&Ui_MainWindow::actionAbout_Scrivet, "help-about"},
    {&Ui_MainWindow::actionUndo, "edit-undo"},
    {&Ui_MainWindow::actionAddButton, ":/tools/icons/tools/push-button.svg"},
    {&Ui_MainWindow::actionZoom_In, "zoom-in"},
    {&Ui_MainWindow::actionZoom_Out, "zoom-out"},
    {&Ui_MainWindow::actionActual_Size, "zoom-original"},
    {&Ui_MainWindow::actionPreferences, "preferences-system"},
    {&Ui_MainWindow::actionHelp, "help-contents"},
    {&Ui_MainWindow::actionLock_Fields, ":/tools/icons/tools/hand.svg"},
    {&Ui_MainWindow::actionSignature_Field, ":/tools/icons/tools/signature.svg"},
    {&Ui_MainWindow::actionRedo, "edit-redo"},
    {&Ui_MainWindow::actionCut, "edit-cut"},
    {&Ui_MainWindow::actionCopy, "edit-copy"},
    {&Ui_MainWindow::actionPaste, "edit-paste"},
    {&Ui_MainWindow::actionSelect_All, "edit-select-all"},
    {&Ui_MainWindow::actionEdit_Document, ":/tools/icons/tools/pointer.svg"},
    {&Ui_MainWindow::actionAdd_Link, "insert-link"},
    {&Ui_MainWindow::actionHighlight_Text, ":/tools/icons/tools/highlight.svg"},
    {&Ui_MainWindow::actionAdd_Sticky_Note, ":/tools/icons/tools/sticky-note.svg"},
    {&Ui_MainWindow::actionStrikeOut, "format-text-strikethrough"},
    {&Ui_MainWindow::actionUnderline, "format-text-underline"},
    {&Ui_MainWindow::actionSelect_Text, ":/tools/icons/tools/select-text.svg"},
    {&Ui_MainWindow::actionFind, "edit-find"},
    {&Ui_MainWindow::actionEdit_Text, ":/tools/icons/tools/edit-text.svg"},
    {&Ui_MainWindow::actionDocument_Info, "dialog-information"},
    {&Ui_MainWindow::actionLine, ":/tools/icons/tools/line.svg"},
    {&Ui_MainWindow::actionRectangle, ":/tools/icons/tools/rectangle.svg"},
    {&Ui_MainWindow::actionEllipse, ":/tools/icons/tools/ellipse.svg"},
    {&Ui_MainWindow::actionObject_Inspector, ":/tools/icons/tools/shape-properties.svg"},
};

// Loads the picture for one action: the first row of kIcons for that member that gives a non-null
// icon, then the fallback file, then an empty QIcon. It is called through the lambda that setupUi
// hands to lazyIcon. iconSource predicts its outcome from the same inputs, so a change to the
// search order here has to be repeated there.
QIcon actionIcon(QAction *Ui_MainWindow::*member, const char *fallback)
{
    for (const IconRow &row : kIcons) {
        // Pointers to members compare equal when they name the same field, so no strings are
        // compared and no Ui_MainWindow object is needed.
        if (row.member != member)
            continue;
        // A path starting with ":" is loaded as a file and anything else is a theme name. For
        // actionLine the string is ":/tools/icons/tools/line.svg", so fileIcon gets it; for
        // actionUndo it is "edit-undo", so QIcon::fromTheme looks it up.
        const QIcon icon = row.icon[0] == ':' ? fileIcon(QString::fromLatin1(row.icon))
                                              : QIcon::fromTheme(QString::fromLatin1(row.icon));
        // QIcon::fromTheme returns a null icon for a name the theme lacks. The loop then goes on
        // instead of returning, which gives later rows for the same action and the fallback their
        // turn.
        if (!icon.isNull())
            return icon;
    }
    // Reached when no row matched or no matching row produced an icon. The null test is needed
    // because QString::fromLatin1(nullptr) would only give an empty path to load.
    return fallback ? fileIcon(QString::fromLatin1(fallback)) : QIcon();
}

// Where an action's icon comes from: nowhere, a theme (whose icon may be missing), or for
// certain (a fallback file or a compiled-in picture).
enum class IconSource { None, Theme, Certain };

// Classifies an action's icon from the tables alone, without loading a picture or asking the
// theme. setupUi uses the answer twice: None means no icon is set on the action, and the
// difference between Theme and Certain becomes the second argument of lazyIcon. With no fallback,
// actionLine gives Certain, actionUndo gives Theme and actionGoto_Page, which has no row in
// kIcons, gives None.
IconSource iconSource(QAction *Ui_MainWindow::*member, const char *fallback)
{
    // A fallback settles the answer before kIcons is searched, since actionIcon ends with that
    // file whenever the theme has nothing to offer.
    if (fallback)
        return IconSource::Certain;
    IconSource source = IconSource::None;
    for (const IconRow &row : kIcons) {
        if (row.member != member)
            continue;
        if (row.icon[0] == ':')
            return IconSource::Certain;
        // Only noted, not returned, because a later row for the same action may hold a ":" path
        // and raise the answer to Certain.
        source = IconSource::Theme;
    }
    return source;
}

// Looks a source string up in the translators installed at the time of the call; Qt returns the
// source text itself when there is no translation. The context "MainWindow" has to match the one
// in the QT_TRANSLATE_NOOP marks, otherwise the lookup misses and the text stays untranslated. No
// QString is cached, which is why calling retranslateUi again picks up a new language.
QString translated(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Builds the HTML tool tip of a row whose bold part is set; the caller checks that. For actionUndo
// the result has two paragraphs, the bold "Undo (Ctrl+Z)" and the plain "Undo the last action".
// For actionNew, gap is true and an empty paragraph stands between the two.
QString richTip(const TipRow &row)
{
    // The texts are joined in as HTML without escaping, so a "<" or "&" in a source text or a
    // translation is read as markup and has to be written as an entity.
    QString html = "<html><head/><body><p><span style=\" font-weight:600;\">" + translated(row.bold)
        + "</span></p>";
    // The break gives the paragraph a line of height, which shows as a blank line. It depends on
    // gap alone, not on whether a plain text follows.
    if (row.gap)
        html += "<p><br/></p>";
    // Left out for rows with only a bold part, such as actionUnderline; without the test they
    // would get an extra empty paragraph.
    if (row.plain)
        html += "<p>" + translated(row.plain) + "</p>";
    if (row.trailing)
        html += "<p><br/></p>";
    return html + "</body></html>";
}

} // namespace

// Collects the actions by reading each field named in kActions, so the list follows the table and
// needs no upkeep when a row is added. It holds the same pointers as the fields, and the window
// remains the owner. Before setupUi has run the fields have not been assigned by this code, so the
// list is of no use until then.
QList<QAction *> Ui_MainWindow::actions() const
{
    QList<QAction *> list;
    // The operator ->* binds tighter than <<, and row.member is resolved first, so this appends
    // the QAction pointer stored in the field.
    for (const ActionRow &row : kActions)
        list << this->*row.member;
    return list;
}

// Creates the whole interface on the given window, which must not be null. Everything made here
// has the window or one of its children as parent, so Qt deletes it with the window and the fields
// are plain non-owning pointers. The order matters: actions come before the menus that list them,
// all objects come before retranslateUi, and the signal connections come last. It is meant to run
// once per window, because a second call would create another set of actions and overwrite the
// fields.
void Ui_MainWindow::setupUi(QMainWindow *MainWindow)
{
    // Keeps a name the caller has already given to the window and supplies one only when there is
    // none.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName("MainWindow");
    MainWindow->resize(963, 594);
    MainWindow->setIconSize(QSize(32, 32));
    // Tool buttons show just the icon, at the 32 by 32 size set above, so the tool tips set in
    // retranslateUi are what names an action on a tool bar.
    MainWindow->setToolButtonStyle(Qt::ToolButtonIconOnly);
    MainWindow->setDockNestingEnabled(false);

    // Placed before the loop because theme names from kIcons are resolved in whatever icon theme
    // is current when they are looked up.
    useDesktopIconTheme();
    for (const ActionRow &row : kActions) {
        // The parent gives ownership only. An action appears in a menu, and its shortcut becomes
        // active, once it has been added to a widget with addAction.
        auto *action = new QAction(MainWindow);
        // Must be set before connectSlotsByName at the end of this method, which finds objects by
        // name.
        action->setObjectName(row.name);
        const IconSource source = iconSource(row.member, row.icon);
        // Actions without any source are skipped, so their icon stays null instead of being a lazy
        // icon with nothing to draw.
        if (source != IconSource::None) {
            // The icon is given as a function instead of a loaded picture. The lambda copies the
            // pointer to member and the fallback pointer, and it captures neither this nor the
            // loop's row, so it stays valid after setupUi returns. The second argument is true for
            // actionLine, whose picture is compiled in, and false for actionUndo, whose theme name
            // may be missing.
            action->setIcon(lazyIcon(
                [member = row.member, fallback = row.icon] { return actionIcon(member, fallback); },
                source == IconSource::Certain));
        }
        // The action is made checkable first, because a check state means nothing on an action
        // that is not checkable. The initial setChecked happens before any connection is made
        // below, so it does not call a slot.
        if (row.check) {
            action->setCheckable(true);
            action->setChecked(row.check == 2);
        }
        // Stores the action in its field, for example actionNew for the first row. The menu code
        // below and retranslateUi use these fields by name, so the loop has to finish before them.
        this->*row.member = action;
    }

    centralWidget = new QWidget(MainWindow);
    centralWidget->setObjectName("centralWidget");
    // Passing the widget to the constructor installs the layout on it. The grid is left empty here
    // and kept in a field, so widgets added to it later fill the central area.
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    // QMainWindow takes ownership of the central widget and would delete one set earlier.
    MainWindow->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(MainWindow);
    menuBar->setObjectName("menuBar");
    // Only a starting size, with the same width as the resize above; once the bar is installed
    // with setMenuBar, the window's own layout places it.
    menuBar->setGeometry(QRect(0, 0, 963, 21));
    // Giving a menu a parent does not display it. It becomes visible through its menuAction, which
    // is added to the bar or to another menu further down.
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName("menuFile");
    // A submenu, so its parent is the File menu and not the bar; menuAlign_Objects is made the
    // same way under Edit.
    menuExport_to = new QMenu(menuFile);
    menuExport_to->setObjectName("menuExport_to");
    menuEdit = new QMenu(menuBar);
    menuEdit->setObjectName("menuEdit");
    menuAlign_Objects = new QMenu(menuEdit);
    menuAlign_Objects->setObjectName("menuAlign_Objects");
    menuView = new QMenu(menuBar);
    menuView->setObjectName("menuView");
    menuDocument = new QMenu(menuBar);
    menuDocument->setObjectName("menuDocument");
    menuHelp = new QMenu(menuBar);
    menuHelp->setObjectName("menuHelp");
    // Shown to the user as "Insert", the title it gets in retranslateUi. It holds text, images,
    // shapes and links as well as form fields.
    menuForms = new QMenu(menuBar);
    menuForms->setObjectName("menuForms");
    menuComments = new QMenu(menuBar);
    menuComments->setObjectName("menuComments");
    menuTools = new QMenu(menuBar);
    menuTools->setObjectName("menuTools");
    MainWindow->setMenuBar(menuBar);
    // Has to exist before the connection to actionStatusbar at the end of this method.
    statusBar = new QStatusBar(MainWindow);
    statusBar->setObjectName("statusBar");
    MainWindow->setStatusBar(statusBar);

    // This order is the order on the screen: File, Edit, Insert, Comments, View, Document, Tools,
    // Help. It differs from the creation order above, which has no visible effect. The titles are
    // still empty here and are filled in by retranslateUi.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuEdit->menuAction());
    menuBar->addAction(menuForms->menuAction());
    menuBar->addAction(menuComments->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menuDocument->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuHelp->menuAction());

    // From here on each menu is filled in display order. The menus hold references to the shared
    // actions, so text, icon, check state and enabled state change in one place for each menu or
    // tool bar that shows the action.
    menuFile->addAction(actionNew);
    menuFile->addAction(actionOpen);
    menuFile->addSeparator();
    menuFile->addAction(actionSave);
    menuFile->addAction(actionSave_As);
    menuFile->addAction(actionReduce_File_Size);
    // Inserts the submenu at this position. Its entries are added after the File menu is complete,
    // which works because the menuAction refers to the menu object and not to its contents at this
    // moment.
    menuFile->addAction(menuExport_to->menuAction());
    menuFile->addSeparator();
    menuFile->addSeparator();
    menuFile->addAction(actionPrint_Preview);
    menuFile->addAction(actionPrint);
    menuFile->addSeparator();
    menuFile->addAction(actionProperties);
    menuFile->addAction(actionDocument_Info);
    menuFile->addSeparator();
    menuFile->addAction(actionClose);
    menuFile->addAction(actionExit);
    // The visible texts are short, "HTML", "Word 2007( docx)" and "Images", because they are read
    // after the submenu's title, "Export to".
    menuExport_to->addAction(actionHTML);
    menuExport_to->addAction(actionSave_as_Docx);
    menuExport_to->addAction(actionSave_As_Image);

    menuEdit->addAction(actionCut);
    menuEdit->addAction(actionCopy);
    menuEdit->addAction(actionPaste);
    menuEdit->addAction(actionSelect_All);
    menuEdit->addSeparator();
    // The four entries of this submenu are added at the end of the Edit block; their position here
    // depends only on this line.
    menuEdit->addAction(menuAlign_Objects->menuAction());
    menuEdit->addAction(actionSet_Fit_to_Page);
    menuEdit->addSeparator();
    menuEdit->addAction(actionFind);
    menuEdit->addAction(actionFind_Next);
    menuEdit->addSeparator();
    menuEdit->addAction(actionUndo);
    menuEdit->addAction(actionRedo);
    menuEdit->addSeparator();
    menuEdit->addAction(actionSend_to_Back);
    menuEdit->addAction(actionBring_To_Front);
    menuEdit->addSeparator();
    menuEdit->addAction(actionDelete);
    menuAlign_Objects->addAction(actionAlign_Left);
    menuAlign_Objects->addAction(actionAlign_Right);
    menuAlign_Objects->addAction(actionAlign_Top);
    menuAlign_Objects->addAction(actionAlign_Bottom);

    menuView->addAction(actionFirst_Page);
    menuView->addAction(actionPrevious_Page);
    menuView->addAction(actionNext_Page);
    menuView->addAction(actionLast_Page);
    menuView->addSeparator();
    menuView->addAction(actionZoom_In);
    menuView->addAction(actionActual_Size);
    menuView->addAction(actionZoom_Out);
    menuView->addSeparator();
    menuView->addAction(actionEnlarge_Size);
    menuView->addAction(actionReduce_Size);
    menuView->addSeparator();
    menuView->addAction(actionHighlight_Fields);
    menuView->addSeparator();
    // A separate, checkable action from actionObject_Inspector, though both show the text "Object
    // Inspector". Nothing in this method links their states.
    menuView->addAction(actionObject_Inspector_menu);

    menuDocument->addAction(actionInsert_Page);
    menuDocument->addAction(actionDelete_Page);
    menuDocument->addAction(actionMove_Pages);
    menuDocument->addSeparator();
    menuDocument->addAction(actionPage_layout);
    menuDocument->addAction(actionCrop_Pages);
    menuDocument->addAction(actionRotate_Pages);
    menuDocument->addSeparator();
    // The names and the visible texts differ here: actionExport_Page_s reads "Extract Page(s) to
    // PDF" and actionImport_Page_s reads "Insert Page(s) from PDF".
    menuDocument->addAction(actionExport_Page_s);
    menuDocument->addAction(actionImport_Page_s);

    menuHelp->addAction(actionHelp);
    menuHelp->addAction(actionScrivet_on_the_Web);
    menuHelp->addAction(actionSuggestions);
    menuHelp->addAction(actionCheck_for_Update);
    menuHelp->addAction(actionAbout_Scrivet);

    menuForms->addAction(actionAdd_Image);
    menuForms->addAction(actionAdd_Text);
    menuForms->addAction(actionLine);
    menuForms->addAction(actionRectangle);
    menuForms->addAction(actionEllipse);
    menuForms->addAction(actionPolygon);
    menuForms->addSeparator();
    // Shown as "HTML", the same text as actionHTML in the Export to menu, but it is a different
    // action with its own shortcut, Alt+5.
    menuForms->addAction(actionAdd_Formatted_Text);
    menuForms->addSeparator();
    menuForms->addAction(actionAdd_Link);
    menuForms->addAction(actionAdd_Form_field);
    menuForms->addAction(actionAdd_Check_box);
    menuForms->addAction(actionAdd_Radio);
    menuForms->addAction(actionAdd_Combo_box);
    menuForms->addAction(actionAdd_List_box);
    menuForms->addAction(actionAddButton);
    menuForms->addAction(actionSignature_Field);

    menuComments->addAction(actionAdd_Sticky_Note);
    menuComments->addSeparator();
    menuComments->addAction(actionHighlight_Text);
    menuComments->addAction(actionStrikeOut);
    menuComments->addAction(actionUnderline);

    // The four tool actions are checkable and start unchecked, with the shortcuts Alt+1 to Alt+4
    // in this order. No QActionGroup is created here, so checking one does not uncheck the others
    // through anything set up in this method.
    menuTools->addAction(actionEdit_Document);
    menuTools->addAction(actionEdit_Text);
    menuTools->addAction(actionLock_Fields);
    menuTools->addAction(actionSelect_Text);
    menuTools->addSeparator();
    menuTools->addAction(actionPreferences);

    // Comes after all actions and menus have been created, because it writes to each of them
    // through the fields and has no null checks.
    retranslateUi(MainWindow);
    // Connected after the loop has set the initial check state, so the first call comes with the
    // first later change. The two sides agree at the start: the action is created checked and a
    // new status bar is not hidden.
    QObject::connect(actionStatusbar, &QAction::toggled, statusBar, &QWidget::setVisible);
    // Connects slots of the window named on_<object name>_<signal> to the child objects of that
    // name. It runs last because it sees only children that already exist and already have their
    // names; an object added afterwards has to be connected by hand.
    QMetaObject::connectSlotsByName(MainWindow);
}

// Sets all visible wording in the current language, along with the shortcuts. It needs the objects
// made by setupUi, which calls it once itself. A further call after a new translator is installed
// replaces the texts and leaves check states, icons and connections alone. Fields that are nullptr
// in the tables are skipped, not cleared.
void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow)
{
    // Empties the title on each call, so code that shows a document name there has to set it again
    // after a language change.
    MainWindow->setWindowTitle(QString());
    for (const ActionRow &row : kActions) {
        QAction *action = this->*row.member;
        action->setText(translated(row.text));
        // Qt otherwise derives the icon text, which tool buttons use as their label, from the
        // action's text with "&" and "..." removed. Setting it explicitly keeps the full wording,
        // so Save As keeps its "Save As..." here instead of becoming "Save As".
        if (action == actionNew || action == actionSave_As || action == actionAdd_Text
            || action == actionAdd_Image)
            action->setIconText(translated(row.text));
        // Searches the whole tip table for each action, which is cheap at this size. There is no
        // break after a match, so if an action had two rows, the later one would win for each text
        // it sets.
        for (const TipRow &tip : kTips) {
            if (tip.member != row.member)
                continue;
            // A bold part selects the HTML form, as for actionCut. A plain part alone is set as it
            // is, so actionLine gets the simple tip "Add Line". With neither, as for
            // actionZoom_In, Qt falls back to the action's text.
            if (tip.bold)
                action->setToolTip(richTip(tip));
            else if (tip.plain)
                action->setToolTip(translated(tip.plain));
            if (tip.status)
                action->setStatusTip(translated(tip.status));
            if (tip.whatsThis)
                action->setWhatsThis(translated(tip.whatsThis));
        }
        // The key is parsed from the translated string, so a translation must still be a valid key
        // sequence. In "Ctrl++", used by Zoom In, the last "+" is the key itself. Exit has no
        // shortcut in the table and gets its keys below.
        if (row.shortcut)
            action->setShortcut(QKeySequence(translated(row.shortcut)));
    }
    // Exit takes the desktop's Quit keys, and Ctrl+Q where the platform's key scheme has
    // none (the offscreen and minimal platforms use a scheme without it).
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    // The test avoids listing the same key twice. An empty list becomes just Ctrl+Q, and a list
    // that already has it stays unchanged. It is put at the front because the first entry is the
    // action's primary shortcut, the one a menu displays.
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // setShortcuts replaces the whole list, so repeated calls do not pile up keys, and a shortcut
    // entered for Exit in kActions would be overwritten here.
    actionExit->setShortcuts(quitKeys);
    // The mark around each literal is needed because translated() receives only a pointer, and
    // lupdate cannot collect a string from a call it does not recognise. An unmarked title would
    // still show, but would be missing from the translation files.
    menuFile->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "File")));
    menuExport_to->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Export to")));
    menuEdit->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Edit")));
    menuAlign_Objects->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Align Objects")));
    menuView->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "View")));
    menuDocument->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Document")));
    menuHelp->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Help")));
    // The title is "Insert" although the field is called menuForms; object names are not affected
    // by the titles set here.
    menuForms->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Insert")));
    menuComments->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Comments")));
    menuTools->setTitle(translated(QT_TRANSLATE_NOOP("MainWindow", "Tools")));
}
