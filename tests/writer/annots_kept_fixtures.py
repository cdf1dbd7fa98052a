#!/usr/bin/python3
"""Writes small PDFs whose annotations and form hold what the editor does not model.

usage: annots_kept_fixtures.py DIR
  DIR/named-dests.pdf  links whose /Dest is a name object (into /Names /Dests and /Dests)
  DIR/form-triggers.pdf  a text field and a check box with /AA of every field trigger, on
                         the widget and on the field node above it, and an /XFA packet
  DIR/markup-kinds.pdf  an ink annotation with an appearance and a pop-up, a free-text reply
                        (/IRT, /RC) to a note with a pop-up, a square with an /AF file
"""

import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def page(pdf, content=b"0 0 1 rg 100 600 200 100 re f\n"):
    p = pdf.add_blank_page(page_size=(612, 792))
    p.obj.Contents = pdf.make_stream(content)
    return p


def form_xobject(pdf, content, bbox):
    return pdf.make_stream(content, Type=Name.XObject, Subtype=Name.Form, BBox=Array(bbox))


def js(code):
    return Dictionary(S=Name.JavaScript, JS=String(code))


def named_dests(path):
    pdf = pikepdf.new()
    p1, p2, p3 = page(pdf), page(pdf), page(pdf)
    pdf.Root.Names = Dictionary(
        Dests=Dictionary(Names=Array([String("chap2"), Array([p2.obj, Name.Fit])])))
    pdf.Root.Dests = pdf.make_indirect(
        Dictionary(chap3=Dictionary(D=Array([p3.obj, Name.XYZ, 0, 700, None]))))
    annots = Array()
    for i, name in enumerate(["/chap2", "/chap3"]):
        annots.append(pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.Link, Rect=Array([72, 700 - 40 * i, 300, 720 - 40 * i]),
            Border=Array([0, 0, 1]), Dest=Name(name))))
    p1.obj.Annots = annots
    pdf.save(path)


def form_triggers(path):
    pdf = pikepdf.new()
    p = page(pdf)
    triggers = ["K", "F", "V", "C", "Fo", "Bl", "D", "U", "E", "X", "PO", "PC", "PV", "PI"]
    widget_aa = Dictionary({"/" + t: js("app.alert('%s');" % t) for t in triggers})
    field_aa = Dictionary({"/" + t: js("/*field*/ %s" % t) for t in ["K", "F", "V", "C"]})
    ap = form_xobject(pdf, b"/Tx BMC BT /Helv 12 Tf 2 6 Td (hello) Tj ET EMC", [0, 0, 200, 24])
    field = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String("name"), V=String("hello"),
                                         AA=field_aa))
    widget = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, Rect=Array([72, 600, 272, 624]), F=4,
        Parent=field, P=p.obj, AP=Dictionary(N=ap), AA=widget_aa))
    field.Kids = Array([widget])
    on = form_xobject(pdf, b"0 g 2 2 10 10 re f", [0, 0, 14, 14])
    off = form_xobject(pdf, b"", [0, 0, 14, 14])
    box = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, T=String("box"), V=Name.Off,
        AS=Name.Off, Rect=Array([72, 500, 86, 514]), F=4, P=p.obj,
        AP=Dictionary(N=Dictionary(Yes=on, Off=off)),
        AA=Dictionary(U=js("1"), Fo=js("2"), PO=js("3"), PC=js("4"))))
    p.obj.Annots = Array([widget, box])
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                        BaseFont=Name.Helvetica))
    xfa = pdf.make_stream(b"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'></xdp:xdp>")
    pdf.Root.AcroForm = Dictionary(Fields=Array([field, box]), DA=String("/Helv 0 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=helv)),
                                   XFA=Array([String("xdp:xdp"), xfa]))
    pdf.save(path)


def markup_kinds(path):
    pdf = pikepdf.new()
    p = page(pdf, b"")
    annots = Array()

    def annot(**entries):
        a = pdf.make_indirect(Dictionary(Type=Name.Annot, P=p.obj, **entries))
        annots.append(a)
        return a

    def popup_for(parent, rect):
        pop = annot(Subtype=Name.Popup, Rect=Array(rect), Open=False, Parent=parent)
        parent.Popup = pop
        return pop

    ink_ap = form_xobject(pdf, b"1 0 0 RG 4 w 10 10 m 90 90 l S", [0, 0, 100, 100])
    ink = annot(Subtype=Name.Ink, Rect=Array([100, 500, 200, 600]), F=4,
                InkList=Array([Array([110, 510, 190, 590])]), C=Array([1, 0, 0]),
                T=String("ink author"), Contents=String("a stroke"), CA=0.8,
                AP=Dictionary(N=ink_ap))
    popup_for(ink, [300, 500, 450, 600])
    note_ap = form_xobject(pdf, b"1 1 0 rg 0 0 18 18 re f", [0, 0, 18, 18])
    note = annot(Subtype=Name.Text, Rect=Array([100, 400, 118, 418]), F=4,
                 Contents=String("question"), T=String("a"), NM=String("note-1"),
                 Name=Name.Comment, AP=Dictionary(N=note_ap))
    popup_for(note, [300, 380, 450, 480])
    reply_ap = form_xobject(pdf, b"BT /Helv 10 Tf 2 4 Td (answer) Tj ET", [0, 0, 150, 20])
    annot(Subtype=Name.FreeText, Rect=Array([130, 400, 280, 420]), F=4,
          Contents=String("answer"), RC=String("<body><p>answer</p></body>"),
          DA=String("/Helv 10 Tf 0 g"), IRT=note, RT=Name.R, AP=Dictionary(N=reply_ap))
    attached = pdf.make_stream(b"square data\n", Type=Name.EmbeddedFile)
    filespec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("sq.txt"),
                                        UF=String("sq.txt"), EF=Dictionary(F=attached),
                                        AFRelationship=Name.Supplement))
    sq_ap = form_xobject(pdf, b"0 0 1 RG 2 w 2 2 76 36 re S", [0, 0, 80, 40])
    annot(Subtype=Name.Square, Rect=Array([100, 300, 180, 340]), F=4, C=Array([0, 0, 1]),
          AF=Array([filespec]), AP=Dictionary(N=sq_ap))
    p.obj.Annots = annots
    pdf.save(path)


if __name__ == "__main__":
    out = sys.argv[1]
    named_dests(out + "/named-dests.pdf")
    form_triggers(out + "/form-triggers.pdf")
    markup_kinds(out + "/markup-kinds.pdf")
