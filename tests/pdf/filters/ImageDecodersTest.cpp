/*
 * Checks the JPEG and JPEG 2000 decoders on images built in memory. The JPEG tests compress a
 * computed gradient with libjpeg, decode it and compare sizes and samples. The JPEG 2000 tests
 * encode a QImage and expect the lossless codestream to give back the same RGB bytes. Both then
 * cut or overwrite valid data to see how the decoders end. The oracle test exchanges files with
 * the OpenJPEG tools through a temporary directory.
 */
#include "pdf/PdfDecoders.h"
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

namespace {

// A JPEG made with libjpeg from interleaved samples (1, 3 or 4 components).
QByteArray makeJpeg(int width, int height, int components, const QByteArray &samples,
                    int quality = 100)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself. The caller owns that
    // memory, so it is copied into out and then released with free().
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The input colour space must be set by now, since the defaults derive the stored one from it:
    // RGB becomes YCbCr, while grey and CMYK are stored unconverted.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Rows are read in place, so
    // samples must hold width * height * components bytes.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(samples.constData())
                                                  + c.next_scanline * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return out;
}

// Interleaved samples, each channel 40 above the one before, modulo 256. At 10 x 2 with three
// components the largest is 27 + 5 + 80 = 112, so nothing wraps, the chroma stays constant and
// JPEG loses little.
QByteArray gradient(int width, int height, int components)
{
    QByteArray s;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                s.append(char((x * 3 + y * 5 + c * 40) & 0xff));
    return s;
}

int maxDifference(const QByteArray &a, const QByteArray &b)
{
    // 1000 lies beyond the largest byte difference, 255, so a wrong size also fails the tolerance
    // check.
    if (a.size() != b.size())
        return 1000;
    int worst = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        worst = qMax(worst, qAbs(int(uchar(a[i])) - int(uchar(b[i]))));
    return worst;
}

} // namespace

TEST(DctDecode, SizesComponentsAndPassThrough)
{
    struct Case
    {
        int components;
        int expectedBytes;
    } cases[] = {{1, 20}, {3, 60}, {4, 80}};
    for (const Case &c : cases) {
        const QByteArray samples = gradient(10, 2, c.components);
        QByteArray out;
        JpegInfo info;
        EXPECT_EQ(dctDecodeBytes(makeJpeg(10, 2, c.components, samples), out, &info),
                  DecodeResult::Ok);
        EXPECT_EQ(out.size(), c.expectedBytes) << c.components;
        EXPECT_EQ(info.components, c.components);
        // Quality 100: close to the samples, in their order (R G B, C M Y K as stored).
        EXPECT_LE(maxDifference(out, samples), 12) << c.components;
    }
    // Not a JPEG: the stage fails, so that the chain keeps the bytes and marks them.
    QByteArray out;
    EXPECT_EQ(dctDecodeBytes("\x01\x02\x03", out), DecodeResult::Failed);
    // A little junk before the start marker is skipped.
    const QByteArray gray = gradient(10, 2, 1);
    out.clear();
    EXPECT_EQ(dctDecodeBytes("\r\n" + makeJpeg(10, 2, 1, gray), out), DecodeResult::Ok);
    EXPECT_EQ(out.size(), 20);
}

TEST(DctDecode, DamagedDataFailOrTruncateWithoutEndingTheProcess)
{
    const QByteArray samples = gradient(64, 48, 3);
    const QByteArray jpeg = makeJpeg(64, 48, 3, samples, 90);

    // Truncated: as many rows as the image declares.
    QByteArray out;
    // Any result but Failed is accepted, as long as the buffer has the full 64 * 48 * 3 = 9216
    // bytes.
    const DecodeResult r = dctDecodeBytes(jpeg.left(jpeg.size() * 2 / 3), out);
    EXPECT_NE(r, DecodeResult::Failed);
    EXPECT_EQ(out.size(), 64 * 48 * 3);

    // Only the header start: no frame, the stage fails.
    out.clear();
    // 20 bytes cover the start marker (2) and the JFIF segment (18), so the frame header is cut
    // off.
    EXPECT_EQ(dctDecodeBytes(jpeg.left(20), out), DecodeResult::Failed);

    // Corrupted entropy data and corrupted tables.
    for (qsizetype at : {jpeg.size() / 2, qsizetype(30), qsizetype(100), qsizetype(170)}) {
        QByteArray bad = jpeg;
        // The bytes written lie between 0x50 and 0x5f, so no new 0xff marker prefix appears, and
        // the end marker in the last two bytes stays intact.
        for (int i = 0; i < 16 && at + i < bad.size() - 2; ++i)
            bad[at + i] = char(0x5a ^ i);
        out.clear();
        dctDecodeBytes(bad, out); // must simply return
    }

    // A 65500 x 65500 CMYK header: the size check fails the stage before allocating.
    QByteArray cmyk = makeJpeg(8, 8, 4, gradient(8, 8, 4));
    // After the marker (2), length (2) and precision (1) come the height at +5 and the width at
    // +7, high byte first. 0xffdc is 65500, so the samples would need 65500 * 65500 * 4 bytes,
    // about 17 GB.
    const qsizetype sof = cmyk.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    cmyk[sof + 5] = char(0xff);
    cmyk[sof + 6] = char(0xdc);
    cmyk[sof + 7] = char(0xff);
    cmyk[sof + 8] = char(0xdc);
    out.clear();
    EXPECT_EQ(dctDecodeBytes(cmyk, out), DecodeResult::Failed);
    EXPECT_TRUE(out.isEmpty());
}

TEST(JpxDecode, EncoderRoundTripAndDamage)
{
    QImage image(17, 9, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 15, y * 28, (x * y) & 0xff));
    Jpeg2000Encoder encoder;
    int length = 0;
    unsigned char *bytes = encoder.encode(image, true, &length);
    ASSERT_NE(bytes, nullptr);
    const QByteArray j2k(reinterpret_cast<const char *>(bytes), length);
    delete[] bytes;
    ASSERT_GE(j2k.size(), 4);
    EXPECT_EQ(uchar(j2k[0]), 0xFF);
    EXPECT_EQ(uchar(j2k[1]), 0x4F);

    JpxImage decoded;
    ASSERT_TRUE(decodeJpx(j2k, decoded));
    EXPECT_EQ(decoded.width, 17);
    EXPECT_EQ(decoded.height, 9);
    EXPECT_EQ(decoded.components, 3);
    EXPECT_FALSE(decoded.hasAlpha);
    QByteArray expected;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            expected.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    EXPECT_EQ(decoded.samples, expected); // lossless

    // Lossy: five layers, still decodable and close.
    bytes = encoder.encode(image, false, &length);
    ASSERT_NE(bytes, nullptr);
    const QByteArray lossy(reinterpret_cast<const char *>(bytes), length);
    delete[] bytes;
    JpxImage lossyImage;
    EXPECT_TRUE(decodeJpx(lossy, lossyImage));

    // Damaged and truncated data fail or decode, but never crash.
    JpxImage scratch;
    EXPECT_FALSE(decodeJpx(QByteArray(1, '\xff'), scratch));
    EXPECT_FALSE(decodeJpx(j2k.left(10), scratch));
    // Each step tries two kinds of damage at one offset: the data cut there, and a single byte
    // changed there. XOR with a nonzero mask makes sure that the byte differs. Either outcome is
    // accepted, so the results are not checked.
    for (int cut = 20; cut < j2k.size(); cut += 37) {
        JpxImage partial;
        decodeJpx(j2k.left(cut), partial);
        QByteArray bad = j2k;
        bad[cut] = char(bad[cut] ^ 0xA5);
        decodeJpx(bad, partial);
    }

    // Oversized header: image size is checked before decoding.
    JpxImage big;
    // 17 x 9 is 153 pixels, above the limit of 100 given here; the same data decoded under the
    // default limit.
    EXPECT_FALSE(decodeJpx(j2k, big, 100));
}

SCRIVET_TEST_KIND("OracleJpx", "oracle", 120);

TEST(OracleJpx, OpenJpegToolsReadOurEncoderAndPrecisionsScale)
{
    REQUIRE_TOOL("opj_dump");
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    const QString dir = testsupport::tempDir();
    QImage image(32, 20, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    Jpeg2000Encoder encoder;
    int length = 0;
    unsigned char *bytes = encoder.encode(image, false, &length);
    ASSERT_NE(bytes, nullptr);
    ASSERT_TRUE(testsupport::writeFile(dir + "/lossy.j2k",
                                       QByteArray(reinterpret_cast<const char *>(bytes), length)));
    delete[] bytes;
    auto r = testsupport::runTool("opj_dump", {"-i", dir + "/lossy.j2k"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("numlayers=5")) << r.out.constData();
    r = testsupport::runTool("opj_decompress",
                             {"-i", dir + "/lossy.j2k", "-o", dir + "/lossy.ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();

    // A 16-bit grey image gives the high byte; JP2 and J2K give the same samples.
    QByteArray pgm = "P5\n3 2\n65535\n";
    // 0x12ff must give 12 and 0x7f80 must give 7f. Adding half before the shift would give 13 and
    // 80, so these two values pin down truncation.
    const quint16 values[6] = {0x0000, 0x12ff, 0x8000, 0xfe01, 0xffff, 0x7f80};
    for (quint16 v : values)
        pgm.append(char(v >> 8)).append(char(v & 0xff));
    ASSERT_TRUE(testsupport::writeFile(dir + "/g16.pgm", pgm));
    for (const char *ext : {"j2k", "jp2"}) {
        const QString out = dir + "/g16." + ext;
        r = testsupport::runTool("opj_compress", {"-n", "2", "-i", dir + "/g16.pgm", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        JpxImage g;
        ASSERT_TRUE(decodeJpx(testsupport::readFile(out), g)) << ext;
        EXPECT_EQ(g.components, 1);
        EXPECT_EQ(g.samples.toHex(), QByteArray("001280feff7f")) << ext;
    }

    // A 4-bit grey image is scaled to 0..255.
    QByteArray raw4;
    raw4.append(char(0)).append(char(5)).append(char(10)).append(char(15));
    ASSERT_TRUE(testsupport::writeFile(dir + "/g4.raw", raw4));
    // -F describes the headerless input: 4 wide, 1 high, 1 component, 4 bits, unsigned. Samples
    // scale by 255 / 15 = 17, so 0, 5, 10 and 15 become 00, 55, aa and ff.
    r = testsupport::runTool(
        "opj_compress",
        {"-n", "1", "-F", "4,1,1,4,u", "-i", dir + "/g4.raw", "-o", dir + "/g4.j2k"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    JpxImage g4;
    ASSERT_TRUE(decodeJpx(testsupport::readFile(dir + "/g4.j2k"), g4));
    EXPECT_EQ(g4.samples.toHex(), QByteArray("0055aaff"));
}
