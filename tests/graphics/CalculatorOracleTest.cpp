// Random calculator programs over the operator set, run by our calculator and by
// Ghostscript's PostScript interpreter: the stacks they leave must agree.
//
// The generator builds programs that are valid PostScript and stay clear of the places
// where the calculator deliberately differs from PostScript (listed and checked in
// KnownDifferences below): integers stay far from the 32-bit range, round and bitshift
// see only non-negative operands. Programs that Ghostscript rejects (a domain error such
// as a division by zero) are skipped.
#include "graphics/gfx_function.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Kind { Int, Real, Bool };

// The generator's model of one stack element. Programs are not run while they are built, so only
// the kind and a bound are known, and these decide whether an operator may follow.
struct Entry
{
    Kind kind;
    double mag; // bound of the absolute value of a number
};

// One element of a final stack. b counts when isBool is set, otherwise v; integers and reals share
// v, so the comparison does not tell 2 from 2.0.
struct Value
{
    bool isBool = false;
    bool b = false;
    double v = 0;
};

// 2^30, half the reach of a signed 32-bit integer. add, sub and mul on two integers are not
// generated when the bound of the result passes it.
constexpr double intLimit = 1 << 30;

// Writes random programs while mirroring on stack what each operator does to the operands. text
// and stack must change together: an operator put without its effect on stack would let later
// steps choose operators for operands that are not there.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : rng(seed)
    {
    }

    // Three literals give the first steps operands to work on. rng is not reset, so the next call
    // continues the random sequence.
    std::string program()
    {
        text.clear();
        stack.clear();
        const int steps = pick(4, 24);
        for (int i = 0; i < 3; ++i)
            pushLiteral();
        for (int i = 0; i < steps; ++i)
            step();
        return "{ " + text + "}";
    }

private:
    std::mt19937 rng;
    std::string text;
    std::vector<Entry> stack;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    void put(const std::string &s) { text += s + " "; }
    Entry &top(int below = 0) { return stack[stack.size() - 1 - size_t(below)]; }
    bool isNum(int below = 0) { return int(stack.size()) > below && top(below).kind != Kind::Bool; }
    bool isInt(int below = 0) { return int(stack.size()) > below && top(below).kind == Kind::Int; }
    bool isBool(int below = 0)
    {
        return int(stack.size()) > below && top(below).kind == Kind::Bool;
    }
    void pop(int k = 1) { stack.resize(stack.size() - size_t(k)); }

    void pushLiteral()
    {
        switch (pick(0, 4)) {
        case 0:
        case 1: {
            const int v = pick(-100, 100);
            put(std::to_string(v));
            stack.push_back({Kind::Int, double(std::abs(v))});
            break;
        }
        case 2:
        case 3: {
            const int milli = pick(-100000, 100000);
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%d.%03d", milli / 1000, std::abs(milli % 1000));
            // Integer division drops the sign when the whole part is 0: -250 would print as 0.250,
            // so it is written again as -0.250.
            if (milli < 0 && milli > -1000)
                std::snprintf(buf, sizeof(buf), "-0.%03d", -milli);
            put(buf);
            stack.push_back({Kind::Real, std::fabs(milli / 1000.0)});
            break;
        }
        default:
            put(pick(0, 1) ? "true" : "false");
            stack.push_back({Kind::Bool, 0});
        }
    }

    // A block that maps the number on top to a number of the same kind.
    std::string block(Kind kind, double *mag, double in)
    {
        // Both branches of a conditional leave the same kind, so the model stays right whichever
        // one runs. mag receives a bound for the result; halving, neg and abs keep the old one.
        const int which = pick(0, 3);
        if (kind == Kind::Int) {
            const char *ops[] = {"3 add", "neg", "2 mul", "abs"};
            *mag = which == 0 ? in + 3 : which == 2 ? in * 2 : in;
            return ops[which];
        }
        const char *ops[] = {"1.5 add", "neg", "0.5 mul", "abs"};
        *mag = which == 0 ? in + 1.5 : in;
        return ops[which];
    }

    // Appends one random operation or a literal. A case that finds unsuitable operands breaks out
    // of the switch and ends in pushLiteral, so each step adds something. The switch is reached
    // only with two entries or more, which exch and roll depend on; from twelve entries on,
    // literals come only from that fallback.
    void step()
    {
        if (stack.size() < 2 || (stack.size() < 12 && pick(0, 3) == 0)) {
            pushLiteral();
            return;
        }
        switch (pick(0, 21)) {
        case 0: // unary keeping the kind
            if (isNum()) {
                put(pick(0, 1) ? "abs" : "neg");
                return;
            }
            break;
        case 1:
            if (isNum()) {
                put("cvr");
                top().kind = Kind::Real;
                return;
            }
            break;
        case 2:
            if (isNum() && top().mag < 1e9) {
                put("cvi");
                top().kind = Kind::Int;
                return;
            }
            break;
        case 3:
            if (isNum()) {
                // abs comes before round because the two interpreters round negative halves
                // differently.
                const char *ops[] = {"floor", "ceiling", "truncate", "abs round"};
                const int w = pick(0, 3);
                put(ops[w]);
                if (top().kind == Kind::Real || w < 2)
                    top().kind = Kind::Real;
                // Rounding moves a value by less than 1: ceiling takes 2.3 to 3.
                top().mag += 1;
                return;
            }
            break;
        case 4:
            if (isNum()) {
                // "abs 1 add" makes the operand at least 1, inside the domain of sqrt, ln and log.
                const char *ops[]
                    = {"sin", "cos", "abs 1 add sqrt", "abs 1 add ln", "abs 1 add log"};
                const int w = pick(0, 4);
                put(ops[w]);
                const double m = top().mag;
                top() = {Kind::Real, w < 2 ? 1.0 : w == 2 ? std::sqrt(m) + 1 : std::log(m + 1) + 1};
                return;
            }
            break;
        case 5:
            if (isNum() && top().mag < 100) {
                const int e = pick(-3, 3);
                // The base is at least 0.5, so neither a zero nor a negative base reaches exp. The
                // bound adds both extremes: the largest base cubed, and 0.5 to the power -3, which
                // is 8.
                put("abs 0.5 add " + std::to_string(e) + " exp");
                top() = {Kind::Real, std::pow(top().mag + 0.5, 3) + 8};
                return;
            }
            break;
        case 6:
        case 7: // add sub mul div
            if (isNum(0) && isNum(1)) {
                const Entry b = top(0), a = top(1);
                const bool ints = a.kind == Kind::Int && b.kind == Kind::Int;
                const int w = pick(0, 3);
                double mag = w < 2 ? a.mag + b.mag : w == 2 ? a.mag * b.mag : HUGE_VAL;
                // Two integers bounded by 40000 could multiply to 1.6e9, over intLimit, so a
                // literal is pushed instead. Division is exempt because it yields a real.
                if (ints && w < 3 && mag > intLimit)
                    break;
                const char *ops[] = {"add", "sub", "mul", "div"};
                put(ops[w]);
                pop(2);
                stack.push_back({ints && w < 3 ? Kind::Int : Kind::Real, mag});
                return;
            }
            break;
        case 8: // integer division
            if (isInt(0) && isInt(1)) {
                // Neither quotient nor remainder exceeds the dividend in magnitude. A zero divisor
                // is possible and makes Ghostscript reject the program.
                const double mag = top(1).mag;
                put(pick(0, 1) ? "idiv" : "mod");
                pop(2);
                stack.push_back({Kind::Int, mag});
                return;
            }
            break;
        case 9:
            // Five places to the left multiply by 32, so the bound must leave room for that;
            // shifts to the right only shrink the value.
            if (isInt() && top().mag * 32 < intLimit) {
                put("abs " + std::to_string(pick(-5, 5)) + " bitshift");
                top().mag *= 32;
                return;
            }
            break;
        case 10: // bitwise and logical
            if ((isInt(0) && isInt(1)) || (isBool(0) && isBool(1))) {
                const char *ops[] = {"and", "or", "xor"};
                put(ops[pick(0, 2)]);
                const Entry b = top(0), a = top(1);
                pop(2);
                // The bits of two numbers can combine to more than either: 5 or 10 is 15, within 2
                // * 10 + 1 = 21.
                stack.push_back({a.kind, 2 * std::max(a.mag, b.mag) + 1});
                return;
            }
            if (isInt() || isBool()) {
                put("not");
                // On an integer, not turns x into -x - 1, so 5 becomes -6.
                top().mag += 1;
                return;
            }
            break;
        case 11:
            if (isNum(0) && isNum(1)) {
                put("atan");
                pop(2);
                stack.push_back({Kind::Real, 360});
                return;
            }
            break;
        case 12:
        case 13: // comparisons
            if ((isNum(0) && isNum(1)) || (isBool(0) && isBool(1))) {
                const bool nums = isNum(0);
                const char *ops[] = {"eq", "ne", "ge", "gt", "le", "lt"};
                // Booleans have no order, so only eq and ne are drawn for them.
                put(ops[nums ? pick(0, 5) : pick(0, 1)]);
                pop(2);
                stack.push_back({Kind::Bool, 0});
                return;
            }
            break;
        case 14:
            put("dup");
            stack.push_back(top());
            return;
        case 15:
            put("exch");
            std::swap(top(0), top(1));
            return;
        case 16:
            if (stack.size() > 1) {
                put("pop");
                pop();
                return;
            }
            break;
        case 17: {
            const int k = pick(1, std::min(3, int(stack.size())));
            put(std::to_string(k) + " copy");
            // The stack grows with each push, so the same offset k walks up the copied group: a b
            // with k 2 gets a, then b.
            for (int i = 0; i < k; ++i)
                stack.push_back(stack[stack.size() - size_t(k)]);
            return;
        }
        case 18: {
            const int k = pick(0, int(stack.size()) - 1);
            put(std::to_string(k) + " index");
            stack.push_back(top(k));
            return;
        }
        case 19: {
            const int k = pick(2, std::min(4, int(stack.size())));
            const int j = pick(-3, 3);
            put(std::to_string(k) + " " + std::to_string(j) + " roll");
            // Brings j into 0..k-1, since % keeps the sign: j -1 with k 3 gives 2. The rotation
            // then moves that many top entries below the rest: a b c with 1 turn becomes c a b.
            const int turns = ((j % k) + k) % k;
            std::rotate(stack.end() - k, stack.end() - turns, stack.end());
            return;
        }
        case 20:
        case 21: // conditionals on a number under a boolean
            if (isBool(0) && isNum(1)) {
                const Entry n = top(1);
                double m1 = 0, m2 = 0;
                const std::string b1 = block(n.kind, &m1, n.mag);
                if (pick(0, 1)) {
                    put("{ " + b1 + " } if");
                } else {
                    const std::string b2 = block(n.kind, &m2, n.mag);
                    put("{ " + b1 + " } { " + b2 + " } ifelse");
                }
                pop();
                // With "if" the block may not run, so the old bound counts beside those of the
                // blocks; m2 stays 0 when there is no second block.
                top().mag = std::max({n.mag, m1, m2});
                // The generator cannot tell which branch will run, so cvr takes an integer that
                // may have passed the limit out of later integer arithmetic.
                if (top().kind == Kind::Int && top().mag > intLimit) {
                    put("cvr");
                    top().kind = Kind::Real;
                }
                return;
            }
            break;
        }
        pushLiteral();
    }
};

// Parses and runs program on an empty stack and returns what is left, bottom first. When parsing
// fails, ok becomes false and the result stays empty; fn is released on both paths.
std::vector<Value> runOurs(const std::string &program, bool *ok)
{
    std::vector<Value> out;
    pdf_function_t *fn = pdf_function_create(4);
    *ok = pdf_calculator_parse(fn, program.c_str(), int(program.size())) == 0;
    if (*ok) {
        pdf_calculator_stack_t stack;
        stack.count = 0;
        pdf_calculator_run(fn->program, fn->capacity, &stack, 0);
        for (int i = 0; i < stack.count; ++i) {
            const pdf_calculator_value_t &v = stack.items[i];
            Value r;
            r.isBool = v.kind == PDF_CALC_BOOL;
            r.b = r.isBool && v.value.i;
            r.v = v.kind == PDF_CALC_INT ? v.value.i : v.kind == PDF_CALC_REAL ? v.value.f : 0;
            out.push_back(r);
        }
    }
    pdf_function_release(fn);
    return out;
}

// Runs every program in one Ghostscript session; each result is the stack bottom first,
// or none when Ghostscript raised an error.
std::vector<std::vector<Value>> runGhostscript(const std::vector<std::string> &programs,
                                               std::vector<bool> *failed)
{
    // r takes one program block. mark goes below it, so whatever the program leaves can be counted
    // and cleared. After an error it prints ERR; otherwise index runs from count - 1 down to 0,
    // which prints the stack 1 2 3 in that order. Either way "--" closes the result.
    std::string ps = "/r { mark exch stopped { cleartomark (ERR) = } { counttomark 1 sub -1 0 "
                     "{ index == } for cleartomark } ifelse (--) = } def\n";
    for (const std::string &p : programs)
        ps += p + " r\n";
    const QString file = testsupport::tempDir() + "/programs.ps";
    testsupport::writeFile(file, QByteArray::fromStdString(ps));
    const testsupport::ToolResult res = testsupport::runTool(
        "gs", {"-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE", file});
    std::vector<std::vector<Value>> results;
    failed->clear();
    std::vector<Value> current;
    bool error = false;
    for (const QByteArray &raw : res.out.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // results and failed grow together here, so entry i of both belongs to programs[i].
        if (line == "--") {
            results.push_back(current);
            failed->push_back(error);
            current.clear();
            error = false;
        } else if (line == "ERR") {
            // Only sets the flag; the "--" that follows stores the result, which is then empty.
            error = true;
        } else {
            Value v;
            if (line == "true" || line == "false") {
                v.isBool = true;
                v.b = line == "true";
            } else {
                v.v = line.toDouble();
            }
            current.push_back(v);
        }
    }
    return results;
}

// The tolerance is relative for large numbers and absolute below 1: 1000000 and 1000005 agree
// because 5 is under 10. Infinities must match exactly, and NaN matches nothing.
bool close(const Value &a, const Value &b)
{
    if (a.isBool != b.isBool)
        return false;
    if (a.isBool)
        return a.b == b.b;
    if (!std::isfinite(a.v) || !std::isfinite(b.v))
        return a.v == b.v;
    const double diff = std::fabs(a.v - b.v);
    return diff <= 1e-5 * std::max({1.0, std::fabs(a.v), std::fabs(b.v)});
}

std::string show(const std::vector<Value> &stack)
{
    std::string s;
    for (const Value &v : stack)
        s += (v.isBool ? (v.b ? "true" : "false") : std::to_string(v.v)) + " ";
    return s;
}

} // namespace

SCRIVET_TEST_KIND("OracleCalculator", "oracle", 300);

TEST(OracleCalculator, RandomProgramsAgreeWithGhostscript)
{
    REQUIRE_TOOL("gs");
    Generator gen(20261214);
    std::vector<std::string> programs;
    for (int i = 0; i < 600; ++i)
        programs.push_back(gen.program());
    std::vector<bool> gsFailed;
    const auto gsResults = runGhostscript(programs, &gsFailed);
    // gsResults and gsFailed are indexed by program below, so a session that stopped early has to
    // fail here.
    ASSERT_EQ(gsResults.size(), programs.size());

    // Counts the programs that reach the comparison; of the 600 at most 199 may be skipped.
    int compared = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        bool parsed = false;
        const std::vector<Value> ours = runOurs(programs[i], &parsed);
        ASSERT_TRUE(parsed) << programs[i];
        if (gsFailed[i])
            continue;
        bool finite = true;
        for (const Value &v : gsResults[i])
            finite &= v.isBool || std::isfinite(v.v);
        if (!finite)
            continue;
        ++compared;
        bool same = ours.size() == gsResults[i].size();
        for (size_t k = 0; same && k < ours.size(); ++k)
            same = close(ours[k], gsResults[i][k]);
        EXPECT_TRUE(same) << programs[i] << "\n  ours: " << show(ours)
                          << "\n  gs:   " << show(gsResults[i]);
    }
    // Most programs are free of domain errors; a generator fault would show here.
    EXPECT_GT(compared, 400);
}

// Where the calculator deliberately differs from PostScript.
TEST(OracleCalculator, KnownDifferences)
{
    REQUIRE_TOOL("gs");
    // Each case pins both results, so a change on either side shows. 65536 * 65536 is 2^32, whose
    // low 32 bits are 0; -16 shifted right by 28 with zeros coming in keeps its top four bits, all
    // ones, which is 15.
    struct
    {
        const char *program;
        double ours; // what the calculator gives
        double gs; // what PostScript gives
        const char *why;
    } cases[] = {
        {"{ -2.5 round }", -3, -2, "round takes halves away from zero"},
        {"{ 2147483647 1 add }", -2147483648.0, 2147483648.0, "integers wrap in 32 bits"},
        {"{ 65536 65536 mul }", 0, 4294967296.0, "integers wrap in 32 bits"},
        {"{ -16 -28 bitshift }", 15, -1, "right shifts bring in zeros"},
    };
    std::vector<std::string> programs;
    for (const auto &c : cases)
        programs.push_back(c.program);
    std::vector<bool> gsFailed;
    const auto gsResults = runGhostscript(programs, &gsFailed);
    ASSERT_EQ(gsResults.size(), programs.size());
    for (size_t i = 0; i < programs.size(); ++i) {
        bool parsed = false;
        const std::vector<Value> ours = runOurs(programs[i], &parsed);
        // A failed parse leaves ours empty and a Ghostscript error leaves its result empty, so the
        // two size checks cover both and guard the access to element 0.
        ASSERT_EQ(ours.size(), 1u) << cases[i].program;
        EXPECT_EQ(ours[0].v, cases[i].ours) << cases[i].program << ": " << cases[i].why;
        ASSERT_EQ(gsResults[i].size(), 1u) << cases[i].program;
        EXPECT_EQ(gsResults[i][0].v, cases[i].gs) << cases[i].program;
    }
}
