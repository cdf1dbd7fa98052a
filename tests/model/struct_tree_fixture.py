#!/usr/bin/python3
# Writes DIR/tagged.pdf, a small tagged file: page 1 holds a heading (id 0), a paragraph
# whose words sit in a span with replacement text (id 1), a figure path inside an optional
# content group (the tag inside the layer, id 2), an artifact rule (BMC, no id) and a link
# annotation the tree names by an object reference; page 2 holds one paragraph (id 0).
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
ocg = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('Figures')))
pdf.Root.OCProperties = Dictionary(OCGs=Array([ocg]), D=Dictionary(Order=Array([ocg])))

page1 = b"""/H1 <</MCID 0>> BDC
BT /F1 24 Tf 72 720 Td (Heading) Tj ET
EMC
/P <</MCID 1>> BDC
/Span <</ActualText (Alpha Gamma)>> BDC
BT /F1 12 Tf 72 680 Td (Alpha Gamma) Tj ET
EMC
EMC
/OC /oc1 BDC
/Figure <</MCID 2 /Alt (A box)>> BDC
0 0 1 rg 72 500 100 100 re f
EMC
EMC
/Artifact BMC
0 g 72 460 400 2 re f
EMC
"""
page2 = b"""/P <</MCID 0>> BDC
BT /F1 12 Tf 72 720 Td (Second) Tj ET
EMC
"""
for i, content in enumerate((page1, page2)):
    resources = Dictionary(Font=Dictionary(F1=font))
    if i == 0:
        resources.Properties = Dictionary(oc1=ocg)
    page = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=Array([0, 0, 612, 792]),
                                   Resources=resources, Contents=pdf.make_stream(content),
                                   StructParents=i))
    pdf.pages.append(page)
p1, p2 = pdf.pages[0].obj, pdf.pages[1].obj
link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link,
                                    Rect=Array([72, 670, 200, 695]), Border=Array([0, 0, 0]),
                                    A=Dictionary(S=Name.URI, URI=String('https://example.org/')),
                                    StructParent=2))
p1.Annots = Array([link])

root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
doc = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Document, P=root))


def element(tag, page, kids, **extra):
    e = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name(tag), P=doc, Pg=page, K=kids,
                                     **extra))
    return e


h1 = element('/H1', p1, 0)
para = element('/P', p1, Array([1]))
fig = element('/Figure', p1, Array([Dictionary(Type=Name.MCR, Pg=p1, MCID=2)]), Alt=String('A box'))
lnk = element('/Link', p1, Array([Dictionary(Type=Name.OBJR, Obj=link, Pg=p1)]))
second = element('/P', p2, 0)
doc.K = Array([h1, para, fig, lnk, second])
root.K = doc
root.ParentTree = pdf.make_indirect(Dictionary(Nums=Array([
    0, pdf.make_indirect(Array([h1, para, fig])),
    1, pdf.make_indirect(Array([second])),
    2, lnk])))
root.ParentTreeNextKey = 3
root.RoleMap = Dictionary(Heading=Name.H1)
pdf.Root.StructTreeRoot = root
pdf.Root.MarkInfo = Dictionary(Marked=True)
pdf.Root.Lang = String('en-GB')
pdf.save(sys.argv[1] + '/tagged.pdf')
