// scrivet-probe raster-diff A B: how far two renderings of one page are apart (PSNR, mean
// squared error, share of differing and of far-off samples), over their common area.
#include "ProbeCommands.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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
    const qsizetype need = qsizetype(fields[0]) * fields[1] * 3;
    if (data.size() - pos < need)
        return ProbeImageRead::Failed;
    *w = int(fields[0]);
    *h = int(fields[1]);
    *rgb = data.mid(pos, need);
    return ProbeImageRead::Ok;
}

int probeRasterDiff(const QStringList &args, ProbeImageReader read)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 2) {
        probeErr("usage: scrivet-probe raster-diff A.ppm B.ppm [--outside x,y,w,h[,...]]");
        return 2;
    }
    // Boxes (pixels, from the top-left) whose samples are left out of the comparison.
    std::vector<std::array<long long, 4>> boxes;
    if (a.has("outside")) {
        const QStringList parts = a.value("outside").split(',');
        bool ok = parts.size() % 4 == 0;
        for (qsizetype i = 0; ok && i + 3 < parts.size(); i += 4) {
            std::array<long long, 4> b {};
            for (int k = 0; k < 4 && ok; ++k)
                b[size_t(k)] = parts.at(i + k).trimmed().toLongLong(&ok);
            ok = ok && b[2] >= 0 && b[3] >= 0;
            boxes.push_back(b);
        }
        if (!ok) {
            probeErr("bad --outside: x,y,w,h for each box, whole numbers");
            return 2;
        }
    }
    const auto excluded = [&boxes](long long x, long long y) {
        for (const auto &b : boxes) {
            if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3])
                return true;
        }
        return false;
    };
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    QByteArray p1, p2;
    for (int i = 0; i < 2; ++i) {
        const ProbeImageRead r
            = i == 0 ? read(a.at(0), &w1, &h1, &p1) : read(a.at(1), &w2, &h2, &p2);
        if (r == ProbeImageRead::OtherFormat)
            return kProbeHandOver;
        if (r != ProbeImageRead::Ok) {
            probeErr("cannot read the images");
            return 1;
        }
    }
    // Compare the common area; renderers may round the page size differently.
    const int w = std::min(w1, w2), h = std::min(h1, h2);
    double sq = 0;
    long long differing = 0, far = 0, counted = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            if (!boxes.empty() && excluded(x / 3, y))
                continue;
            ++counted;
            const int d = std::abs(int(uchar(p1[qsizetype(y) * w1 * 3 + x]))
                                   - int(uchar(p2[qsizetype(y) * w2 * 3 + x])));
            sq += double(d) * d;
            differing += d != 0;
            far += d > 32;
            worst = std::max(worst, d);
        }
    const double samples = boxes.empty() ? double(w) * h * 3 : double(counted);
    const double mse = samples > 0 ? sq / samples : 0;
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    probeOutLine(QString("psnr=%1 mse=%2 differing=%3 far=%4 max=%5 size=%6x%7")
                     .arg(psnr, 0, 'f', 2)
                     .arg(mse, 0, 'f', 4)
                     .arg(differing / std::max(samples, 1.0), 0, 'f', 6)
                     .arg(far / std::max(samples, 1.0), 0, 'f', 6)
                     .arg(worst)
                     .arg(w)
                     .arg(h));
    return 0;
}
