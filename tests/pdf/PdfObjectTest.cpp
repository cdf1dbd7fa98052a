/*
 * Exercises the PDF object classes without a parser: the tests build objects by hand, put them
 * into arrays, dictionaries and streams, and read them back through typed accessors. Dictionaries
 * take ownership of the values they are given, which a counter of destructions makes visible.
 * Accessors asked for something absent or of the wrong kind answer with a neutral value, such as
 * 0, -1, null, an empty rectangle or the identity matrix. The counter is shared, so a test that
 * uses it sets it to 0 first.
 */
#include "pdf/PdfObject.h"
#include "pdf/StreamDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The result belongs to the caller until a container takes it; here each such array ends up in a
// dictionary through SetKey.
PdfArray *numbers(std::initializer_list<double> values)
{
    auto *a = new PdfArray;
    for (double v : values)
        a->Append(new PdfNumber(v));
    return a;
}

void expectRect(const gfx_rect_t &r, float x0, float y0, float x1, float y1)
{
    EXPECT_FLOAT_EQ(r.x0, x0);
    EXPECT_FLOAT_EQ(r.y0, y0);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

// Exact comparison is fine here, because 0 and 1 have exact floating-point values and the fallback
// matrix is not a computed one.
bool isIdentity(const gfx_matrix_t &m)
{
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// Counts destructions so that ownership rules can be checked directly.
int g_deleted = 0;
class CountedNull : public PdfNull
{
public:
    ~CountedNull() override { ++g_deleted; }
};

} // namespace

TEST(PdfObject, ConstructorsSetTypeAndDirectNumbers)
{
    // The order follows the type codes: index 0, the null, must have type 1 and index 7, the
    // stream, type 8. Moving an entry breaks the loop below.
    std::unique_ptr<PdfObject> objects[] = {
        std::make_unique<PdfNull>(),       std::make_unique<PdfBoolean>(true),
        std::make_unique<PdfNumber>(3),    std::make_unique<PdfString>("x", 1),
        std::make_unique<PdfName>("N"),    std::make_unique<PdfArray>(),
        std::make_unique<PdfDictionary>(), std::make_unique<PdfStream>(),
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(objects[i]->type, i + 1);
        // -1 marks an object built in place, with no number of its own; the reference further down
        // carries the number and generation of its target instead.
        EXPECT_EQ(objects[i]->objectNumber, -1);
        EXPECT_EQ(objects[i]->generation, -1);
        EXPECT_FALSE(objects[i]->callerOwns);
    }
    PdfIndirectReference ref(12, 3);
    EXPECT_EQ(ref.type, PdfTypeReference);
    EXPECT_EQ(ref.objectNumber, 12);
    EXPECT_EQ(ref.generation, 3);
    // The argument's C++ type decides, not its value: 3 sets the flag, while 3.0 and 3.0f do not
    // although they are whole.
    EXPECT_TRUE(PdfNumber(3).integer);
    EXPECT_FALSE(PdfNumber(3.0).integer);
    EXPECT_FALSE(PdfNumber(3.0f).integer);
    // A literal takes the given code as its type; being negative, it cannot clash with the codes 1
    // to 8 above.
    PdfLiteral lit(PdfLiteralArrayEnd, "]");
    EXPECT_EQ(lit.type, -7);
}

TEST(PdfObject, StringText)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    // The bytes FE FF select big-endian UTF-16, and all other input here reads as Latin-1, even
    // after FF FE. So 00 41 00 42 behind the mark gives "AB", and D8 3D DE 00 is a surrogate pair
    // for one code point. The lengths are spelled out because a plain C string would end at the
    // first zero byte.
    const Case cases[] = {
        {QByteArray("\xfe\xff\x00\x41\x00\x42", 6), "AB"},
        {QByteArray("A\0B", 3), "A"},
        {QByteArray("\xfe\xff\x00\x41\x00\x00\x00\x42", 8), "A"}, // ends at a zero unit
        {QByteArray("\xfe\xff\x00\x41\x00", 5), "A"}, // odd last byte
        {QByteArray("\xfe\xff\xd8\x3d\xde\x00", 6), QString::fromUtf8("\xf0\x9f\x98\x80")},
        {QByteArray("\xe9t\xe9", 3), QString::fromUtf8("\xc3\xa9t\xc3\xa9")}, // Latin-1
        {QByteArray("\xfe\xff", 2), ""},
        {QByteArray("\xff\xfe\x41\x00", 4),
         QString::fromLatin1("\xff\xfe"
                             "A")},
    };
    for (const Case &c : cases) {
        PdfString s(c.bytes);
        EXPECT_EQ(s.text, c.text) << c.bytes.toHex().constData();
        // Length counts stored bytes, mark included: 6 for the case whose text is "AB".
        EXPECT_EQ(s.length, c.bytes.size());
        int n = -1;
        const char *b = s.GetBytes(&n);
        // The bytes survive even where the text is cut: "A\0B" gives back all 3 although its text
        // is "A".
        EXPECT_EQ(QByteArray(b, n), c.bytes);
    }
    // A null source with length 0 is accepted, and GetBytes still returns a usable pointer.
    // Starting n at -1 shows that the call really writes the 0.
    PdfString empty(nullptr, 0);
    int n = -1;
    EXPECT_NE(empty.GetBytes(&n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(PdfObject, DictionaryOwnershipAndKeys)
{
    g_deleted = 0;
    {
        PdfDictionary d;
        d.SetKey("A", new CountedNull);
        d.SetKey("A", new PdfNumber(2.0)); // the later value wins, the earlier one goes
        EXPECT_EQ(g_deleted, 1);
        PdfObject *same = d.GetKey("A");
        // Were the old value deleted without comparing pointers first, the entry would be left
        // dangling.
        d.SetKey("A", same); // storing the same value again keeps it
        EXPECT_EQ(d.GetKey("A"), same);
        d.SetKey("Bad", new PdfLiteral(PdfLiteralKeyword, "word"));
        d.SetKey("Z", new CountedNull);
        // Keys are kept sorted, so "Bad" falls between these two.
        EXPECT_EQ(d.entries.firstKey(), "A");
        EXPECT_EQ(d.entries.lastKey(), "Z");
    }
    // One count comes from the replaced "A" and one from "Z"; the number and the literal do not
    // touch the counter.
    EXPECT_EQ(g_deleted, 2); // the literal and the values went with the dictionary

    // SetKey on something that is not a dictionary still takes the value (and drops it).
    PdfArray notDict;
    notDict.SetKey("K", new CountedNull);
    EXPECT_EQ(g_deleted, 3);

    PdfDictionary inl;
    inl.SetKey("F", new PdfName("AHx"));
    // The second key is a fallback for the first, so the short form answers for the long one. A
    // lookup of "F" alone does not find "Filter", as the next dictionary shows.
    EXPECT_TRUE(PdfObject::IsNameOf(inl.GetKey("Filter", "F"), "AHx"));
    PdfDictionary full;
    full.SetKey("Filter", new PdfName("AHx"));
    EXPECT_EQ(full.GetKey("F"), nullptr);
    EXPECT_EQ(notDict.GetKey("Filter"), nullptr);
}

TEST(PdfObject, ArrayAccessors)
{
    PdfArray a;
    a.AppendInt(1);
    a.Append(new PdfBoolean(true));
    a.Append(new PdfName("Nm"));
    a.Append(new PdfString("st", 2));
    // A null pointer still takes a slot: the size becomes 6 and -2.7 lands at index 5.
    a.Append(nullptr);
    a.Append(new PdfNumber(-2.7));
    EXPECT_EQ(a.ArraySize(), 6);
    EXPECT_EQ(PdfObject::ArrayLength(&a), 6);
    EXPECT_EQ(PdfObject::ArrayLength(nullptr), 0);
    EXPECT_EQ(a.GetItem(-1), nullptr);
    EXPECT_EQ(a.GetItem(6), nullptr);
    EXPECT_EQ(PdfObject::ArrayItem(nullptr, 0), nullptr);

    struct Case
    {
        int index;
        double number;
        // -1 means that the item is no boolean at all, which keeps that case apart from a real
        // value.
        int boolean;
        QString text;
    };
    const Case cases[] = {
        {0, 1, -1, ""}, // a number 1 is not a boolean
        {1, 1, 1, ""}, // boolean true counts as 1
        {2, 0, -1, "Nm"},  {3, 0, -1, "st"}, {4, 0, -1, ""}, // null item
        {5, -2.7, -1, ""}, {9, 0, -1, ""}, // outside
    };
    for (const Case &c : cases) {
        // In an array, true reads as the number 1, whereas KeyNumber gives 0 for a boolean under a
        // key.
        EXPECT_DOUBLE_EQ(PdfObject::ArrayNumber(&a, c.index), c.number) << c.index;
        EXPECT_EQ(a.GetItemBool(c.index), c.boolean) << c.index;
        EXPECT_EQ(a.GetItemText(c.index), c.text) << c.index;
    }
    // The fraction is cut towards zero; rounding down would give -3.
    EXPECT_EQ(PdfObject::IntOf(a.GetItem(5)), -2);
    EXPECT_EQ(PdfObject::IntOf(nullptr), 0);
    // Converting 1e300 straight to int is undefined in C++, so IntOf has to clamp to the largest
    // 32-bit value.
    PdfNumber huge(1e300);
    EXPECT_EQ(PdfObject::IntOf(&huge), 2147483647); // saturates instead of overflowing
}

TEST(PdfObject, RectanglesAndMatrices)
{
    struct Case
    {
        // The loop hands this pointer to a dictionary, which then owns it, so a case can be used
        // only once.
        PdfArray *array;
        gfx_rect_t want;
    };
    auto *withBool = new PdfArray;
    withBool->Append(new PdfBoolean(true));
    withBool->AppendInt(0);
    withBool->AppendInt(2);
    withBool->AppendInt(1);
    // Corners may come in either order and are sorted per axis: 10 20 0 5 has x from 0 to 10 and y
    // from 5 to 20, hence {0, 5, 10, 20}. Three numbers make no rectangle and give all zeros, and
    // true counts as 1.
    const Case cases[] = {
        {numbers({10, 20, 0, 5}), {0, 5, 10, 20}},
        {numbers({0, 0, 612}), {0, 0, 0, 0}},
        {withBool, {1, 0, 2, 1}},
        {numbers({612, 792, 0, 0}), {0, 0, 612, 792}},
    };
    for (const Case &c : cases) {
        PdfDictionary d;
        d.SetKey("R", c.array);
        expectRect(d.GetKeyRect("R"), c.want.x0, c.want.y0, c.want.x1, c.want.y1);
        expectRect(PdfObject::LookupRect(&d, "R"), c.want.x0, c.want.y0, c.want.x1, c.want.y1);
    }

    PdfDictionary d;
    d.SetKey("M5", numbers({1, 2, 3, 4, 5}));
    d.SetKey("M6", numbers({1, 2, 3, 4, 5, 6}));
    // A matrix needs all six numbers: five are treated like a missing key, not filled up.
    EXPECT_TRUE(isIdentity(d.GetKeyMatrix("M5")));
    EXPECT_TRUE(isIdentity(d.GetKeyMatrix("Missing")));
    const gfx_matrix_t m = d.GetKeyMatrix("M6");
    EXPECT_EQ(m.e, 5);
    EXPECT_EQ(m.f, 6);
    PdfArray notDict;
    EXPECT_TRUE(isIdentity(PdfObject::LookupMatrix(&notDict, "M6")));
    expectRect(notDict.GetKeyRect("R"), 0, 0, 0, 0);
}

TEST(PdfObject, DictionaryAndStreamLookups)
{
    PdfDictionary d;
    d.SetKey("N", new PdfNumber(7.9));
    d.SetKey("B", new PdfBoolean(true));
    d.SetKey("F", new PdfBoolean(false));
    EXPECT_DOUBLE_EQ(PdfObject::KeyNumber(&d, "N"), 7.9);
    EXPECT_DOUBLE_EQ(PdfObject::KeyNumber(&d, "B"), 0); // booleans are no numbers
    EXPECT_TRUE(d.GetKeyBool("B"));
    EXPECT_FALSE(d.GetKeyBool("N"));
    // LookupBool separates false (0) from missing or not a boolean (-1); GetKeyBool folds both
    // into false.
    EXPECT_EQ(d.LookupBool("B"), 1);
    EXPECT_EQ(d.LookupBool("F"), 0);
    EXPECT_EQ(d.LookupBool("N"), -1);
    EXPECT_EQ(d.LookupBool("Missing"), -1);
    EXPECT_DOUBLE_EQ(PdfObject::LookupNumber(&d, "N"), 7.9);
    EXPECT_DOUBLE_EQ(PdfObject::LookupNumber(nullptr, "N"), 0);
    EXPECT_DOUBLE_EQ(PdfObject::StreamNumber(&d, "N"), 0); // not a stream

    PdfArray arr;
    EXPECT_EQ(arr.LookupBool("B"), -1);
    EXPECT_FALSE(arr.GetKeyBool("B"));
    EXPECT_EQ(PdfObject::Lookup(&arr, "B"), nullptr);

    PdfStream s(42);
    EXPECT_EQ(s.dataOffset, 42);
    EXPECT_EQ(s.GetKey("Length"), nullptr); // no dictionary yet
    EXPECT_EQ(s.GetKeyInt("Length"), 0);
    EXPECT_TRUE(isIdentity(s.GetKeyMatrix("Matrix")));
    // From here the key accessors of the stream read through this dictionary: 12.8 comes back as
    // 12 from GetKeyInt and unchanged from StreamNumber.
    s.dict = new PdfDictionary;
    s.dict->SetKey("Length", new PdfNumber(12.8));
    s.dict->SetKey("DP", new PdfNull);
    s.dict->SetKey("BBox", numbers({0, 0, 10, 10}));
    EXPECT_EQ(s.GetKeyInt("Length"), 12);
    // A stored PdfNull is an object, so its key counts as present and the pointer is not null.
    EXPECT_NE(s.GetKey("DecodeParms", "DP"), nullptr);
    EXPECT_DOUBLE_EQ(PdfObject::StreamNumber(&s, "Length"), 12.8);
    EXPECT_DOUBLE_EQ(PdfObject::LookupNumber(&s, "Length"), 12.8);
    expectRect(s.GetKeyRect("BBox"), 0, 0, 10, 10);
    EXPECT_EQ(s.GetObjectOffset(-1), -1);
    EXPECT_EQ(s.GetObjectOffset(0), -1);
    // With two offsets the valid indexes are 0 and 1; before this line even 0 was out of range.
    s.offsets = {5, 9};
    EXPECT_EQ(s.GetObjectOffset(1), 9);
    EXPECT_EQ(s.GetObjectOffset(2), -1);
}

TEST(PdfObject, StreamData)
{
    PdfStream s;
    QByteArray out = "x";
    s.GetData(out);
    EXPECT_EQ(out, "x"); // no data: nothing appended
    QByteArray big(10000, 'a');
    big[9999] = 'z';
    s.SetData(new StreamDevice(big));
    // Reading on from here would yield only 9500 of the 10000 bytes, without the first 500.
    s.data->seek(500);
    out.clear();
    s.GetData(out);
    EXPECT_EQ(out, big); // rewound first
    s.SetData(new StreamDevice(QByteArray("new")));
    out.clear();
    s.GetData(out);
    EXPECT_EQ(out, "new");
}

TEST(PdfObject, ReleaseOnlyDeletesCallerOwned)
{
    g_deleted = 0;
    // Lives on the stack with callerOwns false, so a delete by Release or by a holder would be
    // invalid. Its own destructor raises the counter only after the last check.
    CountedNull borrowed;
    PdfObject::Release(&borrowed);
    PdfObject::Release(nullptr);
    auto *owned = new CountedNull;
    owned->callerOwns = true;
    {
        PdfObjectHolder h(owned);
        EXPECT_EQ(h.get(), owned);
    }
    EXPECT_EQ(g_deleted, 1);
    {
        PdfObjectHolder h(&borrowed);
    }
    EXPECT_EQ(g_deleted, 1);
}
