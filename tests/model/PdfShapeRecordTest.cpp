// The page-object record: defaults, copying, simple accessors, meta-type registration.
#include "graphics/font_face_type3.h"
#include "model/PdfShape.h"
#include "pdf/PdfObjectGraph.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

void expectRect(const QRect &r, int left, int top, int right, int bottom)
{
    EXPECT_EQ(r.left(), left);
    EXPECT_EQ(r.top(), top);
    EXPECT_EQ(r.right(), right);
    EXPECT_EQ(r.bottom(), bottom);
}

} // namespace

TEST(PdfShapeRecord, DefaultsAreDefined)
{
    const PdfShape s;
    EXPECT_EQ(s.type(), PdfShape::None);
    EXPECT_FALSE(s.m_fillColor.isValid());
    EXPECT_EQ(s.m_strokeColor, QColor(Qt::black));
    EXPECT_EQ(s.m_zoom, 1.0);
    EXPECT_EQ(s.m_fontSize, 1.0);
    EXPECT_EQ(s.m_opacity, 255);
    EXPECT_EQ(s.m_annotNumber, -1);
    EXPECT_TRUE(s.m_rect.isNull());
    EXPECT_TRUE(s.m_pageRect.isNull());
    expectRect(s.m_hitRect, -5, -5, 4, 4);
    EXPECT_EQ(s.m_strokeWidth, 0.30000001192092896);
    EXPECT_EQ(s.m_lineStyle.miterLimit, 10.0f);
    EXPECT_EQ(s.m_lineStyle.lineWidth, 0.0f);
    EXPECT_EQ(s.m_lineStyle.dashCount, 0);
    EXPECT_TRUE(s.m_drawn);
    EXPECT_TRUE(s.m_boundsPending);
    EXPECT_TRUE(s.m_newShapeMark);
    EXPECT_FALSE(s.m_isAnnotation || s.m_popupOpen || s.m_selected || s.m_isType3 || s.m_bold
                 || s.m_italic || s.m_imageMask);
    EXPECT_EQ(s.m_textRenderMode, 0);
    EXPECT_TRUE(s.m_imageSourceRect.isNull());
    EXPECT_EQ(s.m_brush.style(), Qt::NoBrush);
    EXPECT_EQ(s.m_pen, QPen());
    // Left to the creator, but never garbage: no font, identity text matrix.
    EXPECT_EQ(s.m_fontIndex, -1);
    EXPECT_EQ(s.m_fontFace, nullptr);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.m_textMatrix[i], identity[i]) << i;
    // The embedded annotation record starts at its own defaults.
    const pdf_annot_props_t fresh;
    EXPECT_EQ(s.m_annot->kind, fresh.kind);
    EXPECT_EQ(s.m_annot->borderWidth, fresh.borderWidth);
    EXPECT_EQ(s.m_annot->fieldFlags, fresh.fieldFlags);
    EXPECT_EQ(s.m_annot->backgroundColor, fresh.backgroundColor);
}

TEST(PdfShapeRecord, ConstructorArgumentsAndHitRectangle)
{
    const PdfShape s(PdfShape::Path, Qt::red, "abc", QRectF(10.4, 20.6, 30, 40));
    EXPECT_EQ(s.type(), PdfShape::Path);
    EXPECT_EQ(s.m_fillColor, QColor(Qt::red));
    EXPECT_EQ(s.text(), "abc");
    EXPECT_EQ(s.m_rect, QRectF(10.4, 20.6, 30, 40));
    EXPECT_EQ(s.m_pageRect, s.m_rect);
    expectRect(s.m_hitRect, 5, 16, 44, 65);
}

TEST(PdfShapeRecord, CopyCarriesViewStateAndFacePointer)
{
    PdfShape s(PdfShape::Text);
    s.m_selected = true;
    s.m_popupOpen = true;
    s.m_name = "17";
    s.m_glyphs.append({1, 2, 3, 0, 0, 0, 0});
    int dummyFace = 0;
    s.setFontFace(&dummyFace);
    s.m_annot.edit().fieldName = "field";

    const PdfShape copy(s);
    PdfShape assigned;
    assigned = s;
    for (const PdfShape *c : {&copy, static_cast<const PdfShape *>(&assigned)}) {
        EXPECT_TRUE(c->m_selected);
        EXPECT_TRUE(c->m_popupOpen);
        EXPECT_EQ(c->name(), "17");
        EXPECT_EQ(c->m_glyphs.size(), 1);
        EXPECT_EQ(c->m_fontFace, &dummyFace);
        EXPECT_EQ(c->m_annot->fieldName, "field");
    }
}

TEST(PdfShapeRecord, AnnotationRecordIsKeptApartAndCopiedWhenChanged)
{
    // A path holds no record: it reads the defaults, and a page turn (which turns a kept
    // appearance) makes none.
    PdfShape path(PdfShape::Path, Qt::red, QString(), QRectF(10, 10, 20, 20));
    path.rotate(90, 600, 800);
    EXPECT_FALSE(path.m_annot.isHeld());
    EXPECT_EQ(path.m_annot->keptPageTurn, 0);
    EXPECT_EQ(path.m_annot->fieldFlags, pdf_annot_props_t().fieldFlags);
    // A copy shares the record until one side changes it: an undo step's copy keeps the
    // record as it was.
    PdfShape field(PdfShape::TextField);
    field.m_annot.edit().value = "before";
    const PdfShape kept = field;
    field.m_annot.edit().value = "after";
    field.rotate(90, 600, 800);
    EXPECT_EQ(kept.m_annot->value, "before");
    EXPECT_EQ(kept.m_annot->keptPageTurn, 0);
    EXPECT_EQ(field.m_annot->value, "after");
    EXPECT_EQ(field.m_annot->keptPageTurn, 90);
    // A whole record set over a shared one leaves the other copy alone too.
    PdfShape again = field;
    again.m_annot = pdf_annot_props_t();
    EXPECT_EQ(field.m_annot->value, "after");
    EXPECT_TRUE(again.m_annot->value.isEmpty());
}

TEST(PdfShapeRecord, TypeNames)
{
    const char *names[]
        = {"None",     "Path",      "Text",    "ClipImageText", "Image",      "CheckBox",
           "RadioBox", "ComboBox",  "ListBox", "TextField",     "PushButton", "Link",
           "Sig",      "Highlight", "Popup",   "Attach"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(PdfShape::typeName(PdfShape::Type(i)), names[i]);
    EXPECT_EQ(PdfShape::typeName(PdfShape::Type(16)), "");
    EXPECT_EQ(PdfShape::typeName(PdfShape::Type(-1)), "");
}

TEST(PdfShapeRecord, SettersFillBothCopies)
{
    PdfShape s;
    QPainterPath p;
    p.addRect(1, 2, 3, 4);
    s.setPath(p);
    s.setClipPath(p);
    EXPECT_EQ(s.m_pagePath, p);
    EXPECT_EQ(s.m_pageClipPath, p);
    s.setRect(QRectF(0, 0, 10, 10));
    expectRect(s.m_hitRect, -5, -5, 14, 14);
    s.setImage(QImage(7, 3, QImage::Format_ARGB32));
    EXPECT_EQ(s.m_imageSourceRect, QRect(0, 0, 7, 3));
}

TEST(PdfShapeRecord, SetFontLeavesType3)
{
    type3_font_t font;
    font.fontMatrix = {0.001f, 0, 0, 0.001f, 0, 0};
    PdfShape s(PdfShape::Text);
    s.m_isType3 = true;
    s.setFontFace(&font);
    s.setTextMatrix(2, 0, 0, 2, 5, 7);
    FT_Face face = reinterpret_cast<FT_Face>(&font); // never dereferenced here
    s.setFont(face, 3);
    const float expected[6] = {2, 0, 0, 2, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.m_textMatrix[i], expected[i]) << i;
    EXPECT_FALSE(s.m_isType3);
    EXPECT_EQ(s.m_fontIndex, 3);
}

TEST(PdfShapeRecord, SetLineStyleScalesLengths)
{
    gfx_stroke_state_t state = {1, 2, 3, 1, 1.5f, 4, 1, 2, {3, 2}};
    PdfShape s(PdfShape::Path);
    s.setLineStyle(state, 2.0);
    EXPECT_EQ(s.m_lineStyle.startCap, 1);
    EXPECT_EQ(s.m_lineStyle.dashCap, 2);
    EXPECT_EQ(s.m_lineStyle.endCap, 3);
    EXPECT_EQ(s.m_lineStyle.lineJoin, 1);
    EXPECT_EQ(s.m_lineStyle.lineWidth, 3.0f);
    EXPECT_EQ(s.m_lineStyle.miterLimit, 4.0f);
    EXPECT_EQ(s.m_lineStyle.dashPhase, 2.0f);
    EXPECT_EQ(s.m_lineStyle.dashCount, 2);
    EXPECT_EQ(s.m_lineStyle.dashes[0], 6.0f);
    EXPECT_EQ(s.m_lineStyle.dashes[1], 4.0f);

    // A count beyond the array is clamped instead of read past the end.
    state.dash_count = 1000;
    s.setLineStyle(state, 1.0);
    EXPECT_EQ(s.m_lineStyle.dashCount, 32);
}

TEST(PdfShapeRecord, MetaTypesTravelInVariants)
{
    registerPdfShapeMetaTypes();
    registerPdfShapeMetaTypes(); // twice is harmless
    for (const char *name : {"PdfShape", "PdfShape::Type", "QList<PdfShape>", "pdf_action_t",
                             "pdf_bookmarks", "sys_font_list_t"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;

    PdfShape s(PdfShape::Link, Qt::blue, "x", QRectF(1, 2, 3, 4));
    s.m_name = "Link1";
    const QVariant v = QVariant::fromValue(s);
    const PdfShape back = v.value<PdfShape>();
    EXPECT_EQ(back.type(), PdfShape::Link);
    EXPECT_EQ(back.name(), "Link1");
    EXPECT_EQ(back.m_rect, s.m_rect);
    EXPECT_EQ(QVariant::fromValue(PdfShape::Sig).value<PdfShape::Type>(), PdfShape::Sig);
}

// An image shape offers the object it was read from to the writer only while it still shows
// that picture in that role: an edit of the pixels (turning with the page, a new picture) or
// of the role hands the writer the picture instead.
TEST(PdfShapeRecord, ImageSourceKeptOnlyForThePictureAsRead)
{
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    auto fresh = [&]() {
        PdfShape s(PdfShape::Image, Qt::black, QString(), QRectF(0, 0, 80, 40));
        s.setImage(picture);
        s.m_imageSource = std::make_shared<const pdf_object_graph_t>();
        s.m_imageSourceKey = s.m_image.cacheKey();
        return s;
    };
    const PdfShape read = fresh();
    EXPECT_NE(read.keptImageSource(), nullptr);
    const PdfShape copy = read; // undo records and the clipboard copy shapes
    EXPECT_NE(copy.keptImageSource(), nullptr);

    PdfShape turned = fresh();
    turned.rotate(90, 40, 80);
    EXPECT_EQ(turned.keptImageSource(), nullptr);
    PdfShape replaced = fresh();
    QImage other = picture;
    other.setPixel(0, 0, qRgb(0, 0, 255));
    replaced.setImage(other);
    EXPECT_EQ(replaced.keptImageSource(), nullptr);
    PdfShape stencil = fresh();
    stencil.m_imageMask = true;
    EXPECT_EQ(stencil.keptImageSource(), nullptr);
}

// A picture of a shading offers the shading while the shape shows that picture: moved and
// copied it still does; new pixels, a turn or the stencil role hand the writer the picture.
TEST(PdfShapeRecord, ShadingSourceKeptOnlyForThePictureAsRead)
{
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    auto fresh = [&]() {
        PdfShape s(PdfShape::Image, Qt::black, QString(), QRectF(0, 0, 80, 40));
        s.setImage(picture);
        auto source = std::make_shared<pdf_shading_source_t>();
        source->rect = s.m_pageRect;
        source->imageKey = s.m_image.cacheKey();
        s.m_shadingSource = source;
        return s;
    };
    PdfShape moved = fresh();
    moved.translateBy(1.0, 12, 6);
    EXPECT_NE(moved.keptShadingSource(), nullptr);
    const PdfShape copy = moved;
    EXPECT_NE(copy.keptShadingSource(), nullptr);

    PdfShape turned = fresh();
    turned.rotate(90, 40, 80);
    EXPECT_EQ(turned.keptShadingSource(), nullptr);
    PdfShape recoloured = fresh();
    QImage other = picture;
    other.fill(Qt::blue);
    recoloured.setImage(other);
    EXPECT_EQ(recoloured.keptShadingSource(), nullptr);
    PdfShape stencil = fresh();
    stencil.m_imageMask = true;
    EXPECT_EQ(stencil.keptShadingSource(), nullptr);
}
