// In-place editing on a DocPage as a user meets it: double click on a text run, keys into
// the glyph editor, Escape or a click elsewhere; the Add Text tool; undo and redo around an
// open editor; input-method text; the form-field editor's exit codes; text selection by a
// drag and the page's search highlight. Real widgets, QTest events, a real font face.

#include "GuiTestApp.h"

#include "graphics/font_face.h"
#include "graphics/gfx_text_span.h"
#include "graphics/sys_font_list.h"
#include "model/Document.h"
#include "model/edit/QPDFLineEdit.h"
#include "model/edit/QPDFTextWidget.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

SCRIVET_TEST_KIND("GuiTextEdit", "gui", 120);

namespace {

struct TextEditAppFirst
{
    TextEditAppFirst() { ensureGuiApp(); }
};

struct TextEditFixture : TextEditAppFirst
{
    Document doc {nullptr, 600, 800, testsupport::binDir() + "/"};
    DocPage *page = nullptr;
    SysFontList catalogue;
    int font = -1;
    std::unique_ptr<QSignalSpy> undoSpy;
    QStringList messages;

    TextEditFixture()
    {
        doc.setMouseMoveTime(0);
        doc.addPage(400, 300, {0, 0, 400, 300});
        page = doc.page(0);
        addApplicationFonts(testsupport::binDir(), catalogue);
        page->systemFonts = &catalogue;
        font = addFontFaceFromFile(*page->fontFaces, "NimbusSanL-Regu",
                                   testsupport::binDir() + "/fonts/NimbusSanL-Regu", false);
        doc.pageLoaded(0);
        doc.activatePage(0);
        page->resize(400, 300);
        page->show();
        undoSpy = std::make_unique<QSignalSpy>(page, &DocPage::addUndo);
        QObject::connect(page, &DocPage::ShowMessage, [this](const QString &m) { messages << m; });
    }

    // A run of text in the fixture's face at (x, baseline y), size 12.
    int addText(const QString &text, double x, double y, float b = 0)
    {
        PdfShape s(PdfShape::Text, Qt::black, text, QRectF(x, y - 12, 60, 16));
        s.setFont(page->fontFaces->faceAt(font), font);
        s.m_fontSize = 12;
        s.setTextMatrix(1, b, 0, 1, 0, 0);
        s.m_zoom = page->zoom;
        for (int i = 0; i < text.size(); ++i) {
            glyph_pos_t g;
            g.x = x;
            g.y = y;
            s.m_glyphs.append(g);
            s.m_glyphIds.append(0);
        }
        s.layoutGlyphs(font);
        s.updateTextBounds();
        page->addShape(s, false);
        return int(page->shapes.size()) - 1;
    }
    QPDFPlainTextEdit *editor() const
    {
        return page->textEditWidget ? page->textEditWidget->editor() : nullptr;
    }
    void openEditor(int index)
    {
        QTest::mouseDClick(page, Qt::LeftButton, {}, page->shapes.at(index).m_hitRect.center());
    }
    void type(const QString &text) { QTest::keyClicks(editor(), text); }
};

} // namespace

// Typing into a run and leaving by Escape or by a click elsewhere applies the text as one
// step; Undo gives back the old text, glyphs, clip and path.
TEST(GuiTextEdit, LeavingAppliesOneStepAndUndoRestoresTheRun)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "click elsewhere");
        TextEditFixture f;
        const int i = f.addText("Hello", 50, 60);
        QPainterPath clip;
        clip.addRect(0, 0, 300, 200);
        f.page->shapes[i].setClipPath(clip);
        const PdfShape before = f.page->shapes.at(i);
        f.openEditor(i);
        ASSERT_NE(f.editor(), nullptr);
        EXPECT_EQ(f.editor()->plainGlyphText(), "Hello");
        QTest::keyClick(f.editor(), Qt::Key_End);
        f.type("ab");
        if (escape)
            QTest::keyClick(f.editor(), Qt::Key_Escape);
        else
            QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(350, 250));
        EXPECT_EQ(f.page->textEditWidget, nullptr);
        EXPECT_EQ(f.page->editedIndex, -1);
        ASSERT_EQ(f.undoSpy->count(), 1);
        EXPECT_EQ(f.page->shapes.at(i).m_text, "Helloab");
        EXPECT_EQ(f.page->shapes.at(i).m_glyphIds.size(), 7);
        EXPECT_TRUE(f.page->shapes.at(i).m_clipPath.isEmpty());
        // Untouched glyphs keep their exact places.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(f.page->shapes.at(i).m_glyphs.at(k).x, before.m_glyphs.at(k).x) << k;
        EXPECT_GT(f.page->shapes.at(i).m_glyphs.at(5).x, before.m_glyphs.at(4).x);
        f.doc.undo();
        EXPECT_EQ(f.page->shapes.at(i).m_text, "Hello");
        EXPECT_EQ(f.page->shapes.at(i).m_glyphIds, before.m_glyphIds);
        EXPECT_EQ(f.page->shapes.at(i).m_clipPath, clip);
        EXPECT_EQ(f.page->shapes.size(), 1);
    }
}

// A double click opens the editor on the clicked word selected, in edit mode and with the
// hand tool alike; typing replaces that word only.
TEST(GuiTextEdit, DoubleClickSelectsTheClickedWordAlsoWithTheHandTool)
{
    for (const bool hand : {false, true}) {
        SCOPED_TRACE(hand ? "hand tool" : "edit mode");
        TextEditFixture f;
        const int i = f.addText("one two three", 50, 60);
        f.doc.setLockFields(hand);
        const PdfShape &s = f.page->shapes.at(i);
        // The middle of the "w" of "two".
        const glyph_pos_t &w = s.m_glyphs.at(5);
        const QPoint at(int((w.x + s.m_glyphs.at(6).x) / 2 * f.page->zoom),
                        int((w.y - 4) * f.page->zoom));
        QTest::mouseDClick(f.page, Qt::LeftButton, {}, at);
        ASSERT_NE(f.editor(), nullptr);
        EXPECT_EQ(
            f.editor()->textCursor().selectionEnd() - f.editor()->textCursor().selectionStart(), 3);
        f.type("2");
        QTest::keyClick(f.editor(), Qt::Key_Escape);
        EXPECT_EQ(f.page->shapes.at(i).m_text, "one 2 three");
    }
}

// Escape right after opening, or after deleting every glyph, stores nothing; Ctrl+Z in the
// editor takes back the typing only.
TEST(GuiTextEdit, NothingStoredWithoutAChange)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.editor(), Qt::Key_Delete);
    EXPECT_EQ(f.editor()->plainGlyphText(), "");
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_End);
    f.type("xy");
    QTest::keyClick(f.editor(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.editor()->plainGlyphText(), "Hello");
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    EXPECT_EQ(f.undoSpy->count(), 0);
    EXPECT_EQ(f.page->shapes.at(i).m_text, "Hello");
}

// Retyping a selected word keeps the gap in front of it; Return starts a new line; Tab and
// control keys insert nothing.
TEST(GuiTextEdit, RetypedWordKeepsItsPlaceAndLines)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    const double firstX = f.page->shapes.at(i).m_glyphs.first().x;
    f.openEditor(i);
    QTextCursor c = f.editor()->textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    f.editor()->setTextCursor(c);
    QTest::keyClick(f.editor(), Qt::Key_Delete);
    f.type("olleH");
    QTest::keyClick(f.editor(), Qt::Key_Tab);
    QTest::keyClick(f.editor(), Qt::Key_Return);
    f.type("x");
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    const PdfShape &s = f.page->shapes.at(i);
    EXPECT_EQ(s.m_text, "olleHx");
    ASSERT_EQ(s.m_glyphs.size(), 6);
    EXPECT_NEAR(s.m_glyphs.first().x, firstX, 1.0);
    EXPECT_GT(s.m_glyphs.at(5).y, s.m_glyphs.at(0).y + 5);
}

// Add Text: three letters and a click elsewhere add a run that Undo removes again; a click
// without typing adds nothing.
TEST(GuiTextEdit, AddTextIsOneUndoableStep)
{
    TextEditFixture f;
    f.doc.setToolMode(DocPage::AddText);
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_NE(f.editor(), nullptr) << f.messages.join(' ').toStdString();
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(300, 250));
    EXPECT_EQ(f.page->shapes.size(), 0);
    f.doc.setToolMode(DocPage::AddText);
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_NE(f.editor(), nullptr);
    f.type("abc");
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(300, 250));
    ASSERT_EQ(f.page->shapes.size(), 1);
    EXPECT_EQ(f.page->shapes.at(0).m_text, "abc");
    EXPECT_EQ(f.undoSpy->count(), 1);
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.size(), 0);
    f.doc.redo();
    EXPECT_EQ(f.page->shapes.size(), 1);
}

// The default size from the options sets the new text's size, and its baseline is that size
// below the click (less the editor's margin); 0 stands for 12 points, placed like 12.
TEST(GuiTextEdit, AddTextTakesTheDefaultSize)
{
    struct Row
    {
        int setting;
        double size;
        double baseline; // glyph y below the click, at zoom 1
    };
    const Row rows[] = {{12, 12, 10}, {0, 12, 10}, {20, 20, 18}};
    double clickY = 100;
    std::optional<double> offset; // glyph y minus the baseline, the same for every row
    for (const Row &row : rows) {
        SCOPED_TRACE(row.setting);
        TextEditFixture f;
        f.page->defaultFontSize = row.setting;
        f.doc.setToolMode(DocPage::AddText);
        QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(100, int(clickY)));
        ASSERT_NE(f.editor(), nullptr) << f.messages.join(' ').toStdString();
        f.type("abc");
        QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(300, 250));
        ASSERT_EQ(f.page->shapes.size(), 1);
        const PdfShape &s = f.page->shapes.at(0);
        EXPECT_DOUBLE_EQ(s.m_fontSize, row.size);
        ASSERT_FALSE(s.m_glyphs.isEmpty());
        const double below = s.m_glyphs.first().y - clickY - row.baseline;
        if (!offset)
            offset = below;
        EXPECT_NEAR(below, *offset, 0.5);
    }
}

// Redo with an open editor applies the typing first; the redo step stays for the next call.
TEST(GuiTextEdit, RedoClosesTheEditorApplyingIt)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_End);
    f.type("1");
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    f.doc.undo();
    ASSERT_EQ(f.page->shapes.at(i).m_text, "Hello");
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_Home);
    f.type("2");
    f.doc.redo();
    EXPECT_EQ(f.page->textEditWidget, nullptr);
    EXPECT_EQ(f.page->shapes.at(i).m_text, "2Hello");
}

// Committed input-method text inserts every character; CJK comes from the fallback face
// and is kept as a run of its own, removed by the same undo step.
TEST(GuiTextEdit, InputMethodCjkFromFallbackFace)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_End);
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("漢字"));
    QApplication::sendEvent(f.editor(), &ime);
    EXPECT_EQ(f.editor()->plainGlyphText(), QString::fromUtf8("Hello漢字"));
    // The user hears once that another font draws them.
    ASSERT_EQ(f.messages.size(), 1) << f.messages.join(' ').toStdString();
    EXPECT_TRUE(f.messages.first().contains(QString::fromUtf8("漢")));
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    ASSERT_EQ(f.page->shapes.size(), 2);
    EXPECT_EQ(f.page->shapes.at(i).m_text, "Hello");
    EXPECT_EQ(f.page->shapes.at(i + 1).m_text, QString::fromUtf8("漢字"));
    EXPECT_NE(f.page->shapes.at(i + 1).m_fontIndex, f.font);
    EXPECT_GT(f.page->shapes.at(i + 1).m_glyphIds.at(0), 0);
    EXPECT_EQ(f.undoSpy->count(), 1);
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.size(), 1);
}

// A pasted character that neither the run's face nor any fallback has is kept, drawn with
// the face's missing glyph, and stored with the run; typed, it is refused with a word.
TEST(GuiTextEdit, CharactersNoFontHasAreKeptWhenPasted)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    f.openEditor(i);
    QTest::keyClick(f.editor(), Qt::Key_End);
    const QString odd = QString::fromUcs4(U"\U00010000"); // LINEAR B SYLLABLE B008 A
    QApplication::clipboard()->setText("x" + odd + "y");
    QTest::keyClick(f.editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.editor()->plainGlyphText(), "Hellox" + odd + "y");
    EXPECT_TRUE(f.messages.isEmpty());
    QInputMethodEvent typed;
    typed.setCommitString(odd);
    QApplication::sendEvent(f.editor(), &typed);
    EXPECT_EQ(f.messages.size(), 1);
    EXPECT_EQ(f.editor()->plainGlyphText(), "Hellox" + odd + "y");
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    EXPECT_EQ(f.page->shapes.at(i).m_text, "Hellox" + odd + "y");
    EXPECT_EQ(f.page->shapes.at(i).m_glyphIds.value(6, -1), 0);
}

namespace {

// "fix" with f and i drawn by the face's fi ligature: the i is a continuation entry at the
// ligature's origin that draws nothing.
int addLigatureRun(TextEditFixture &f)
{
    const int i = f.addText("fix", 50, 60);
    PdfShape &s = f.page->shapes[i];
    const FT_UInt fi = FT_Get_Name_Index(s.ftFace(), const_cast<char *>("fi"));
    EXPECT_GT(fi, 0u);
    s.m_glyphIds[0] = int(fi);
    s.m_glyphIds[1] = gfx_glyph_continuation;
    s.m_glyphs[1].x = s.m_glyphs[0].x;
    return i;
}

bool imageHasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

// A ligature opens as one glyph and its characters: closing without a change stores nothing.
// Deleting one of its letters, or typing between them, splits it: the letters left are drawn
// with their own glyphs at once, the run is stored with them, and one Ctrl+Z in the editor
// gives the ligature back.
TEST(GuiTextEdit, SplitLigatureDrawsTheLettersLeft)
{
    {
        TextEditFixture f;
        const int i = addLigatureRun(f);
        const PdfShape before = f.page->shapes.at(i);
        f.openEditor(i);
        ASSERT_NE(f.editor(), nullptr);
        EXPECT_EQ(f.editor()->plainGlyphText(), "fix");
        QTest::keyClick(f.editor(), Qt::Key_Escape);
        EXPECT_EQ(f.undoSpy->count(), 0);
        EXPECT_EQ(f.page->shapes.at(i).m_glyphIds, before.m_glyphIds);
    }
    struct Case
    {
        const char *name;
        int cursor; // document position the keys go to
        std::function<void(QPDFPlainTextEdit *)> keys;
        QString text;
        QList<uint> ownGlyphs; // characters that must now have a glyph of their own
    };
    const QList<Case> cases {
        {"delete f",
         0,
         [](QPDFPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Delete); },
         "ix",
         {'i'}},
        {"delete i",
         1,
         [](QPDFPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Delete); },
         "fx",
         {'f'}},
        {"type between",
         1,
         [](QPDFPlainTextEdit *e) { QTest::keyClicks(e, "o"); },
         "foix",
         {'f', 'i'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextEditFixture f;
        const int i = addLigatureRun(f);
        const PdfShape before = f.page->shapes.at(i);
        f.openEditor(i);
        ASSERT_NE(f.editor(), nullptr);
        QTextCursor cursor = f.editor()->textCursor();
        cursor.setPosition(c.cursor);
        f.editor()->setTextCursor(cursor);
        c.keys(f.editor());
        EXPECT_EQ(f.editor()->plainGlyphText(), c.text);
        // Each letter of the split ligature is drawn now, with its own glyph.
        QTextDocument *doc = f.editor()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                const uint ch = glyphNameCharacter(name);
                if (!c.ownGlyphs.contains(ch))
                    continue;
                const GlyphRecord r = f.editor()->glyphMap().value(name);
                EXPECT_EQ(r.glyphId, int(FT_Get_Char_Index(before.ftFace(), ch))) << char(ch);
                const QImage image
                    = doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                EXPECT_TRUE(imageHasInk(image)) << char(ch);
            }
        }
        // Ctrl+Z takes back the edit and the split together.
        QTest::keyClick(f.editor(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.editor()->plainGlyphText(), "fix");
        QTest::keyClick(f.editor(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(f.editor()->plainGlyphText(), c.text);
        QTest::keyClick(f.editor(), Qt::Key_Escape);
        const PdfShape &s = f.page->shapes.at(i);
        EXPECT_EQ(s.m_text, c.text);
        ASSERT_EQ(s.m_glyphIds.size(), c.text.size());
        for (qsizetype k = 0; k < s.m_glyphIds.size(); ++k)
            EXPECT_EQ(s.m_glyphIds.at(k),
                      int(FT_Get_Char_Index(before.ftFace(), c.text.at(k).unicode())))
                << k;
        // The first letter keeps the ligature's exact place.
        EXPECT_EQ(s.m_glyphs.first().x, before.m_glyphs.first().x);
        f.doc.undo();
        EXPECT_EQ(f.page->shapes.at(i).m_glyphIds, before.m_glyphIds);
    }
}

// Turned text is refused with a message, and nothing opens.
TEST(GuiTextEdit, TurnedTextIsRefused)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60, 0.5f);
    f.openEditor(i);
    EXPECT_EQ(f.page->textEditWidget, nullptr);
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages.first().contains("Rotated")) << f.messages.first().toStdString();
}

namespace {

int addField(TextEditFixture &f, const QString &name, double y, int flags = 0, int maxLength = 0)
{
    PdfShape s(PdfShape::TextField, Qt::black, QString(), QRectF(20, y, 100, 20));
    s.m_isAnnotation = true;
    s.m_annot = DocPage::newTextFieldProps();
    s.m_annot.edit().fieldName = name;
    s.m_annot.edit().fieldFlags = flags;
    s.m_annot.edit().maxLength = maxLength;
    s.m_annot.edit().value = "old";
    s.m_annot.edit().visible = true;
    s.m_pageRect = s.m_rect;
    s.updateHitRect();
    f.page->addShape(s, false);
    return int(f.page->shapes.size()) - 1;
}

QWidget *fieldInner(const TextEditFixture &f)
{
    QPDFLineEdit *e = f.page->fieldEditWidget;
    if (!e)
        return nullptr;
    return e->plainEdit() ? static_cast<QWidget *>(e->plainEdit()) : e->lineEdit();
}

} // namespace

// The field editor's exit codes: Escape discards, Return stores the value into every field
// of the name and opens the next numbered one, Tab moves to the next field and wraps.
TEST(GuiTextEdit, FieldEditorExitCodes)
{
    TextEditFixture f;
    const int a1 = addField(f, "name.1", 20);
    const int a2 = addField(f, "name.2", 50);
    const int copy = addField(f, "name.1", 80);
    f.doc.setLockFields(true);

    f.page->editTextField(a1);
    ASSERT_NE(fieldInner(f), nullptr);
    QTest::keyClicks(fieldInner(f), "typed");
    QTest::keyClick(fieldInner(f), Qt::Key_Escape);
    EXPECT_EQ(f.page->fieldEditWidget, nullptr);
    EXPECT_EQ(f.page->shapes.at(a1).m_annot->value, "old");
    EXPECT_EQ(f.undoSpy->count(), 0);

    f.page->editTextField(a1);
    QTest::keyClicks(fieldInner(f), "new");
    QTest::keyClick(fieldInner(f), Qt::Key_Return);
    EXPECT_EQ(f.page->shapes.at(a1).m_annot->value, "new");
    EXPECT_EQ(f.page->shapes.at(copy).m_annot->value, "new");
    EXPECT_EQ(f.page->shapes.at(a2).m_annot->value, "old");
    EXPECT_EQ(f.undoSpy->count(), 1);
    EXPECT_EQ(f.page->editedIndex, a2); // name.1 -> name.2

    QTest::keyClick(fieldInner(f), Qt::Key_Tab);
    EXPECT_EQ(f.page->editedIndex, copy);
    QTest::keyClick(fieldInner(f), Qt::Key_Tab);
    EXPECT_EQ(f.page->editedIndex, a1); // wraps to the first
    QTest::keyClick(fieldInner(f), Qt::Key_Escape);
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.at(a1).m_annot->value, "old");
    EXPECT_EQ(f.page->shapes.at(copy).m_annot->value, "old");
}

// A comb field too narrow to spread its characters opens and takes keys without hanging.
TEST(GuiTextEdit, NarrowCombFieldOpens)
{
    TextEditFixture f;
    PdfShape s(PdfShape::TextField, Qt::black, QString(), QRectF(20, 20, 5, 20));
    s.m_isAnnotation = true;
    s.m_annot = DocPage::newTextFieldProps();
    s.m_annot.edit().fieldName = "comb";
    s.m_annot.edit().fieldFlags = 0x1C00000;
    s.m_annot.edit().maxLength = 5;
    s.updateHitRect();
    f.page->addShape(s, false);
    f.page->editTextField(0);
    ASSERT_NE(fieldInner(f), nullptr);
    QTest::keyClicks(fieldInner(f), "12");
    f.page->closeEditor(3);
    EXPECT_EQ(f.page->shapes.at(0).m_annot->value, "12");
}

// The field editor spreads the characters of every field with the Comb bit, also of one
// with further flags (here Required), and of no field without it.
TEST(GuiTextEdit, CombBitSpreadsTheEditorsCharacters)
{
    struct Case
    {
        int flags;
        bool spread;
    };
    for (const Case &c : {Case {0x1C00000, true}, Case {0x1C00002, true}, Case {0x1000000, true},
                          Case {0xC00002, false}}) {
        TextEditFixture f;
        const int i = addField(f, "comb", 20, c.flags, 5);
        f.page->shapes[i].m_rect.setWidth(300);
        f.page->shapes[i].updateHitRect();
        f.page->editTextField(i);
        ASSERT_NE(f.page->fieldEditWidget, nullptr);
        const QFont font = f.page->fieldEditWidget->lineEdit()->font();
        EXPECT_EQ(font.letterSpacingType() == QFont::PercentageSpacing
                      && font.letterSpacing() > 100,
                  c.spread)
            << std::hex << c.flags;
        f.page->closeEditor(3);
    }
}

// The search highlight spans the hit's glyphs, to the run's right edge at its end; the
// next call goes on with the next shape.
TEST(GuiTextEdit, FindNextHighlightsEachShapeOnce)
{
    TextEditFixture f;
    const int i = f.addText("xabcx", 50, 60);
    const int j = f.addText("abc", 50, 120);
    const double z = f.page->zoom;
    EXPECT_GE(f.page->findNext("ABC"), 0);
    ASSERT_EQ(f.page->selectionRects.size(), 1);
    const PdfShape &s = f.page->shapes.at(i);
    EXPECT_EQ(f.page->selectionRects.first().left(), int(s.m_glyphs.at(1).x * z));
    EXPECT_EQ(f.page->selectionRects.first().right(), int(s.m_glyphs.at(4).x * z));
    EXPECT_GE(f.page->findNext("abc"), 0);
    EXPECT_EQ(f.page->selectionRects.first().right(), f.page->shapes.at(j).m_rect.toRect().right());
    EXPECT_LT(f.page->findNext("abc"), 0);
    EXPECT_EQ(f.page->highlightSearchResult(j, "ABC", true), -1);
    EXPECT_GE(f.page->highlightSearchResult(i, "abc", true), 0);
}

// Select Text mode: a band over the middle of a run selects the characters it overlaps.
TEST(GuiTextEdit, RectangleSelectionTakesOverlappedCharacters)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    f.doc.setLockFields(true);
    f.doc.setSelectTextMode(true);
    const PdfShape &s = f.page->shapes.at(i);
    const int y = s.m_rect.toRect().center().y();
    const int from = int(s.m_glyphs.at(1).x) + 1, to = int(s.m_glyphs.at(3).x) + 1;
    QTest::mousePress(f.page, Qt::LeftButton, {}, QPoint(from, y - 3));
    QTest::mouseMove(f.page, QPoint(to, y + 3));
    QTest::mouseRelease(f.page, Qt::LeftButton, {}, QPoint(to, y + 3));
    EXPECT_EQ(f.page->selectedText, "ell");
}

// On a page turned by 90, 180 or 270 degrees the characters under a drag over a run (text
// selection from a press on the text) and inside a band (Select Text mode) are the ones the
// user sees there, as on the upright page.
TEST(GuiTextEdit, SelectionOnTurnedPagesTakesTheCharactersUnderThePointer)
{
    for (const int direction : {-1, 0, 1, 2}) {
        SCOPED_TRACE(direction);
        for (const bool band : {false, true}) {
            SCOPED_TRACE(band ? "band" : "drag");
            TextEditFixture f;
            const int i = f.addText("Hello", 50, 60);
            f.page->rotatePage(direction);
            f.page->grab(); // painted once, as the user sees it
            const PdfShape &s = f.page->shapes.at(i);
            const double z = f.page->zoom;
            const QPointF d = DocPage::runDirection(s, 0);
            const QPointF centre = s.m_rect.center();
            // A point at distance `along` pixels past glyph k's origin, on the run's middle
            // line, moved `across` pixels across the run.
            const auto at = [&](int k, double along, double across) {
                const QPointF o(s.m_glyphs.at(k).x * z, s.m_glyphs.at(k).y * z);
                const QPointF across1(-d.y(), d.x());
                QPointF p = o + d * along;
                // Replace the across coordinate with the rectangle's middle.
                const double off = QPointF::dotProduct(centre - p, across1);
                p += across1 * (off + across);
                return p.toPoint();
            };
            if (band) {
                f.doc.setSelectTextMode(true);
                f.doc.setLockFields(true);
                QTest::mousePress(f.page, Qt::LeftButton, {}, at(1, 1, -3));
                QTest::mouseMove(f.page, at(4, -1, 3));
                QTest::mouseRelease(f.page, Qt::LeftButton, {}, at(4, -1, 3));
            } else {
                f.doc.setLockFields(true);
                ASSERT_EQ(f.page->shapeAt(at(1, 1, 0)), i);
                QTest::mousePress(f.page, Qt::LeftButton, {}, at(1, 1, 0));
                QTest::mouseMove(f.page, at(4, 1, 0));
                QTest::mouseRelease(f.page, Qt::LeftButton, {}, at(4, 1, 0));
            }
            // A drag that starts inside the line copies no line break before the text.
            EXPECT_EQ(f.page->selectedText, "ell");
            // Every rectangle lies on the run.
            for (const QRect &r : std::as_const(f.page->selectionRects))
                EXPECT_TRUE(s.m_hitRect.adjusted(-2, -2, 2, 2).contains(r))
                    << r.x() << "," << r.y();
        }
    }
}

// Select Text mode over a link: a drag that starts on the link selects the text under it and
// follows nothing; a click (press and release in place) follows the link.
TEST(GuiTextEdit, SelectTextOverALinkSelectsAndAClickFollowsIt)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    const QRect run = f.page->shapes.at(i).m_rect.toRect();
    PdfShape link(PdfShape::Link);
    link.setRect(QRectF(run.adjusted(-2, -2, 2, 2)));
    link.m_pageRect = link.m_rect;
    link.m_isAnnotation = true;
    link.m_annot.edit().visible = true;
    f.page->addShape(link, false);
    ASSERT_EQ(f.page->shapes.at(f.page->shapeAt(run.center())).m_type, PdfShape::Link);
    f.doc.setLockFields(true);
    f.doc.setSelectTextMode(true);
    QSignalSpy follow(f.page, &DocPage::runAction);
    const PdfShape &s = f.page->shapes.at(i);
    const int y = run.center().y();
    const int from = int(s.m_glyphs.at(1).x) + 1, to = int(s.m_glyphs.at(3).x) + 1;
    QTest::mousePress(f.page, Qt::LeftButton, {}, QPoint(from, y - 3));
    QTest::mouseMove(f.page, QPoint(to, y + 3));
    QTest::mouseRelease(f.page, Qt::LeftButton, {}, QPoint(to, y + 3));
    EXPECT_EQ(f.page->selectedText, "ell");
    EXPECT_EQ(follow.count(), 0);

    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(from, y));
    EXPECT_EQ(follow.count(), 1);
    EXPECT_TRUE(f.page->selectedText.isEmpty());
    ASSERT_FALSE(follow.isEmpty());
    EXPECT_EQ(follow.first().first().value<PdfShape>().m_type, PdfShape::Link);
}

// With the editor open the colour and render-mode setters change the editor only (no step,
// the run unchanged), opacity does nothing, and the size setter commits the editor first.
TEST(GuiTextEdit, StyleSettersWithAnOpenEditor)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    const PdfShape before = f.page->shapes.at(i);
    f.openEditor(i);
    ASSERT_NE(f.page->textEditWidget, nullptr);
    f.page->shapes[i].m_selected = true;

    f.page->setSelectedTextColor(Qt::red, Qt::blue);
    EXPECT_EQ(f.page->textEditWidget->fillColor(), QColor(Qt::red));
    EXPECT_EQ(f.page->textEditWidget->strokeColor(), QColor(Qt::blue));
    f.page->setSelectedTextRenderMode(1);
    EXPECT_EQ(f.page->textEditWidget->renderMode(), 1);
    f.page->setSelectedTextOpacity(40);
    EXPECT_EQ(f.undoSpy->count(), 0);
    EXPECT_EQ(f.page->shapes.at(i).m_fillColor, before.m_fillColor);
    EXPECT_EQ(f.page->shapes.at(i).m_opacity, before.m_opacity);
    EXPECT_NE(f.page->textEditWidget, nullptr);

    QTest::keyClick(f.editor(), Qt::Key_End);
    f.type("!");
    f.page->setSelectedFontSize(20);
    EXPECT_EQ(f.page->textEditWidget, nullptr);
    EXPECT_EQ(f.page->shapes.at(i).m_text, "Hello!");
    EXPECT_GE(f.undoSpy->count(), 1);
}

SCRIVET_TEST_KIND("GuiTextEditThreads", "gui threads", 120);

// The editor renders its glyphs with the run's face while a reading thread measures and
// paints another run of the same face (as a page being filled does): the face lock keeps
// them apart. Run under ThreadSanitizer (the tsan preset).
TEST(GuiTextEditThreads, OpenEditorWhileAThreadRendersTheFace)
{
    TextEditFixture f;
    const int i = f.addText("Hello", 50, 60);
    const PdfShape model = f.page->shapes.at(i);
    std::atomic<bool> stop {false};
    std::atomic<int> rounds {0};
    std::thread reader([&] {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        while (!stop.load() || rounds.load() < 3) {
            PdfShape s = model;
            s.m_boundsPending = true;
            s.updateTextBounds();
            QPainter painter(&image);
            s.paintText(&painter);
            ++rounds;
        }
    });
    f.openEditor(i);
    ASSERT_NE(f.editor(), nullptr);
    QTest::keyClick(f.editor(), Qt::Key_End);
    for (int k = 0; k < 4; ++k)
        f.type("ab");
    f.page->setSelectedTextColor(Qt::red, Qt::red);
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    stop = true;
    reader.join();
    EXPECT_GE(rounds.load(), 3);
    EXPECT_EQ(f.page->shapes.at(i).m_text, "Helloabababab");
}
