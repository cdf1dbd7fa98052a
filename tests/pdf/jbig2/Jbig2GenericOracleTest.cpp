// Generic regions coded by a small arithmetic encoder written for the test: every template,
// with and without typical prediction and with moved adaptive pixels, must come back
// unchanged from our decoder and from jbig2dec.
#include "Jbig2TestStreams.h"

#include "pdf/jbig2/Jbig2ArithmeticEncoder.h"

#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace jbig2test;

namespace {

using Rows = std::vector<std::vector<int>>;

int pixel(const Rows &r, int x, int y)
{
    return y >= 0 && y < int(r.size()) && x >= 0 && x < int(r[0].size()) ? r[size_t(y)][size_t(x)]
                                                                         : 0;
}

// Context of pixel (x, y), formed from scratch: rows above first, leftmost pixel most
// significant, then the adaptive pixels.
quint32 context(const Rows &r, int templ, int x, int y, const int *atx, const int *aty)
{
    struct Span
    {
        int dy, from, to;
    };
    static const std::vector<Span> spans[4] = {
        {{-2, -1, 1}, {-1, -2, 2}, {0, -4, -1}},
        {{-2, -1, 2}, {-1, -2, 2}, {0, -3, -1}},
        {{-2, -1, 1}, {-1, -2, 1}, {0, -2, -1}},
        {{-1, -3, 1}, {0, -4, -1}},
    };
    quint32 cx = 0;
    for (const Span &s : spans[templ])
        for (int dx = s.from; dx <= s.to; ++dx)
            cx = (cx << 1) | quint32(pixel(r, x + dx, y + s.dy));
    for (int k = 0; k < (templ == 0 ? 4 : 1); ++k)
        cx = (cx << 1) | quint32(pixel(r, x + atx[k], y + aty[k]));
    return cx;
}

QByteArray encodeGeneric(const Rows &r, int templ, bool tpgdon, const int *atx, const int *aty)
{
    // Row contexts for typical prediction: the pixel patterns the standard names.
    static const quint32 ltpContext[4] = {0x3953, 0x079A, 0x0E3, 0x18B};
    Jbig2ArithmeticEncoder e(1 << 16);
    int ltp = 0;
    for (int y = 0; y < int(r.size()); ++y) {
        if (tpgdon) {
            const bool same = y > 0
                ? r[size_t(y)] == r[size_t(y - 1)]
                : std::all_of(r[0].begin(), r[0].end(), [](int v) { return v == 0; });
            e.encode(ltpContext[templ], int(same) != ltp);
            ltp = same;
            if (same)
                continue;
        }
        for (int x = 0; x < int(r[0].size()); ++x)
            e.encode(context(r, templ, x, y, atx, aty), r[size_t(y)][size_t(x)]);
    }
    return e.finish();
}

} // namespace

SCRIVET_TEST_KIND("OracleJbig2", "oracle", 300);

TEST(OracleJbig2, GenericTemplatesRoundTripThroughJbig2dec)
{
    REQUIRE_TOOL(QStringLiteral("jbig2dec"));
    // A noisy 157 x 101 picture with repeated rows (for typical prediction) and an empty first
    // row: large enough that every 10-bit context occurs, so that a row context for typical
    // prediction that is not the standard's one shares state with real pixels and shows.
    const int w = 157;
    const int h = 101;
    Rows rows(size_t(h), std::vector<int>(size_t(w), 0));
    quint32 seed = 12345;
    for (int y = 1; y < h; ++y) {
        if (y % 5 == 3) {
            rows[size_t(y)] = rows[size_t(y - 1)];
            continue;
        }
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            rows[size_t(y)][size_t(x)] = ((seed >> 16) % 7 < 3) || (x > 10 && x < 20 && y > 80);
        }
    }
    const int defaultAtx[4] = {3, -3, 2, -2};
    const int defaultAty[4] = {-1, -1, -2, -2};
    const int movedAtx[4] = {-5, 2, -1, 4};
    const int movedAty[4] = {0, -2, -1, -1};
    const QString dir = testsupport::tempDir();
    for (int templ = 0; templ < 4; ++templ) {
        for (bool tpgdon : {false, true}) {
            for (bool moved : {false, true}) {
                const int *atx = moved ? movedAtx : defaultAtx;
                const int *aty = moved ? movedAty : defaultAty;
                QByteArray data = regionInfo(quint32(w), quint32(h));
                data.append(char((templ << 1) | (tpgdon ? 0x08 : 0)));
                for (int k = 0; k < (templ == 0 ? 4 : 1); ++k) {
                    data.append(char(atx[k]));
                    data.append(char(aty[k]));
                }
                data += encodeGeneric(rows, templ, tpgdon, atx, aty);
                const QByteArray stream = segment(0, 48, {}, 1, pageInfo(quint32(w), quint32(h)))
                    + segment(1, 38, {}, 1, data);
                const QString what = QStringLiteral("template %1, tpgdon %2, moved %3")
                                         .arg(templ)
                                         .arg(tpgdon)
                                         .arg(moved);
                const Page ours = decode(stream);
                testsupport::writeFile(dir + QStringLiteral("/g.jb2"), stream);
                const QString out = dir + QStringLiteral("/g.pbm");
                const auto r = testsupport::runTool(QStringLiteral("jbig2dec"),
                                                    {QStringLiteral("-e"), QStringLiteral("-t"),
                                                     QStringLiteral("pbm"), QStringLiteral("-o"),
                                                     out, dir + QStringLiteral("/g.jb2")});
                ASSERT_EQ(r.exitCode, 0) << qPrintable(what);
                const QImage theirs(out);
                ASSERT_EQ(theirs.size(), QSize(w, h)) << qPrintable(what);
                ASSERT_EQ(QSize(ours.width, ours.height), QSize(w, h)) << qPrintable(what);
                int oursWrong = 0, theirsWrong = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const int want = rows[size_t(y)][size_t(x)];
                        oursWrong += (ours.pixels[y * w + x] != 0) != (want != 0);
                        theirsWrong += (qGray(theirs.pixel(x, y)) < 128) != (want != 0);
                    }
                }
                EXPECT_EQ(oursWrong, 0) << qPrintable(what);
                EXPECT_EQ(theirsWrong, 0) << qPrintable(what);
            }
        }
    }
}
