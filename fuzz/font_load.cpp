// A one-page PDF: every font of the page loaded, and codes 0..255 run through the maps and
// metrics the text operators use.
#include "interpreter/CMap.h"
#include "interpreter/QPDFParserFonts.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// Writes the input to a temporary file, because the parser is given a path, then loads each entry
// of the first page's Font dictionary and queries its encoding, metrics and Unicode map. The
// values are dropped: the calls are made only to exercise the code. resourceDir() hands the font
// loader the directory of the running executable, which it reads through /proc.
QString resourceDir()
{
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    const QString path
        = QDir::tempPath() + "/scrivet-font-load-" + QString::number(getpid()) + ".pdf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    {
        // The enclosing block ends the parser and the object holders before the file is removed.
        PdfParser parser(path, QString());
        if (parser.IsLoaded() && parser.GetPageCount() > 0) {
            PdfObjectHolder resources(parser.GetPageResources(0));
            PdfObjectHolder fonts(parser.Resolve(PdfObject::Lookup(resources.get(), "Font")));
            if (fonts && fonts->IsDictionary()) {
                const SysFontList catalogue;
                for (PdfObject *entry : static_cast<PdfDictionary *>(fonts.get())->entries) {
                    PdfObjectHolder dict(parser.Resolve(entry));
                    PdfFontLoader loader(&parser, resourceDir(), &catalogue);
                    pdf_font_info_t *info = nullptr;
                    // A font that does not load is skipped, and the remaining entries are still
                    // tried.
                    if (!dict || loader.load_font(&info, dict.get()) != 0)
                        continue;
                    int values[cmap_table_t::maxResults];
                    for (int code = 0; code < 256; ++code) {
                        const unsigned char byte = uchar(code);
                        uint32_t decoded = 0;
                        info->encoding->decode(&byte, &byte + 1, &decoded);
                        const int cid = info->encoding->lookup(code);
                        // A negative result is no usable cid, so the metrics are not asked about
                        // it.
                        if (cid < 0)
                            continue;
                        pdf_font_info_glyph_of(info, cid);
                        pdf_font_info_width_of(info, cid);
                        pdf_font_info_vertical_of(info, cid);
                        if (info->toUnicode)
                            info->toUnicode->lookupFull(cid, values);
                    }
                    // Pairs with the successful load_font() above, once per font.
                    pdf_font_info_release(info);
                }
            }
        }
    }
    QFile::remove(path);
    return 0;
}
