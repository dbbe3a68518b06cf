#!/usr/bin/env python3
"""Writes examples/sample.pdf, the small document the demo, the README and the
tests redact.

The sample is built to show each place where a word can hide in a PDF and
what a redaction does there. The word "Confidential" appears:

- in page text, in three standard-14 fonts (Helvetica, Times-Roman,
  Courier), once split across the strings of a kerned TJ array;
- in a Form XObject footer that page 2 paints;
- in the appearance stream of a text form field and in the field's value;
- in the document information dictionary, in a bookmark title and in the
  address of a link annotation.

Page 1's content is FlateDecode-compressed; the footer form and the field
appearance are stored as plain text so that a reader of the file can see
them. Nothing depends on the time or the machine, so the same script always
writes the same bytes, and the test suite checks that the committed sample
is exactly what this script makes.

Usage: python3 examples/make_sample.py [OUTPUT]   (default: sample.pdf beside
this script). Only the Python standard library is needed.
"""

import os
import sys
import zlib

PAGE1 = b"""BT /F1 12 Tf 72 720 Td (Quarterly report) Tj
0 -18 Td (This memo is Confidential: the merger closes in May.) Tj
0 -18 Td [(Strictly Confi) -15 (dential) 250 (figures follow.)] TJ ET
q 0.9 g 72 600 200 40 re f Q
BT /F2 11 Tf 72 560 Td (Account 4711-0815 belongs to A. Example.) Tj ET
BT /F1 10 Tf 72 500 Td (Project name:) Tj ET
BT /F1 10 Tf 72 460 Td (More at example.com) Tj ET
"""

PAGE2 = b"""BT /F3 10 Tf 72 720 Td (Page two keeps the Confidential marker too.) Tj ET
/Fm1 Do
"""

FOOTER = b"BT /F1 9 Tf 72 40 Td (Footer: Confidential) Tj ET"

FIELD_APPEARANCE = b"/Tx BMC BT /F1 10 Tf 2 5 Td (Confidential) Tj ET EMC"

FONTS = b"<< /F1 5 0 R /F2 6 0 R /F3 7 0 R >>"


def stream(entries, data):
    """A stream object body: its dictionary (with /Length) and its data."""
    return (b"<< " + entries + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" +
            data + b"\nendstream")


def font(base):
    return (b"<< /Type /Font /Subtype /Type1 /BaseFont /" + base +
            b" /Encoding /WinAnsiEncoding >>")


def objects():
    """The numbered objects of the sample, in file order."""
    return [
        (1, b"<< /Type /Catalog /Pages 2 0 R /Outlines 13 0 R /PageMode /UseOutlines"
            b" /AcroForm << /Fields [12 0 R] /DA (/F1 10 Tf 0 g) /DR << /Font " + FONTS +
            b" >> >> >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 612 792] >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font " + FONTS +
            b" >> /Annots [11 0 R 12 0 R] >>"),
        (4, stream(b"/Filter /FlateDecode", zlib.compress(PAGE1, 9))),
        (5, font(b"Helvetica")),
        (6, font(b"Times-Roman")),
        (7, font(b"Courier")),
        (8, b"<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources << /Font " + FONTS +
            b" /XObject << /Fm1 10 0 R >> >> >>"),
        (9, stream(b"", PAGE2)),
        (10, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font " +
                    FONTS + b" >>", FOOTER)),
        # A link over the last line of page 1; its address names the word.
        (11, b"<< /Type /Annot /Subtype /Link /Rect [72 455 200 472] /Border [0 0 0]"
             b" /A << /S /URI /URI (https://example.com/Confidential) >> >>"),
        # A text field whose widget shows its value through an appearance.
        (12, b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (project) /V (Confidential)"
             b" /DA (/F1 10 Tf 0 g) /Rect [150 495 300 515] /F 4 /P 3 0 R /AP << /N 15 0 R >> >>"),
        (13, b"<< /Type /Outlines /First 14 0 R /Last 14 0 R /Count 1 >>"),
        (14, b"<< /Title (Confidential figures) /Parent 13 0 R /Dest [3 0 R /XYZ 72 720 0] >>"),
        (15, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 150 20] /Resources << /Font " +
                    FONTS + b" >>", FIELD_APPEARANCE)),
        (16, b"<< /Title (Quarterly report) /Author (inkveil examples)"
             b" /Subject (Confidential merger memo) /Producer (make_sample.py) >>"),
    ]


def build():
    """The whole file: header, objects, a classic cross-reference table and
    the trailer naming the catalog and the information dictionary."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    objs = objects()
    for num, body in objs:
        offsets[num] = len(out)
        out += str(num).encode() + b" 0 obj\n" + body + b"\nendobj\n"
    xref = len(out)
    size = max(offsets) + 1
    out += b"xref\n0 " + str(size).encode() + b"\n0000000000 65535 f \n"
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += (b"trailer\n<< /Size " + str(size).encode() + b" /Root 1 0 R /Info 16 0 R >>\n"
            b"startxref\n" + str(xref).encode() + b"\n%%EOF\n")
    return bytes(out)


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: make_sample.py [OUTPUT]\n")
        return 2
    path = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), "sample.pdf")
    with open(path, "wb") as f:
        f.write(build())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
