#pragma once

// The comparison behind `scrivet-probe raster-diff`, with the reading of binary PPM files.
// Plain Qt Core, so that the test helpers can compare two drawings in their own process with
// the same code (a probe start costs far more than the comparison).

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// The header of a binary Netpbm file (P5, P6): its magic word, width, height and maximum
// value (as far as the data hold them) and where its samples start.
struct NetpbmHeader
{
    QByteArray magic;
    std::vector<long> fields;
    qsizetype samplesAt = 0;
};
NetpbmHeader readNetpbmHeader(const QByteArray &data);

enum class ProbeImageRead { Ok, Failed, OtherFormat };
// Binary PPM (P6, 8 bits) only; OtherFormat for a file that is no PPM or PGM.
ProbeImageRead readBinaryPpm(const QString &path, int *w, int *h, QByteArray *rgb);

// Boxes (x, y, w, h in pixels from the top-left) left out of a comparison.
using RasterDiffBoxes = std::vector<std::array<long long, 4>>;
// How far two RGB images (3 bytes a pixel, rows packed) are apart over their common area:
// "psnr=P mse=M differing=D far=F max=X size=WxH", the share of differing samples and of
// samples more than 32 apart, and the largest difference of one sample.
QString rasterDiffFigures(const QByteArray &a, int wa, int ha, const QByteArray &b, int wb, int hb,
                          const RasterDiffBoxes &outside);
