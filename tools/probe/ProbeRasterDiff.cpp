// scrivet-probe raster-diff A B: how far two renderings of one page are apart (PSNR, mean
// squared error, share of differing and of far-off samples), over their common area.
#include "ProbeCommands.h"

#include <array>

int probeRasterDiff(const QStringList &args, ProbeImageReader read)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 2) {
        probeErr("usage: scrivet-probe raster-diff A.ppm B.ppm [--outside x,y,w,h[,...]]");
        return 2;
    }
    // Boxes (pixels, from the top-left) whose samples are left out of the comparison.
    RasterDiffBoxes boxes;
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
    probeOutLine(rasterDiffFigures(p1, w1, h1, p2, w2, h2, boxes));
    return 0;
}
