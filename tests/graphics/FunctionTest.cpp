// PDF functions of all four types and the calculator's operators.
#include "graphics/gfx_function.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The function gets m inputs and n outputs, each with the domain and range 0 to 1. On a parse
// error it is released here and the caller gets nullptr; otherwise the caller must release it.
pdf_function_t *calculator(const char *text, int m = 1, int n = 1)
{
    pdf_function_t *fn = pdf_function_create(4);
    fn->m = m;
    fn->n = n;
    for (int i = 0; i < m; ++i) {
        fn->domain[i][0] = 0;
        fn->domain[i][1] = 1;
    }
    for (int j = 0; j < n; ++j) {
        fn->range[j][0] = 0;
        fn->range[j][1] = 1;
    }
    fn->has_range = 1;
    if (pdf_calculator_parse(fn, text, int(std::strlen(text))) != 0) {
        pdf_function_release(fn);
        return nullptr;
    }
    return fn;
}

// Runs a program on an empty stack and renders the stack bottom first: integers as
// digits, reals with a trailing 'r', booleans as true/false.
std::string run(const char *text)
{
    pdf_function_t *fn = calculator(text);
    if (!fn)
        return "parse error";
    pdf_calculator_stack_t stack;
    // Only the count is set, which is enough to make the stack empty.
    stack.count = 0;
    // Running the program directly, not through pdf_function_evaluate, bypasses the 0 to 1 domain
    // and range set by calculator(), so results such as 1024 or -7 reach the output unchanged.
    pdf_calculator_run(fn->program, fn->capacity, &stack, 0);
    pdf_function_release(fn);
    std::string out;
    for (int i = 0; i < stack.count; ++i) {
        const pdf_calculator_value_t &v = stack.items[i];
        if (!out.empty())
            out += ' ';
        if (v.kind == PDF_CALC_BOOL) {
            out += v.value.i ? "true" : "false";
        } else if (v.kind == PDF_CALC_INT) {
            out += std::to_string(v.value.i);
        } else {
            char buf[64];
            // %g keeps six significant digits, which hides float rounding in results such as sin
            // or log, and prints infinity as "inf", hence "infr" in the table.
            std::snprintf(buf, sizeof(buf), "%gr", double(v.value.f));
            out += buf;
        }
    }
    return out;
}

// The buffer holds 32 outputs and fn->n of them are requested, so n must not exceed 32. Just the
// first one is returned.
float eval1(const pdf_function_t *fn, float x)
{
    float out[32] = {};
    pdf_function_evaluate(fn, &x, 1, out, fn->n);
    return out[0];
}

} // namespace

TEST(Calculator, OperatorsTable)
{
    struct
    {
        // Integer arithmetic wraps at 32 bits (65536 65536 mul gives 0), while cvi saturates (3e9
        // gives 2147483647). A right shift fills with zeros: -16 is 0xFFFFFFF0, and 28 places
        // right leave 15. Roll counts are taken modulo the group size: 7 over three entries acts
        // as 1, and so does -2147483648, because 2^31 leaves 2 when divided by 3.
        const char *program;
        // The expected text also fixes the result type: 7 round stays the integer 7, while 2.5
        // round gives the real 3r.
        const char *stack;
    } cases[] = {
        {"{ 3 2 idiv }", "1"},
        {"{ -7 2 mod }", "-1"},
        {"{ 1 4 bitshift }", "16"},
        {"{ 16 -2 bitshift }", "4"},
        {"{ -16 -28 bitshift }", "15"},
        {"{ 1 32 bitshift 1 -32 bitshift -1 -2147483648 bitshift }", "0 0 0"},
        {"{ -1 1 bitshift }", "-2"},
        {"{ 1 2 3 3 1 roll }", "3 1 2"},
        {"{ 1 2 3 3 -1 roll }", "2 3 1"},
        {"{ 1 2 3 3 -3 roll 1 2 3 3 7 roll }", "1 2 3 3 1 2"},
        {"{ 1 2 3 3 -2147483648 roll }", "3 1 2"},
        {"{ 1 2 5 1 roll }", "1 2"},
        {"{ 0 index }", ""},
        {"{ 1 2 1 index }", "1 2 1"},
        {"{ 1 2 2 copy 3 copy }", "1 2 1 2 2 1 2"},
        {"{ 90 sin 0 cos }", "1r 1r"},
        {"{ 1 0 atan 0 -1 atan -1 0 atan }", "90r 180r 270r"},
        {"{ 2.5 round -2.5 round 7 round 2.7 cvi -2.7 cvi }", "3r -3r 7 2 -2"},
        {"{ 2.7 truncate -2.7 truncate 5 truncate 2.2 ceiling -2.2 floor }", "2r -2r 5 3r -3r"},
        {"{ 2147483647 1 add -2147483648 1 sub 65536 65536 mul }", "-2147483648 2147483647 0"},
        {"{ -2147483648 neg -2147483648 abs -5 abs -2.5 abs }", "-2147483648 -2147483648 5 2.5r"},
        {"{ 7 0 idiv 7 0 mod -2147483648 -1 idiv -2147483648 -1 mod }", "0 0 0 0"},
        {"{ 1 0 div -1 0 div 0 ln }", "infr -infr -infr"},
        {"{ 1 2.5 add 3 2 sub 1.5 2 mul 1 2 div }", "3.5r 1 3r 0.5r"},
        {"{ 2 10 exp 100 log 1 ln 16 sqrt }", "1024r 2r 0r 4r"},
        {"{ 1 1.0 eq 1 2 ne true true eq true false ne 3 4 lt 4 3 ge 3.5 3 gt 2 2 le }",
         "true true true true true true true true"},
        {"{ 0 -1 sqrt dup ne }", "0 true"},
        {"{ 12 10 and 12 10 or 12 10 xor 0 not true not }", "8 14 6 -1 false"},
        {"{ true false and true false or true true xor }", "false true false"},
        {"{ 1 true and }", "1 false"},
        {"{ 1 2 exch pop dup }", "2 2"},
        {"{ 3 cvr 2.5 cvi }", "3r 2"},
        {"{ 3e9 cvi -3e9 cvi }", "2147483647 -2147483648"},
        {"{ true { 1 } if false { 2 } if 3 { 4 } if }", "1 3"},
        {"{ true { 1 } { 2 } ifelse false { 1 } { 2 } ifelse 5 { 1 } { 2 } ifelse }", "1 2 5 2"},
        {"{ { 1 } { 2 } ifelse }", "2"},
        {"{ pop exch dup add }", "0r"},
        {"{ true { true { 7 } if } if }", "7"},
        {"{ 1 % a comment { not a block }\n 2 }", "1 2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.program), c.stack) << c.program;
}

TEST(Calculator, StackHoldsNinetyNine)
{
    std::string program = "{";
    // Appended in two steps: GCC 12 reports a false -Wrestrict for " " + std::string at -O2.
    for (int i = 0; i < 100; ++i)
        program.append(" ").append(std::to_string(i));
    program += " }";
    pdf_function_t *fn = calculator(program.c_str());
    ASSERT_NE(fn, nullptr);
    pdf_calculator_stack_t stack;
    stack.count = 0;
    pdf_calculator_run(fn->program, fn->capacity, &stack, 0);
    // The hundredth number, 99, finds no room and is dropped without stopping the program, so the
    // top entry is 98.
    EXPECT_EQ(stack.count, 99);
    EXPECT_EQ(stack.items[98].value.i, 98);
    pdf_function_release(fn);
    // dup refuses to grow a full stack.
    std::string full = "{";
    // The numbers 0 to 97 fill 98 places, so the first dup takes the last free one.
    for (int i = 0; i < 98; ++i)
        full.append(" ").append(std::to_string(i));
    full += " dup dup 0 index }";
    fn = calculator(full.c_str());
    ASSERT_NE(fn, nullptr);
    stack.count = 0;
    pdf_calculator_run(fn->program, fn->capacity, &stack, 0);
    // The second dup and the 0 were dropped; index popped the top 97 as its operand and
    // copied the entry 97 places down.
    EXPECT_EQ(stack.count, 99);
    // This is the original 97. The copy above it was consumed by index, whose result, the bottom
    // entry 0, took its place.
    EXPECT_EQ(stack.items[97].value.i, 97);
    EXPECT_EQ(stack.items[98].value.i, 0);
    pdf_function_release(fn);
}

TEST(Calculator, ParserLayout)
{
    EXPECT_EQ(PDF_OP_COUNT, 43);
    // The name table must be in the order of the operator codes. A name added to one but not the
    // other shifts the entries after it.
    for (int i = 0; i < PDF_OP_IF; ++i)
        EXPECT_EQ(pdf_calculator_lookup(pdf_calculator_op_names[i]), i);
    // The loop compares the table only with its own positions; this line ties one name to its
    // constant.
    EXPECT_EQ(pdf_calculator_lookup("truncate"), PDF_OP_TRUNCATE);
    // ifelse is not found by name lookup although programs using it parse, so the parser has to
    // recognise it separately.
    EXPECT_EQ(pdf_calculator_lookup("ifelse"), -1);

    pdf_function_t *fn = calculator("{ 2 mul }");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->program[0].kind, PDF_ITEM_INT);
    EXPECT_EQ(fn->program[0].value.i, 2);
    EXPECT_EQ(fn->program[1].kind, PDF_ITEM_OPERATOR);
    EXPECT_EQ(fn->program[1].value.i, PDF_OP_MUL);
    EXPECT_EQ(fn->program[2].value.i, PDF_OP_RETURN);
    // Three cells are in use, so capacity is the allocated size and not the program length. The
    // return operator is what marks the end.
    EXPECT_EQ(fn->capacity, 64);
    pdf_function_release(fn);

    fn = calculator("{ dup 0 gt { pop 1 } if }");
    ASSERT_NE(fn, nullptr);
    // Each pair is a cell's kind and value. The if in cell 3 is followed by three cells: 4 stays
    // zero here, 5 holds the start of the block, 7, and 6 holds the place to continue, 10. Cell 9
    // is the return that ends the block, cell 10 the one that ends the program.
    const int expect[][2]
        = {{3, PDF_OP_DUP}, {1, 0}, {3, PDF_OP_GT},     {3, PDF_OP_IF},    {0, 0}, {4, 7}, {4, 10},
           {3, PDF_OP_POP}, {1, 1}, {3, PDF_OP_RETURN}, {3, PDF_OP_RETURN}};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(fn->program[i].kind, expect[i][0]) << i;
        EXPECT_EQ(fn->program[i].value.i, expect[i][1]) << i;
    }
    pdf_function_release(fn);

    // These cover unknown names, a wrong number of blocks before if or ifelse, a block with no
    // operator after it, and unbalanced braces. 0x10, nan and -inf are forms that strtod would
    // accept, so the parser must reject them itself. return exists as an opcode but may not be
    // written in a program.
    const char *bad[] = {"{ foo }",   "{ { 1 } { 2 } if }", "{ { 1 } ifelse }",
                         "{ { 1 } }", "{ 1 2 add",          "1 2 add }",
                         "{ if }",    "{ 0x10 }",           "{ (text) }",
                         "{ nan }",   "{ -inf }",           "{ 1 2 return }"};
    for (const char *text : bad)
        EXPECT_EQ(calculator(text), nullptr) << text;
    pdf_function_t *ok = calculator("{ true false }");
    EXPECT_NE(ok, nullptr);
    pdf_function_release(ok);

    // Nesting is capped both when parsing and when running.
    std::string deep = "{ ";
    // Each level is opened by "true {" here and closed by "} if" below, so the program is well
    // formed and can fail only because of its depth.
    for (int i = 0; i < 200; ++i)
        deep += "true { ";
    deep += "1 ";
    for (int i = 0; i < 200; ++i)
        deep += "} if ";
    deep += "}";
    EXPECT_EQ(calculator(deep.c_str()), nullptr);
    std::string nested = "{ ";
    // Exactly the maximum depth, counted without the outer braces, must still parse and run. Each
    // if consumes its own true, so only the innermost 1 remains.
    for (int i = 0; i < pdf_calculator_max_depth; ++i)
        nested += "true { ";
    nested += "1 ";
    for (int i = 0; i < pdf_calculator_max_depth; ++i)
        nested += "} if ";
    nested += "}";
    EXPECT_EQ(run(nested.c_str()), "1");
}

TEST(Calculator, EvaluatesWithDomainAndRange)
{
    pdf_function_t *twice = calculator("{ 2 mul }");
    EXPECT_FLOAT_EQ(eval1(twice, 0.25f), 0.5f);
    // 0.75 doubles to 1.5, which is cut to the range maximum 1.
    EXPECT_FLOAT_EQ(eval1(twice, 0.75f), 1.0f);
    EXPECT_FLOAT_EQ(eval1(twice, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(eval1(twice, NAN), 0.0f);
    // The 9 lets a written 0 be told from an untouched output. Passing two inputs to a function of
    // one must set the output to 0.
    float out[2] = {9, 9};
    const float two[2] = {0.5f, 0.5f};
    pdf_function_evaluate(twice, two, 2, out, 1);
    EXPECT_EQ(out[0], 0.0f);
    pdf_function_release(twice);

    pdf_function_t *step = calculator("{ 0.5 gt { 1 } { 0 } ifelse }");
    EXPECT_EQ(eval1(step, 0.7f), 1.0f);
    EXPECT_EQ(eval1(step, 0.3f), 0.0f);
    pdf_function_release(step);

    // NaN results are limited to the range minimum; booleans and a short stack give 0.
    pdf_function_t *nan = calculator("{ pop true -1 sqrt }", 1, 2);
    // Minimums above 0 show that the limit is applied: the boolean counts as 0 and rises to 0.25,
    // and the NaN becomes 0.5.
    nan->range[0][0] = 0.25f;
    nan->range[1][0] = 0.5f;
    float two_out[2] = {9, 9};
    const float x = 0.5f;
    pdf_function_evaluate(nan, &x, 1, two_out, 2);
    EXPECT_EQ(two_out[0], 0.25f);
    EXPECT_EQ(two_out[1], 0.5f);
    pdf_function_release(nan);
}

TEST(Function, ExponentialStitchingSampled)
{
    pdf_function_t *root = pdf_function_create(2);
    root->m = 1;
    root->n = 1;
    root->domain[0][0] = -1;
    root->domain[0][1] = 1;
    root->exponent = 0.5f;
    root->c0[0] = 0;
    root->c1[0] = 1;
    // -1 to the power 0.5 has no real value; the result must be 0 and not NaN.
    EXPECT_EQ(eval1(root, -1.0f), 0.0f);
    root->exponent = 2;
    EXPECT_FLOAT_EQ(eval1(root, 0.5f), 0.25f);
    // 0 to the power -1 would be infinite, and evaluation gives 0 instead; 0.5 gives 1 / 0.5 = 2.
    root->exponent = -1;
    EXPECT_EQ(eval1(root, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(eval1(root, 0.5f), 2.0f); // no Range: not limited
    root->has_range = 1;
    root->range[0][1] = 1.5f;
    EXPECT_FLOAT_EQ(eval1(root, 0.5f), 1.5f);
    pdf_function_release(root);

    // Stitching two identity exponentials at 0.5 with Encode [0 1 0 1].
    pdf_function_t *st = pdf_function_create(3);
    st->m = 1;
    st->n = 1;
    // Only the upper bound is assigned; the lower one relies on pdf_function_create leaving it 0.
    st->domain[0][1] = 1;
    // The allocation has to come first, as it provides the funcs, bounds and stitch_encode arrays
    // filled below. Two subfunctions need one bound between them.
    ASSERT_TRUE(pdf_function_alloc_stitching(st, 2));
    for (int i = 0; i < 2; ++i) {
        pdf_function_t *f = pdf_function_create(2);
        f->m = f->n = 1;
        f->domain[0][1] = 1;
        f->exponent = 1;
        f->c0[0] = float(i) * 10; // the second subfunction starts at 10
        f->c1[0] = float(i) * 10 + 1;
        // The subfunction now belongs to st and is not released separately.
        st->funcs[i] = f;
    }
    st->bounds[0] = 0.5f;
    const float enc[] = {0, 1, 0, 1};
    std::memcpy(st->stitch_encode, enc, sizeof(enc));
    // 0.25 lies halfway through the first interval, 0 to 0.5, so it is encoded as 0.5. An input
    // equal to the bound belongs to the second interval and is encoded as 0, giving 10.
    EXPECT_FLOAT_EQ(eval1(st, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(eval1(st, 0.5f), 10.0f);
    EXPECT_FLOAT_EQ(eval1(st, 1.0f), 11.0f);
    EXPECT_FALSE(pdf_function_alloc_stitching(st, 0));
    pdf_function_release(st);

    // Sampled: Size [2], samples 0 and 255 of 8 bits.
    pdf_function_t *sm = pdf_function_create(0);
    sm->m = sm->n = 1;
    sm->domain[0][1] = 1;
    sm->range[0][1] = 1;
    sm->has_range = 1;
    sm->size[0] = 2;
    sm->encode[0][1] = 1;
    sm->decode[0][1] = 1;
    // m, n and size must be set before this call, since the number of samples follows from them.
    ASSERT_TRUE(pdf_function_alloc_samples(sm));
    // Samples are stored as floats scaled to 0 to 1, so an 8-bit 255 becomes 1.
    sm->samples[0] = 0;
    sm->samples[1] = 1;
    EXPECT_FLOAT_EQ(eval1(sm, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(eval1(sm, 2.0f), 1.0f);
    pdf_function_release(sm);

    // Two inputs, two outputs: bilinear over a 2 x 3 grid.
    pdf_function_t *bi = pdf_function_create(0);
    bi->m = bi->n = 2;
    bi->has_range = 1;
    bi->size[0] = 2;
    bi->size[1] = 3;
    for (int i = 0; i < 2; ++i) {
        bi->domain[i][1] = 1;
        bi->range[i][1] = 10;
        bi->decode[i][1] = 10;
    }
    // Encode maps each input to grid positions 0 to size - 1, here 0 to 1 and 0 to 2.
    bi->encode[0][1] = 1;
    bi->encode[1][1] = 2;
    ASSERT_TRUE(pdf_function_alloc_samples(bi));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            // The first input varies fastest and the outputs of one grid point are adjacent: x 1,
            // y 2 starts at (2 * 2 + 1) * 2 = 10.
            bi->samples[(y * 2 + x) * 2 + 0] = 0.1f * float(x) + 0.2f * float(y);
            bi->samples[(y * 2 + x) * 2 + 1] = 0.5f;
        }
    const float at[2] = {0.5f, 0.75f}; // x 0.5, y 1.5
    float o[2];
    pdf_function_evaluate(bi, at, 2, o, 2);
    // Interpolation gives 0.1 * 0.5 + 0.2 * 1.5 = 0.35, which Decode scales to 3.5.
    EXPECT_NEAR(o[0], (0.05f + 0.3f) * 10, 1e-5);
    EXPECT_NEAR(o[1], 5.0f, 1e-6);
    pdf_function_release(bi);

    // Document-derived table sizes fail the one function.
    pdf_function_t *huge = pdf_function_create(0);
    huge->m = 3;
    huge->n = 4;
    // 4096 cubed times 4 outputs is 2^38 samples, more than a 32-bit count can hold. A size of 0
    // must be refused as well, and the function must remain releasable after both failures.
    huge->size[0] = huge->size[1] = huge->size[2] = 4096;
    EXPECT_FALSE(pdf_function_alloc_samples(huge));
    huge->size[2] = 0;
    EXPECT_FALSE(pdf_function_alloc_samples(huge));
    pdf_function_release(huge);
}
