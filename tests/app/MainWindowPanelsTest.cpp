// The object inspector, the font toolbar and the bookmark and attachment tabs in the real
// window: objects selected with the mouse show their values, an edit in the inspector
// applies only what was changed, and one Undo restores the object.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/BookmarksDialogProp.h"
#include "panels/ObjectInspector.h"
#include "panels/QBookmarksTree.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiMainWindowPanels", "gui", 180);

namespace {

using windowtest::Shell;
using windowtest::waitFor;

int indexOfType(const DocPage *p, PdfShape::Type type)
{
    for (int i = 0; i < p->shapes.size(); ++i) {
        if (p->shapes.at(i).m_type == type)
            return i;
    }
    return -1;
}

// The editing fixture: two filled rectangles, "Hello" at 18 points, an image, a check box.
QByteArray fixture()
{
    return pdffixture::editingPage(false);
}

void pickRow(QComboBox *box, int row)
{
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
}

} // namespace

TEST(GuiMainWindowPanels, InspectorShowsAppliesAndUndoes)
{
    {
        QSettings settings;
        settings.clear();
        settings.setValue("session_tools", 0);
    }
    QTemporaryDir dir;
    const QString path = windowtest::writeTemp(dir, "fixture.pdf", fixture());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    DocPage *page = doc->page(0);
    doc->setMouseMoveTime(0);
    ObjectInspector *inspector = window.objectInspector();
    const auto click = [&](int i) {
        const QPoint at = page->shapes.at(i).m_hitRect.center();
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, at);
    };

    // Text: the inspector shows it; recolouring changes the colour only (size, opacity and
    // place stay); one Undo restores the colour.
    const int text = indexOfType(page, PdfShape::Text);
    ASSERT_GE(text, 0);
    click(text);
    ASSERT_EQ(inspector->page(), 1);
    EXPECT_NEAR(inspector->fontSize(), 18, 1e-9);
    EXPECT_EQ(window.fontSizeBox()->currentText(), "18");
    EXPECT_TRUE(window.form()->actionDelete->isEnabled());
    const PdfShape before = page->shapes.at(text);
    auto *fill = qobject_cast<QtColorComboBox *>(inspector->control(1, 8));
    pickRow(fill, fill->findText("Red"));
    const PdfShape after = page->shapes.at(text);
    EXPECT_EQ(after.m_fillColor, QColor(Qt::red));
    EXPECT_DOUBLE_EQ(after.m_fontSize, before.m_fontSize);
    EXPECT_EQ(after.m_opacity, before.m_opacity);
    EXPECT_EQ(after.m_pageRect, before.m_pageRect);
    window.form()->actionUndo->trigger();
    EXPECT_EQ(page->shapes.at(text).m_fillColor, before.m_fillColor);

    // A size from the toolbar out of range changes nothing.
    click(text);
    for (const char *bad : {"-3", "nan", "1e9", "0"}) {
        window.fontSizeBox()->setEditText(bad);
        QTest::keyClick(window.fontSizeBox()->lineEdit(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(page->shapes.at(text).m_fontSize, before.m_fontSize) << bad;
    }

    // Path: Left typed in the inspector moves it; one Undo puts it back.
    const int path0 = indexOfType(page, PdfShape::Path);
    click(path0);
    ASSERT_EQ(inspector->page(), 3);
    const QRectF start = page->shapes.at(path0).m_pageRect;
    auto *left = qobject_cast<QAbstractSpinBox *>(inspector->control(3, 0));
    left->setFocus();
    left->selectAll();
    QTest::keyClicks(left, QString::number(start.x() + 20));
    QTest::keyClick(left, Qt::Key_Return);
    EXPECT_NEAR(page->shapes.at(path0).m_pageRect.x(), start.x() + 20, 0.01);
    window.form()->actionUndo->trigger();
    EXPECT_NEAR(page->shapes.at(path0).m_pageRect.x(), start.x(), 1e-6);

    // Image and field pages.
    click(indexOfType(page, PdfShape::Image));
    EXPECT_EQ(inspector->page(), 2);
    click(indexOfType(page, PdfShape::CheckBox));
    EXPECT_EQ(inspector->page(), 4);
    EXPECT_EQ(inspector->fieldName(), "cb1");

    // A bookmark added through the tab's menu command and the dialog, on the current page.
    shell.dialogs->onDialog = [](QDialog *d) {
        auto *dialog = qobject_cast<BookmarksDialogProp *>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->titleEdit()->selectAll();
        QTest::keyClicks(dialog->titleEdit(), "Chapter");
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    };
    emit window.bookmarks()->act_add_bookmark();
    ASSERT_EQ(window.bookmarks()->topLevelItemCount(), 1);
    const pdf_bookmarks added = QBookmarksTree::bookmarkOf(window.bookmarks()->topLevelItem(0));
    EXPECT_EQ(added.title, "Chapter");
    EXPECT_EQ(added.page, 1);
}

namespace {

// "Hello" in a font named with one subset tag, "World" in the same font under another tag.
QByteArray twoSubsetsPdf()
{
    const QByteArray content
        = "BT /F1 18 Tf 30 140 Td (Hello) Tj ET BT /F2 18 Tf 30 60 Td (World) Tj ET";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /TrueType /BaseFont /RCISND+Georgia,Bold >>";
    objects[6] = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Georgia,Bold >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

} // namespace

// The font toolbar and the inspector show a document's font names without the subset tag;
// picking the entry shown keeps the text's font, picking the one told apart from it takes
// the other subset.
TEST(GuiMainWindowPanels, FontBoxesShowNamesWithoutSubsetTag)
{
    {
        QSettings settings;
        settings.clear();
        settings.setValue("session_tools", 0);
    }
    QTemporaryDir dir;
    const QString path = windowtest::writeTemp(dir, "subsets.pdf", twoSubsetsPdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    QComboBox *bar = window.fontFamilyBox();
    ASSERT_TRUE(waitFor([&] { return bar->findText("Georgia,Bold") >= 0; }, 20000));
    DocPage *page = doc->page(0);
    doc->setMouseMoveTime(0);
    ObjectInspector *inspector = window.objectInspector();
    const auto textAt = [&](const QString &text) {
        for (int i = 0; i < page->shapes.size(); ++i) {
            if (page->shapes.at(i).m_type == PdfShape::Text && page->shapes.at(i).m_text == text)
                return i;
        }
        return -1;
    };
    const int hello = textAt("Hello");
    const int world = textAt("World");
    ASSERT_GE(hello, 0);
    ASSERT_GE(world, 0);
    const auto click = [&](int i) {
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier,
                          page->shapes.at(i).m_hitRect.center());
    };
    const auto fontOf = [&](int i) { return doc->fontFaceName(page->shapes.at(i).m_fontIndex); };
    ASSERT_EQ(fontOf(hello), "RCISND+Georgia,Bold");
    ASSERT_EQ(fontOf(world), "ABCDEF+Georgia,Bold");

    click(world);
    ASSERT_EQ(inspector->page(), 1);
    auto *family = qobject_cast<QComboBox *>(inspector->control(1, 3));
    ASSERT_NE(family, nullptr);
    click(hello);
    for (QComboBox *box : {bar, family}) {
        EXPECT_EQ(box->currentText(), "Georgia,Bold");
        for (int i = 0; i < box->count(); ++i)
            EXPECT_FALSE(box->itemText(i).contains('+')) << box->itemText(i).toStdString();
        EXPECT_EQ(box->findText("Georgia,Bold (embedded)") >= 0, true);
    }
    click(world);
    EXPECT_EQ(bar->currentText(), "Georgia,Bold (embedded)");
    EXPECT_EQ(family->currentText(), "Georgia,Bold (embedded)");

    // The entry shown, picked from the toolbar, keeps the font.
    click(hello);
    pickRow(bar, bar->findText("Georgia,Bold"));
    EXPECT_EQ(fontOf(hello), "RCISND+Georgia,Bold");
    EXPECT_EQ(bar->currentText(), "Georgia,Bold");
    // The other subset, picked in the inspector, is the one the text takes.
    pickRow(family, family->findText("Georgia,Bold (embedded)"));
    EXPECT_EQ(fontOf(hello), "ABCDEF+Georgia,Bold");
    EXPECT_EQ(bar->currentText(), "Georgia,Bold (embedded)");
    EXPECT_EQ(family->currentText(), "Georgia,Bold (embedded)");
}
