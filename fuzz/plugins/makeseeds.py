#!/usr/bin/env python3
"""Makes seeds for a fuzz target from files that independent writers make.

    makeseeds.py mpo|pcd|psd OUTDIR

mpo: multi-picture files whose pictures ImageMagick and libjpeg's cjpeg
write (baseline and progressive, colour and grey, one carrying the EXIF that
exiftool writes before the index, as cameras put it), joined under a
multi-picture index in both byte orders.
pcd: image packs that ImageMagick writes, landscape and portrait (stored on
its side with its turn in the attributes), cut after their smaller base
pictures so that each run stays fast.
psd: layered documents that ImageMagick writes with ZIP-coded layer channels,
a layer and the composite with transparency.

Exits non-zero when a tool is missing; the fuzz run then keeps the seeds of
the source tree alone.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def mpf_segment(order, sizes, offsets):
    e = "<" if order == b"II" else ">"
    count = len(sizes)
    ifd_bytes = 2 + 3 * 12 + 4
    body = order + struct.pack(e + "HI", 42, 8)
    body += struct.pack(e + "H", 3)
    body += struct.pack(e + "HHI", 0xB000, 7, 4) + b"0100"
    body += struct.pack(e + "HHII", 0xB001, 4, 1, count)
    body += struct.pack(e + "HHII", 0xB002, 7, 16 * count, 8 + ifd_bytes)
    body += struct.pack(e + "I", 0)
    for i in range(count):
        attribute = 0x20030000 if i == 0 else 0x00020002
        body += struct.pack(e + "IIIHH", attribute, sizes[i], offsets[i], 0, 0)
    return b"\xff\xe2" + struct.pack(">H", 2 + 4 + len(body)) + b"MPF\0" + body


def after_app_segments(jpeg):
    """Where the index goes: after the JFIF and EXIF segments at the start."""
    at = 2
    while at + 4 <= len(jpeg) and jpeg[at] == 0xFF and jpeg[at + 1] in (0xE0, 0xE1):
        at += 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    return at


def join_mpo(order, jpegs):
    first = jpegs[0]
    insert = after_app_segments(first)
    base = insert + 4 + 4  # the byte-order mark inside the segment
    seg_bytes = len(mpf_segment(order, [0] * len(jpegs), [0] * len(jpegs)))
    sizes = [len(first) + seg_bytes] + [len(j) for j in jpegs[1:]]
    offsets = [0]
    at = sizes[0]
    for j in jpegs[1:]:
        offsets.append(at - base)
        at += len(j)
    return first[:insert] + mpf_segment(order, sizes, offsets) + first[insert:] + b"".join(jpegs[1:])


def make_mpo(work, out):
    def im(name, *spec):
        path = os.path.join(work, name)
        run("convert", *spec, path)
        return path

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    a = im("a.jpg", "-size", "64x48", "gradient:red-blue", "-quality", "90")
    b = im("b.jpg", "-size", "40x32", "plasma:", "-interlace", "JPEG", "-quality", "80")
    c = im("c.jpg", "-size", "24x16", "gradient:white-black", "-colorspace", "Gray")
    ppm = im("d.ppm", "-size", "32x24", "gradient:orange-teal")
    d = os.path.join(work, "d.jpg")
    with open(d, "wb") as f:
        subprocess.run(["cjpeg", "-quality", "75", "-sample", "1x1", ppm], check=True, stdout=f,
                       stderr=subprocess.DEVNULL)
    run("exiftool", "-q", "-overwrite_original", "-Make=Seed", "-Orientation#=6", a)
    sets = {
        "exif-two-be.mpo": (b"MM", [read(a), read(b)]),
        "three-le.mpo": (b"II", [read(d), read(c), read(b)]),
        "grey-first-be.mpo": (b"MM", [read(c), read(d)]),
    }
    for name, (order, jpegs) in sets.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(join_mpo(order, jpegs))


def make_pcd(work, out):
    base16_end = 4 * 2048 + 192 * 128 * 3 // 2
    base4_end = 23 * 2048 + 384 * 256 * 3 // 2
    packs = {
        "landscape.pcd": (["-size", "768x512", "gradient:orange-teal", "-fill", "navy", "-draw",
                           "rectangle 100,80 300,300"], base16_end),
        "portrait.pcd": (["-size", "512x768", "gradient:yellow-purple", "-fill", "white", "-draw",
                          "circle 250,300 300,300"], base16_end),
        "landscape-base4.pcd": (["-size", "300x200", "plasma:"], base4_end),
    }
    for name, (spec, keep) in packs.items():
        path = os.path.join(work, name)
        run("convert", *spec, path)
        with open(path, "rb") as f:
            data = f.read(keep)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def make_psd(work, out):
    del work
    run("convert", "-size", "24x16", "gradient:yellow-navy", "(", "-size", "12x8", "gradient:red-blue",
        "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "-repage", "+3+4", ")",
        "-depth", "8", "-compress", "Zip", os.path.join(out, "layers-zip.psd"))
    run("convert", "-size", "16x8", "gradient:orange-teal", "-alpha", "set", "-channel", "A", "-evaluate",
        "set", "25%", "+channel", "-depth", "16", "-compress", "Zip", os.path.join(out, "alpha16-zip.psd"))


MAKERS = {"mpo": make_mpo, "pcd": make_pcd, "psd": make_psd}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in MAKERS:
        sys.exit("usage: makeseeds.py mpo|pcd|psd OUTDIR")
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(dir=out)
    try:
        MAKERS[sys.argv[1]](work, out)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
