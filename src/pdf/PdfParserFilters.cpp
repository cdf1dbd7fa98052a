#include "pdf/PdfParser.h"

// The stream filter chain lives here: it replaces the stream's raw data by the data after
// its /Filter list. Until the decoders are in place the data stay as read from the file.
void PdfParser::GetStreamBytes(PdfStream *stream)
{
    Q_UNUSED(stream);
}
