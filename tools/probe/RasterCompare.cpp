// The comparison behind raster-diff and the reading of binary PPM files.
#include "RasterCompare.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Turns a binary PPM into packed RGB samples and measures how far two such images are apart.
// readBinaryPpm loads the whole file, lets readNetpbmHeader split off the header without judging
// it, and then checks the fields and the sample count itself, writing its outputs only when it
// returns Ok. rasterDiffFigures takes the buffers as they come and checks no lengths, so each must
// hold width * height * 3 bytes.
NetpbmHeader readNetpbmHeader(const QByteArray &data)
{
    // The magic word, width, height and maximum value, separated by white space and #
    // comments; the samples start after the one white-space byte that ends the header.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    NetpbmHeader header;
    qsizetype pos = 0;
    while (header.fields.size() < 3 && pos < data.size()) {
        while (pos < data.size() && space(data[pos]))
            ++pos;
        // A comment is recognised only where a word would begin; the loop then starts over, since
        // more white space or another comment may follow.
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                ++pos;
            continue;
        }
        qsizetype end = pos;
        while (end < data.size() && !space(data[end]))
            ++end;
        const QByteArray word = data.mid(pos, end - pos);
        if (header.magic.isEmpty())
            header.magic = word;
        else
            header.fields.push_back(word.toLong());
        pos = end;
    }
    // In a cut-off header this lies one past the end of the data, so callers must compare it with
    // the size before reading.
    header.samplesAt = pos + 1;
    return header;
}

ProbeImageRead readBinaryPpm(const QString &path, int *w, int *h, QByteArray *rgb)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ProbeImageRead::Failed;
    const QByteArray data = f.readAll();
    const NetpbmHeader header = readNetpbmHeader(data);
    const QByteArray &magic = header.magic;
    const std::vector<long> &fields = header.fields;
    const qsizetype pos = header.samplesAt;
    if (magic == "P5")
        return ProbeImageRead::Failed; // grey: the comparison is of RGB samples
    if (magic != "P6")
        return ProbeImageRead::OtherFormat;
    if (fields.size() < 3 || fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0
        || fields[0] > 20000 || fields[1] > 20000)
        return ProbeImageRead::Failed;
    // Widening before the multiplication keeps the product in qsizetype; the limits above cap it
    // at 1,200,000,000 bytes.
    const qsizetype need = qsizetype(fields[0]) * fields[1] * 3;
    if (data.size() - pos < need)
        return ProbeImageRead::Failed;
    *w = int(fields[0]);
    *h = int(fields[1]);
    *rgb = data.mid(pos, need);
    return ProbeImageRead::Ok;
}

QString rasterDiffFigures(const QByteArray &a, int wa, int ha, const QByteArray &b, int wb, int hb,
                          const RasterDiffBoxes &outside)
{
    // Boxes are half-open: x = 10 with width 5 covers columns 10 to 14.
    const auto excluded = [&outside](long long x, long long y) {
        for (const auto &box : outside) {
            if (x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3])
                return true;
        }
        return false;
    };
    // Compare the common area; renderers may round the page size differently.
    const int w = std::min(wa, wb), h = std::min(ha, hb);
    const auto *pa = reinterpret_cast<const unsigned char *>(a.constData());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.constData());
    double sq = 0;
    long long differing = 0, far = 0, counted = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        // Each image steps by its own width, so rows stay aligned when the widths differ.
        const unsigned char *rowA = pa + qsizetype(y) * wa * 3;
        const unsigned char *rowB = pb + qsizetype(y) * wb * 3;
        for (int x = 0; x < w * 3; ++x) {
            // x counts samples, not pixels: samples 30 to 32 all belong to column 10.
            if (!outside.empty() && excluded(x / 3, y))
                continue;
            ++counted;
            const int d = std::abs(int(rowA[x]) - int(rowB[x]));
            sq += double(d) * d;
            differing += d != 0;
            far += d > 32;
            worst = std::max(worst, d);
        }
    }
    const double samples = outside.empty() ? double(w) * h * 3 : double(counted);
    const double mse = samples > 0 ? sq / samples : 0;
    // Equal images, or a fully excluded area, have no error to divide by and get 99. One pixel
    // with a single sample off by 10 gives mse 100 / 3 = 33.3333 and psnr 32.90.
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    return QString("psnr=%1 mse=%2 differing=%3 far=%4 max=%5 size=%6x%7")
        .arg(psnr, 0, 'f', 2)
        .arg(mse, 0, 'f', 4)
        .arg(differing / std::max(samples, 1.0), 0, 'f', 6)
        .arg(far / std::max(samples, 1.0), 0, 'f', 6)
        .arg(worst)
        .arg(w)
        .arg(h);
}
