#pragma once

// The image options of scrivet-probe save: the document properties' image choices.
//   --color-images jpeg|jpeg2000|zip   colour images (default jpeg)
//   --jpeg-quality Q                   JPEG quality 0..100 (default 80)
//   --lossless                         one lossless JPEG 2000 layer
//   --mono-images zip|jbig2            one-bit images and masks (default jbig2)
// The defaults are a fresh install's.

#include "ProbeCommands.h"

#include "pdf/PdfRecords.h"

// Flags among the options (for ProbeArgs).
inline const QStringList kProbeImageFlags = {"lossless"};

// Sets the image choices of the properties from the arguments; false with the reason when
// a value is not one of those above.
bool probeImageOptions(const ProbeArgs &args, doc_properties_t &properties, QString *error);
