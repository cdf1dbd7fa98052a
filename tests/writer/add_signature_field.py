"""Gives a PDF file an unsigned signature field named "Scrivet" on its first page.

Usage: add_signature_field.py IN OUT. Exit 3 when the file cannot be opened (encrypted,
damaged beyond what pikepdf reads, no pages)."""
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def main():
    src, dst = sys.argv[1], sys.argv[2]
    try:
        pdf = pikepdf.open(src)
        page = pdf.pages[0]
    except Exception as error:  # noqa: BLE001 - any reason to skip the file
        print(f"skip: {error}", file=sys.stderr)
        return 3
    box = [float(v) for v in page.mediabox]
    x0, y0 = min(box[0], box[2]), min(box[1], box[3])
    widget = pdf.make_indirect(
        Dictionary(
            Type=Name.Annot,
            Subtype=Name.Widget,
            FT=Name.Sig,
            T=String("Scrivet"),
            Rect=Array([x0 + 20, y0 + 20, x0 + 180, y0 + 80]),
            F=4,
            P=page.obj,
        )
    )
    annots = list(page.obj.get("/Annots", Array()))
    page.obj.Annots = Array(annots + [widget])
    form = pdf.Root.get("/AcroForm")
    if form is None:
        pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([widget])))
    else:
        fields = list(form.get("/Fields", Array()))
        form.Fields = Array(fields + [widget])
    pdf.save(dst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
