#pragma once

// Encodes a one-bit image as the embedded JBIG2 stream that PDF's JBIG2Decode filter reads
// (no file header, no globals): a page information segment, one immediate lossless generic
// region coded with the MQ arithmetic coder (template 0 with its nominal adaptive pixels,
// typical prediction on). No end-of-page segment: PDF leaves it out of embedded streams, and
// readers that follow that (poppler) report one as an unknown segment.

#include <QByteArray>
#include <QtGlobal>

class Jbig2GenericEncoder
{
public:
    // rows: height rows of `stride` bytes each, most significant bit first, 1 black; the bits
    // past the width are ignored. Empty bytes for an unusable image (logged).
    static QByteArray encode(const uchar *rows, qsizetype stride, int width, int height);
};
