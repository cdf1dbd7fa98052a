#pragma once

// The TIFF writer of the image export: one-page TIFF files from uncompressed BMP files
// (1, 4, 8, 16, 24 or 32 bits per pixel), and a multi-page output that page files are
// appended to. All state lives in the object, so two exports never share an output.

#include "model/ModelHosts.h"

#include <QString>

struct tiff;

class TiffWriter : public TiffSink
{
public:
    TiffWriter() = default;
    ~TiffWriter() override;
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    // compression: 5 LZW, 32946 or 8 Deflate, 3 CCITT G3, 4 CCITT G4, 7 JPEG, anything else
    // none. The fax codes need a one-bit BMP; they are written min-is-white, each bit mapped
    // through the BMP's palette so that paper stays white.
    bool bmpToTiff(const QString &bmpPath, const QString &tiffPath, int compression,
                   int jpegQuality) override;
    // Creates the multi-page output; the pages appended take the compression.
    bool open(const QString &path, int compression) override;
    // Copies every image of a TIFF file to the output, recompressed.
    bool appendFile(const QString &path) override;
    bool close() override;

    // libtiff's code for one of ours (32946 becomes Deflate's 8).
    static int tiffCompression(int code);

private:
    tiff *m_output = nullptr;
    int m_compression = -1;
    int m_jpegQuality = 75;
    bool m_failed = false;
};
