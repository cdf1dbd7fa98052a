#!/usr/bin/python3
"""Writes small files whose pages hold what a writer that rebuilds pages from shapes loses.

usage: kept_pages_fixtures.py FOLDER
    kept.pdf  three pages sharing one font and one form XObject: page 1 has a transparency
              /Group, /StructParents, /PieceInfo, marked content with an MCID and a link;
              page 2 inherits its /Resources and /MediaBox from the page tree, and its
              content is two streams (one Flate, one with an ASCIIHex filter before Flate);
              page 3 is turned (/Rotate 90), has a /CropBox and a DeviceN colour space with
              a function.
"""
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name, Stream


def main(folder):
    pdf = pikepdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                        BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    form = Stream(pdf, b"0 0 1 rg 0 0 40 40 re f")
    form.Type = Name.XObject
    form.Subtype = Name.Form
    form.BBox = Array([0, 0, 40, 40])
    form = pdf.make_indirect(form)
    shared = Dictionary(Font=Dictionary(F1=font), XObject=Dictionary(X1=form))

    def page(content, **entries):
        d = Dictionary(Type=Name.Page, **entries)
        if content is not None:
            d.Contents = content
        return pdf.make_indirect(d)

    c1 = Stream(pdf, zlib.compress(
        b"/P <</MCID 0>> BDC BT /F1 24 Tf 72 700 Td (Kept page one) Tj ET EMC\n"
        b"q 1 0 0 1 100 500 cm /X1 Do Q\n"))
    c1.Filter = Name.FlateDecode
    p1 = page(c1, MediaBox=Array([0, 0, 612, 792]), Resources=shared,
              Group=Dictionary(Type=Name.Group, S=Name.Transparency, CS=Name.DeviceRGB),
              StructParents=0,
              PieceInfo=Dictionary(Quorvel=Dictionary(LastModified=pikepdf.String("D:2024"),
                                                      Private=Dictionary(Note=42))),
              Annots=Array([Dictionary(Type=Name.Annot, Subtype=Name.Link,
                                       Rect=Array([72, 690, 250, 720]),
                                       Border=Array([0, 0, 1]),
                                       A=Dictionary(S=Name.URI,
                                                    URI=pikepdf.String("https://example.org")))]))
    c2a = Stream(pdf, zlib.compress(b"BT /F1 18 Tf 72 650 Td (Page two) Tj ET\n"))
    c2a.Filter = Name.FlateDecode
    c2b = Stream(pdf, zlib.compress(b"q 1 0 0 1 300 300 cm /X1 Do Q\n").hex().encode() + b">")
    c2b.Filter = Array([Name.ASCIIHexDecode, Name.FlateDecode])
    p2 = page(Array([c2a, c2b]))
    devicen = Array([Name.DeviceN, Array([Name("/Spot")]), Name.DeviceCMYK,
                     pdf.make_indirect(Dictionary(FunctionType=2, Domain=Array([0, 1]),
                                                  C0=Array([0, 0, 0, 0]),
                                                  C1=Array([0, 0.5, 1, 0]), N=1))])
    c3 = Stream(pdf, b"/CS1 cs 1 scn 100 100 200 200 re f BT /F1 12 Tf 120 350 Td (Three) Tj ET")
    p3 = page(c3, MediaBox=Array([0, 0, 612, 792]), CropBox=Array([50, 50, 562, 742]),
              Rotate=90,
              Resources=Dictionary(Font=Dictionary(F1=font), ColorSpace=Dictionary(CS1=devicen)))
    # The page tree holds page 2's resources and media box.
    pages = pdf.Root.Pages
    pages.Kids = Array([p1, p2, p3])
    pages.Count = 3
    pages.Resources = shared
    pages.MediaBox = Array([0, 0, 500, 700])
    for p in (p1, p2, p3):
        p.Parent = pages
    pdf.save(folder + "/kept.pdf", object_stream_mode=pikepdf.ObjectStreamMode.disable)


if __name__ == "__main__":
    main(sys.argv[1])
