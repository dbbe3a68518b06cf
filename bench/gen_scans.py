#!/usr/bin/env python3
"""Writes the scanned-document files of the image benchmark.

Each page is a 300 dpi letter page (2550 x 3300 samples) drawn with
ImageMagick: a header bar, some forty lines of "words" (dark rectangles of
varied width, derived from the page number alone), a signature-like stroke
and a stamp. The pages become two PDF files through img2pdf, which embeds
both kinds of image as they are:

  scan-jpeg-N.pdf    one grayscale JPEG (quality 85) a page
  scan-ccitt-N.pdf   one CCITT Group 4 bilevel image a page

Usage: gen_scans.py OUTDIR [--pages 100] [--jobs 4]
Prints one line per file written: name, size in bytes.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys

W, H = 2550, 3300


def draw_commands(page):
    seed = page * 2654435761 % (1 << 32) or 1
    cmds = ["rectangle 150,150 2400,260"]
    y = 400
    line = 0
    while y < 3000:
        x = 150
        while x < 2300:
            seed = (seed * 1103515245 + 12345) % (1 << 31)
            w = 60 + seed % 220
            if x + w > 2400:
                break
            cmds.append(f"rectangle {x},{y} {x + w},{y + 34}")
            x += w + 30
        y += 62 + (line % 7 == 6) * 60
        line += 1
    cmds.append(f"line 1500,3100 {1800 + page % 300},3020")
    cmds.append(f"circle 2200,3080 2200,{3000 + page % 40}")
    return cmds


def make_page(args):
    outdir, page = args
    base = os.path.join(outdir, f"page-{page:04d}")
    draw = []
    for c in draw_commands(page):
        draw += ["-draw", c]
    subprocess.run(["convert", "-size", f"{W}x{H}", "xc:white", "-fill", "gray15", "-stroke", "gray15",
                    "-strokewidth", "6"] + draw + ["-density", "300", "-units", "PixelsPerInch",
                    "-colorspace", "Gray", "-depth", "8", base + ".png"], check=True)
    subprocess.run(["convert", base + ".png", "-quality", "85", "-density", "300", "-units", "PixelsPerInch",
                    base + ".jpg"], check=True)
    subprocess.run(["convert", base + ".png", "-threshold", "50%", "-monochrome", "-compress", "Group4",
                    "-density", "300", "-units", "PixelsPerInch", base + ".tif"], check=True)
    os.remove(base + ".png")
    return base


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--pages", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as ex:
        bases = list(ex.map(make_page, [(a.outdir, p) for p in range(1, a.pages + 1)]))
    for kind, ext in (("jpeg", ".jpg"), ("ccitt", ".tif")):
        out = os.path.join(a.outdir, f"scan-{kind}-{a.pages}.pdf")
        subprocess.run(["img2pdf", "--nodate", "-o", out] + [b + ext for b in bases], check=True)
        print(os.path.basename(out), os.path.getsize(out))
    for b in bases:
        for ext in (".jpg", ".tif"):
            os.remove(b + ext)
    return 0


if __name__ == "__main__":
    sys.exit(main())
