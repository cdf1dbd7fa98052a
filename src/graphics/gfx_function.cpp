/*
 * Evaluates PDF functions of four kinds (sample tables, exponential curves, stitched pieces and
 * calculator programs), and allocates, parses and releases their data. pdf_function_evaluate
 * checks the counts and hands over to evaluate, which clears the outputs and picks the evaluator
 * by type, so an evaluator that gives up early leaves zeros. Stitching calls evaluate again for
 * one sub-function, with a depth that ends runaway nesting. Calculator text is parsed into a flat
 * array of items in which conditional blocks are reached by index; runBlock and execute call each
 * other to run it on a stack of typed values. Parsing has to come before evaluation, because a run
 * takes the item array as it stands.
 */
#include "graphics/gfx_function.h"

#include "core/gfx_geometry.h"
#include "graphics/gfx_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The position of a name is its operator code, and pdf_calculator_lookup searches the table by
// halving, so the names must stay in strcmp order and in step with the PDF_OP_ values. `if` and
// `ifelse` are absent on purpose of the lookup: met without a preceding block they come back as -1
// and the parse fails.
const char *const pdf_calculator_op_names[PDF_OP_IF] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor",
};

namespace {

// Largest sample table of a sampled function, in floats (256 MB): far above what real
// colour tables hold, and it bounds the corners one evaluation visits.
constexpr long long maxSamples = 64LL * 1024 * 1024;
// Stitching functions nest no deeper than this while evaluating.
constexpr int maxFunctionDepth = 32;
// Program items one calculator evaluation may execute.
constexpr long long maxSteps = 1000000;
// Bound on program indices. It is a multiple of 64, the growth step of pdf_function_grow_program,
// so a capacity grown from 0 ends at this value at the latest.
constexpr int maxProgram = 1 << 20;
constexpr double degreesPerRadian = 57.2957795;

// Limits v to lo..hi; NaN gives lo.
float clampTo(float v, float lo, float hi)
{
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    // NaN fails both comparisons above, so it needs this test of its own.
    if (v != v)
        return lo;
    return v;
}

// Maps x linearly from x0..x1 to y0..y1: x = 0.25 from 0..1 to 0..8 gives 2. An empty source
// interval gives y0 instead of dividing by zero. x is not limited here; callers clamp before or
// after.
float interp(float x, float x0, float x1, float y0, float y1)
{
    if (x0 == x1 || y0 == y1)
        return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Declared ahead because evaluateStitching and evaluate call each other.
void evaluate(const pdf_function_t *fn, const float *in, float *out, int depth);

// Sampled functions.
struct SampledPoint
{
    // For input i, e0 and e1 are the sample positions below and above the encoded input, r is the
    // fraction between them, and stride is the distance in floats between neighbouring samples
    // along that input.
    int e0[pdf_function_max_io];
    int e1[pdf_function_max_io];
    float r[pdf_function_max_io];
    long long stride[pdf_function_max_io];
};

// Interpolates output j over inputs 0..level by recursion: it takes the value at the lower and the
// upper neighbour along this input, each already interpolated over the lower inputs, and blends
// them. Values 0.2 and 0.6 with r = 0.25 give 0.3. At level -1 the offset names one sample point,
// whose outputs lie side by side, hence the + j.
float corner(const pdf_function_t *fn, const SampledPoint &pt, int j, int level, long long offset)
{
    if (level < 0)
        return fn->samples[offset + j];
    const float a = corner(fn, pt, j, level - 1, offset + pt.e0[level] * pt.stride[level]);
    // Skipping the upper neighbour when it carries no weight halves the work for this input;
    // without such skips one output visits 2 to the power m samples.
    if (pt.e1[level] == pt.e0[level] || pt.r[level] == 0.0f)
        return a;
    const float b = corner(fn, pt, j, level - 1, offset + pt.e1[level] * pt.stride[level]);
    return a + (b - a) * pt.r[level];
}

void evaluateSampled(const pdf_function_t *fn, const float *in, float *out)
{
    // The count check also bounds the strides computed below, since they are partial products of
    // the same sizes.
    if (!fn->samples || pdf_function_sample_count(fn) < 0)
        return;
    SampledPoint pt;
    long long stride = fn->n;
    for (int i = 0; i < fn->m; ++i) {
        const float x = clampTo(in[i], fn->domain[i][0], fn->domain[i][1]);
        // Encode maps the domain onto sample positions. With 5 samples, domain 0..1 and encode
        // 0..4, x = 0.5625 gives e = 2.25, so e0 = 2, e1 = 3 and r = 0.25.
        float e = interp(x, fn->domain[i][0], fn->domain[i][1], fn->encode[i][0], fn->encode[i][1]);
        e = clampTo(e, 0.0f, float(fn->size[i] - 1));
        pt.e0[i] = int(std::floor(e));
        pt.e1[i] = int(std::ceil(e));
        pt.r[i] = e - std::floor(e);
        // The first input varies fastest. With 3 outputs and sizes 4 and 3 the strides are 3 and
        // 12, and the table holds 36 floats.
        pt.stride[i] = stride;
        stride *= fn->size[i];
    }
    for (int j = 0; j < fn->n; ++j) {
        float v = corner(fn, pt, j, fn->m - 1, 0);
        // Samples are read as lying in 0..1, and decode stretches them to output values. The range
        // is applied without looking at has_range, so it must be filled in: a range left at zero
        // turns the output into 0.
        v = interp(v, 0.0f, 1.0f, fn->decode[j][0], fn->decode[j][1]);
        out[j] = clampTo(v, fn->range[j][0], fn->range[j][1]);
    }
}

void evaluateExponential(const pdf_function_t *fn, const float *in, float *out)
{
    const float x = clampTo(in[0], fn->domain[0][0], fn->domain[0][1]);
    const float e = fn->exponent;
    // These powers have no finite real value (a fractional power of a negative number, a negative
    // power of zero), so the outputs stay at the zeros evaluate wrote.
    if ((e != std::floor(e) && x < 0.0f) || (e < 0.0f && x == 0.0f))
        return;
    // One power serves all outputs: t blends from c0 at 0 to c1 at 1. With x = 0.5 and exponent 2,
    // t is 0.25, and c0 = 1, c1 = 0 give 0.75.
    const float t = float(std::pow(double(x), double(e)));
    for (int j = 0; j < fn->n; ++j) {
        float v = fn->c0[j] + t * (fn->c1[j] - fn->c0[j]);
        if (fn->has_range)
            v = clampTo(v, fn->range[j][0], fn->range[j][1]);
        out[j] = v;
    }
}

void evaluateStitching(const pdf_function_t *fn, const float *in, float *out, int depth)
{
    const int k = fn->k;
    // k pieces need k - 1 bounds, so a single piece may come without a bounds table.
    if (k < 1 || !fn->funcs || !fn->stitch_encode || (k > 1 && !fn->bounds))
        return;
    const float lo = fn->domain[0][0], hi = fn->domain[0][1];
    const float x = clampTo(in[0], lo, hi);
    // Starts at the last piece, so an x that lies below no bound, including the upper end of the
    // domain, ends up there. An x equal to a bound belongs to the piece on its right: with the
    // bound 0.5, x = 0.5 picks piece 1.
    int b = k - 1;
    for (int i = 0; i < k - 1; ++i) {
        if (x < fn->bounds[i]) {
            b = i;
            break;
        }
    }
    float low, high;
    if (b == 0) {
        low = lo;
        high = k == 1 ? hi : fn->bounds[0];
    } else if (b == k - 1) {
        low = fn->bounds[k - 2];
        high = hi;
    } else {
        low = fn->bounds[b - 1];
        high = fn->bounds[b];
    }
    // Maps the piece's own interval to its pair in stitch_encode. On the piece 0.5..1 with the
    // pair 0, 1, x = 0.75 becomes 0.5; a pair of 1, 0 runs the piece backwards. A piece of zero
    // width gives the first value of the pair.
    const float t = interp(x, low, high, fn->stitch_encode[2 * b], fn->stitch_encode[2 * b + 1]);
    const pdf_function_t *sub = fn->funcs[b];
    // The sub-function reads one float and writes fn->n results straight into out, so other counts
    // would go past t or out.
    if (!sub || sub->m != 1 || sub->n != fn->n)
        return;
    evaluate(sub, &t, out, depth + 1);
}

// The calculator.
struct Machine
{
    // State of one run. The step count is shared by the nested blocks, so the budget covers the
    // run as a whole and not each block.
    const pdf_calculator_item_t *program;
    int capacity;
    pdf_calculator_stack_t *stack;
    long long steps;
};

// Stores a value with its kind, which decides later whether an operator works on integers, reals
// or booleans. One slot of the array stays unused: a push that would fill it is dropped without a
// sign to the program.
void push(pdf_calculator_stack_t *s, int kind, int i, float f)
{
    if (s->count >= pdf_calculator_stack_size - 1)
        return;
    pdf_calculator_value_t &v = s->items[s->count++];
    v.kind = kind;
    if (kind == PDF_CALC_REAL)
        v.value.f = f;
    else
        v.value.i = i;
}
void pushInt(pdf_calculator_stack_t *s, int v)
{
    push(s, PDF_CALC_INT, v, 0.0f);
}
void pushReal(pdf_calculator_stack_t *s, float v)
{
    push(s, PDF_CALC_REAL, 0, v);
}
void pushBool(pdf_calculator_stack_t *s, bool v)
{
    push(s, PDF_CALC_BOOL, v ? 1 : 0, 0.0f);
}
void pushValue(pdf_calculator_stack_t *s, const pdf_calculator_value_t &v)
{
    if (s->count >= pdf_calculator_stack_size - 1)
        return;
    s->items[s->count++] = v;
}

// Kind of the value `below` places under the top, or -1 when the stack is not that deep, which
// lets the tests below work on an empty stack.
int topKind(const pdf_calculator_stack_t *s, int below = 0)
{
    return s->count > below ? s->items[s->count - 1 - below].kind : -1;
}
bool integers(const pdf_calculator_stack_t *s)
{
    return topKind(s, 0) == PDF_CALC_INT && topKind(s, 1) == PDF_CALC_INT;
}
bool booleans(const pdf_calculator_stack_t *s)
{
    return topKind(s, 0) == PDF_CALC_BOOL && topKind(s, 1) == PDF_CALC_BOOL;
}

// Takes a number off the stack as an integer, converting a real. A boolean or an empty stack gives
// 0 and removes nothing, so operators need no underflow checks of their own: `true 2 add` leaves
// true and the real 2.
int popInt(pdf_calculator_stack_t *s)
{
    const int kind = topKind(s);
    if (kind == PDF_CALC_INT)
        return s->items[--s->count].value.i;
    if (kind == PDF_CALC_REAL)
        return gfx_float_to_int_saturated(double(s->items[--s->count].value.f));
    return 0;
}
// The counterpart of popInt for reals, with the same rule: what is not a number stays where it is
// and reads as 0.
float popReal(pdf_calculator_stack_t *s)
{
    const int kind = topKind(s);
    if (kind == PDF_CALC_INT)
        return float(s->items[--s->count].value.i);
    if (kind == PDF_CALC_REAL)
        return s->items[--s->count].value.f;
    return 0.0f;
}
// Numbers are not taken as truth values: they stay on the stack and read as false.
bool popBool(pdf_calculator_stack_t *s)
{
    if (topKind(s) == PDF_CALC_BOOL)
        return s->items[--s->count].value.i != 0;
    return false;
}

// Integer arithmetic wraps around in 32 bits.
int wrap(int64_t v)
{
    // Goes through unsigned to keep the low 32 bits: 2147483647 + 1, summed in 64 bits by the
    // caller, becomes -2147483648.
    return int(uint32_t(uint64_t(v)));
}

bool runBlock(Machine &vm, int start, int depth);

// Executes the operator at program index i; returns false to end the block. *next is
// the index to continue at.
bool execute(Machine &vm, int op, int i, int *next, int depth)
{
    // Operands come off in reverse, so the binary operators below pop the right one (b) before the
    // left one (a). Both pops stand in one declaration, which runs them from left to right; inside
    // a single expression such as popInt(s) - popInt(s) the order would be open.
    pdf_calculator_stack_t *s = vm.stack;
    *next = i + 1;
    switch (op) {
    case PDF_OP_ABS:
        if (topKind(s) == PDF_CALC_INT) {
            const int a = popInt(s);
            // Negated in 64 bits because -2147483648 has no positive 32-bit counterpart; it wraps
            // back to itself.
            pushInt(s, wrap(a < 0 ? -int64_t(a) : a));
        } else {
            pushReal(s, std::fabs(popReal(s)));
        }
        break;
    case PDF_OP_ADD:
        // Two integers give an integer; once a real is involved both are read as reals, so `1 2.5
        // add` gives 3.5.
        if (integers(s)) {
            const int b = popInt(s), a = popInt(s);
            pushInt(s, wrap(int64_t(a) + b));
        } else {
            const float b = popReal(s), a = popReal(s);
            pushReal(s, a + b);
        }
        break;
    case PDF_OP_AND:
    case PDF_OP_OR:
    case PDF_OP_XOR: {
        // `and` works bitwise just when both operands are integers, while `or` and `xor` go by the
        // top operand alone.
        const bool logical = op == PDF_OP_AND ? !integers(s) : topKind(s) == PDF_CALC_BOOL;
        if (logical) {
            const bool b = popBool(s);
            if (topKind(s) == PDF_CALC_BOOL) {
                const bool a = popBool(s);
                pushBool(s, op == PDF_OP_AND ? (a && b) : op == PDF_OP_OR ? (a || b) : (a != b));
            } else {
                // A missing left operand counts as false.
                pushBool(s, op == PDF_OP_AND ? false : b);
            }
        } else {
            const int b = popInt(s), a = popInt(s);
            pushInt(s, op == PDF_OP_AND ? (a & b) : op == PDF_OP_OR ? (a | b) : (a ^ b));
        }
        break;
    }
    case PDF_OP_ATAN: {
        const float den = popReal(s), num = popReal(s);
        double angle = std::atan2(double(num), double(den)) * degreesPerRadian;
        // atan2 gives -180 to 180 degrees, and the language wants 0 to 360: `-1 0 atan` comes out
        // as -90 and becomes 270.
        if (angle < 0)
            angle += 360.0;
        pushReal(s, float(angle));
        break;
    }
    case PDF_OP_BITSHIFT: {
        const int64_t shift = popInt(s);
        const uint32_t a = uint32_t(popInt(s));
        uint32_t r = a;
        // Shifting a 32-bit value by 32 or more is undefined in C++, so these counts are answered
        // with 0 directly. The value is unsigned, so right shifts bring in zeros: `-1 -28
        // bitshift` gives 15.
        if (shift >= 32 || shift <= -32)
            r = 0;
        else if (shift > 0)
            r = a << shift;
        else if (shift < 0)
            r = a >> -shift;
        pushInt(s, int(r));
        break;
    }
    case PDF_OP_CEILING:
        pushReal(s, std::ceil(popReal(s)));
        break;
    case PDF_OP_COPY: {
        const int k = popInt(s);
        // The count itself is already popped here, so s->count is the number of values that can be
        // copied. A request that is negative, too deep or would overflow the stack copies nothing.
        if (k >= 0 && k <= s->count && s->count + k < pdf_calculator_stack_size) {
            // The base is fixed before the loop because each push moves the top: `1 2 2 copy`
            // leaves 1 2 1 2.
            const int base = s->count - k;
            for (int j = 0; j < k; ++j)
                pushValue(s, s->items[base + j]);
        }
        break;
    }
    case PDF_OP_COS:
        pushReal(s, float(std::cos(double(popReal(s)) / degreesPerRadian)));
        break;
    case PDF_OP_CVI:
        pushInt(s, popInt(s));
        break;
    case PDF_OP_CVR:
        pushReal(s, popReal(s));
        break;
    case PDF_OP_DIV: {
        const float b = popReal(s), a = popReal(s);
        // The quotient is a real even for two integers. A zero divisor gives an infinity or NaN,
        // which evaluateCalculator limits to the range if it reaches an output.
        pushReal(s, a / b);
        break;
    }
    case PDF_OP_DUP:
        if (s->count >= 1 && s->count + 1 < pdf_calculator_stack_size)
            pushValue(s, s->items[s->count - 1]);
        break;
    case PDF_OP_EQ:
    case PDF_OP_NE: {
        bool equal;
        if (booleans(s)) {
            const bool b = popBool(s), a = popBool(s);
            equal = a == b;
        } else if (integers(s)) {
            const int b = popInt(s), a = popInt(s);
            equal = a == b;
        } else {
            const float b = popReal(s), a = popReal(s);
            equal = a == b; // unordered values are unequal
        }
        pushBool(s, op == PDF_OP_EQ ? equal : !equal);
        break;
    }
    case PDF_OP_EXCH:
        if (s->count >= 2)
            std::swap(s->items[s->count - 1], s->items[s->count - 2]);
        break;
    case PDF_OP_EXP: {
        const float e = popReal(s), base = popReal(s);
        pushReal(s, float(std::pow(double(base), double(e))));
        break;
    }
    case PDF_OP_FALSE:
        pushBool(s, false);
        break;
    case PDF_OP_FLOOR:
        pushReal(s, std::floor(popReal(s)));
        break;
    case PDF_OP_GE:
    case PDF_OP_GT:
    case PDF_OP_LE:
    case PDF_OP_LT: {
        int cmp; // -1, 0, 1, or 2 for unordered
        if (integers(s)) {
            const int b = popInt(s), a = popInt(s);
            cmp = a < b ? -1 : a > b ? 1 : 0;
        } else {
            const float b = popReal(s), a = popReal(s);
            cmp = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
        }
        bool r = false;
        // With a NaN operand no ordering holds, so the four comparisons all give false.
        if (cmp != 2) {
            r = op == PDF_OP_GE   ? cmp >= 0
                : op == PDF_OP_GT ? cmp > 0
                : op == PDF_OP_LE ? cmp <= 0
                                  : cmp < 0;
        }
        pushBool(s, r);
        break;
    }
    case PDF_OP_IDIV:
    case PDF_OP_MOD: {
        const int b = popInt(s), a = popInt(s);
        // Division by zero and the one overflowing quotient give 0.
        if (b == 0 || (b == -1 && a == INT32_MIN))
            pushInt(s, 0);
        else
            pushInt(s, op == PDF_OP_IDIV ? a / b : a % b);
        break;
    }
    case PDF_OP_INDEX: {
        const int k = popInt(s);
        // Position 0 is the top value, so `0 index` acts like dup.
        if (k >= 0 && k < s->count && s->count + 1 < pdf_calculator_stack_size)
            pushValue(s, s->items[s->count - 1 - k]);
        break;
    }
    case PDF_OP_LN:
        pushReal(s, float(std::log(double(popReal(s)))));
        break;
    case PDF_OP_LOG:
        pushReal(s, float(std::log10(double(popReal(s)))));
        break;
    case PDF_OP_MUL:
        if (integers(s)) {
            const int b = popInt(s), a = popInt(s);
            // Multiplied as unsigned because signed overflow is undefined in C++; the low 32 bits
            // are the same, so 65536 times 65536 gives 0.
            pushInt(s, int(uint32_t(a) * uint32_t(b)));
        } else {
            const float b = popReal(s), a = popReal(s);
            pushReal(s, a * b);
        }
        break;
    case PDF_OP_NEG:
        if (topKind(s) == PDF_CALC_INT)
            pushInt(s, wrap(-int64_t(popInt(s))));
        else
            pushReal(s, -popReal(s));
        break;
    case PDF_OP_NOT:
        if (topKind(s) == PDF_CALC_BOOL)
            pushBool(s, !popBool(s));
        else
            pushInt(s, ~popInt(s));
        break;
    case PDF_OP_POP:
        if (s->count >= 1)
            --s->count;
        break;
    case PDF_OP_ROLL: {
        const int64_t j = popInt(s);
        const int64_t k = popInt(s);
        if (k > 0 && k <= s->count && j != 0) {
            // Turns j into 0..k-1 steps towards the top, so large and negative counts need a
            // single rotation. For the values 1 2 3 and k = 3, j = 1 gives one step and 3 1 2,
            // while j = -1 gives two steps and 2 3 1. The 64-bit type lets the lowest int be
            // negated.
            const int64_t turns = j > 0 ? j % k : (k - (-j) % k) % k;
            pdf_calculator_value_t *first = s->items + (s->count - k);
            pdf_calculator_value_t *last = s->items + s->count;
            std::rotate(first, last - turns, last);
        }
        break;
    }
    case PDF_OP_ROUND:
        // Integers stay as they are. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (topKind(s) != PDF_CALC_INT) {
            const float x = popReal(s);
            pushReal(s, x >= 0.0f ? std::floor(x + 0.5f) : std::ceil(x - 0.5f));
        }
        break;
    case PDF_OP_SIN:
        pushReal(s, float(std::sin(double(popReal(s)) / degreesPerRadian)));
        break;
    case PDF_OP_SQRT:
        pushReal(s, float(std::sqrt(double(popReal(s)))));
        break;
    case PDF_OP_SUB:
        if (integers(s)) {
            const int b = popInt(s), a = popInt(s);
            pushInt(s, wrap(int64_t(a) - b));
        } else {
            const float b = popReal(s), a = popReal(s);
            pushReal(s, a - b);
        }
        break;
    case PDF_OP_TRUE:
        pushBool(s, true);
        break;
    case PDF_OP_TRUNCATE:
        if (topKind(s) != PDF_CALC_INT) {
            const float x = popReal(s);
            pushReal(s, x >= 0.0f ? std::floor(x) : std::ceil(x));
        }
        break;
    case PDF_OP_IF:
    case PDF_OP_IFELSE: {
        // A conditional takes four items: the operator at i, the index of the false block at i +
        // 1, that of the true block at i + 2, and at i + 3 the index to go on at. parseBlock
        // writes this layout, and the two must change together.
        if (i + 3 >= vm.capacity)
            return false;
        const pdf_calculator_item_t *p = vm.program;
        const int after = p[i + 3].value.i;
        // Targets have to lie behind the operator. Control thus moves forward only, and a
        // malformed program cannot loop.
        if (p[i + 3].kind != PDF_ITEM_INDEX || after <= i)
            return false;
        // A condition that is not a boolean stays on the stack and counts as false: `if` skips its
        // block and `ifelse` runs the second one.
        int block = -1;
        if (topKind(s) == PDF_CALC_BOOL) {
            const bool cond = popBool(s);
            if (cond)
                block = i + 2;
            else if (op == PDF_OP_IFELSE)
                block = i + 1;
        } else if (op == PDF_OP_IFELSE) {
            block = i + 1;
        }
        if (block >= 0) {
            if (p[block].kind != PDF_ITEM_INDEX || p[block].value.i <= i)
                return false;
            if (!runBlock(vm, p[block].value.i, depth + 1))
                return false;
        }
        *next = after;
        break;
    }
    default: // the end of a block, or an unknown operator
        return false;
    }
    return true;
}

// Runs items from start until the block ends. False when the evaluation must stop: the
// nesting or the step budget ran out, or the program is malformed.
bool runBlock(Machine &vm, int start, int depth)
{
    if (depth > pdf_calculator_max_depth)
        return false;
    int i = start;
    while (i >= 0 && i < vm.capacity) {
        // Counted before the item runs and across nested blocks, so the budget also holds when
        // blocks share items.
        if (++vm.steps > maxSteps)
            return false;
        const pdf_calculator_item_t &item = vm.program[i];
        switch (item.kind) {
        case PDF_ITEM_INT:
            pushInt(vm.stack, item.value.i);
            ++i;
            break;
        case PDF_ITEM_REAL:
            pushReal(vm.stack, item.value.f);
            ++i;
            break;
        case PDF_ITEM_OPERATOR: {
            if (item.value.i == PDF_OP_RETURN)
                return true;
            int next = i + 1;
            // A conditional that fails stops the whole run, and the false travels up through the
            // enclosing blocks. A code outside the operator range just ends this block, as a
            // return item does.
            if (!execute(vm, item.value.i, i, &next, depth))
                return item.value.i < PDF_OP_IF || item.value.i >= PDF_OP_COUNT ? true : false;
            i = next;
            break;
        }
        default:
            return true;
        }
    }
    return true;
}

void evaluateCalculator(const pdf_function_t *fn, const float *in, float *out)
{
    pdf_calculator_stack_t stack;
    stack.count = 0;
    // Inputs go on in order, leaving the last on top. They are pushed as reals even when whole, so
    // `add` and its like work in reals on them until the program converts them.
    for (int i = 0; i < fn->m; ++i)
        pushReal(&stack, clampTo(in[i], fn->domain[i][0], fn->domain[i][1]));
    // The outcome is not reported, so after an early stop the outputs come from whatever the stack
    // holds then.
    pdf_calculator_run(fn->program, fn->capacity, &stack, 0);
    // The last output is on top, so they are read backwards. A missing value counts as 0 before
    // the range is applied. A boolean does too and is not removed, so the outputs before it also
    // read as 0.
    for (int j = fn->n - 1; j >= 0; --j) {
        float v = 0.0f;
        const int kind = topKind(&stack);
        if (kind == PDF_CALC_INT)
            v = float(stack.items[--stack.count].value.i);
        else if (kind == PDF_CALC_REAL)
            v = stack.items[--stack.count].value.f;
        out[j] = clampTo(v, fn->range[j][0], fn->range[j][1]);
    }
}

void evaluate(const pdf_function_t *fn, const float *in, float *out, int depth)
{
    // Done before the depth test and the type switch, so refused depths, unknown types and
    // evaluators that return early all yield zeros.
    for (int j = 0; j < fn->n; ++j)
        out[j] = 0.0f;
    if (depth > maxFunctionDepth)
        return;
    switch (fn->type) {
    case 0:
        evaluateSampled(fn, in, out);
        break;
    case 2:
        evaluateExponential(fn, in, out);
        break;
    case 3:
        evaluateStitching(fn, in, out, depth);
        break;
    case 4:
        evaluateCalculator(fn, in, out);
        break;
    default:
        break;
    }
}

} // namespace

// Gives the operator code of a name, or -1. The spelling must match exactly, case included.
int pdf_calculator_lookup(const char *name)
{
    if (!name)
        return -1;
    int lo = 0, hi = PDF_OP_IF - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(name, pdf_calculator_op_names[mid]);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// The caller owns the one reference and gives it back with pdf_function_release. The other fields
// start as zero, so tables not yet allocated are null and can be released at any stage.
pdf_function_t *pdf_function_create(int type)
{
    auto *fn = static_cast<pdf_function_t *>(gfx_internal::allocZeroed(1, sizeof(pdf_function_t)));
    fn->refs = 1;
    fn->type = type;
    return fn;
}

void pdf_function_release(pdf_function_t *fn)
{
    if (!fn || --fn->refs > 0)
        return;
    std::free(fn->samples);
    if (fn->funcs) {
        // Each slot holds one reference to its sub-function. Slots not filled yet are null and
        // ignored, so a partly loaded function can be released.
        for (int i = 0; i < fn->k; ++i)
            pdf_function_release(fn->funcs[i]);
    }
    std::free(fn->funcs);
    std::free(fn->bounds);
    std::free(fn->stitch_encode);
    std::free(fn->program);
    std::free(fn);
}

long long pdf_function_sample_count(const pdf_function_t *fn)
{
    if (!fn || fn->n < 1 || fn->n > pdf_function_max_io || fn->m < 1 || fn->m > pdf_function_max_io)
        return -1;
    long long count = fn->n;
    for (int i = 0; i < fn->m; ++i) {
        if (fn->size[i] <= 0)
            return -1;
        count *= fn->size[i];
        // Tested after each factor: the product so far is at most maxSamples, so multiplying it by
        // one more int cannot overflow 64 bits.
        if (count > maxSamples)
            return -1;
    }
    return count;
}

bool pdf_function_alloc_samples(pdf_function_t *fn)
{
    const long long count = pdf_function_sample_count(fn);
    if (count < 0) {
        gfx_internal::log("pdf_function_alloc_samples", "sample table size out of range");
        return false;
    }
    // A table from an earlier call is replaced, so pointers into it end here. m, n and size must
    // be set before this call, because they determine the length.
    std::free(fn->samples);
    fn->samples = static_cast<float *>(gfx_internal::allocZeroed(count, sizeof(float)));
    return true;
}

bool pdf_function_alloc_stitching(pdf_function_t *fn, int k)
{
    if (!fn || k < 1 || k > 65536) {
        gfx_internal::log("pdf_function_alloc_stitching", "function count out of range");
        return false;
    }
    // Meant for a function without stitching tables, as the pointers are overwritten and not
    // freed. The tables start zeroed, which makes the sub-function slots null until they are
    // filled.
    fn->k = k;
    fn->funcs
        = static_cast<pdf_function_t **>(gfx_internal::allocZeroed(k, sizeof(pdf_function_t *)));
    fn->bounds = static_cast<float *>(gfx_internal::allocZeroed(k - 1, sizeof(float)));
    fn->stitch_encode = static_cast<float *>(gfx_internal::allocZeroed(2LL * k, sizeof(float)));
    return true;
}

bool pdf_function_grow_program(pdf_function_t *fn, int index)
{
    if (!fn || index < 0 || index >= maxProgram)
        return false;
    if (index < fn->capacity)
        return true;
    const int old = fn->capacity;
    int cap = old;
    // Grows in steps of 64 items: index 64 with a capacity of 64 leads to 128.
    while (cap <= index)
        cap += 64;
    // The array may move, so a pointer into fn->program must be fetched again after a call that
    // can grow it.
    fn->program = static_cast<pdf_calculator_item_t *>(
        gfx_internal::reallocArray(fn->program, cap, sizeof(pdf_calculator_item_t)));
    // The new items are cleared because the parser can leave gaps, such as the false-block slot of
    // a plain `if`.
    std::memset(fn->program + old, 0, size_t(cap - old) * sizeof(pdf_calculator_item_t));
    fn->capacity = cap;
    return true;
}

void pdf_function_evaluate(const pdf_function_t *fn, const float *in, int inCount, float *out,
                           int outCount)
{
    // Outputs are cleared before the inputs are read, so in and out must not overlap. A call
    // refused below leaves zeros in all outCount places.
    for (int j = 0; j < outCount; ++j)
        out[j] = 0.0f;
    if (!fn || inCount != fn->m || outCount != fn->n || fn->m > pdf_function_max_io
        || fn->n > pdf_function_max_io)
        return;
    evaluate(fn, in, out, 0);
}

// The stack serves as input and output: the caller sets its count and operands beforehand and
// reads the results from it afterwards. Each call starts with a fresh step budget.
void pdf_calculator_run(const pdf_calculator_item_t *program, int capacity,
                        pdf_calculator_stack_t *stack, int start)
{
    if (!program || !stack)
        return;
    Machine vm {program, capacity, stack, 0};
    runBlock(vm, start, 0);
}

// Parsing.
namespace {

struct Parser
{
    // p moves through the text towards end, and pc is the program index the next item goes to.
    pdf_function_t *fn;
    const char *p;
    const char *end;
    int pc;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}
bool isDelimiter(char c)
{
    return std::strchr("()<>[]{}/%", c) != nullptr;
}

enum TokenKind { TokEnd, TokOpen, TokClose, TokInt, TokReal, TokWord, TokError };

struct Token
{
    TokenKind kind;
    int i;
    float f;
    char text[64];
};

// Reads the next token and moves ps.p past it. The text needs no terminating zero, as reading
// stops at ps.end. A delimiter other than a brace is an error and is not consumed.
Token nextToken(Parser &ps)
{
    Token t {TokEnd, 0, 0.0f, {}};
    // Loops because a comment can be followed by more blanks and further comments.
    for (;;) {
        while (ps.p < ps.end && isSpace(*ps.p))
            ++ps.p;
        if (ps.p < ps.end && *ps.p == '%') {
            while (ps.p < ps.end && *ps.p != '\n' && *ps.p != '\r')
                ++ps.p;
            continue;
        }
        break;
    }
    if (ps.p >= ps.end)
        return t;
    if (*ps.p == '{' || *ps.p == '}') {
        t.kind = *ps.p == '{' ? TokOpen : TokClose;
        ++ps.p;
        return t;
    }
    if (isDelimiter(*ps.p)) {
        t.kind = TokError;
        return t;
    }
    int len = 0;
    while (ps.p < ps.end && !isSpace(*ps.p) && !isDelimiter(*ps.p)) {
        // Keeps one byte for the terminating zero, so a token has at most 63 characters; longer
        // ones are refused, not cut.
        if (len >= int(sizeof(t.text)) - 1) {
            t.kind = TokError;
            return t;
        }
        t.text[len++] = *ps.p++;
    }
    t.text[len] = 0;
    const char c = t.text[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        // Plain decimal numbers only: no hexadecimal, infinities or NaN.
        if (std::strspn(t.text, "0123456789+-.eE") != size_t(len)) {
            t.kind = TokError;
            return t;
        }
        char *stop = nullptr;
        // Tried as an integer first and accepted if that uses up the whole token: `12` is an
        // integer, while `12.5` and `1e3` stop early and go on to strtod. `--5` passes the
        // character test but fails both conversions.
        const long long iv = std::strtoll(t.text, &stop, 10);
        if (*stop == 0 && stop != t.text) {
            t.kind = TokInt;
            // Integers beyond 32 bits are limited, not refused: 5000000000 becomes 2147483647.
            t.i = int(std::clamp(iv, (long long)INT32_MIN, (long long)INT32_MAX));
            return t;
        }
        const double dv = std::strtod(t.text, &stop);
        if (*stop == 0 && stop != t.text) {
            t.kind = TokReal;
            t.f = float(dv);
            return t;
        }
        t.kind = TokError;
        return t;
    }
    t.kind = TokWord;
    return t;
}

bool emit(Parser &ps, int kind, int value)
{
    if (!pdf_function_grow_program(ps.fn, ps.pc))
        return false;
    ps.fn->program[ps.pc].kind = kind;
    ps.fn->program[ps.pc].value.i = value;
    ++ps.pc;
    return true;
}

// Parses the items of one block after its opening brace, up to and including the
// closing brace.
bool parseBlock(Parser &ps, int depth)
{
    if (depth > pdf_calculator_max_depth) {
        gfx_internal::log("pdf_calculator_parse", "blocks nested too deeply");
        return false;
    }
    for (;;) {
        Token t = nextToken(ps);
        switch (t.kind) {
        case TokInt:
            if (!emit(ps, PDF_ITEM_INT, t.i))
                return false;
            break;
        case TokReal:
            // Written here and not through emit, which stores its value as an integer.
            if (!pdf_function_grow_program(ps.fn, ps.pc))
                return false;
            ps.fn->program[ps.pc].kind = PDF_ITEM_REAL;
            ps.fn->program[ps.pc].value.f = t.f;
            ++ps.pc;
            break;
        case TokWord: {
            const int op = pdf_calculator_lookup(t.text);
            if (op < 0)
                return false;
            if (!emit(ps, PDF_ITEM_OPERATOR, op))
                return false;
            break;
        }
        case TokOpen: {
            // The operator follows its blocks in the text but must precede them in the program, so
            // four items are reserved now and filled in once `if` or `ifelse` has been read. For
            // `{ dup 0 lt { neg } if }` the conditional takes items 3 to 6, neg is item 7 and its
            // return item 8; item 5 then holds 7, and item 6 holds 9, the return of the outer
            // block.
            const int at = ps.pc;
            if (!pdf_function_grow_program(ps.fn, at + 3))
                return false;
            ps.pc = at + 4;
            if (!parseBlock(ps, depth + 1))
                return false;
            Token u = nextToken(ps);
            int second = -1;
            if (u.kind == TokOpen) {
                second = ps.pc;
                if (!parseBlock(ps, depth + 1))
                    return false;
                u = nextToken(ps);
            }
            if (u.kind != TokWord)
                return false;
            const bool isIf = std::strcmp(u.text, "if") == 0;
            const bool isIfElse = std::strcmp(u.text, "ifelse") == 0;
            // `if` needs exactly one block before it and `ifelse` exactly two.
            if ((isIf && second >= 0) || (isIfElse && second < 0) || (!isIf && !isIfElse))
                return false;
            // Fetched after the nested blocks are parsed, because they may have moved the array.
            pdf_calculator_item_t *p = ps.fn->program;
            p[at].kind = PDF_ITEM_OPERATOR;
            p[at].value.i = isIf ? PDF_OP_IF : PDF_OP_IFELSE;
            if (isIfElse) {
                p[at + 1].kind = PDF_ITEM_INDEX;
                // The second block in the text is the one for a false condition.
                p[at + 1].value.i = second;
            }
            p[at + 2].kind = PDF_ITEM_INDEX;
            p[at + 2].value.i = at + 4;
            p[at + 3].kind = PDF_ITEM_INDEX;
            p[at + 3].value.i = ps.pc;
            break;
        }
        case TokClose:
            // Closes the block with a return item, so a run stops there and does not continue into
            // the items behind it.
            return emit(ps, PDF_ITEM_OPERATOR, PDF_OP_RETURN);
        default:
            // The end of the text lands here too, so a block without its closing brace is an
            // error.
            return false;
        }
    }
}

} // namespace

// Parses one block into the program from *pc on. *offset must point just behind the opening brace,
// and depth counts towards the same nesting limit. On success *offset is behind the closing brace
// and *pc behind the block's return item; a failed parse also moves both, to where it stopped.
int pdf_calculator_parse_block(pdf_function_t *fn, const char *text, int length, int *offset,
                               int *pc, int depth)
{
    if (!fn || !text || !offset || !pc || length < 0 || *offset < 0 || *offset > length
        || depth < 0)
        return -1;
    Parser ps {fn, text + *offset, text + length, *pc};
    const bool ok = parseBlock(ps, depth);
    *offset = int(ps.p - text);
    *pc = ps.pc;
    return ok ? 0 : -1;
}

int pdf_calculator_parse(pdf_function_t *fn, const char *text, int length)
{
    if (!fn || !text || length < 0)
        return -1;
    Parser ps {fn, text, text + length, 0};
    // Items go in from index 0, which is where evaluateCalculator starts the run. Parsing ends at
    // the matching closing brace, and text after it is not read.
    if (nextToken(ps).kind != TokOpen || !parseBlock(ps, 0))
        return -1;
    return 0;
}
