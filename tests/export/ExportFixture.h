#pragma once

// The document the export tests write out: two pages of text in Helvetica (a font the
// loader takes from a file), with a filled and a stroked path, a picture on page 1, a
// bookmark to page 2 and the title "A & <B>".

#include "pdf/PdfFixtures.h"

namespace exportfixture {

inline QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

inline QByteArray twoPageDocument()
{
    const QByteArray page1 = "0.2 0.4 0.8 rg 60 560 200 80 re f\n"
                             "1 0 0 RG 4 w 300 560 m 500 640 l 520 560 l S\n"
                             "0 g BT /F1 24 Tf 60 700 Td (Hello World & <friends>) Tj ET\n"
                             "BT /F1 12 Tf 60 480 Td (The quick brown fox jumps over) Tj "
                             "0 -16 Td (the lazy dog again and again.) Tj ET\n"
                             "q 120 0 0 60 320 400 cm /Im1 Do Q\n";
    const QByteArray page2 = "0 0.5 0 rg BT /F1 18 Tf 72 700 Td (Second page text) Tj ET\n"
                             "0 g BT /F2 14 Tf 72 650 Td (Bold words {braces} here) Tj ET\n";
    QByteArray pixels;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            pixels += char(x * 16);
            pixels += char(y * 32);
            pixels += char(255 - x * 16);
        }
    }
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
           "/Resources << /Font << /F1 7 0 R >> /XObject << /Im1 9 0 R >> >> >>";
    o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
           "/Resources << /Font << /F1 7 0 R /F2 8 0 R >> >> >>";
    o[5] = stream("", page1);
    o[6] = stream("", page2);
    o[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
    o[9] = stream("/Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8",
                  pixels);
    o[10] = "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>";
    o[11] = "<< /Title (Chapter 2) /Parent 10 0 R /Dest [4 0 R /XYZ 0 792 0] >>";
    o[12] = "<< /Title (A & <B>) >>";
    return pdffixture::build(o, "/Root 1 0 R /Info 12 0 R");
}

// A page with a text field holding "Typed entry" and a combo box whose chosen option shows
// "Banana" (its export value is "b").
inline QByteArray formPage()
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] "
           "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>";
    o[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Typed entry) "
           "/Rect [72 600 272 620] /DA (/Helv 12 Tf 0 g) /P 3 0 R >>";
    o[6] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) "
           "/Opt [[(a) (Apple)] [(b) (Banana)] [(c) (Cherry)]] /V (b) "
           "/Rect [72 500 272 520] /DA (/Helv 12 Tf 0 g) /P 3 0 R >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// A scanned and recognised page: a picture over the whole Letter page, the recognised words
// over it in invisible text (render mode 3), and one word in outlined text (mode 1).
inline QByteArray scannedPage()
{
    const QByteArray content = "q 612 0 0 792 0 0 cm /Im1 Do Q\n"
                               "BT 3 Tr /F1 24 Tf 72 700 Td (Hidden recognised words) Tj ET\n"
                               "0 0 1 RG 1 w BT 1 Tr /F1 48 Tf 72 400 Td (Outlined) Tj ET\n";
    // One grey, so that the drawings of the picture agree and the text makes the difference.
    const QByteArray pixels(16 * 16, char(200));
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>";
    o[4] = stream("", content);
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[6] = stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8",
                  pixels);
    return pdffixture::build(o, "/Root 1 0 R");
}

} // namespace exportfixture
