#pragma once

#include "pdf/crypt/PdfEncrypt.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

// Small PDF files built by the tests themselves: numbered objects, a classic
// cross-reference table with exact offsets, and incremental updates on top.
namespace pdffixture {

// "n 0 obj\n<body>\nendobj\n" for each object, the table, the trailer (given without
// its << >>) and "startxref". /Size is added unless the trailer text has one.
inline QByteArray build(const QMap<int, QByteArray> &objects, const QByteArray &trailer,
                        const QByteArray &header = "%PDF-1.4\n")
{
    QByteArray out = header;
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets[it.key()] = out.size();
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    const int size = objects.isEmpty() ? 1 : objects.lastKey() + 1;
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        if (offsets.contains(n))
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
        else
            out += "0000000000 65535 f \n";
    }
    QByteArray t = trailer;
    if (!t.contains("/Size"))
        t += " /Size " + QByteArray::number(size);
    out += "trailer\n<< " + t + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

// `count` pages of 300 x 400 points, page k showing "needle k" in Helvetica.
inline QByteArray needlePages(int count)
{
    QMap<int, QByteArray> o;
    QByteArray kids;
    for (int k = 0; k < count; ++k) {
        const QByteArray c
            = "BT /F1 12 Tf 20 300 Td (needle " + QByteArray::number(k + 1) + ") Tj ET";
        kids += QByteArray::number(10 + 2 * k) + " 0 R ";
        o[10 + 2 * k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << "
                        "/Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(11 + 2 * k) + " 0 R >>";
        o[11 + 2 * k]
            = "<< /Length " + QByteArray::number(c.size()) + " >>\nstream\n" + c + "\nendstream";
    }
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    o[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return build(o, "/Root 1 0 R");
}

// The same objects packed into Flate object streams of `perStream` objects each (objects
// that are streams themselves stay in the file), with a cross-reference stream. `damaged`
// names object streams (0-based, in order) whose compressed data are overwritten.
inline QByteArray buildInObjectStreams(const QMap<int, QByteArray> &objects,
                                       const QByteArray &trailer, int perStream,
                                       const QList<int> &damaged = {})
{
    QByteArray out = "%PDF-1.5\n";
    const int first = objects.isEmpty() ? 1 : objects.lastKey() + 1;
    QMap<int, QPair<int, int>> packed; // object -> (stream number, index)
    QMap<int, qsizetype> offsets;
    QList<int> loose;
    QList<int> current;
    int nextStream = first;
    auto flush = [&] {
        if (current.isEmpty())
            return;
        const int number = nextStream++;
        QByteArray header, body;
        for (int i = 0; i < current.size(); ++i) {
            header += QByteArray::number(current[i]) + " " + QByteArray::number(body.size()) + " ";
            body += objects.value(current[i]) + "\n";
            packed[current[i]] = {number, i};
        }
        QByteArray data = qCompress(header + body).mid(4); // zlib, without Qt's size prefix
        if (damaged.contains(number - first))
            data.fill('x', data.size() / 2);
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n<< /Type /ObjStm /N "
            + QByteArray::number(current.size()) + " /First " + QByteArray::number(header.size())
            + " /Filter /FlateDecode /Length " + QByteArray::number(data.size()) + " >>\nstream\n"
            + data + "\nendstream\nendobj\n";
        current.clear();
    };
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it.value().contains("stream\n")) {
            loose << it.key();
            continue;
        }
        current << it.key();
        if (current.size() == perStream)
            flush();
    }
    flush();
    for (int n : loose) {
        offsets[n] = out.size();
        out += QByteArray::number(n) + " 0 obj\n" + objects.value(n) + "\nendobj\n";
    }
    const int xrefNumber = nextStream;
    const int size = xrefNumber + 1;
    offsets[xrefNumber] = out.size();
    QByteArray records; // /W [1 4 2]
    for (int n = 0; n < size; ++n) {
        int type = 0, f2 = 0, f3 = 0;
        if (packed.contains(n)) {
            type = 2;
            f2 = packed[n].first;
            f3 = packed[n].second;
        } else if (offsets.contains(n)) {
            type = 1;
            f2 = int(offsets[n]);
        }
        records += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            records += char((f2 >> shift) & 0xff);
        records += char(f3 >> 8);
        records += char(f3 & 0xff);
    }
    out += QByteArray::number(xrefNumber) + " 0 obj\n<< /Type /XRef /Size "
        + QByteArray::number(size) + " /W [1 4 2] " + trailer + " /Length "
        + QByteArray::number(records.size()) + " >>\nstream\n" + records
        + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(offsets[xrefNumber])
        + "\n%%EOF\n";
    return out;
}

// The offset that the file's last "startxref" names.
inline qsizetype lastStartXref(const QByteArray &file)
{
    const qsizetype at = file.lastIndexOf("startxref");
    return file.mid(at + 9).trimmed().split('\n').first().toLongLong();
}

// Appends an update: the objects, a table with one subsection per object, and a trailer
// with /Prev pointing at the previous table.
inline QByteArray update(const QByteArray &base, const QMap<int, QByteArray> &objects,
                         const QByteArray &trailer)
{
    QByteArray out = base;
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets[it.key()] = out.size();
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    out += "xref\n";
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        out += QByteArray::number(it.key()) + " 1\n"
            + QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< " + trailer + " /Prev " + QByteArray::number(lastStartXref(base))
        + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

// A catalog (1), a page tree root (2) with the given extra entries and kids, and pages
// from object 3 on with the given bodies.
inline QByteArray simpleDocument(const QList<QByteArray> &pageBodies,
                                 const QByteArray &rootExtra = QByteArray())
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pageBodies.size(); ++i) {
        kids += QByteArray::number(3 + i) + " 0 R ";
        objects[3 + i] = "<< /Type /Page /Parent 2 0 R " + pageBodies.at(i) + " >>";
    }
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count "
        + QByteArray::number(pageBodies.size()) + " " + rootExtra + " >>";
    return build(objects, "/Root 1 0 R");
}

// One page of 612 x 792 points to edit: a blue and a red filled rectangle, "Hello" in
// Helvetica, a 2 x 2 image, a check box and, when asked for, a sticky note.
inline QByteArray editingPage(bool withNote)
{
    const QByteArray content = "0 0 1 rg 50 600 100 80 re f\n1 0 0 rg 200 600 60 60 re f\n"
                               "0 g BT /F1 18 Tf 50 500 Td (Hello) Tj ET\n"
                               "q 80 0 0 40 50 400 cm /Im1 Do Q\n";
    const QByteArray pixels("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> /Annots [7 0 R"
        + QByteArray(withNote ? " 8 0 R" : "") + "] >>";
    o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[6] = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
           "/BitsPerComponent 8 /Length 12 >>\nstream\n"
        + pixels + "\nendstream";
    o[7] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (cb1) /Rect [300 400 320 420] /V /Off "
           "/AS /Off /P 3 0 R >>";
    if (withNote)
        o[8] = "<< /Type /Annot /Subtype /Text /Rect [400 500 420 520] /Contents (note) /P 3 0 R "
               ">>";
    return build(o, "/Root 1 0 R");
}

// A two-column page of justified prose under a title that spans both columns: each line a
// TJ array whose words stand apart by kerning alone (no space characters), with uneven
// word gaps that put the glyphs off any pixel grid. The font is Times-Roman, embedded as the
// Type 1 program typeOne (a PFA file) when one is given. Column one's words start with a
// vowel-free stem "l" (left) and column two's with "r", so that reading order shows.
inline QByteArray twoColumnPage(const QByteArray &typeOne = QByteArray())
{
    const char *left[] = {"lorem ipsum dolor sitamet",    "lconsectetur adipiscing elit sed",
                          "ldoeiusmod tempor incididunt", "lutlabore etdolore magna",
                          "laliqua utenim adminim",       "lveniam quis nostrud"};
    const char *right[] = {"rexercitation ullamco laboris", "rnisi utaliquip exea",
                           "rcommodo consequat duis",       "raute irure dolor inrep",
                           "rrehenderit involuptate velit", "resse cillum dolore"};
    const auto line = [](const char *words, int k) {
        QByteArray out = "[";
        const QList<QByteArray> parts = QByteArray(words).split(' ');
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out += QByteArray::number(-(237.5 + 41.25 * ((i + k) % 3)), 'f', 2);
            out += "(" + parts.at(i) + ")";
        }
        return out + "] TJ";
    };
    QByteArray content = "BT /F1 16 Tf 170.5 740 Td [(A)-300(Justified)-300(Two)-300(Column)"
                         "-300(Title)] TJ ET\n";
    for (int column = 0; column < 2; ++column) {
        content += "BT /F1 10 Tf " + QByteArray(column ? "321.37" : "56.7") + " 700.25 Td 12 TL\n";
        for (int k = 0; k < 6; ++k)
            content += line(column ? right[k] : left[k], k) + " T*\n";
        content += "ET\n";
    }
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>";
    o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    if (typeOne.isEmpty()) {
        o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
               "/Encoding /WinAnsiEncoding >>";
    } else {
        // A PFA program: the clear part up to eexec, the encrypted part, the zeros.
        const qsizetype clear = typeOne.indexOf("eexec") + 6;
        qsizetype zeros = typeOne.lastIndexOf("cleartomark");
        while (zeros > clear && typeOne.at(zeros - 1) != '\n' && typeOne.at(zeros - 1) != '\r')
            --zeros;
        const qsizetype zerosStart = typeOne.lastIndexOf(QByteArray(64, '0'), zeros);
        const qsizetype secret = (zerosStart > clear ? zerosStart : zeros) - clear;
        // Named as the standard font it stands for, so that readers take its widths.
        o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
               "/Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
        o[6] = "<< /Type /FontDescriptor /FontName /Times-Roman /Flags 34 "
               "/FontBBox [-168 -281 1000 924] /ItalicAngle 0 /Ascent 683 /Descent -217 "
               "/CapHeight 662 /StemV 84 /FontFile 7 0 R >>";
        o[7] = "<< /Length " + QByteArray::number(typeOne.size()) + " /Length1 "
            + QByteArray::number(clear) + " /Length2 " + QByteArray::number(secret) + " /Length3 "
            + QByteArray::number(typeOne.size() - clear - secret) + " >>\nstream\n" + typeOne
            + "\nendstream";
    }
    return build(o, "/Root 1 0 R");
}

// The document of embeddedFilesOnlyEncrypted around its encryption dictionary and the
// sealed stream of its embedded file (`filters`: the start of that stream's dictionary).
// With `annotated` the page also shows the file in a file attachment annotation (object 8).
inline QByteArray embeddedFilesOnlyDocument(const QByteArray &dictionary, const QByteArray &sealed,
                                            const QByteArray &filters, qsizetype size,
                                            bool annotated = false)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names "
                 "[(a.txt) 5 0 R] >> >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        + QByteArray(annotated ? "/Annots [8 0 R] " : "") + ">>";
    if (annotated)
        objects[8] = "<< /Type /Annot /Subtype /FileAttachment /Rect [20 120 40 150] /FS 5 0 R "
                     "/Contents (a.txt) >>";
    objects[4] = "<< /Length 14 >>\nstream\n0 0 50 50 re f\nendstream";
    objects[5] = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 6 0 R >> >>";
    objects[6] = "<< " + filters + " /Length " + QByteArray::number(sealed.size())
        + " /Params << /Size " + QByteArray::number(size) + " >> >>\nstream\n" + sealed
        + "\nendstream";
    objects[7] = dictionary;
    const QByteArray id = "<" + QByteArray(16, 'i').toHex() + ">";
    return build(objects, "/Root 1 0 R /Encrypt 7 0 R /ID [" + id + id + "]");
}

// A one-page document whose strings and streams are stored in clear and whose one embedded
// file (object 6, named "a.txt" by the /Filespec dictionary 5) is encrypted under /EFF,
// opened on demand (AuthEvent EFOpen); user password "user", owner "owner". The method is
// AESV2 (revision 4), or AESV3 (revision 6) with `aes256`. With `ownCryptFilter` the file's
// stream names the filter itself, first in its chain before /FlateDecode, and has no /Type.
// With `annotated` a file attachment annotation on the page shows the same file.
inline QByteArray embeddedFilesOnlyEncrypted(const QByteArray &attachment, bool aes256 = false,
                                             bool ownCryptFilter = false, bool annotated = false)
{
    PdfEncrypt crypt(aes256 ? 5 : 4, aes256 ? 256 : 128);
    crypt.GenerateEncryptionKey(QString("user"), QString("owner"), PdfEncrypt::PermAll,
                                QByteArray(16, 'i'));
    QByteArray dictionary = crypt.EncryptDictionary();
    dictionary.replace("/AuthEvent/DocOpen", "/AuthEvent/EFOpen");
    dictionary.replace("/StmF/StdCF/StrF/StdCF", "/StmF/Identity/StrF/Identity/EFF/StdCF");
    // (qCompress: a 4-byte length, then a zlib stream as /FlateDecode reads it.)
    const QByteArray sealed
        = crypt.EncryptBuffer(6, 0, ownCryptFilter ? qCompress(attachment).mid(4) : attachment);
    const QByteArray filters = ownCryptFilter
        ? "/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /StdCF >> null]"
        : "/Type /EmbeddedFile";
    return embeddedFilesOnlyDocument(dictionary, sealed, filters, attachment.size(), annotated);
}

// The same document with its embedded file encrypted with RC4 and a 128-bit key (crypt
// filter method V2, revision 4). Revision 4 derives the passwords' values and the keys as
// revision 3 does when metadata are encrypted, so a revision 3 handler seals the file.
inline QByteArray embeddedFilesOnlyEncryptedRc4(const QByteArray &attachment)
{
    PdfEncrypt crypt(3, 128);
    crypt.GenerateEncryptionKey(QString("user"), QString("owner"), PdfEncrypt::PermAll,
                                QByteArray(16, 'i'));
    QByteArray dictionary = crypt.EncryptDictionary();
    dictionary.replace("/V 2/R 3/Length 128",
                       "/V 4/R 4/Length 128/CF<</StdCF<</Type/CryptFilter/CFM/V2"
                       "/AuthEvent/EFOpen/Length 16>>>>/StmF/Identity/StrF/Identity/EFF/StdCF");
    return embeddedFilesOnlyDocument(dictionary, crypt.EncryptBuffer(6, 0, attachment),
                                     "/Type /EmbeddedFile", attachment.size());
}

} // namespace pdffixture
