#include "pdf/LogCapture.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

using filtertest::fromHex;
using filtertest::zlibCompress;

namespace {

PdfObject *chainName(const char *text)
{
    return new PdfName(QString::fromLatin1(text));
}

PdfArray *array(std::initializer_list<PdfObject *> items)
{
    auto *a = new PdfArray;
    for (PdfObject *o : items)
        a->Append(o);
    return a;
}

PdfDictionary *dict(std::initializer_list<std::pair<const char *, PdfObject *>> entries)
{
    auto *d = new PdfDictionary;
    for (const auto &e : entries)
        d->SetKey(QString::fromLatin1(e.first), e.second);
    return d;
}

// Runs the chain of a stream with the given dictionary over the data.
struct Decoded
{
    QByteArray bytes;
    bool undecoded = false;
};

// limit: the parser's output cap per stage (0 keeps the default).
Decoded runChain(PdfDictionary *dictionary, const QByteArray &data, qint64 limit = 0)
{
    PdfParser parser("", 0);
    if (limit > 0)
        parser.SetDecodeLimit(limit);
    PdfStream stream;
    stream.dict = dictionary;
    stream.SetData(new StreamDevice(data));
    parser.GetStreamBytes(&stream);
    EXPECT_EQ(stream.data->pos(), 0);
    Decoded d;
    stream.GetData(d.bytes);
    d.undecoded = stream.undecoded;
    return d;
}

} // namespace

TEST(FilterChain, DecodesInOrderWithParameters)
{
    const QByteArray plain("hello, filter chain");
    Decoded d = runChain(dict({{"Filter", chainName("FlateDecode")}}), zlibCompress(plain));
    EXPECT_EQ(d.bytes, plain);
    EXPECT_FALSE(d.undecoded);

    // ASCII85 of Flate of PNG-Up rows of 5 columns, parameters only for the second filter.
    const QByteArray rows = fromHex("020102030405"
                                    "020101010101");
    QByteArray a85;
    {
        // Encode with our own decoder's inverse: groups of four bytes to five digits.
        const QByteArray z = zlibCompress(rows);
        for (qsizetype i = 0; i < z.size(); i += 4) {
            const QByteArray group = z.mid(i, 4);
            quint32 v = 0;
            for (int k = 0; k < 4; ++k)
                v = v << 8 | (k < group.size() ? uchar(group[k]) : 0);
            char digits[5];
            for (int k = 4; k >= 0; --k) {
                digits[k] = char('!' + v % 85);
                v /= 85;
            }
            a85.append(digits, group.size() + 1);
        }
        a85 += "~>";
    }
    d = runChain(
        dict({{"Filter", array({chainName("ASCII85Decode"), chainName("FlateDecode")})},
              {"DecodeParms",
               array({new PdfNull,
                      dict({{"Predictor", new PdfNumber(12)}, {"Columns", new PdfNumber(5)}})})}}),
        a85);
    EXPECT_EQ(d.bytes.toHex(),
              QByteArray("0102030405"
                         "0203040506"));
    EXPECT_FALSE(d.undecoded);

    // Inline-image abbreviations.
    d = runChain(dict({{"F", chainName("Fl")}}), zlibCompress(plain));
    EXPECT_EQ(d.bytes, plain);
    d = runChain(dict({{"F", chainName("LZW")}}), fromHex("800b6050220c0c8501"));
    EXPECT_EQ(d.bytes, QByteArray("-----A---B"));
    d = runChain(dict({{"F", array({chainName("AHx"), chainName("RL")})}}), "02414243fe4480>");
    EXPECT_EQ(d.bytes, QByteArray("ABCDDD"));
}

TEST(FilterChain, FailuresKeepTheDataAndMarkTheStream)
{
    struct Case
    {
        const char *label;
        PdfDictionary *dictionary;
        QByteArray data;
        bool undecoded;
    } cases[] = {
        {"jpx stays encoded", dict({{"Filter", chainName("JPXDecode")}}), "\xff\x4f\xff\x51",
         false},
        {"identity crypt", dict({{"Filter", chainName("Crypt")}}), "abc", false},
        {"other crypt",
         dict({{"Filter", chainName("Crypt")},
               {"DecodeParms", dict({{"Name", chainName("StdCF")}})}}),
         "abc", true},
        {"unknown filter", dict({{"Filter", chainName("BogusDecode")}}), "abc", true},
        {"unresolvable reference in a filter array",
         dict({{"Filter", array({new PdfIndirectReference(7, 0)})}}), "abc", true},
        {"bad hex digit", dict({{"Filter", chainName("ASCIIHexDecode")}}), "41g2>", true},
        {"lsb lzw", dict({{"Filter", chainName("LZWDecode")}}), QByteArray("\x00\x01\x02", 3),
         true},
        {"predictor overflow",
         dict({{"Filter", chainName("FlateDecode")},
               {"DecodeParms",
                dict({{"Predictor", new PdfNumber(12)},
                      {"Columns", new PdfNumber(2147483647)},
                      {"Colors", new PdfNumber(32)},
                      {"BitsPerComponent", new PdfNumber(16)}})}}),
         zlibCompress("0123456789"), true},
        {"no filter", dict({{"Length", new PdfNumber(3)}}), "abc", false},
    };
    for (Case &c : cases) {
        const Decoded d = runChain(c.dictionary, c.data);
        EXPECT_EQ(d.bytes, c.data) << c.label;
        EXPECT_EQ(d.undecoded, c.undecoded) << c.label;
    }

    // A failed stage leaves its input to the next one: ASCIIHex fails on "z", RunLength
    // then reads 'z' (122) as a literal run of what is left, and the stream stays marked.
    const Decoded d = runChain(dict({{"Filter", array({chainName("AHx"), chainName("RL")})}}),
                               "zz" + fromHex("02414243"));
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes.toHex(), QByteArray("7a02414243"));
}

TEST(FilterChain, FlateBombFailsTheStream)
{
    const QByteArray z = zlibCompress(QByteArray(4 << 20, '\0'));
    LogCapture log;
    const Decoded d = runChain(dict({{"Filter", chainName("FlateDecode")}}), z, 1 << 20);
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes, z);
    EXPECT_TRUE(log.contains("PdfParser::FlateDecode: decoded data exceed the limit of 1048576 "
                             "bytes; the stage is left undecoded"))
        << qPrintable(log.lines().join('\n'));
}

// An image may decode to its declared size even where that passes the cap of other streams.
TEST(FilterChain, ImageCapFollowsTheDeclaredSize)
{
    const QByteArray pixels(300 * 200 * 3, '\x7f');
    const QByteArray z = zlibCompress(pixels);
    auto image = [](const char *space) {
        return dict({{"Subtype", chainName("Image")},
                     {"Width", new PdfNumber(300)},
                     {"Height", new PdfNumber(200)},
                     {"BitsPerComponent", new PdfNumber(8)},
                     {"ColorSpace", chainName(space)},
                     {"Filter", chainName("FlateDecode")}});
    };
    const qint64 limit = 100000; // below the 180000 bytes of the picture
    Decoded d = runChain(image("DeviceRGB"), z, limit);
    EXPECT_FALSE(d.undecoded);
    EXPECT_EQ(d.bytes, pixels);
    // Declared as gray the picture is three times its declared size: refused.
    d = runChain(image("DeviceGray"), z, limit);
    EXPECT_TRUE(d.undecoded);
    // Inline images chainName their size with the short keys.
    d = runChain(dict({{"W", new PdfNumber(300)},
                       {"H", new PdfNumber(200)},
                       {"BPC", new PdfNumber(8)},
                       {"CS", chainName("RGB")},
                       {"F", chainName("Fl")}}),
                 z, limit);
    EXPECT_FALSE(d.undecoded);
    // Not an image: the cap holds.
    d = runChain(dict({{"Filter", chainName("FlateDecode")}}), z, limit);
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes, z);
}

// The stages of one chain share one output budget (twice the cap): once it is spent, the
// stages left stay undecoded instead of each decoding up to the cap again.
TEST(FilterChain, StagesShareOneOutputBudget)
{
    QByteArray noise(900, '\0');
    quint32 x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    const QByteArray once = zlibCompress(noise);
    const QByteArray twice = zlibCompress(once);
    const QByteArray thrice = zlibCompress(twice);
    ASSERT_GT(twice.size() + once.size() + noise.size(), 2000);
    auto flateTimes = [](int n) {
        auto *filters = new PdfArray;
        for (int i = 0; i < n; ++i)
            filters->Append(chainName("FlateDecode"));
        return dict({{"Filter", filters}});
    };
    Decoded d = runChain(flateTimes(3), thrice, 1000);
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes, once);
    d = runChain(flateTimes(3), thrice, 2000);
    EXPECT_FALSE(d.undecoded);
    EXPECT_EQ(d.bytes, noise);
    // After the budget is gone, further stages are not even started.
    LogCapture log;
    d = runChain(flateTimes(5), thrice, 1000);
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes, once);
    EXPECT_EQ(log.lines().filter("decoded the chain's whole budget of 2000 bytes").size(), 2)
        << qPrintable(log.lines().join('\n'));
}

TEST(FilterChain, CcittWithoutParametersUsesTheFormatDefaults)
{
    // Two rows of 1728 white pixels in one-dimensional coding: make-up 1728 (010011011) and
    // terminating 0 (00110101), each row after an end-of-line code.
    const QByteArray row = "000000000001"
                           "010011011"
                           "00110101";
    QByteArray bitText = row + row;
    QByteArray data((bitText.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < bitText.size(); ++i)
        if (bitText[i] == '1')
            data[i / 8] = char(data[i / 8] | (0x80 >> (i % 8)));
    const Decoded d = runChain(dict({{"Filter", chainName("CCITTFaxDecode")},
                                     {"Width", new PdfNumber(1728)},
                                     {"Height", new PdfNumber(2)}}),
                               data);
    EXPECT_FALSE(d.undecoded);
    EXPECT_EQ(d.bytes, QByteArray(2 * 216, '\xff'));
}
