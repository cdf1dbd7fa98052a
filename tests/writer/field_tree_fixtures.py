"""Writes small forms whose field tree has a shape a flat writer loses.

    field_tree_fixtures.py FOLDER

tree.pdf: a text field a.b.c with two widgets under an intermediate field a.b that holds
/DA and /Ff, a radio group whose widgets are its kids, a check box of two widgets, and an
intermediate field g holding /FT, /DA and /Ff above a widget that is its field (g.t1).
empty-fields.pdf: a form with an empty /Fields beside its /DA and /DR.
zero-sig.pdf: a signature field whose widget has a rectangle of no size and /MK << /R 0 >>
as an object of its own.
"""
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def stream(pdf, content, bbox):
    return pdf.make_stream(content, Type=Name.XObject, Subtype=Name.Form, BBox=Array(bbox))


def new_page(pdf):
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[0]
    page.obj.Annots = Array()
    return page


def widget(pdf, page, rect, **keys):
    w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect),
                                     F=4, P=page.obj, **keys))
    page.obj.Annots.append(w)
    return w


def field(pdf, **keys):
    return pdf.make_indirect(Dictionary(**keys))


def link(parent, kids):
    parent.Kids = Array(kids)
    for k in kids:
        k.Parent = parent


def tree(path):
    pdf = pikepdf.new()
    page = new_page(pdf)
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                        BaseFont=Name.Helvetica))
    zadb = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                        BaseFont=Name.ZapfDingbats))
    text = stream(pdf, b"/Tx BMC q BT /Helv 9 Tf 2 5 Td (hello) Tj ET Q EMC", [0, 0, 100, 20])
    text.Resources = Dictionary(Font=Dictionary(Helv=font))
    on = stream(pdf, b"q BT /ZaDb 10 Tf 2 3 Td (4) Tj ET Q", [0, 0, 14, 14])
    on.Resources = Dictionary(Font=Dictionary(ZaDb=zadb))
    off = stream(pdf, b"", [0, 0, 14, 14])

    a = field(pdf, T=String("a"))
    b = field(pdf, T=String("b"), DA=String("/Helv 9 Tf 0 0 1 rg"), Ff=4096)
    c = field(pdf, T=String("c"), FT=Name.Tx, V=String("hello"))
    w1 = widget(pdf, page, [10, 250, 110, 270], AP=Dictionary(N=text))
    w2 = widget(pdf, page, [10, 220, 110, 240], AP=Dictionary(N=text))
    link(a, [b])
    link(b, [c])
    link(c, [w1, w2])

    r = field(pdf, T=String("r"), FT=Name.Btn, Ff=49152, V=Name.One)
    r1 = widget(pdf, page, [10, 180, 24, 194], AS=Name.One,
                AP=Dictionary(N=Dictionary(One=on, Off=off)), MK=Dictionary(CA=String("l")))
    r2 = widget(pdf, page, [40, 180, 54, 194], AS=Name.Off,
                AP=Dictionary(N=Dictionary(Two=on, Off=off)), MK=Dictionary(CA=String("l")))
    link(r, [r1, r2])

    cb = field(pdf, T=String("cb"), FT=Name.Btn, V=Name.Off)
    c1 = widget(pdf, page, [10, 150, 24, 164], AS=Name.Off,
                AP=Dictionary(N=Dictionary(Yes=on, Off=off)))
    c2 = widget(pdf, page, [40, 150, 54, 164], AS=Name.Off,
                AP=Dictionary(N=Dictionary(Yes=on, Off=off)))
    link(cb, [c1, c2])

    g = field(pdf, T=String("g"), FT=Name.Tx, DA=String("/Helv 11 Tf 1 0 0 rg"), Ff=2)
    t1 = widget(pdf, page, [10, 100, 110, 120], T=String("t1"), V=String("kept"),
                AP=Dictionary(N=text))
    link(g, [t1])

    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
        Fields=Array([a, r, cb, g]), DA=String("/Helv 0 Tf 0 g"),
        DR=Dictionary(Font=Dictionary(Helv=font, ZaDb=zadb))))
    pdf.save(path)


def empty_fields(path):
    pdf = pikepdf.new()
    new_page(pdf)
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                        BaseFont=Name.Helvetica))
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
        Fields=Array(), DA=String("/Helv 0 Tf 0 g"), DR=Dictionary(Font=Dictionary(Helv=font))))
    pdf.save(path)


def zero_sig(path):
    pdf = pikepdf.new()
    page = new_page(pdf)
    sig = widget(pdf, page, [0, 0, 0, 0], FT=Name.Sig, T=String("Signature1"),
                 MK=pdf.make_indirect(Dictionary(R=0)))
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([sig]), SigFlags=1))
    pdf.save(path)


if __name__ == "__main__":
    folder = sys.argv[1]
    tree(folder + "/tree.pdf")
    empty_fields(folder + "/empty-fields.pdf")
    zero_sig(folder + "/zero-sig.pdf")
