/*
 * Checks the string, number parsing and allocation helpers, mostly on malformed, truncated or
 * extreme input. Text conversions are compared with byte sequences, number parsing with the C
 * library's strtod bit by bit, and oversized allocations are expected to end the process. Several
 * helpers return heap blocks which the tests release with std::free.
 */
#include "core/gfx_memory.h"
#include "core/gfx_string.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Without a byte order mark the converter returns its input pointer, which belongs to the string
// and must not be freed. Otherwise the result is a new block, copied here and then released.
std::string utf16ToUtf8(const std::string &in)
{
    char *out = gfx_utf16_bom_to_utf8(in.data(), int(in.size()));
    if (out == in.data())
        return "(unchanged)";
    std::string s(out);
    std::free(out);
    return s;
}

} // namespace

TEST(GfxString, Utf8Decode)
{
    struct Case
    {
        const char *bytes;
        int codePoint;
        int used;
    };
    // A malformed sequence yields U+FFFD and uses up a single byte whatever its length, so
    // decoding resumes at the very next byte.
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xc3\xa9", 0xe9, 2},
        {"\xc0\x80", 0xfffd, 1}, // overlong
        {"\x80", 0xfffd, 1}, // lone continuation byte
        {"\xf0\x9f\x98\x80", 0x1f600, 4},
        {"\xe2\x82\xac", 0x20ac, 3},
        {"\xe0\x80\x80", 0xfffd, 1}, // overlong three-byte form
        {"\xf0\x80\x80\x80", 0xfffd, 1}, // overlong four-byte form
        {"\xf8\x88\x80\x80", 0xfffd, 1},
        {"\xe2\x82", 0xfffd, 1}, // cut short by the terminator
    };
    for (const Case &c : cases) {
        int cp = -1;
        EXPECT_EQ(gfx_utf8_decode(&cp, c.bytes), c.used) << c.bytes;
        EXPECT_EQ(cp, c.codePoint) << c.bytes;
    }
    // A length bound stops the read inside a sequence.
    int cp = 0;
    EXPECT_EQ(gfx_utf8_decode(&cp, "\xc3\xa9", 1), 1);
    EXPECT_EQ(cp, 0xfffd);
}

TEST(GfxString, Utf8EncodeRoundTrip)
{
    char buf[4];
    // 0x110000 is one past the last code point, so U+FFFD is written in its three bytes. The
    // encoder adds no terminator, which is why four bytes are enough and the length is passed on.
    EXPECT_EQ(gfx_utf8_encode(buf, 0x110000), 3);
    EXPECT_EQ(std::string(buf, 3), "\xef\xbf\xbd");
    // The values sit on both sides of the length changes: 0x7ff takes two bytes and 0x800 three,
    // 0xffff three and 0x10000 four.
    for (int cp : {0x41, 0xe9, 0x7ff, 0x800, 0xffff, 0x10000, 0x10ffff}) {
        const int n = gfx_utf8_encode(buf, cp);
        int back = -1;
        EXPECT_EQ(gfx_utf8_decode(&back, buf, n), n);
        EXPECT_EQ(back, cp);
    }
}

TEST(GfxString, Utf16WithByteOrderMark)
{
    using std::string;
    // The lengths are given because the input holds zero bytes. The expected text opens with the
    // UTF-8 byte order mark, and its literal is split so that the A is not read as part of the hex
    // escape.
    EXPECT_EQ(utf16ToUtf8(string("\xfe\xff\x00\x41", 4)),
              "\xef\xbb\xbf"
              "A");
    EXPECT_EQ(utf16ToUtf8(string("\xff\xfe\x41\x00", 4)),
              "\xef\xbb\xbf"
              "A");
    EXPECT_EQ(utf16ToUtf8(string("\x00\x41", 2)), "(unchanged)");
    // An odd last byte is ignored.
    EXPECT_EQ(utf16ToUtf8(string("\xfe\xff\x00\x41\x00", 5)),
              "\xef\xbb\xbf"
              "A");
    // Surrogate pairs become one four-byte sequence (U+1F600), in either byte order.
    EXPECT_EQ(utf16ToUtf8(string("\xfe\xff\xd8\x3d\xde\x00", 6)), "\xef\xbb\xbf\xf0\x9f\x98\x80");
    // D83D and DE00 combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(utf16ToUtf8(string("\xff\xfe\x3d\xd8\x00\xde", 6)), "\xef\xbb\xbf\xf0\x9f\x98\x80");
    // Lone surrogates (high at the end, low on its own) become U+FFFD.
    EXPECT_EQ(utf16ToUtf8(string("\xfe\xff\xdc\x00\x00\x42\xd8\x3d", 8)),
              "\xef\xbb\xbf\xef\xbf\xbd"
              "B\xef\xbf\xbd");
}

TEST(GfxString, BoundedCopies)
{
    char buf[4];
    // The return value is the length the full result would have had, so a value not below the
    // buffer size reveals truncation: 6 for a buffer of 4, which keeps three characters and the
    // terminator.
    EXPECT_EQ(gfx_copy_string(buf, "abcdef", sizeof buf), 6u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(gfx_copy_string(buf, "ab", sizeof buf), 2u);
    EXPECT_STREQ(buf, "ab");

    char app[6] = "ab";
    EXPECT_EQ(gfx_append_string(app, "cd", sizeof app), 4u);
    EXPECT_STREQ(app, "abcd");
    // The 4 characters present and the 4 to add make 8, though only 5 fit beside the terminator.
    EXPECT_EQ(gfx_append_string(app, "efgh", sizeof app), 8u);
    EXPECT_STREQ(app, "abcde");
}

TEST(GfxString, ParseFloat)
{
    // Values out of range give 1 instead of infinity or zero. 1e-50 is different: it fits a double
    // and only becomes 0 when narrowed to float.
    EXPECT_EQ(gfx_parse_float("1e39"), 1.0f);
    EXPECT_EQ(gfx_parse_float("1e-400"), 1.0f);
    EXPECT_EQ(gfx_parse_float("-2.5"), -2.5f);
    EXPECT_EQ(gfx_parse_float("1e-50"), 0.0f);
    EXPECT_EQ(gfx_parse_float("12abc"), 12.0f);
}

namespace {

// What the parsers read before the plain-decimal fast path: the C library's conversion.
float strtodFloat(const char *text)
{
    // strtod sets errno on a range error but never clears it, so a stale ERANGE would turn a good
    // number into 1.
    errno = 0;
    const double v = std::strtod(text, nullptr);
    // The text "inf" sets no ERANGE and is caught by the size test; NaN fails every comparison and
    // needs its own.
    if (errno == ERANGE || std::fabs(v) > double(FLT_MAX) || std::isnan(v))
        return 1.0f;
    return float(v);
}

// Comparing bytes tells -0 from 0, which == treats as equal, and lets identical NaNs match.
template<typename T> bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Every form a content stream or a markup attribute can hand over reads bit for bit as the
// C library reads it, the sign of zero included.
TEST(GfxString, ParseNumbersMatchTheCLibrary)
{
    // The list gathers the edges: 2^53 and its neighbours, where doubles stop holding each whole
    // number, long digit strings, signs without digits, and FLT_MAX followed by a larger value
    // that must read as 1.
    const char *cases[] = {"0",
                           "-0",
                           "+0",
                           "-0.0",
                           "1",
                           "+.5",
                           "-.5",
                           ".5",
                           "-.",
                           ".",
                           "+",
                           "-",
                           "",
                           "1.",
                           "-1.",
                           "--5",
                           "+-5",
                           "5-",
                           "1.5.3",
                           "12abc",
                           " 7",
                           "007",
                           "-000.000100",
                           "0.1",
                           "0.3",
                           "3.14159265358979323846",
                           "123456789012345678901234567890",
                           "9007199254740991",
                           "9007199254740992",
                           "9007199254740993",
                           "900719925474099.3",
                           "0.1234567890123456789012",
                           "0.12345678901234567890123",
                           "0.0000000000000000000000001",
                           "1e5",
                           "1E-3",
                           "1e39",
                           "1e-400",
                           "1e-50",
                           "0x10",
                           "inf",
                           "-nan",
                           "340282346638528859811704183484516925440",
                           "340282356779733661637539395458142568448",
                           "999999999999999999999999999999999999999.9",
                           "2.5e",
                           "1.17549435e-38",
                           "4.9406564584124654e-324",
                           "0.00000000000000000000000000000000000000000000001"};
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(sameBits(gfx_parse_float(text), strtodFloat(text)));
        EXPECT_TRUE(sameBits(gfx_parse_double(text), std::strtod(text, nullptr)));
    }

    // Decimals as content streams write them, across digit counts and point positions.
    std::mt19937_64 random(20261217);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + int(random() % 19);
        // When point equals digits the loop never reaches it, so a whole number without a point is
        // written. The longest text is 22 bytes: a sign, 19 digits, a point and the terminator.
        const int point = int(random() % (digits + 1));
        int n = 0;
        if (random() % 2)
            text[n++] = '-';
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text[n++] = '.';
            text[n++] = char('0' + random() % 10);
        }
        text[n] = 0;
        ASSERT_TRUE(sameBits(gfx_parse_double(text), std::strtod(text, nullptr))) << text;
        ASSERT_TRUE(sameBits(gfx_parse_float(text), strtodFloat(text))) << text;
    }
}

TEST(GfxMemory, ArraysAndStrdup)
{
    EXPECT_EQ(gfx_malloc_array(0, 8), nullptr);
    EXPECT_EQ(gfx_malloc_array(8, 0), nullptr);
    void *p = gfx_malloc_array(4, 4);
    ASSERT_NE(p, nullptr);
    p = gfx_realloc_array(p, 100, 4);
    ASSERT_NE(p, nullptr);
    // A count of zero frees the block and returns null, so p must not be used afterwards.
    EXPECT_EQ(gfx_realloc_array(p, 0, 4), nullptr); // frees the block (LeakSanitizer checks)
    char *s = gfx_strdup("hello");
    EXPECT_STREQ(s, "hello");
    std::free(s);
}

TEST(GfxMemoryDeathTest, OversizedRequestsEndTheProcess)
{
    // The threadsafe style runs each death test in a freshly started process instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The product is 2^32, which would wrap to 0 in 32 bits and pass for an empty request. The
    // empty pattern accepts any error output.
    EXPECT_DEATH(gfx_malloc_array(0x10000, 0x10000), "");
    EXPECT_DEATH(gfx_malloc_array(-1, 4), "");
    EXPECT_DEATH(gfx_realloc_array(nullptr, 4, -4), "");
}
