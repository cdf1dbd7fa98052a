/*
 * Pins the starting values and the copy behaviour of the PDF record types, without parsing any
 * document. The tests build a record, check its defaults, then change a copy and read the original
 * again to show that nothing is shared between them. Actions come from newPdfAction() and sit in
 * lists inside annotations and bookmarks, so copies are checked at that nested level too. Actions
 * and bookmarks also make a round trip through QVariant, and their lookup by type name follows the
 * registration call.
 */
#include "pdf/PdfRecords.h"

#include <gtest/gtest.h>

#include <QVariant>

TEST(Records, AnnotPropsDefaults)
{
    // A const object without an initializer compiles only if the struct has a constructor of its
    // own or initializers for its plain members, so this line already guards against members left
    // unset.
    const pdf_annot_props_t p;
    EXPECT_EQ(p.rect, QRectF(0, 0, 0, 0));
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.borderStyle, "S");
    EXPECT_EQ(p.borderWidth, 1);
    EXPECT_TRUE(p.visible);
    EXPECT_TRUE(p.printable);
    EXPECT_FALSE(p.locked);
    EXPECT_FALSE(p.checked);
    EXPECT_EQ(p.annotFlags, 0u);
    EXPECT_EQ(p.fieldFlags, 4);
    EXPECT_EQ(p.backgroundColor, QColor(Qt::yellow));
    EXPECT_EQ(p.borderColor, QColor(Qt::red));
    EXPECT_EQ(p.textColor, QColor(Qt::black));
    EXPECT_EQ(p.selectedIndex, 0);
    EXPECT_EQ(p.highlightMode, 0u);
    EXPECT_EQ(p.quadding, 0u);
    EXPECT_EQ(p.maxLength, 0);
    EXPECT_EQ(p.fontSize, 0);
    EXPECT_DOUBLE_EQ(p.opacity, 1.0);
    EXPECT_TRUE(p.actions.isEmpty());
    EXPECT_TRUE(p.fileData.isEmpty());
    EXPECT_EQ(p.signature.contentsLength, 0);
    EXPECT_TRUE(p.signature.byteRange.isEmpty());
}

TEST(Records, AnnotPropsInitMembersClearsEverything)
{
    pdf_annot_props_t p;
    p.fieldName = "Text1";
    p.actions.append(newPdfAction());
    p.signature.contents = "abc";
    p.signature.contentsLength = 8192;
    // initMembers() blanks the record and does not bring back the constructor's defaults:
    // fieldFlags goes from 4 to 0, borderStyle from "S" to empty, visible from true to false, and
    // the colours become invalid. Code that needs the defaults must start from a new object.
    p.initMembers();
    EXPECT_TRUE(p.fieldName.isEmpty());
    EXPECT_TRUE(p.actions.isEmpty());
    EXPECT_TRUE(p.borderStyle.isEmpty());
    EXPECT_FALSE(p.backgroundColor.isValid());
    EXPECT_FALSE(p.borderColor.isValid());
    EXPECT_FALSE(p.textColor.isValid());
    EXPECT_EQ(p.fieldFlags, 0);
    EXPECT_FALSE(p.visible);
    EXPECT_TRUE(p.signature.contents.isEmpty());
    EXPECT_EQ(p.signature.contentsLength, 0);
}

TEST(Records, AnnotPropsCopyIsIndependent)
{
    pdf_annot_props_t a;
    a.optionTexts = {"one", "two"};
    a.optionValues = {"1", "2"};
    pdf_action_t act = newPdfAction();
    act.kind = "URI";
    act.uri = "https://example.org/";
    a.actions.append(act);
    a.signature.contents = QByteArray("\x30\x82\x01", 3);
    a.signature.byteRange = {0, 10, 20, 30};

    pdf_annot_props_t b = a;
    EXPECT_EQ(b.optionTexts, a.optionTexts);
    EXPECT_EQ(b.actions.size(), 1);
    EXPECT_EQ(b.actions[0].uri, "https://example.org/");
    EXPECT_EQ(b.signature.contents, a.signature.contents);

    // Writes go through four nested members of b before a is read again. A shallow copy that
    // shared storage without detaching would show "changed", "other", 'x' or 99 in a.
    b.optionTexts[0] = "changed";
    b.actions[0].uri = "other";
    b.signature.contents[0] = 'x';
    b.signature.byteRange[1] = 99;
    EXPECT_EQ(a.optionTexts[0], "one");
    EXPECT_EQ(a.actions[0].uri, "https://example.org/");
    EXPECT_EQ(a.signature.contents[0], '\x30');
    EXPECT_EQ(a.signature.byteRange[1], 10);

    pdf_annot_props_t c;
    // c is declared first so that this runs assignment; "pdf_annot_props_t c = a" would run the
    // copy constructor, which b has covered.
    c = a;
    EXPECT_EQ(c.signature.byteRange, a.signature.byteRange);
}

TEST(Records, ActionDefaultsAndMetaType)
{
    const pdf_action_t a = newPdfAction();
    EXPECT_EQ(a.id, -1);
    EXPECT_EQ(a.page, -1);
    EXPECT_EQ(a.hide, 0);
    EXPECT_EQ(a.submitFlags, 0);
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.zoom, 0);
    EXPECT_TRUE(a.kind.isEmpty());
    EXPECT_TRUE(a.fields.isEmpty());

    registerPdfRecordMetaTypes();
    // The second call checks that registering again does no harm.
    registerPdfRecordMetaTypes();
    // fromName() finds a type only after it was registered under that exact name, so these checks
    // must follow the calls above.
    EXPECT_TRUE(QMetaType::fromName("pdf_action_t").isValid());
    EXPECT_TRUE(QMetaType::fromName("pdf_bookmarks").isValid());

    pdf_action_t b = a;
    b.kind = "GoTo";
    b.page = 3;
    const QVariant v = QVariant::fromValue(b);
    // value<T>() returns a default-constructed record when the variant holds another type that
    // cannot be converted, so a page of 3 shows that the stored record itself came back.
    EXPECT_EQ(v.value<pdf_action_t>().page, 3);
    EXPECT_EQ(v.value<pdf_action_t>().kind, "GoTo");
}

TEST(Records, BookmarkDefaultsAndCopy)
{
    pdf_bookmarks a;
    EXPECT_EQ(a.depth, -1);
    EXPECT_EQ(a.page, -1);
    EXPECT_EQ(a.style, 0);
    EXPECT_EQ(a.red + a.green + a.blue, 0);
    EXPECT_TRUE(a.title.isEmpty());
    EXPECT_TRUE(a.actions.isEmpty());

    a.title = "Chapter";
    pdf_bookmarks b = a;
    b.title = "Other";
    // The list grows in b only; a.actions must still be empty below.
    b.actions.append(newPdfAction());
    EXPECT_EQ(a.title, "Chapter");
    EXPECT_TRUE(a.actions.isEmpty());
    const QVariant v = QVariant::fromValue(b);
    EXPECT_EQ(v.value<pdf_bookmarks>().title, "Other");
}

TEST(Records, PdfInfoAccessorsAndCopy)
{
    PdfInfo info;
    EXPECT_TRUE(info.title().isEmpty());
    EXPECT_TRUE(info.category().isEmpty());
    info.setTitle("T");
    info.setAuthor("A");
    info.setSubject("S");
    info.setKeywords("K");
    info.setCreator("C");
    info.setProducer("P");
    info.setCreationDate("D:2020");
    info.setModDate("D:2021");
    info.setCategory("cat");
    info.setDescription("desc");

    PdfInfo copy(info);
    // Only the title is changed in the copy. The other fields are read from the copy, and as each
    // was given a different text, a forgotten or swapped member shows up.
    copy.setTitle("changed");
    EXPECT_EQ(info.title(), "T");
    EXPECT_EQ(copy.author(), "A");
    EXPECT_EQ(copy.subject(), "S");
    EXPECT_EQ(copy.keywords(), "K");
    EXPECT_EQ(copy.creator(), "C");
    EXPECT_EQ(copy.producer(), "P");
    EXPECT_EQ(copy.creationDate(), "D:2020");
    EXPECT_EQ(copy.modDate(), "D:2021");
    EXPECT_EQ(copy.category(), "cat");
    EXPECT_EQ(copy.description(), "desc");

    // Deleting through a base pointer is what the virtual destructor is for.
    PdfInfo *heap = new PdfInfo(info);
    delete heap;
}

TEST(Records, DocPropertiesAndAttachment)
{
    doc_properties_t d;
    EXPECT_FALSE(d.protect);
    EXPECT_TRUE(d.userPassword.isEmpty());
    EXPECT_TRUE(d.pageMode.isEmpty());
    d.userPassword = "secret";
    // Set before the copy, so e must carry the 3, while the password changed afterwards in e must
    // not reach d.
    d.monochromeCompression = 3;
    doc_properties_t e = d;
    e.userPassword = "other";
    EXPECT_EQ(d.userPassword, "secret");
    EXPECT_EQ(e.monochromeCompression, 3);

    pdf_attachment_t a;
    EXPECT_EQ(a.objectNumber, -1);
    EXPECT_EQ(a.key, -1);
    EXPECT_TRUE(a.documentLevel);
    a.fileData = "data";
    pdf_attachment_t b = a;
    // Changes a single byte in place, making b's data "Data"; a keeps "data" only if the two do
    // not write to the same buffer.
    b.fileData[0] = 'D';
    EXPECT_EQ(a.fileData, "data");
}
