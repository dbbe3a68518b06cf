#!/usr/bin/python3
"""The PyMuPDF cell of the image benchmark: one box a page, redacted with
image removal (the pixels under the box are blanked in the image), saved
with garbage collection and compression.

Usage: pymupdf_region.py IN OUT X0 Y0 X1 Y1   (the box in PDF points, y up)
Prints the number of pages redacted.
"""
import ctypes
import sys

import fitz

# See pymupdf_redact.py: keeps the Debian binding's type-table capsule alive.
_capsule = sys.modules["swig_runtime_data4"].type_pointer_capsule
ctypes.c_ssize_t.from_address(id(_capsule)).value += 1 << 40


def main(src, dst, x0, y0, x1, y1):
    doc = fitz.open(src)
    pages = []
    for page in doc:
        h = page.rect.height
        # PyMuPDF's y axis points down.
        page.add_redact_annot(fitz.Rect(x0, h - y1, x1, h - y0), fill=(0, 0, 0))
        page.apply_redactions(images=fitz.PDF_REDACT_IMAGE_PIXELS)
        pages.append(page)
    doc.save(dst, garbage=3, deflate=True)
    print(len(pages))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *map(float, sys.argv[3:7]))
