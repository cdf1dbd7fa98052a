#pragma once

// Small PDF files written by the font tests: numbered objects with a correct
// cross-reference table, one page whose resources name the fonts.

#include "graphics/font_face_type3.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace fonttest {

// The glyph of a Type 3 font's glyph list with this name, null when none has it.
inline const type3_glyph_t *glyphNamed(const QList<type3_glyph_t> &glyphs, const QString &name)
{
    for (const type3_glyph_t &g : glyphs)
        if (g.name == name)
            return &g;
    return nullptr;
}

// objects: (number, body without "obj"/"endobj"). Object 1 is the catalog, 2 the page tree
// and 3 the page; they are written when absent. Returns the file path.
inline QString writePdf(const QString &name, QList<std::pair<int, QByteArray>> objects,
                        const QByteArray &fontResources = "<< >>", const QByteArray &content = "")
{
    auto has = [&](int n) {
        for (const auto &o : objects)
            if (o.first == n)
                return true;
        return false;
    };
    if (!has(1))
        objects.prepend({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    if (!has(2))
        objects.append({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
    if (!has(3))
        objects.append({3,
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                        "/Resources << /Font "
                            + fontResources + " >> /Contents 4 0 R >>"});
    if (!has(4))
        objects.append({4,
                        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n"
                            + content + "\nendstream"});
    int maxNumber = 0;
    for (const auto &o : objects)
        maxNumber = std::max(maxNumber, o.first);
    QByteArray out = "%PDF-1.7\n";
    QList<int> offsets(maxNumber + 1, -1);
    for (const auto &o : objects) {
        offsets[o.first] = int(out.size());
        out += QByteArray::number(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const int xref = int(out.size());
    out += "xref\n0 " + QByteArray::number(maxNumber + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= maxNumber; ++n) {
        if (offsets[n] < 0)
            out += "0000000000 65535 f \n";
        else
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(maxNumber + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    const QString path = testsupport::tempDir() + "/" + name;
    testsupport::writeFile(path, out);
    return path;
}

// A stream object body.
inline QByteArray stream(const QByteArray &data, const QByteArray &extra = "")
{
    return "<< /Length " + QByteArray::number(data.size()) + " " + extra + " >>\nstream\n" + data
        + "\nendstream";
}

} // namespace fonttest
