// The object inspector as a user meets it: shapes loaded as the window loads them, values
// typed and finished with Enter, arrows, boxes picked in their popups.
#include "panels/ObjectInspector.h"
#include "panels/PanelsTestSupport.h"
#include "panels/QtColorComboBox.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiInspector", "gui", 60);

namespace {

using panelstest::activateRow;

PdfShape textShape(const QString &text, int mode = 0)
{
    PdfShape s(PdfShape::Text, QColor(Qt::blue), text, QRectF(10, 20, 30, 12));
    s.m_pageRect = QRectF(10.004, 20.003, 30, 12);
    s.m_fillColor = QColor(Qt::blue);
    s.m_strokeColor = QColor(10, 20, 30);
    s.m_textRenderMode = mode;
    s.m_fontSize = 9.9626;
    s.m_opacity = 127;
    s.m_bold = true;
    return s;
}

PdfShape pathShape(bool brush, bool pen, int elements = 4)
{
    PdfShape s(PdfShape::Path, QColor(), QString(), QRectF(1, 2, 3, 4));
    s.m_pageRect = QRectF(1, 2, 3, 4);
    s.m_brush = brush ? QBrush(QColor(255, 0, 0, 128)) : QBrush(Qt::NoBrush);
    s.m_pen = pen ? QPen(QColor(0, 0, 255), 2.5) : QPen(Qt::NoPen);
    QPainterPath p;
    p.moveTo(0, 0);
    for (int i = 1; i < elements; ++i)
        p.lineTo(i, i * 2);
    s.m_path = p;
    return s;
}

template<typename T> T *cell(ObjectInspector &o, int page, int row)
{
    return qobject_cast<T *>(o.control(page, row));
}

void finishWith(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    if (!text.isEmpty())
        QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST(GuiInspector, TextShapeLoadingAndModes)
{
    ObjectInspector o;
    o.show();
    PdfShape none(PdfShape::None, QColor(), QString(), QRectF());
    o.setShape(none, QString());
    EXPECT_EQ(o.page(), 0);

    QSignalSpy changed(&o, &ObjectInspector::optionsShapeChange);
    PdfShape invisible = textShape("Hello", 3);
    o.setShape(invisible, "Some Font");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(o.page(), 1);
    auto *fill = cell<QtColorComboBox>(o, 1, 8);
    auto *stroke = cell<QtColorComboBox>(o, 1, 9);
    EXPECT_EQ(fill->colorOfCurrentItem(), QColor(Qt::blue));
    // A colour not among the entries is added at the top under its #rrggbb name.
    EXPECT_EQ(stroke->itemText(0), "#0a141e");
    EXPECT_FALSE(fill->isEnabled());
    EXPECT_FALSE(stroke->isEnabled());
    EXPECT_FALSE(o.control(1, 10)->isEnabled());
    // Loading shows the shape's own bold flag whatever the mode; the opacity in percent.
    EXPECT_TRUE(o.isBold());
    EXPECT_EQ(o.textOpacity(), 50);
    EXPECT_EQ(o.fontFamily(), "Some Font");
    EXPECT_FALSE(o.control(1, 12)->isVisible());

    // Choosing "Full text" unticks Bold and reports (twice: the bold change, the mode).
    activateRow(cell<QComboBox>(o, 1, 7), 0);
    EXPECT_FALSE(o.isBold());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(fill->isEnabled());
    EXPECT_FALSE(stroke->isEnabled());

    // Type 3 text: Bold, Italic and Type disabled; empty text: Left, Top, Opacity disabled.
    PdfShape type3 = textShape("");
    type3.m_isType3 = true;
    o.setShape(type3, QString());
    for (int row : {4, 5, 7})
        EXPECT_FALSE(o.control(1, row)->isEnabled()) << row;
    for (int row : {1, 2, 11})
        EXPECT_FALSE(o.control(1, row)->isEnabled()) << row;
}

TEST(GuiInspector, EditsReportOnlyWhatChanged)
{
    ObjectInspector o;
    o.show();
    QSignalSpy rect(&o, &ObjectInspector::changeShapeRect);
    QSignalSpy changed(&o, &ObjectInspector::optionsShapeChange);
    o.setShape(textShape("Hello"), QString());

    // An untouched Left box finished with Enter reports nothing (it shows 10.00 for 10.004).
    finishWith(cell<QAbstractSpinBox>(o, 1, 1), QString());
    EXPECT_EQ(rect.count(), 0);
    // A new value reports the left edge.
    finishWith(cell<QAbstractSpinBox>(o, 1, 1), "12.5");
    ASSERT_EQ(rect.count(), 1);
    EXPECT_EQ(rect.takeFirst().at(0).value<PdfShape::AlignObject>(), PdfShape::AlignX);
    double l, t, w, h;
    o.shapeRect(&l, &t, &w, &h);
    EXPECT_DOUBLE_EQ(l, 12.5);
    EXPECT_DOUBLE_EQ(w, 30);

    // Recolouring touches neither the size (9.9626 shows as 9.96) nor the opacity (127 shows
    // as 50 %).
    changed.clear();
    activateRow(cell<QtColorComboBox>(o, 1, 8), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(o.fillColorEdited());
    EXPECT_EQ(o.fillColor(), QColor(Qt::red));
    EXPECT_FALSE(o.fontSizeEdited());
    EXPECT_FALSE(o.opacityEdited());
    EXPECT_FALSE(o.textModeEdited());
    EXPECT_FALSE(o.lineWidthEdited());

    // Each arrow step commits like a finished edit.
    changed.clear();
    auto *size = cell<QAbstractSpinBox>(o, 1, 6);
    size->setFocus();
    QTest::keyClick(size, Qt::Key_Up);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(o.fontSizeEdited());
    EXPECT_NEAR(o.fontSize(), 10.96, 1e-9);

    // Remove hides all three buttons and the getter answers false.
    PdfShape clipped = textShape("Clip");
    QPainterPath clip;
    clip.addRect(0, 0, 5, 5);
    clipped.m_clipPath = clip;
    o.setShape(clipped, QString());
    ASSERT_TRUE(o.isClipButtonEnabled());
    changed.clear();
    QTest::mouseClick(cell<QPushButton>(o, 1, 12), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(o.isClipButtonEnabled());
    EXPECT_FALSE(o.control(1, 12)->isVisible());
}

TEST(GuiInspector, PathsAndOpacity)
{
    struct Case
    {
        int alpha, percent;
    };
    for (Case c : {Case {255, 100}, Case {128, 50}, Case {127, 50}, Case {1, 0}})
        EXPECT_EQ(ObjectInspector::alphaToPercent(c.alpha), c.percent) << c.alpha;
    EXPECT_EQ(ObjectInspector::percentToAlpha(50), 128);
    EXPECT_EQ(ObjectInspector::percentToAlpha(1), 3);

    ObjectInspector o;
    o.show();
    o.setShape(pathShape(true, false), QString());
    EXPECT_EQ(o.page(), 3);
    EXPECT_EQ(o.pathMode(), 0);
    EXPECT_FALSE(o.control(3, 6)->isEnabled());
    EXPECT_EQ(cell<QtColorComboBox>(o, 3, 6)->colorOfCurrentItem(), QColor(Qt::black));
    EXPECT_EQ(o.pathLineWidth(), 0);
    EXPECT_FALSE(o.control(3, 7)->isEnabled());
    // Fill opacity 128 shows 50 %, and the colour read back carries alpha 128.
    EXPECT_EQ(o.fillColor(), QColor(255, 0, 0, 128));

    o.setShape(pathShape(false, false), QString());
    EXPECT_EQ(o.pathMode(), -1);
    o.setShape(pathShape(true, true, 2), QString());
    EXPECT_EQ(o.pathMode(), 2);
    EXPECT_FALSE(o.control(3, 4)->isEnabled());
    EXPECT_DOUBLE_EQ(o.pathLineWidth(), 2.5);

    // 50 % in the stroke opacity gives alpha 128.
    finishWith(cell<QAbstractSpinBox>(o, 3, 9), "50");
    EXPECT_EQ(o.strokeColor().alpha(), 128);
    EXPECT_TRUE(o.strokeColorEdited());
}

TEST(GuiInspector, FormFieldsAndActions)
{
    ObjectInspector o;
    o.show();
    QSignalSpy actions(&o, &ObjectInspector::optionsActionChange);
    PdfShape field(PdfShape::TextField, QColor(), QString(), QRectF(0, 0, 50, 20));
    field.m_name = "f1";
    field.m_annot.edit().fieldName = "name";
    field.m_annot.edit().value = "typed";
    o.setFormShape(field);
    EXPECT_EQ(o.page(), 4);
    EXPECT_EQ(o.findChild<QLabel *>("label_form")->text(), "TextField Properties");
    EXPECT_EQ(o.fieldValue(), "typed");
    EXPECT_FALSE(o.control(4, 5)->isEnabled());
    auto *kinds = cell<QComboBox>(o, 4, 7);
    auto *value = cell<QLineEdit>(o, 4, 8);
    // No action: no kind, empty label, value box disabled.
    EXPECT_EQ(kinds->currentIndex(), -1);
    EXPECT_FALSE(value->isEnabled());
    // "Goto a Page View" shows -1 and reports nothing until a page is entered.
    activateRow(kinds, 0);
    EXPECT_EQ(value->text(), "-1");
    EXPECT_EQ(actions.count(), 0);
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "abc");
    QTest::keyClick(value, Qt::Key_Return);
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.takeFirst().at(0).value<pdf_action_t>().page, 0);
    EXPECT_EQ(value->text(), "0");
    // "Reset form" reports at once with an emptied, disabled box; finishing it reports nothing.
    activateRow(kinds, 3);
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.takeFirst().at(0).value<pdf_action_t>().kind, "ResetForm");
    EXPECT_FALSE(value->isEnabled());
    emit value->editingFinished();
    EXPECT_EQ(actions.count(), 0);

    // A web link shows "URL".
    pdf_action_t uri = newPdfAction();
    uri.kind = "URI";
    uri.uri = "https://example.org";
    field.m_annot.edit().actions = {uri};
    o.setFormShape(field);
    EXPECT_EQ(o.table(4)->item(8, 0)->text(), "URL");
    EXPECT_EQ(value->text(), "https://example.org");
}

} // namespace

TEST(GuiInspector, FontListsGivenBeforeTheTablesAreBuiltReachTheFamilyBox)
{
    // The window gives the inspector the catalogue and the document's font names as soon as
    // it has them, usually before anything was selected (the property tables are built then).
    // A list given again replaces the names added before it, as refilling the box does.
    const auto entry = [](const QString &family) {
        sys_font_list_t e;
        e.path = "/x/" + family + ".ttf";
        e.familyName = family;
        e.displayName = family;
        return e;
    };
    const QList<sys_font_list_t> fonts = {entry("Alpha"), entry("Beta")};
    ObjectInspector o;
    o.show();
    o.addFontName("Dropped");
    o.setFontList(&fonts);
    o.addFontName("Embedded Sans");
    EXPECT_EQ(o.page(), 0);
    o.setShape(textShape("Hello"), "Embedded Sans");
    ASSERT_EQ(o.page(), 1);
    auto *family = cell<QComboBox>(o, 1, 3);
    ASSERT_NE(family, nullptr);
    QStringList names;
    for (int i = 0; i < family->count(); ++i)
        names << family->itemText(i);
    EXPECT_TRUE(names.contains("Alpha"));
    EXPECT_TRUE(names.contains("Beta"));
    EXPECT_EQ(names.count("Embedded Sans"), 1);
    EXPECT_FALSE(names.contains("Dropped"));
    EXPECT_EQ(o.fontFamily(), "Embedded Sans");
    // The same lists given to an inspector whose tables exist give the same box.
    ObjectInspector built;
    built.setPage(1);
    built.setFontList(&fonts);
    built.addFontName("Embedded Sans");
    auto *builtFamily = cell<QComboBox>(built, 1, 3);
    QStringList builtNames;
    for (int i = 0; i < builtFamily->count(); ++i)
        builtNames << builtFamily->itemText(i);
    EXPECT_EQ(names, builtNames);
}

// A font name longer than the family box shows its start (no tag), and whole as the tooltip;
// a short one leaves the box's own tooltip.
TEST(GuiInspector, LongFontNameShowsItsStart)
{
    ObjectInspector o;
    o.resize(260, 500);
    o.show();
    const QString name = "ABCDEF+LMRomanSlantedCondensed10-RegularItalicExtraLong";
    o.addFontName(name);
    o.addFontName("Short");
    o.setShape(textShape("Hello"), name);
    auto *family = cell<QComboBox>(o, 1, 3);
    ASSERT_NE(family, nullptr);
    QLineEdit *edit = family->lineEdit();
    ASSERT_LT(edit->width(), edit->fontMetrics().horizontalAdvance(name.mid(7)));
    EXPECT_EQ(edit->text(), name.mid(7));
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_EQ(edit->toolTip(), name.mid(7));
    EXPECT_EQ(o.fontFamily(), name);
    o.setShape(textShape("Hello"), "Short");
    EXPECT_EQ(edit->text(), "Short");
    EXPECT_TRUE(edit->toolTip().isEmpty());
}

// A highlight shows its colour, opacity, author and contents (read only), not "No
// Properties".
TEST(GuiInspector, MarkupAnnotationShowsItsValues)
{
    ObjectInspector o;
    PdfShape record(PdfShape::Highlight);
    record.m_annotNumber = 3;
    record.m_annot.edit().subtype = "Highlight";
    record.m_annot.edit().backgroundColor = QColor(255, 255, 0);
    record.m_annot.edit().opacity = 0.4;
    record.m_annot.edit().author = "Ann";
    record.m_annot.edit().contents = "Check\nthis";
    o.setMarkupShape(record);
    EXPECT_EQ(o.stack()->currentIndex(), 5);
    const QString expected[] = {"#FFFF00", "40%", "Ann", "Check this"};
    for (int row = 0; row < 4; ++row) {
        auto *edit = cell<QLineEdit>(o, 5, row);
        ASSERT_NE(edit, nullptr) << row;
        EXPECT_EQ(edit->text(), expected[row]) << row;
        EXPECT_TRUE(edit->isReadOnly());
    }
}
