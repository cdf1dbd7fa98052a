/*
 * Runs a rich-text window whose toolbar actions change the text in a QTextEditor and whose Apply
 * prints that text into a one-page PDF. The constructor builds the form first, then the actions
 * that depend on it, then sets the controls to the editor's starting state. User choices travel
 * from an action or combo box through a text slot into the editor, and the editor's change signals
 * travel back to the show methods, which only update the controls. The document's modified flag is
 * the shared state: it enables Apply, marks the window title and decides whether closing asks a
 * question. Every close request ends in closeEvent, including the one fileSave makes after a
 * successful print.
 */
#include "panels/QHtmlFormEditor.h"

#include "model/edit/FileDialogs.h"
#include "panels/QTextEditor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocumentWriter>
#include <QTextList>
#include <QToolBar>

namespace {

// The desktop theme's icon by its standard name.
QIcon editorIcon(const QString &themeName)
{
    return QIcon::fromTheme(themeName);
}

// A plain square of one colour, 16 by 16 to match the toolbar's icon size. It serves as the icon
// of the Color action.
QPixmap swatch(const QColor &color)
{
    QPixmap pix(16, 16);
    pix.fill(color);
    return pix;
}

} // namespace

// buildForm must run before buildActions, because the actions are wired to the editor and placed
// in the toolbar area that it creates. The calls at the end bring title, font boxes and buttons in
// line with the empty editor.
QHtmlFormEditor::QHtmlFormEditor(QWidget *parent)
    : QWidget(parent)
{
    // Makes the window modal once it is shown, so the user finishes here before going back to the
    // application's other windows.
    setAttribute(Qt::WA_ShowModal);
    buildForm();
    buildActions();
    // Escape closes the window as it does a dialog (asking first when the text was changed).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window scope lets Escape work whichever child has the focus, which is normally the editor.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(m_editor, &QTextEdit::currentCharFormatChanged, this,
            &QHtmlFormEditor::currentCharFormatChanged);
    connect(m_editor, &QTextEdit::cursorPositionChanged, this,
            &QHtmlFormEditor::cursorPositionChanged);
    m_editor->setFocus();
    setDocumentName(QString());
    // The editor reports only changes, so the starting font, colour and alignment are shown by
    // hand once.
    showFontState(m_editor->font());
    showColorIcon(m_editor->textColor());
    showAlignment(m_editor->alignment());
}

// Builds a grid of two rows, with the toolbars above and the editing area below. The object names
// are set explicitly, so style sheets and findChild can rely on them.
void QHtmlFormEditor::buildForm()
{
    if (objectName().isEmpty())
        setObjectName("QHTMLFormEditor");
    resize(802, 711);
    auto *grid = new QGridLayout(this);
    grid->setObjectName("gridLayout");
    m_toolbarArea = new QWidget(this);
    m_toolbarArea->setObjectName("widget_toolbar");
    // Only the height is limited, to 80 pixels for the two toolbar rows. The width value is Qt's
    // largest widget size, which means no limit.
    m_toolbarArea->setMaximumSize(16777215, 80);
    auto *grid3 = new QGridLayout(m_toolbarArea);
    grid3->setObjectName("gridLayout_3");
    grid3->setContentsMargins(0, 0, 0, 0);
    auto *area = new QWidget(this);
    area->setObjectName("widget");
    auto *grid2 = new QGridLayout(area);
    grid2->setObjectName("gridLayout_2");
    grid2->setContentsMargins(2, 2, 2, 2);
    auto *frame = new QFrame(area);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    grid2->addWidget(frame, 0, 0);
    grid->addWidget(m_toolbarArea, 0, 0);
    grid->addWidget(area, 1, 0);
    setWindowTitle(QCoreApplication::translate("QHTMLFormEditor", "Form"));
    // The edit is at least as large as the page it writes on, in a scroll area: a page
    // larger than the window is reached with scroll bars however little text there is.
    m_pageScroll = new QScrollArea(area);
    m_pageScroll->setObjectName("pageScroll");
    // The editor grows with the viewport but never shrinks below its minimum size, which
    // setPageImage sets. Past that point the scroll bars appear.
    m_pageScroll->setWidgetResizable(true);
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget, on the next line, hands ownership to the scroll
    // area.
    m_editor = new QTextEditor;
    m_pageScroll->setWidget(m_editor);
    // Shares cell 0,0 with the styled frame. The scroll area was created later, so it lies on top
    // of the frame.
    grid2->addWidget(m_pageScroll, 0, 0);
}

// Fills the toolbar area with two rows and connects each control to its slot. The cast relies on
// buildForm having installed a QGridLayout there.
void QHtmlFormEditor::buildActions()
{
    auto *grid3 = static_cast<QGridLayout *>(m_toolbarArea->layout());
    QTextDocument *doc = m_editor->document();

    auto *file = new QToolBar(m_toolbarArea);
    file->setWindowTitle(tr("File Actions"));
    file->setIconSize(QSize(16, 16));
    grid3->addWidget(file, 0, 0);
    // Creates an action owned by the window and appends it to the first toolbar, so the order of
    // these calls is the order of the buttons. An empty theme name gives a button with text only.
    const auto add = [&](const QString &text, const QString &theme) {
        QAction *a = theme.isEmpty() ? new QAction(text, this)
                                     : new QAction(editorIcon(theme), text, this);
        file->addAction(a);
        return a;
    };
    m_actApply = add(tr("Apply"), QString());
    m_actApply->setShortcut(QKeySequence::Save);
    // Disabled until the document reports a modification; the modificationChanged connection below
    // switches it from then on.
    m_actApply->setEnabled(false);
    connect(m_actApply, &QAction::triggered, this, &QHtmlFormEditor::fileSave);
    QAction *open = add(tr("Open..."), "document-open");
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &QHtmlFormEditor::fileOpen);
    QAction *saveAs = add(tr("Save &As..."), "document-save-as");
    saveAs->setPriority(QAction::LowPriority);
    connect(saveAs, &QAction::triggered, this, &QHtmlFormEditor::fileSaveAs);
    m_actUndo = add(tr("Undo"), "edit-undo");
    m_actUndo->setShortcut(QKeySequence::Undo);
    connect(m_actUndo, &QAction::triggered, m_editor, &QTextEdit::undo);
    m_actRedo = add(tr("Redo"), "edit-redo");
    m_actRedo->setShortcut(QKeySequence::Redo);
    m_actRedo->setPriority(QAction::LowPriority);
    connect(m_actRedo, &QAction::triggered, m_editor, &QTextEdit::redo);
    m_actCut = add(tr("Cu&t"), "edit-cut");
    m_actCut->setShortcut(QKeySequence::Cut);
    m_actCut->setPriority(QAction::LowPriority);
    m_actCut->setEnabled(false);
    connect(m_actCut, &QAction::triggered, m_editor, &QTextEdit::cut);
    m_actCopy = add(tr("Copy"), "edit-copy");
    m_actCopy->setShortcut(QKeySequence::Copy);
    m_actCopy->setPriority(QAction::LowPriority);
    m_actCopy->setEnabled(false);
    connect(m_actCopy, &QAction::triggered, m_editor, &QTextEdit::copy);
    m_actPaste = add(tr("Paste"), "edit-paste");
    m_actPaste->setShortcut(QKeySequence::Paste);
    m_actPaste->setPriority(QAction::LowPriority);
    connect(m_actPaste, &QAction::triggered, m_editor, &QTextEdit::paste);

    m_actBold = add(tr("Bold"), "format-text-bold");
    m_actBold->setShortcut(Qt::CTRL | Qt::Key_B);
    QFont bold;
    bold.setBold(true);
    m_actBold->setFont(bold);
    m_actItalic = add(tr("Italic"), "format-text-italic");
    m_actItalic->setShortcut(Qt::CTRL | Qt::Key_I);
    QFont italic;
    italic.setItalic(true);
    m_actItalic->setFont(italic);
    m_actUnderline = add(tr("Underline"), "format-text-underline");
    m_actUnderline->setShortcut(Qt::CTRL | Qt::Key_U);
    QFont underline;
    underline.setUnderline(true);
    m_actUnderline->setFont(underline);
    // A checkable action flips its state before it emits triggered, so the slots can read
    // isChecked as the state the user wants.
    for (QAction *a : {m_actBold, m_actItalic, m_actUnderline}) {
        a->setCheckable(true);
        a->setPriority(QAction::LowPriority);
    }
    connect(m_actBold, &QAction::triggered, this, &QHtmlFormEditor::textBold);
    connect(m_actItalic, &QAction::triggered, this, &QHtmlFormEditor::textItalic);
    connect(m_actUnderline, &QAction::triggered, this, &QHtmlFormEditor::textUnderline);

    // An action group is exclusive by default: checking one alignment unchecks the others.
    // showAlignment depends on this, since it only ever checks.
    auto *group = new QActionGroup(this);
    connect(group, &QActionGroup::triggered, this, &QHtmlFormEditor::textAlign);
    const auto align = [&](const QString &text, const QString &theme, QKeyCombination key) {
        auto *a = new QAction(editorIcon(theme), text, group);
        a->setShortcut(key);
        a->setCheckable(true);
        a->setPriority(QAction::LowPriority);
        return a;
    };
    // The group's order follows the layout direction: Right comes first right to left.
    if (QApplication::isLeftToRight()) {
        m_actLeft = align(tr("Left"), "format-justify-left", Qt::CTRL | Qt::Key_L);
        m_actCenter = align(tr("C&enter"), "format-justify-center", Qt::CTRL | Qt::Key_E);
        m_actRight = align(tr("Right"), "format-justify-right", Qt::CTRL | Qt::Key_R);
    } else {
        m_actRight = align(tr("Right"), "format-justify-right", Qt::CTRL | Qt::Key_R);
        m_actCenter = align(tr("C&enter"), "format-justify-center", Qt::CTRL | Qt::Key_E);
        m_actLeft = align(tr("Left"), "format-justify-left", Qt::CTRL | Qt::Key_L);
    }
    m_actJustify = align(tr("Justify"), "format-justify-fill", Qt::CTRL | Qt::Key_J);
    file->addActions(group->actions());

    m_actColor = new QAction(QIcon(swatch(Qt::black)), tr("Color..."), this);
    connect(m_actColor, &QAction::triggered, this, &QHtmlFormEditor::textColor);
    file->addAction(m_actColor);

    auto *format = new QToolBar(m_toolbarArea);
    format->setWindowTitle(tr("Format Actions"));
    format->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    grid3->addWidget(format, 1, 0);
    m_comboStyle = new QComboBox(format);
    // The order of these entries is a contract with textStyle, which receives the bare index: 0 is
    // Standard and 1 to 8 are the list styles. Insert or move an entry only together with the
    // switch there.
    m_comboStyle->addItems({tr("Standard"), tr("Bullet List (Disc)"), tr("Bullet List (Circle)"),
                            tr("Bullet List (Square)"), tr("Ordered List (Decimal)"),
                            tr("Ordered List (Alpha lower)"), tr("Ordered List (Alpha upper)"),
                            tr("Ordered List (Roman lower)"), tr("Ordered List (Roman upper)")});
    format->addWidget(m_comboStyle);
    // The combo boxes use the activated signals, which come only from the user. Setting an index
    // in code, as showFontState does, therefore never writes a format back into the text.
    connect(m_comboStyle, &QComboBox::activated, this, &QHtmlFormEditor::textStyle);
    m_comboFont = new QFontComboBox(format);
    m_comboFont->setFixedWidth(150);
    format->addWidget(m_comboFont);
    connect(m_comboFont, &QComboBox::textActivated, this, &QHtmlFormEditor::textFamily);
    m_comboSize = new QComboBox(format);
    m_comboSize->setObjectName("comboSize");
    m_comboSize->setEditable(true);
    for (int size : QFontDatabase::standardSizes())
        m_comboSize->addItem(QString::number(size));
    // When the application font's size is not in the list, findText gives -1 and no size is
    // selected.
    m_comboSize->setCurrentIndex(
        m_comboSize->findText(QString::number(QApplication::font().pointSize())));
    format->addWidget(m_comboSize);
    connect(m_comboSize, &QComboBox::textActivated, this, &QHtmlFormEditor::textSize);
    m_actViewPdf = new QAction(tr("View current PDF"), this);
    m_actViewPdf->setCheckable(true);
    connect(m_actViewPdf, &QAction::triggered, this, &QHtmlFormEditor::drawSourcePdf);
    format->addAction(m_actViewPdf);

    // These connections stay valid when a file is loaded, because setHtml and setPlainText replace
    // the contents of the same document object.
    connect(doc, &QTextDocument::undoAvailable, m_actUndo, &QAction::setEnabled);
    connect(doc, &QTextDocument::redoAvailable, m_actRedo, &QAction::setEnabled);
    connect(doc, &QTextDocument::modificationChanged, m_actApply, &QAction::setEnabled);
    connect(doc, &QTextDocument::modificationChanged, this, &QWidget::setWindowModified);
    // The signals above report changes only, so the starting state of both buttons is read once.
    m_actUndo->setEnabled(doc->isUndoAvailable());
    m_actRedo->setEnabled(doc->isRedoAvailable());
    // Cut and Copy follow the selection: copyAvailable is true while text is selected.
    connect(m_editor, &QTextEdit::copyAvailable, m_actCut, &QAction::setEnabled);
    connect(m_editor, &QTextEdit::copyAvailable, m_actCopy, &QAction::setEnabled);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &QHtmlFormEditor::clipboardDataChanged);
    // Sets the Paste button for what is already on the clipboard when the window opens.
    clipboardDataChanged();
}

// Hands the page's picture to the editor but leaves it hidden; the "View current PDF" action shows
// it through drawSourcePdf.
void QHtmlFormEditor::setPageImage(const QImage &image)
{
    m_editor->setPageImage(image);
    m_editor->setShowPageImage(false);
    // The page's picture and its edge lines (one pixel beyond it) inside the edit's frame.
    const int frame = 2 * m_editor->frameWidth();
    // With a picture of 800 by 1000 and a frame width of 1, frame is 2 and the minimum size
    // becomes 803 by 1003.
    m_editor->setMinimumSize(image.size() + QSize(frame + 1, frame + 1));
}

void QHtmlFormEditor::paste()
{
    m_editor->paste();
}

// Centres the window with its title bar and borders, which frameGeometry includes. For a primary
// screen of 1920 by 1080 at the origin and a frame of 818 by 740, the position is (1919 - 818) / 2
// = 550 and (1079 - 740) / 2 = 169. Without a screen the window stays where it is.
void QHtmlFormEditor::centerOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect r = screen->geometry();
    const QRect f = frameGeometry();
    move((r.right() - f.width()) / 2, (r.bottom() - f.height()) / 2);
}

void QHtmlFormEditor::report(const QString &text)
{
    if (m_questions.report)
        m_questions.report(this, text);
    else
        QMessageBox::warning(this, QCoreApplication::applicationName(), text);
}

// Treats the present text as unmodified, which also disables Apply. A caller that wants Apply
// enabled has to set the flag again afterwards, as loadFile does. An empty name is shown as
// "untitled.html".
void QHtmlFormEditor::setDocumentName(const QString &name)
{
    m_documentName = name;
    m_editor->document()->setModified(false);
    const QString shown = name.isEmpty() ? QString("untitled.html") : QFileInfo(name).fileName();
    // The [*] is Qt's placeholder for the modified mark; setWindowModified needs it in the title
    // to show or hide the asterisk.
    setWindowTitle(
        tr("%1[*] - %2").arg(shown, tr(QCoreApplication::applicationName().toUtf8().constData())));
    setWindowModified(false);
}

// Returns false for a file that is missing or cannot be opened, before the editor is touched, so
// the present text survives.
bool QHtmlFormEditor::loadFile(const QString &name)
{
    QFile file(name);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // The decoder is chosen from the byte order mark or the charset the HTML declares. If that
    // names an encoding Qt cannot decode, the bytes are read as UTF-8.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
    const QString text = decoder.isValid() ? decoder.decode(data) : QString::fromUtf8(data);
    // A quick guess from the text, not a parse. For plain text the decoded string only serves this
    // test: the raw bytes are decoded again in the system's local encoding.
    if (Qt::mightBeRichText(text))
        m_editor->setHtml(text);
    else
        m_editor->setPlainText(QString::fromLocal8Bit(data));
    // Must come before setModified(true), because it clears the modified flag; the other way round
    // Apply would stay disabled.
    setDocumentName(name);
    // An opened file can be applied at once.
    m_editor->document()->setModified(true);
    return true;
}

void QHtmlFormEditor::fileOpen()
{
    const QString name = m_questions.openName
        ? m_questions.openName(this)
        : filedialogs::openFileName(this, tr("Open File..."), QString(),
                                    tr("HTML-Files (*.htm *.html);;All Files (*)"));
    if (!name.isEmpty())
        loadFile(name);
}

// Prints the document, checks the file, and only then clears the modified flag and closes. It is
// reached from the Apply action and from confirmClose, which uses the result to decide whether the
// window may close.
bool QHtmlFormEditor::fileSave()
{
    QTextDocument *doc = m_editor->document();
    if (m_outputFile.isEmpty()) {
        report(tr("There is no file to write the text to."));
        return false;
    }
    // The page is as large as the text: device pixels at 96 per inch, in points for the page
    // size. An empty text still makes a page of one point.
    const QSizeF pixels = doc->size();
    // A point is 1/72 inch and a pixel here 1/96 inch, hence the factor 0.75. A text of 400 by 200
    // pixels gives a page of 300 by 150 points.
    const QSizeF points(std::max(1.0, pixels.width() * 0.75),
                        std::max(1.0, pixels.height() * 0.75));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Replaces the high resolution chosen by the constructor. At 96 per inch one unit of the
    // document's layout is one printer unit, so drawContents needs no scaling.
    printer.setResolution(96);
    // Full page and zero margins put the painter's origin at the corner of the sheet. With margins
    // the text would be shifted and would no longer fit a page cut to its size.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // ExactMatch keeps Qt from replacing the size with a standard paper size that is nearly the
    // same.
    printer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    printer.setOutputFileName(m_outputFile);
    QPainter painter;
    bool ok = painter.begin(&printer);
    if (ok) {
        // The null rectangle means no clipping, so the whole document is drawn.
        doc->drawContents(&painter, QRectF());
        ok = painter.end();
    }
    // The painter's success is not taken as proof: the output must also exist as a regular file
    // with content.
    if (ok) {
        const QFileInfo written(m_outputFile);
        ok = written.isFile() && written.size() > 0;
    }
    // The file is removed because the caller takes an existing file as an applied text, and a
    // partial one would be read as a result.
    if (!ok) {
        // The text stays modified and the window open: nothing was applied.
        QFile::remove(m_outputFile);
        report(tr("The text could not be written to %1.").arg(m_outputFile));
        return false;
    }
    doc->setModified(false);
    // While this is set, closeEvent accepts without calling confirmClose, so the close below
    // cannot ask about changes that were just applied.
    m_applying = true;
    close();
    m_applying = false;
    return true;
}

// Returns false when the user cancels or the write fails; only the failure is reported.
bool QHtmlFormEditor::fileSaveAs()
{
    QString name = m_questions.saveName
        ? m_questions.saveName(this)
        : filedialogs::saveFileName(this, tr("Save as..."), QString(),
                                    tr("HTML-Files (*.htm *.html);;All Files (*)"));
    if (name.isEmpty())
        return false;
    // QTextDocumentWriter picks its format from the file's suffix, so the name has to end in one
    // that means HTML. "notes" becomes "notes.html", "notes.txt" becomes "notes.txt.html", and
    // "notes.HTM" stays as it is.
    if (!name.endsWith(".htm", Qt::CaseInsensitive) && !name.endsWith(".html", Qt::CaseInsensitive))
        name += ".html";
    m_documentName = name;
    QTextDocumentWriter writer(name);
    const bool ok = writer.write(m_editor->document());
    if (ok)
        m_editor->document()->setModified(false);
    else
        report(tr("The text could not be saved as %1.").arg(name));
    return ok;
}

// The common path of the character slots. Merging changes only the properties set in the format,
// so making a text bold keeps its colour and font. Without a selection the word under the cursor
// is changed: with the cursor inside "hello", Bold affects the whole word.
void QHtmlFormEditor::applyCharFormat(const QTextCharFormat &format)
{
    // textCursor returns a copy, so selecting the word here does not change the selection the user
    // sees.
    QTextCursor cursor = m_editor->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    // Sets the format of the editor's own cursor too, so that text typed next continues in it,
    // even where there is no word to change.
    m_editor->mergeCurrentCharFormat(format);
}

void QHtmlFormEditor::textBold()
{
    QTextCharFormat f;
    f.setFontWeight(m_actBold->isChecked() ? QFont::Bold : QFont::Normal);
    applyCharFormat(f);
}

void QHtmlFormEditor::textUnderline()
{
    QTextCharFormat f;
    f.setFontUnderline(m_actUnderline->isChecked());
    applyCharFormat(f);
}

void QHtmlFormEditor::textItalic()
{
    QTextCharFormat f;
    f.setFontItalic(m_actItalic->isChecked());
    applyCharFormat(f);
}

void QHtmlFormEditor::textFamily(const QString &family)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    applyCharFormat(f);
}

// Takes the combo's text, which the user can type freely. "12.5" gives 12.5 points; "abc" converts
// to 0 and is ignored. The negated comparison also rejects a value that is not a number.
void QHtmlFormEditor::textSize(const QString &size)
{
    const double points = size.toDouble();
    if (!(points > 0))
        return;
    QTextCharFormat f;
    f.setFontPointSize(points);
    applyCharFormat(f);
}

// Turns the selected paragraphs into a list of the chosen style, or takes them out of their lists
// for index 0. Each branch is wrapped in one edit block, so a single undo reverts it.
void QHtmlFormEditor::textStyle(int styleIndex)
{
    QTextCursor cursor = m_editor->textCursor();
    if (styleIndex == 0) {
        // Each paragraph of the selection leaves its list. (Merging a format whose object
        // index is cleared changes nothing: a cleared property is simply not merged.)
        QTextDocument *document = m_editor->document();
        // The block holding the selection's end is included. Without a selection start and end are
        // the same position, so just the current paragraph is handled.
        const QTextBlock last = document->findBlock(cursor.selectionEnd());
        cursor.beginEditBlock();
        for (QTextBlock block = document->findBlock(cursor.selectionStart()); block.isValid();
             block = block.next()) {
            if (QTextList *list = block.textList())
                list->remove(block);
            if (block == last)
                break;
        }
        cursor.endEditBlock();
        return;
    }
    // Index 1, the disc list, has no case of its own and keeps this starting value.
    QTextListFormat::Style style = QTextListFormat::ListDisc;
    switch (styleIndex) {
    case 2:
        style = QTextListFormat::ListCircle;
        break;
    case 3:
        style = QTextListFormat::ListSquare;
        break;
    case 4:
        style = QTextListFormat::ListDecimal;
        break;
    case 5:
        style = QTextListFormat::ListLowerAlpha;
        break;
    case 6:
        style = QTextListFormat::ListUpperAlpha;
        break;
    case 7:
        style = QTextListFormat::ListLowerRoman;
        break;
    case 8:
        style = QTextListFormat::ListUpperRoman;
        break;
    default:
        break;
    }
    cursor.beginEditBlock();
    QTextBlockFormat block = cursor.blockFormat();
    QTextListFormat list;
    // A paragraph already in a list passes on that list's format, so its indent is kept and only
    // the style changes. Otherwise the paragraph's indent moves into the list: a block indent of 1
    // becomes a list indent of 2 and a block indent of 0. Leaving it on the block as well would
    // count it twice.
    if (cursor.currentList()) {
        list = cursor.currentList()->format();
    } else {
        list.setIndent(block.indent() + 1);
        block.setIndent(0);
        cursor.setBlockFormat(block);
    }
    list.setStyle(style);
    cursor.createList(list);
    cursor.endEditBlock();
}

void QHtmlFormEditor::textColor()
{
    const QColor start = m_editor->textColor();
    const QColor color = m_questions.pickColor ? m_questions.pickColor(this, start)
                                               : QColorDialog::getColor(start, this);
    // An invalid colour means the user cancelled, so text and icon stay as they are.
    if (!color.isValid())
        return;
    QTextCharFormat f;
    f.setForeground(color);
    applyCharFormat(f);
    showColorIcon(color);
}

// AlignAbsolute keeps Left and Right literal; without it Qt mirrors them in right-to-left
// paragraphs.
void QHtmlFormEditor::textAlign(QAction *action)
{
    if (action == m_actLeft)
        m_editor->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (action == m_actCenter)
        m_editor->setAlignment(Qt::AlignHCenter);
    else if (action == m_actRight)
        m_editor->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    else if (action == m_actJustify)
        m_editor->setAlignment(Qt::AlignJustify);
}

// Runs when the format at the cursor changes, whether by moving or by formatting. Text without a
// colour of its own has an empty brush, whose colour is black, so the icon turns black.
void QHtmlFormEditor::currentCharFormatChanged(const QTextCharFormat &format)
{
    showFontState(format.font());
    showColorIcon(format.foreground().color());
}

// Alignment belongs to the paragraph and is not part of the character format, so it needs this
// separate signal.
void QHtmlFormEditor::cursorPositionChanged()
{
    showAlignment(m_editor->alignment());
}

// Clipboard data can be null, hence the check. Content without text, such as a bare picture,
// leaves the Paste action disabled.
void QHtmlFormEditor::clipboardDataChanged()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    m_actPaste->setEnabled(data && data->hasText());
}

void QHtmlFormEditor::drawSourcePdf()
{
    m_editor->setShowPageImage(m_actViewPdf->isChecked());
}

// Only displays: setChecked and setCurrentIndex emit neither triggered nor activated, so no format
// flows back into the text.
void QHtmlFormEditor::showFontState(const QFont &font)
{
    // QFontInfo gives the family actually used for drawing, which can differ from the one
    // requested when that is not installed.
    m_comboFont->setCurrentIndex(m_comboFont->findText(QFontInfo(font).family()));
    m_comboSize->setCurrentIndex(m_comboSize->findText(QString::number(font.pointSize())));
    // Weights between normal and bold also show as bold.
    m_actBold->setChecked(font.weight() > QFont::Normal);
    m_actItalic->setChecked(font.style() != QFont::StyleNormal);
    m_actUnderline->setChecked(font.underline());
}

void QHtmlFormEditor::showColorIcon(const QColor &color)
{
    m_actColor->setIcon(QIcon(swatch(color)));
}

// Tests single bits instead of comparing values, because the alignment can carry AlignAbsolute as
// well.
void QHtmlFormEditor::showAlignment(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignLeft)
        m_actLeft->setChecked(true);
    else if (alignment & Qt::AlignHCenter)
        m_actCenter->setChecked(true);
    else if (alignment & Qt::AlignRight)
        m_actRight->setChecked(true);
    else if (alignment & Qt::AlignJustify)
        m_actJustify->setChecked(true);
}

// Returns true when the window may close. An unmodified text closes without a question.
bool QHtmlFormEditor::confirmClose()
{
    if (!m_editor->document()->isModified())
        return true;
    CloseAnswer answer = KeepOpen;
    if (m_questions.askApply) {
        answer = m_questions.askApply(this);
    } else {
        const QMessageBox::StandardButton b = QMessageBox::warning(
            this, QCoreApplication::applicationName(),
            tr("The document has been modified.\nDo you want to apply your changes?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        answer = b == QMessageBox::Save ? ApplyAndClose
            : b == QMessageBox::Discard ? Discard
                                        : KeepOpen;
    }
    // A failed print returns false, so the window stays open with the text in it.
    if (answer == ApplyAndClose)
        return fileSave();
    return answer == Discard;
}

// The single gate for closing, whether by the title bar, Escape or Apply. Ignoring the event keeps
// the window open.
void QHtmlFormEditor::closeEvent(QCloseEvent *event)
{
    if (m_applying || confirmClose())
        event->accept();
    else
        event->ignore();
}
