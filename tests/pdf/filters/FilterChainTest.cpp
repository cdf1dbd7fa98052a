#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

using filtertest::fromHex;
using filtertest::zlibCompress;

namespace {

PdfObject *name(const char *text)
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

Decoded runChain(PdfDictionary *dictionary, const QByteArray &data)
{
    PdfParser parser("", 0);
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
    Decoded d = runChain(dict({{"Filter", name("FlateDecode")}}), zlibCompress(plain));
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
        dict({{"Filter", array({name("ASCII85Decode"), name("FlateDecode")})},
              {"DecodeParms",
               array({new PdfNull,
                      dict({{"Predictor", new PdfNumber(12)}, {"Columns", new PdfNumber(5)}})})}}),
        a85);
    EXPECT_EQ(d.bytes.toHex(),
              QByteArray("0102030405"
                         "0203040506"));
    EXPECT_FALSE(d.undecoded);

    // Inline-image abbreviations.
    d = runChain(dict({{"F", name("Fl")}}), zlibCompress(plain));
    EXPECT_EQ(d.bytes, plain);
    d = runChain(dict({{"F", name("LZW")}}), fromHex("800b6050220c0c8501"));
    EXPECT_EQ(d.bytes, QByteArray("-----A---B"));
    d = runChain(dict({{"F", array({name("AHx"), name("RL")})}}), "02414243fe4480>");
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
        {"jpx stays encoded", dict({{"Filter", name("JPXDecode")}}), "\xff\x4f\xff\x51", false},
        {"identity crypt", dict({{"Filter", name("Crypt")}}), "abc", false},
        {"other crypt",
         dict({{"Filter", name("Crypt")}, {"DecodeParms", dict({{"Name", name("StdCF")}})}}), "abc",
         true},
        {"unknown filter", dict({{"Filter", name("BogusDecode")}}), "abc", true},
        {"unresolvable reference in a filter array",
         dict({{"Filter", array({new PdfIndirectReference(7, 0)})}}), "abc", true},
        {"bad hex digit", dict({{"Filter", name("ASCIIHexDecode")}}), "41g2>", true},
        {"lsb lzw", dict({{"Filter", name("LZWDecode")}}), QByteArray("\x00\x01\x02", 3), true},
        {"predictor overflow",
         dict({{"Filter", name("FlateDecode")},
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
    const Decoded d = runChain(dict({{"Filter", array({name("AHx"), name("RL")})}}),
                               "zz" + fromHex("02414243"));
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes.toHex(), QByteArray("7a02414243"));
}

TEST(FilterChain, FlateBombFailsTheStream)
{
    const QByteArray z = zlibCompress(QByteArray(300 << 20, '\0'));
    const Decoded d = runChain(dict({{"Filter", name("FlateDecode")}}), z);
    EXPECT_TRUE(d.undecoded);
    EXPECT_EQ(d.bytes, z);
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
    const Decoded d = runChain(dict({{"Filter", name("CCITTFaxDecode")},
                                     {"Width", new PdfNumber(1728)},
                                     {"Height", new PdfNumber(2)}}),
                               data);
    EXPECT_FALSE(d.undecoded);
    EXPECT_EQ(d.bytes, QByteArray(2 * 216, '\xff'));
}
