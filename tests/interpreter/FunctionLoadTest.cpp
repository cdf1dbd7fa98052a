// Function objects into function records: the four types, their size checks, calculator
// programs parsed block by block, and the guards against self-reference and bombs.
#include "ColourFixture.h"

#include "graphics/gfx_function.h"

#include <gtest/gtest.h>

#include <cstring>

using colourfixture::File;
using colourfixture::stream;

namespace {

// Small PDF objects go through the parser's function loader, and the tests check first whether it
// accepts them and then what the resulting function computes. The helpers build the long arrays
// needed at the limit on inputs and evaluate a function at one point. Loaded owns what a load
// hands back and releases it at the end of the scope, so a failed expectation leaks nothing; after
// a rejected load its pointer is expected to be null still. The calculator test drives the block
// parser directly and compares its items with those of the separate program parser.
struct Loaded
{
    bool ok = false;
    pdf_function_t *fn = nullptr;
    ~Loaded() { pdf_function_release(fn); }
};

// Even positions get 0 and odd ones 1, so an even count reads as count / 2 ranges of [0 1]: 62
// numbers describe 31 inputs, 64 describe 32.
QByteArray numbers(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i)
        out += i % 2 ? "1 " : "0 ";
    return out + "]";
}

// A Size of 1 in every dimension keeps the sample total at 1 however many inputs there are, so a
// single data byte suffices and only the number of inputs decides the outcome.
QByteArray ones(int count)
{
    return "[" + QByteArray("1 ").repeated(count) + "]";
}

// The evaluator is asked for all fn->n outputs, so the buffer must hold that many even though one
// is returned. Its 32 slots suffice here, since the functions evaluated below have one output
// each.
float eval1(const pdf_function_t *fn, float x, int j = 0)
{
    float out[32];
    pdf_function_evaluate(fn, &x, 1, out, fn->n);
    return out[j];
}

} // namespace

TEST(FunctionLoad, TypesAndTheirChecks)
{
    // Object 6 needs 8 samples of 1 bit, exactly its one byte, while object 7 needs 9 bits and
    // falls short. Object 9 asks for 65536 * 65536 = 2^32 samples, a product that wraps to 0 in 32
    // bits and could then pass a size check against ten bytes. Object 12 puts two blocks before an
    // if, which takes one.
    File f({
        {5, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"},
        {6,
         stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [8] /BitsPerSample 1", "\xA5")},
        {7,
         stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [9] /BitsPerSample 1", "\xA5")},
        {8,
         stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3", "\xFF")},
        {9,
         stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [65536 65536] "
                "/BitsPerSample 8",
                "0123456789")},
        {10, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 2 mul }")},
        {11, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ foo }")},
        {12, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ {1} {2} if }")},
        {13, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop true {1} {0} ifelse }")},
        // 31 inputs load, 32 do not.
        {14,
         stream("/FunctionType 0 /Domain " + numbers(62) + " /Range [0 1] /Size " + ones(31)
                    + " /BitsPerSample 8",
                "A")},
        {15,
         stream("/FunctionType 0 /Domain " + numbers(64) + " /Range [0 1] /Size " + ones(32)
                    + " /BitsPerSample 8",
                "A")},
    });
    // The type 2 rows turn on matching output counts: C1 defaults to one value, so a three-value
    // C0 without C1 is refused. In type 3, k functions need k - 1 ascending Bounds and 2k Encode
    // numbers, so two functions with [0.5] and four numbers load, but not with two.
    struct Case
    {
        QByteArray text; // a direct dictionary, or "N 0 R"
        bool ok;
    } cases[] = {
        {"<< /FunctionType 2 /Domain " + numbers(64) + " /N 1 >>", false},
        {"14 0 R", true},
        {"15 0 R", false},
        {"<< /FunctionType 2 /Domain [0 1] /Range " + numbers(64) + " /N 1 >>", false},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] >>", false},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>", true},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1] >>", false},
        {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", false},
        {"<< /FunctionType 2 /Domain [0 1] >>", false},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", false},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R 5 0 R 5 0 R] /Bounds [0.6 0.3] "
         "/Encode [0 1 0 1 0 1] >>",
         false},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R 5 0 R] /Bounds [0.5] "
         "/Encode [0 1 0 1] >>",
         true},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R 5 0 R] /Bounds [0.5] "
         "/Encode [0 1] >>",
         false},
        {"6 0 R", true},
        {"7 0 R", false},
        {"8 0 R", false},
        {"9 0 R", false},
        {"10 0 R", true},
        {"11 0 R", false},
        {"12 0 R", false},
        {"13 0 R", true},
        {"<< /FunctionType 1 /Domain [0 1] >>", false},
        {"/Name", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.constData());
        LogCapture log;
        Loaded l;
        l.ok = f.loader.loadFunction(f.state.get(), &l.fn, f.parse(c.text));
        EXPECT_EQ(l.ok, c.ok);
        // The pointer is checked apart from the result, so a refused function must not leave a
        // partly built record behind.
        EXPECT_EQ(l.fn != nullptr, c.ok);
    }
}

TEST(FunctionLoad, ValuesOfLoadedFunctions)
{
    // Object 6 packs two samples per byte: 0F F0 reads as 0, 15, 15, 0, or 0, 1, 1, 0 after
    // scaling. Object 7 passes its length explicitly because its data starts with a zero byte,
    // which would end a C string.
    File f({{6,
             stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 4",
                    "\x0F\xF0")},
            {7,
             stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 16",
                    QByteArray("\x00\x00\xFF\xFF", 4))},
            {8, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1] /C1 [0] >>"}});
    Loaded exp;
    // C1 is left out and defaults to 1, so the function is f(x) = x.
    ASSERT_TRUE(f.loader.loadFunction(f.state.get(), &exp.fn,
                                      f.parse("<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] >>")));
    EXPECT_FLOAT_EQ(eval1(exp.fn, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(eval1(exp.fn, 1.0f), 1.0f);

    Loaded sampled;
    ASSERT_TRUE(f.loader.loadFunction(f.state.get(), &sampled.fn, f.ref(6)));
    EXPECT_FLOAT_EQ(eval1(sampled.fn, 0.0f), 0.0f);
    // With four samples, 1/3 of the domain falls exactly on index 1, so no interpolation blurs the
    // expected 1.
    EXPECT_FLOAT_EQ(eval1(sampled.fn, 1.0f / 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(eval1(sampled.fn, 1.0f), 0.0f);

    Loaded wide;
    ASSERT_TRUE(f.loader.loadFunction(f.state.get(), &wide.fn, f.ref(7)));
    EXPECT_FLOAT_EQ(eval1(wide.fn, 1.0f), 1.0f);

    // Stitching: the first half rises, the second falls.
    Loaded stitch;
    ASSERT_TRUE(f.loader.loadFunction(
        f.state.get(), &stitch.fn,
        f.parse("<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] "
                "/N 1 >> 8 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>")));
    // Encode stretches each half to [0 1]: 0.25 becomes 0.5 on the rising function, and 0.75
    // becomes 0.5 on the falling one, which gives 1 - 0.5.
    EXPECT_NEAR(eval1(stitch.fn, 0.25f), 0.5f, 1e-6);
    EXPECT_NEAR(eval1(stitch.fn, 0.75f), 0.5f, 1e-6);
    // At the bound both pieces give 1: the rising one at its end, the falling one at its start.
    EXPECT_NEAR(eval1(stitch.fn, 0.5f), 1.0f, 1e-6);
}

TEST(FunctionLoad, CalculatorBlocksMatchTheProgramParser)
{
    const char *programs[] = {
        "{ 2 mul }",
        "{ dup 0 gt { pop 1 } if }",
        "{ 1.5 exch { 2 } { 3 { 4 } if } ifelse 0.25 add }",
        "{ % comment\n true false and { } if }",
    };
    for (const char *text : programs) {
        SCOPED_TRACE(text);
        pdf_function_t *expected = pdf_function_create(4);
        ASSERT_EQ(pdf_calculator_parse(expected, text, int(std::strlen(text))), 0);
        pdf_function_t *fn = pdf_function_create(4);
        pdf_content_reader_t reader;
        // The block parser starts inside a block, so the opening brace is skipped here, while the
        // program parser above gets the whole text.
        reader.set(text + 1, int(std::strlen(text + 1)));
        int pc = 0;
        QPDFParser loader;
        ASSERT_EQ(loader.parseCalculatorBlock(fn, &reader, &pc), 0);
        // Checked first so that the loop stays inside the program array.
        ASSERT_GE(fn->capacity, pc);
        for (int i = 0; i < pc; ++i) {
            EXPECT_EQ(fn->program[i].kind, expected->program[i].kind) << i;
            EXPECT_EQ(fn->program[i].value.i, expected->program[i].value.i) << i;
        }
        pdf_function_release(fn);
        pdf_function_release(expected);
    }
    // The items of { dup 0 gt { pop 1 } if }, as laid out for the calculator.
    const char *text = "dup 0 gt { pop 1 } if }";
    pdf_function_t *fn = pdf_function_create(4);
    pdf_content_reader_t reader;
    reader.set(text, int(std::strlen(text)));
    int pc = 0;
    QPDFParser loader;
    ASSERT_EQ(loader.parseCalculatorBlock(fn, &reader, &pc), 0);
    // The if at index 3 is followed by three slots: an unused one, the start of its block (7) and
    // the index where execution goes on (10). The block and the whole program each end in their
    // own return.
    const int want[][2]
        = {{3, PDF_OP_DUP}, {1, 0}, {3, PDF_OP_GT},     {3, PDF_OP_IF},    {0, 0}, {4, 7}, {4, 10},
           {3, PDF_OP_POP}, {1, 1}, {3, PDF_OP_RETURN}, {3, PDF_OP_RETURN}};
    ASSERT_EQ(pc, 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(fn->program[i].kind, want[i][0]) << i;
        EXPECT_EQ(fn->program[i].value.i, want[i][1]) << i;
    }
    pdf_function_release(fn);
}

TEST(FunctionLoad, NestingAndSelfReferenceStop)
{
    // This makes 1001 opening braces and no closing one, so the parser has to give up on the
    // nesting without exhausting the stack.
    QByteArray braces = "{ ";
    for (int i = 0; i < 1000; ++i)
        braces += "{ ";
    // One function needs no Bounds and two Encode numbers, so these dictionaries are well formed
    // apart from the cycle. Object 6 names itself; 7 and 8 name each other, which a check against
    // the immediate parent alone would miss.
    File f({{5, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", braces)},
            {6,
             "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] "
             ">>"},
            {7,
             "<< /FunctionType 3 /Domain [0 1] /Functions [8 0 R] /Bounds [] /Encode [0 1] "
             ">>"},
            {8,
             "<< /FunctionType 3 /Domain [0 1] /Functions [7 0 R] /Bounds [] /Encode [0 1] "
             ">>"}});
    for (int n : {5, 6, 7}) {
        SCOPED_TRACE(n);
        Loaded l;
        EXPECT_FALSE(f.loader.loadFunction(f.state.get(), &l.fn, f.ref(n)));
    }
}
