// Text runs: one text object per run, each glyph at its own position, through an
// embedded subset font; the fonts are written when the file is closed.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"

void QPDFWriter::writeTextRunWithMode(const QList<int> &, const QList<glyph_pos_t> &, FT_Face, int,
                                      const QString &, double, int, double, bool close)
{
    debugLog("QPDFWriter::writeTextRunWithMode: text is not written yet");
    if (close)
        m_page->appendLiteral("Q\n");
}

void QPDFWriter::writeTextRun(const QList<int> &, const QList<glyph_pos_t> &, double, FT_Face, int,
                              const QString &, const float[6], int, double, bool close)
{
    m_alphaStale = true;
    debugLog("QPDFWriter::writeTextRun: text is not written yet");
    if (close)
        m_page->appendLiteral("Q\n");
}

void QPDFWriter::writeFonts() { }

void QPDFWriter::releaseFonts() { }
