#pragma once

#include "pdf/PdfDecoders.h"

#include <QByteArray>

// The JBIG2Decode stage over whole buffers: decodes the data (after the globals, when
// given) and puts page 1 into out, one byte per pixel (0 white, 255 black), rows from the
// top. Width and height are the image's declared size (0 when not known); the decoder's
// limits follow them. Data without a page 1 give empty output.
DecodeResult jbig2DecodeBytes(const QByteArray &data, const QByteArray &globals, QByteArray &out,
                              int width = 0, int height = 0);
