#!/usr/bin/env bash
# Pages that draw a large image or mask many times, far below its size, rendered by
# `scrivet-probe render` in raster and shapes modes against Ghostscript and pdftoppm at the
# same resolution. The built-in pages (made here, each drawing 40 times):
#   slide    one small image with the same huge 1-bit soft mask (34,862 x 4,332 samples,
#            ~50 KB of Flate data; the text shadows of exported slides)
#   stencil  the same huge samples as a stencil mask (/ImageMask), filled in a colour
#   photo    an RGB image of 6,000 x 4,000 samples (72 MB decoded) drawn as thumbnails
#   jpeg     the same picture as JPEG data (cjpeg -quality 80, when cjpeg is installed)
# Prints the best wall time of RUNS runs and the peak memory of each, with the ratios
# gs time / ours (goal >= 1) and our memory / gs's (goal <= 2).
# BASE may name another build's scrivet-probe (an earlier commit): its rows (base-raster,
# base-shapes) are measured in the same sitting, with the same ratios.
# Usage: bench/image_masks_vs_peers.sh [FILE...]   (default: the built-in pages; DPI=50)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)" >&2; exit 2; }
dpi=${DPI:-50}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys, zlib
W, H = 34862, 4332
row = (W + 7) // 8
clear = bytes(row)
bars = bytearray(row)
for x in range(0, row, 300):
    bars[x:min(x + 200, row)] = b"\xff" * (min(x + 200, row) - x)
bars = bytes(bars)
mask = zlib.compress(b"".join(bars if (y // 700) % 2 else clear for y in range(H)), 9)
# A smooth photo-like picture: each row a ramp, rows darkening down the page.
PW, PH = 6000, 4000
ramp = bytes(v for x in range(PW) for v in (x * 255 // PW, 128, 255 - x * 255 // PW))
photo_rows = b"".join(ramp.translate(bytes(b * (PH - y) // PH for b in range(256)))
                     for y in range(PH))
photo = zlib.compress(photo_rows, 6)
try:
    import subprocess
    jpeg = subprocess.run(["cjpeg", "-quality", "80"], input=b"P6 %d %d 255\n" % (PW, PH) + photo_rows,
                          capture_output=True, check=True).stdout
except (OSError, subprocess.CalledProcessError):
    jpeg = None
del photo_rows

def stream(d, s): return d + b" /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"

def draws(paint):
    return b"".join(b"q 160 0 0 20 %d %d cm %s Q\n" % (20 + (i % 4) * 170, 20 + (i // 4) * 38,
                                                       paint(i)) for i in range(40))

def write(name, content, xobjects):
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 405] "
               b"/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >> /Contents 4 0 R >>",
            4: stream(b"<<", content)}
    objs.update(xobjects)
    out = bytearray(b"%PDF-1.5\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % offsets[n] for n in sorted(objs))
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(sys.argv[1] + "/" + name + ".pdf", "wb").write(out)

img = zlib.compress(bytes([40, 40, 40] * 4), 9)
image = b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB " \
        b"/BitsPerComponent 8 /Filter /FlateDecode /SMask 7 0 R"
big = b"/Type /XObject /Subtype /Image /Width %d /Height %d /Filter /FlateDecode" % (W, H)
write("slide", draws(lambda i: b"/Im%d Do" % (1 + i % 2)),
      {5: stream(image, img), 6: stream(image, img),
       7: stream(b"<< " + big + b" /ColorSpace /DeviceGray /BitsPerComponent 1", mask)})
stencil = b"<< " + big + b" /ImageMask true /Decode [1 0]"
write("stencil", draws(lambda i: b"0.2 0.3 0.6 rg /Im%d Do" % (1 + i % 2)),
      {5: stream(stencil, mask), 6: stream(stencil, mask)})
pic = b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB " \
      b"/BitsPerComponent 8 /Filter /FlateDecode" % (PW, PH)
write("photo", draws(lambda i: b"/Im%d Do" % (1 + i % 2)),
      {5: stream(pic, photo), 6: stream(pic, photo)})
if jpeg:
    pic = pic.replace(b"/FlateDecode", b"/DCTDecode")
    write("jpeg", draws(lambda i: b"/Im%d Do" % (1 + i % 2)),
          {5: stream(pic, jpeg), 6: stream(pic, jpeg)})
PY

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    files=("$work/slide.pdf" "$work/stencil.pdf" "$work/photo.pdf")
    [ -f "$work/jpeg.pdf" ] && files+=("$work/jpeg.pdf")
fi
# Best wall seconds and largest peak resident kilobytes over the runs, output thrown away.
measure() {
    local best="" peak=0 s kb
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1 || true
        read -r s kb <"$work/t"
        best=$(python3 -c "print(min(float('$s'), float('${best:-1e9}')))")
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    echo "$best $peak"
}
printf '%-18s %-11s %8s %8s %8s %8s %9s %9s\n' file what s MB gs_s gs_MB gs_s/us us_MB/gs
for f in "${files[@]}"; do
    read -r gs_s gs_kb < <(measure gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r"$dpi" \
        -dFirstPage=1 -dLastPage=1 -o "$work/g.ppm" "$f")
    read -r pp_s pp_kb < <(measure pdftoppm -r "$dpi" -f 1 -l 1 "$f" "$work/p")
    for mode in raster shapes base-raster base-shapes; do
        exe=$probe
        if [ "${mode#base-}" != "$mode" ]; then
            [ -n "${BASE:-}" ] || continue
            exe=$BASE
        fi
        read -r s kb < <(measure "$exe" render "$f" 1 --dpi "$dpi" --out "$work/o.ppm" --mode "${mode#base-}")
        python3 - "$(basename "$f")" "$mode" "$s" "$kb" "$gs_s" "$gs_kb" <<'PY'
import sys
name, mode = sys.argv[1][:18], sys.argv[2]
s, kb, gs_s, gs_kb = map(float, sys.argv[3:])
print("%-18s %-11s %8.2f %8.0f %8.2f %8.0f %9.2f %9.2f" % (
    name, mode, s, kb / 1024, gs_s, gs_kb / 1024, gs_s / s if s else 0, kb / gs_kb if gs_kb else 0))
PY
    done
    printf '%-18s %-11s %8.2f %8.0f\n' "$(basename "$f" | cut -c1-18)" pdftoppm "$pp_s" "$((pp_kb / 1024))"
done
