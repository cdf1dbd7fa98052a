#include "LoaderTestUtil.h"
#include "model/page/DocPage.h"

#include <gtest/gtest.h>

namespace {

// Opens three 612 x 792 pages (objects 3, 4, 5) whose third page carries the annotations,
// builds that page and returns its objects.
QList<PdfShape> buildAnnots(LoaderFixture &f, const QByteArray &annots,
                            const QMap<int, QByteArray> &extra = {},
                            const QByteArray &catalogExtra = "", const QByteArray &pageExtra = "")
{
    QList<QByteArray> pages = plainPages(2);
    pages << "/MediaBox [0 0 612 792] " + pageExtra + " /Annots [" + annots + "]";
    if (f.open(documentWith(pages, catalogExtra, extra)) != 0)
        return {};
    f.loader->loadPage(2, 2, false);
    return f.doc.pages.value(2).shapes;
}

PdfShape oneField(const QByteArray &annot, const QMap<int, QByteArray> &extra = {},
                  const QByteArray &catalogExtra = "")
{
    LoaderFixture f;
    const QList<PdfShape> shapes = buildAnnots(f, annot, extra, catalogExtra);
    return shapes.size() == 1 ? shapes.first() : PdfShape();
}

} // namespace

TEST(LoaderFields, DefaultAppearance)
{
    const QByteArray form = "/AcroForm << /DR << /Font << /Helv << /BaseFont /Helvetica >> "
                            "/TiBo 20 0 R >> >> >>";
    QMap<int, QByteArray> extra;
    extra[20] = "<< /BaseFont /Times-Bold >>";
    const struct
    {
        QByteArray da;
        QString font;
        int size;
        QColor color;
    } cases[] = {
        {"(/Helv 12 Tf 0 0 1 rg)", "Helvetica", 12, QColor(0, 0, 255)},
        {"(/Helv 0 Tf 0.5 g)", "Helvetica", 0, QColor(Qt::black)},
        {"(/TiBo 9.7 Tf 0 0 0 1 k)", "Times Bold", 9, QColor::fromCmyk(0, 0, 0, 255)},
        {"(/Unknown 8 Tf)", "Unknown", 8, QColor(Qt::black)},
        {"(1 2 /Helv 10 Tf)", "Helvetica", 0, QColor(Qt::black)},
        {"()", "Helvetica", 0, QColor(Qt::black)},
    };
    for (const auto &c : cases) {
        const PdfShape s
            = oneField("<< /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 10 10] /DA " + c.da + " >>",
                       extra, form);
        EXPECT_EQ(s.m_annot->fontName, c.font) << c.da.constData();
        EXPECT_EQ(s.m_annot->fontSize, c.size) << c.da.constData();
        EXPECT_EQ(s.m_annot->textColor, c.color) << c.da.constData();
    }
}

// Button kinds by flags, also when a kid widget has its own /FT and inherits the flags,
// and when the field type sits two levels up.
TEST(LoaderFields, ButtonKinds)
{
    const struct
    {
        QByteArray parent, kid;
        PdfShape::Type type;
        int kind;
    } cases[] = {
        {"/FT /Btn /Ff 49152", "", PdfShape::RadioBox, 4},
        {"/FT /Btn /Ff 0", "", PdfShape::CheckBox, 3},
        {"/FT /Btn /Ff 65536", "", PdfShape::PushButton, 2},
        {"/FT /Btn /Ff 49152", "/FT /Btn", PdfShape::RadioBox, 4},
        {"/FT /Btn /Ff 5", "", PdfShape::CheckBox, 3},
        {"/Parent 21 0 R", "", PdfShape::RadioBox, 4},
    };
    for (const auto &c : cases) {
        QMap<int, QByteArray> extra;
        extra[20] = "<< /T (group) " + c.parent + " >>";
        extra[21] = "<< /T (top) /FT /Btn /Ff 32768 >>";
        const PdfShape s = oneField(
            "<< /Subtype /Widget /Parent 20 0 R /Rect [0 0 10 10] " + c.kid + " >>", extra);
        EXPECT_EQ(s.type(), c.type) << c.parent.constData() << " " << c.kid.constData();
        EXPECT_EQ(s.m_annot->kind, c.kind) << c.parent.constData();
    }
}

// A button is on only when it shows a state other than /Off that is its on state: a box or
// radio button read without appearances and set to /Off (or to nothing) is off.
TEST(LoaderFields, ButtonStateAsRead)
{
    const QByteArray ap = "/AP << /N << /Off 30 0 R /Yes 30 0 R >> >>";
    const struct
    {
        QByteArray flags, entries;
        bool checked;
    } cases[] = {
        {"/Ff 0", "/V /Off /AS /Off", false},
        {"/Ff 0", "/V /Off", false},
        {"/Ff 0", "", false},
        {"/Ff 0", "/AS /Off", false},
        {"/Ff 0", "/V /Yes /AS /Yes", true},
        {"/Ff 0", "/V /On /AS /On", true},
        {"/Ff 0", "/V /Off /AS /Off " + ap, false},
        {"/Ff 0", "/V /Yes " + ap, false},
        {"/Ff 0", "/V /Yes /AS /Yes " + ap, true},
        {"/Ff 49152", "/V /Off /AS /Off", false},
        {"/Ff 49152", "/V /Off", false},
        {"/Ff 49152", "/V /b /AS /b", true},
    };
    for (const auto &c : cases) {
        const PdfShape s = oneField("<< /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] "
                                    + c.flags + " " + c.entries + " >>");
        EXPECT_EQ(s.m_annot->checked, c.checked)
            << c.flags.constData() << " " << c.entries.constData();
        EXPECT_EQ(s.m_annot->checkedAsRead, c.checked ? 1 : 0) << c.entries.constData();
    }
}

// Widgets that only the field tree lists under a radio group, each with a copy of the
// group's /T and a /V of its own, are the group's widgets: one field with the group's name
// and value, each button in the state it shows.
TEST(LoaderFields, WidgetsListedOnlyByTheirField)
{
    LoaderFixture f;
    QMap<int, QByteArray> extra;
    extra[20] = "<< /T (Group1) /FT /Btn /Ff 49152 /V /b /Kids [21 0 R 22 0 R] >>";
    const QByteArray widget = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (Group1) "
                              "/Rect [0 0 10 10] ";
    extra[21] = widget + "/V /Off /AS /a /AP << /N << /a 30 0 R /Off 30 0 R >> >> >>";
    extra[22] = widget + "/V /b /AS /b /AP << /N << /b 30 0 R /Off 30 0 R >> >> >>";
    const QList<PdfShape> shapes
        = buildAnnots(f, "21 0 R 22 0 R", extra, "/AcroForm << /Fields [20 0 R] >>");
    ASSERT_EQ(shapes.size(), 2);
    const char *const states[] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        const pdf_annot_props_t &r = shapes[i].m_annot;
        EXPECT_EQ(r.kind, 4) << i;
        EXPECT_EQ(r.fieldName, "Group1") << i;
        EXPECT_EQ(r.value, "b") << i;
        EXPECT_EQ(r.exportValue, states[i]) << i;
        EXPECT_TRUE(r.checked) << i;
    }
}

TEST(LoaderFields, ValuesNamesAndGeometry)
{
    LoaderFixture f;
    QMap<int, QByteArray> extra;
    extra[20] = "<< /T (form) /Kids [21 0 R] >>";
    extra[21] = "<< /T (group) /Parent 20 0 R /FT /Ch /Ff 0 /TU (tip) >>";
    extra[22] = "<< /T (loop) /Parent 23 0 R >>";
    extra[23] = "<< /T (back) /Parent 22 0 R >>";
    const QList<PdfShape> shapes = buildAnnots(
        f,
        "<< /Subtype /Widget /FT /Btn /T (cb) /Rect [200 700 100 650] /AS /Yes /F 4 "
        "/AP << /N << /Off 30 0 R /Yes 30 0 R >> >> >> "
        "<< /Subtype /Widget /FT /Btn /T (cb2) /Rect [0 0 1 1] /AS /Off /F 6 "
        "/AP << /N << /Off 30 0 R /Yes 30 0 R >> >> >> "
        "<< /Subtype /Widget /Parent 21 0 R /Rect [0 0 1 1] /Opt [[(a) (Apple)] (b)] "
        "/I [5] /V () >> "
        "<< /Subtype /Widget /FT /Tx /T (text) /V (line1\\r\\nline2\\rline3) /MaxLen 7 /Q 2 "
        "/Rect [0 0 1 1] /MK << /BC [1 0 0] /BG [0.5] /CA (cap) /R 90 >> "
        "/BS << /W 3 /S /D >> >> "
        "<< /Subtype /Widget /FT /Tx /Parent 22 0 R /T (x) /Rect [0 0 1 1] >> "
        "<< /Subtype /Widget /FT /Tx /Rect [0 0 1] >> "
        "<< /Subtype /Widget /Rect [0 0 1 1] >> << /Subtype /Circle /Rect [0 0 1 1] >>",
        extra);
    // Five fields, a widget of no field type and the circle: kinds the program does not
    // edit, kept for the save (a widget is never dropped).
    ASSERT_EQ(shapes.size(), 7);
    EXPECT_EQ(shapes[5].m_annot->kind, -1);
    EXPECT_EQ(shapes[5].m_annot->subtype, "Widget");
    EXPECT_EQ(shapes[6].m_annot->kind, -1);

    const pdf_annot_props_t &on = shapes[0].m_annot;
    EXPECT_EQ(shapes[0].m_rect, QRectF(100, 92, 100, 50));
    EXPECT_EQ(on.exportValue, "Yes");
    EXPECT_TRUE(on.checked);
    EXPECT_TRUE(on.printable);
    EXPECT_TRUE(on.visible);
    const pdf_annot_props_t &off = shapes[1].m_annot;
    EXPECT_EQ(off.exportValue, "Yes");
    EXPECT_FALSE(off.checked);
    EXPECT_FALSE(off.printable);
    EXPECT_FALSE(off.visible);

    const pdf_annot_props_t &list = shapes[2].m_annot;
    EXPECT_EQ(shapes[2].type(), PdfShape::ListBox);
    EXPECT_EQ(list.fieldName, "form.group");
    EXPECT_EQ(list.tooltip, "tip");
    EXPECT_EQ(list.optionTexts, (QVector<QString> {"Apple", "b"}));
    EXPECT_EQ(list.optionValues, (QVector<QString> {"a", "b"}));
    EXPECT_EQ(list.selectedIndex, 1);
    // An empty /V and a missing /DV stay empty: a save must not invent a value.
    EXPECT_EQ(list.value, "");
    EXPECT_EQ(list.exportValue, "");

    const pdf_annot_props_t &text = shapes[3].m_annot;
    EXPECT_EQ(text.value, "line1\nline2\rline3");
    EXPECT_EQ(text.maxLength, 7);
    EXPECT_EQ(text.quadding, 2u);
    EXPECT_EQ(text.borderColor, QColor(255, 0, 0));
    EXPECT_EQ(text.backgroundColor, QColor(127, 127, 127));
    EXPECT_EQ(text.styleChar, "cap");
    EXPECT_EQ(text.contents, "cap");
    EXPECT_EQ(text.rotation, 90u);
    EXPECT_EQ(text.borderWidth, 3);
    EXPECT_EQ(text.borderStyle, "D");

    // A /Parent loop ends the name where it closes.
    EXPECT_EQ(shapes[4].m_annot->fieldName, "back.loop.x");
}

TEST(LoaderFields, LinksSignaturesAndRotation)
{
    LoaderFixture f;
    QMap<int, QByteArray> extra;
    extra[20] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                "/ByteRange [0 10 20 30] /Contents <3082> /Reason (ok) /M (D:2024) >>";
    const QList<PdfShape> shapes
        = buildAnnots(f,
                      "<< /Subtype /Link /Rect [10 20 110 70] /C [0 1 0] /Border [0 0 2] /H /O "
                      "/A << /S /URI /URI (http://example.org/?q=1) >> >> "
                      "<< /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 50 20] /V 20 0 R >> "
                      "<< /Subtype /Link /Rect [10 20 110 70] /Border [0 0 8] "
                      "/BS << /Type /Border /W 3 /S /S >> >>",
                      extra, "", "/Rotate 90");
    ASSERT_EQ(shapes.size(), 3);
    // A border style's width takes the place of /Border's.
    EXPECT_EQ(shapes[2].m_annot->linkBorderWidth, 3);
    const pdf_annot_props_t &link = shapes[0].m_annot;
    EXPECT_EQ(shapes[0].type(), PdfShape::Link);
    EXPECT_EQ(link.borderColor, QColor(0, 255, 0));
    EXPECT_EQ(link.backgroundColor, QColor(Qt::transparent));
    EXPECT_EQ(link.linkBorderWidth, 2);
    EXPECT_EQ(link.highlightMode, 2u);
    ASSERT_EQ(link.actions.size(), 1);
    EXPECT_EQ(link.actions[0].uri, "http://example.org/?q=1");
    // Turned with the page: (x, y) -> (H - y, x) on the unturned 612 x 792 page.
    EXPECT_EQ(shapes[0].m_rect, QRectF(20, 10, 50, 100));

    const pdf_signature_t &sig = shapes[1].m_annot->signature;
    EXPECT_EQ(shapes[1].type(), PdfShape::Sig);
    EXPECT_EQ(sig.byteRange, (QList<int> {0, 10, 20, 30}));
    EXPECT_EQ(sig.contents, QByteArray("\x30\x82", 2));
    EXPECT_EQ(sig.subFilter, "adbe.pkcs7.detached");
    EXPECT_EQ(sig.reason, "ok");
    EXPECT_EQ(sig.signingTime, "D:2024");
}

// Markup annotations are numbered in /Annots order, their carriers and appearance shapes
// share the number, fields keep -1; a file attachment is listed under the next counter.
TEST(LoaderMarkup, NumbersAttachmentsAndPlacement)
{
    QMap<int, QByteArray> extra;
    extra[20] = "<< /F (note.txt) /EF << /F 21 0 R >> >>";
    extra[21] = "<< /Length 3 >>\nstream\nabc\nendstream";
    extra[22] = "<< /Type /XObject /Subtype /Form /BBox [10 10 110 60] /Length 0 >>\n"
                "stream\n\nendstream";
    LoaderFixture f;
    f.loader = std::make_unique<QPDFParser>(nullptr, 41);
    f.loader->setDocument(&f.doc);
    f.loader->setAttachments(&f.attachments);
    QList<gfx_matrix_t> placements;
    f.loader->onAppearance = [&](const gfx_matrix_t &m) { placements << m; };
    const QList<PdfShape> shapes
        = buildAnnots(f,
                      "<< /Subtype /Highlight /Rect [100 100 300 200] /CA 0.5 /C [1 1 0] /T (me) "
                      "/Contents (note) /AP << /N 22 0 R >> /F 128 >> "
                      "<< /Subtype /Link /Rect [0 0 1 1] >> "
                      "<< /Subtype /FileAttachment /Rect [0 0 20 20] /FS 20 0 R /Name /GraphPin "
                      "/Contents (file) /CreationDate (D:2023) >> "
                      "<< /Subtype /Square /Rect [0 0 5 5] /AP << /N 22 0 R >> >>",
                      extra);
    // The attachment has no appearance: its icon follows it as a path of the same number. The
    // square, which the editor does not edit as a whole, stays an annotation kept as read.
    ASSERT_EQ(shapes.size(), 5);
    EXPECT_EQ(shapes[4].type(), PdfShape::None);
    EXPECT_TRUE(shapes[4].m_annot->keptAnnotation);
    EXPECT_EQ(shapes[3].type(), PdfShape::Path);
    EXPECT_EQ(shapes[3].m_annotNumber, 1);
    EXPECT_EQ(shapes[0].type(), PdfShape::Highlight);
    EXPECT_EQ(shapes[0].m_annotNumber, 0);
    EXPECT_EQ(shapes[0].m_annot->opacity, 0.5);
    EXPECT_EQ(shapes[0].m_annot->author, "me");
    EXPECT_EQ(shapes[0].m_annot->contents, "note");
    EXPECT_TRUE(shapes[0].m_annot->locked);
    EXPECT_EQ(shapes[0].m_rect, QRectF(100, 592, 200, 100));
    EXPECT_EQ(shapes[1].type(), PdfShape::Link);
    EXPECT_EQ(shapes[1].m_annotNumber, -1);
    EXPECT_EQ(shapes[2].type(), PdfShape::Attach);
    EXPECT_EQ(shapes[2].m_annotNumber, 1);
    EXPECT_EQ(shapes[2].m_annot->quadding, 42u);
    EXPECT_EQ(shapes[2].m_annot->fieldName, "GraphPin");
    EXPECT_EQ(f.loader->attachmentCounter(), 42);
    ASSERT_EQ(f.attachments.entries.size(), 1);
    const FakeAttachment &a = f.attachments.entries[0];
    EXPECT_EQ(a.name, "note.txt");
    EXPECT_EQ(a.description, "file");
    EXPECT_EQ(a.date, "D:2023");
    EXPECT_EQ(a.bytes, "abc");
    EXPECT_EQ(a.sizeText, "1 KB");
    EXPECT_FALSE(a.documentLevel);
    EXPECT_EQ(a.key, 42);

    // The form box corner (10, 10) lands on (100, 100) and (110, 60) on (300, 200); the
    // square's appearance goes to its own rectangle.
    ASSERT_EQ(placements.size(), 2);
    const gfx_matrix_t &m = placements[0];
    EXPECT_FLOAT_EQ(m.a * 10 + m.e, 100);
    EXPECT_FLOAT_EQ(m.d * 10 + m.f, 100);
    EXPECT_FLOAT_EQ(m.a * 110 + m.e, 300);
    EXPECT_FLOAT_EQ(m.d * 60 + m.f, 200);
    EXPECT_FLOAT_EQ(placements[1].a, 0.05f);
}

// A markup annotation's /CA is an opacity from 0 to 1: 0 and absent mean opaque, and a
// value outside the range is cut to it, negative ones counting as 0.
TEST(LoaderMarkup, OpacityIsCutToItsRange)
{
    const struct
    {
        QByteArray ca;
        double opacity;
    } rows[] = {{"/CA 0.25", 0.25}, {"/CA 3", 1.0}, {"/CA -0.5", 1.0},
                {"/CA 0", 1.0},     {"", 1.0},      {"/CA (x)", 1.0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ca.constData());
        LoaderFixture f;
        const QList<PdfShape> shapes
            = buildAnnots(f, "<< /Subtype /Highlight /Rect [100 100 300 200] " + row.ca + " >>");
        ASSERT_FALSE(shapes.isEmpty());
        EXPECT_EQ(shapes[0].m_annot->opacity, row.opacity);
    }
}

// A file attachment without an appearance shows the icon its /Name names (the paperclip for
// any other name): one yellow path under the annotation's number at the rectangle's top-left
// corner as the page shows it; an attachment with an appearance gets no icon.
TEST(LoaderMarkup, AttachmentWithoutAppearanceGetsItsIcon)
{
    QMap<int, QByteArray> extra;
    extra[20] = "<< /F (a.txt) /EF << /F 21 0 R >> >>";
    extra[21] = "<< /Length 1 >>\nstream\na\nendstream";
    extra[22] = "<< /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream";
    const struct
    {
        QByteArray name;
        QByteArray pageExtra;
        QPainterPath icon;
        QPointF corner;
    } cases[] = {
        {"/Tag", "", attachIconTag(), QPointF(100, 392)},
        {"/PushPin", "", attachIconPushPin(), QPointF(100, 392)},
        {"/GraphPin", "", attachIconGraphPin(), QPointF(100, 392)},
        {"/Paperclip", "", attachIconPaperclip(), QPointF(100, 392)},
        {"/Unknown", "", attachIconPaperclip(), QPointF(100, 392)},
        // On a page turned by 90 degrees the rectangle's corner turns with it.
        {"/Tag", "/Rotate 90", attachIconTag(), QPointF(380, 100)},
    };
    for (const auto &c : cases) {
        LoaderFixture f;
        const QList<PdfShape> shapes
            = buildAnnots(f,
                          "<< /Subtype /Highlight /Rect [0 0 1 1] /AP << /N 22 0 R >> >> "
                          "<< /Subtype /FileAttachment /Rect [100 380 120 400] /FS 20 0 R /Name "
                              + c.name + " >> "
                              + "<< /Subtype /FileAttachment /Rect [10 10 30 30] /FS 20 0 R /AP << "
                                "/N 22 0 R >> >>",
                          extra, "", c.pageExtra);
        ASSERT_EQ(shapes.size(), 4) << c.name.constData();
        std::vector<RecordingShapeSink::Record> icons;
        for (const auto &r : f.doc.records()) {
            if (r.call == RecordingShapeSink::PathShape && r.brush.color() == QColor(Qt::yellow))
                icons.push_back(r);
        }
        ASSERT_EQ(icons.size(), 1u) << c.name.constData();
        const auto &r = icons.front();
        EXPECT_EQ(r.annotNumber, shapes[1].m_annotNumber) << c.name.constData();
        EXPECT_EQ(r.page, 2);
        EXPECT_EQ(r.brush.style(), Qt::SolidPattern);
        EXPECT_EQ(r.factor, 1.0);
        EXPECT_TRUE(r.clipPath.isEmpty());
        EXPECT_EQ(r.path, c.icon.translated(c.corner))
            << c.name.constData() << " " << c.pageExtra.constData();
    }
}

// A form without extent has no placement and is skipped.
TEST(LoaderMarkup, ZeroExtentFormIsSkipped)
{
    QMap<int, QByteArray> extra;
    extra[22] = "<< /Subtype /Form /BBox [10 10 10 60] /Length 0 >>\nstream\n\nendstream";
    LoaderFixture f;
    int runs = 0;
    f.loader->onAppearance = [&](const gfx_matrix_t &) { ++runs; };
    buildAnnots(f, "<< /Subtype /Square /Rect [0 0 5 5] /AP << /N 22 0 R >> >>", extra);
    EXPECT_EQ(runs, 0);
}

// A push button's appearance is drawn into a picture for the view. An appearance that puts
// no mark (the button laid over a clickable plot) gives a transparent picture of one pixel
// instead of a page-sized drawing; one that paints is drawn as before.
TEST(LoaderFields, ButtonPictureOfAnAppearanceThatDrawsNothing)
{
    const struct
    {
        QByteArray content;
        bool blank;
    } cases[] = {
        {"", true},
        {"q Q", true},
        {"/Tx BMC q 1 0 0 1 2 2 cm EMC Q", true},
        {"0 0 1 rg 0 0 100 50 re W n", true},
        {"0 0 1 rg 0 0 100 50 re f", false},
        {"BT /F1 9 Tf (x) Tj ET", false},
        {"(unclosed", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.constData());
        QMap<int, QByteArray> extra;
        extra[30] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length "
            + QByteArray::number(c.content.size()) + " >>\nstream\n" + c.content + "\nendstream";
        const PdfShape s = oneField("<< /Subtype /Widget /FT /Btn /Ff 65536 /T (b) "
                                    "/Rect [0 0 100 50] /AP << /N 30 0 R >> >>",
                                    extra);
        ASSERT_EQ(s.type(), PdfShape::PushButton);
        const QImage &picture = s.m_annot->buttonIcon.appearance;
        ASSERT_FALSE(picture.isNull());
        if (c.blank) {
            EXPECT_EQ(picture.size(), QSize(1, 1));
            EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
        } else {
            EXPECT_GT(picture.width(), 100);
        }
    }
}
