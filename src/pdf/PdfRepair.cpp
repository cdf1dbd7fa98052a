#include "pdf/PdfParser.h"

// Rebuilding the cross-reference table of a damaged file by scanning it.
bool PdfParser::Repair()
{
    debugLog("PdfParser::Repair: Damaged files cannot be repaired.");
    return false;
}
