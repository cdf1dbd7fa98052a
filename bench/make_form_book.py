#!/usr/bin/python3
"""Writes a long book whose pages each carry a "clickable" plot: a push button with a
JavaScript action over the plot and five text fields (its read-outs) under one parent field
per page, a few thousand fields in the document. Every page also has a few paragraphs of
text and a plot of a few hundred line segments. The file is written plainly and then handed
to qpdf, which puts its objects into object streams (as the manuals that carry such plots
are stored).

Usage: bench/make_form_book.py OUT.pdf [PAGES] (default 573 pages; qpdf must be installed).
"""

import math
import os
import subprocess
import sys
import tempfile

WORDS = ("the plot below shows the response of the filter for each setting of the gain "
         "parameter click a curve to read its value in the fields under the plot the "
         "values are computed by the script of the button and written to the fields "
         "without changing the page content").split()


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


class Writer:
    def __init__(self):
        self.objects = []  # bytes per object, index = number - 1

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, number, body):
        self.objects[number - 1] = body if isinstance(body, bytes) else body.encode("latin-1")

    def add(self, body):
        number = self.reserve()
        self.set(number, body)
        return number

    def stream(self, dictionary, data):
        data = data if isinstance(data, bytes) else data.encode("latin-1")
        return self.add(b"<< " + dictionary.encode("latin-1") + b" /Length %d >>\nstream\n"
                        % len(data) + data + b"\nendstream")

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for o in offsets:
            out += b"%010d 00000 n \n" % o
        out += (b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                % (len(self.objects) + 1, root, xref))
        with open(path, "wb") as f:
            f.write(out)


FONT_DIR = "/usr/share/fonts/type1/urw-base35"


def embedded_font(w):
    """NimbusSans-Regular as an embedded Type 1 font with its widths from the AFM file, as
    the manuals that carry such plots embed their fonts."""
    with open(os.path.join(FONT_DIR, "NimbusSans-Regular.t1"), "rb") as f:
        program = f.read()
    clear_end = program.index(b"eexec") + len(b"eexec")
    while program[clear_end:clear_end + 1] in (b"\r", b"\n"):
        clear_end += 1
    trailer = program.rindex(b"0" * 64)
    while trailer > 0 and program[trailer - 1:trailer] in (b"0", b"\r", b"\n"):
        trailer -= 1
    widths = {}
    with open(os.path.join(FONT_DIR, "NimbusSans-Regular.afm")) as f:
        for line in f:
            if line.startswith("C "):
                parts = [p.strip() for p in line.split(";")]
                code = int(parts[0].split()[1])
                width = int(parts[1].split()[1])
                if 32 <= code <= 126:
                    widths[code] = width
    file_obj = w.add(b"<< /Length1 %d /Length2 %d /Length3 %d /Length %d >>\nstream\n"
                     % (clear_end, trailer - clear_end, len(program) - trailer, len(program))
                     + program + b"\nendstream")
    descriptor = w.add("<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 "
                       "/FontBBox [-210 -311 1032 1075] /ItalicAngle 0 /Ascent 729 "
                       "/Descent -218 /CapHeight 729 /StemV 80 /FontFile %d 0 R >>" % file_obj)
    return w.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 "
                 "/LastChar 126 /Widths [%s] /FontDescriptor %d 0 R >>"
                 % (" ".join(str(widths.get(c, 0)) for c in range(32, 127)), descriptor))


def page_content(page):
    lines = ["BT /F1 9 Tf 11 TL 60 750 Td"]
    for line in range(30):
        words = [WORDS[(page * 7 + line * 3 + k) % len(WORDS)] for k in range(17)]
        lines.append(pdf_string(" ".join(words)) + " '")
    lines.append("ET")
    # The plot: axes, a grid and three curves.
    lines.append("q 0.5 w 0 G 100 400 m 100 130 l 520 130 l S")
    lines.append("0.8 G 0.25 w")
    for k in range(1, 11):
        lines.append("%d 130 m %d 400 l S" % (100 + 42 * k, 100 + 42 * k))
    for c, colour in enumerate(("1 0 0", "0 0.6 0", "0 0 1")):
        lines.append(colour + " RG 1 w")
        points = []
        for i in range(160):
            x = 100 + i * 420 / 159
            y = 265 + 110 * math.sin(i / (9.0 + c * 3) + page * 0.1) * math.exp(-i / (200 + 50 * c))
            points.append("%.2f %.2f %s" % (x, y, "m" if i == 0 else "l"))
        lines.append(" ".join(points) + " S")
    lines.append("Q")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 573
    w = Writer()
    catalog = w.reserve()
    tree = w.reserve()
    form = w.reserve()
    font = embedded_font(w)
    helv = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /Helv "
                 "/Encoding /WinAnsiEncoding >>")
    zadb = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Name /ZaDb >>")
    button_ap = w.stream("/Type /XObject /Subtype /Form /BBox [0 0 420 270] "
                         "/Resources << >>", "")
    kids = []
    fields = []
    for p in range(pages):
        page = w.reserve()
        content = w.stream("", page_content(p))
        annots = []
        # The button over the plot.
        js = ("var f = this.getField('plot%d'); var x = event.x; "
              "for (var i = 0; i < 5; i++) f.getArray()[i].value = util.printf('%%.3f', "
              "Math.sin(x / (i + 1)));" % p)
        button = w.add("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (plot%dbtn) "
                       "/Rect [100 130 520 400] /F 4 /P %d 0 R /H /N /MK << >> "
                       "/AP << /N %d 0 R >> /A << /S /JavaScript /JS %s >> "
                       "/DA (/Helv 0 Tf 0 g) >>" % (p, page, button_ap, pdf_string(js)))
        annots.append(button)
        fields.append(button)
        parent = w.reserve()
        children = []
        for k in range(5):
            ap = w.stream("/Type /XObject /Subtype /Form /BBox [0 0 70 16] "
                          "/Resources << /Font << /Helv %d 0 R >> >>" % helv,
                          "/Tx BMC q BT /Helv 9 Tf 0 g 2 4 Td (%0.3f) Tj ET Q EMC"
                          % math.sin(p + k))
            field = w.add("<< /Type /Annot /Subtype /Widget /Parent %d 0 R /T (v%d) "
                          "/Rect [%d 100 %d 116] /F 4 /P %d 0 R /V (%0.3f) "
                          "/MK << /BG [1 1 1] /BC [0 0 0] >> /DA (/Helv 9 Tf 0 0 0.5 rg) "
                          "/AP << /N %d 0 R >> >>"
                          % (parent, k, 100 + 84 * k, 170 + 84 * k, page, math.sin(p + k), ap))
            children.append(field)
            annots.append(field)
        w.set(parent, "<< /FT /Tx /Ff 1 /T (plot%d) /Kids [%s] >>"
              % (p, " ".join("%d 0 R" % c for c in children)))
        fields.append(parent)
        w.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
              "/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R /Annots [%s] >>"
              % (tree, font, content, " ".join("%d 0 R" % a for a in annots)))
        kids.append(page)
    w.set(tree, "<< /Type /Pages /Count %d /Kids [%s] >>"
          % (pages, " ".join("%d 0 R" % k for k in kids)))
    w.set(form, "<< /Fields [%s] /DA (/Helv 0 Tf 0 g) "
          "/DR << /Font << /Helv %d 0 R /ZaDb %d 0 R >> >> >>"
          % (" ".join("%d 0 R" % f for f in fields), helv, zadb))
    w.set(catalog, "<< /Type /Catalog /Pages %d 0 R /AcroForm %d 0 R >>" % (tree, form))
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain.pdf")
        w.write(plain, catalog)
        subprocess.run(["qpdf", "--object-streams=generate", "--compress-streams=y", plain, out],
                       check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
