#!/usr/bin/env python3
"""Writes the input files of the side-by-side benchmark (bench/compare.py).

The same arguments always give the same bytes: every page's text is derived
from its number alone, and compression runs at a fixed level. The files are
ordinary, well-formed PDF 1.4/1.5 with correct cross-reference data, so every
tool in the comparison reads them without repairs:

  text-N.pdf     N pages of Flate-compressed text in the standard fonts
                 (resource names /Helvetica, /Times-Roman, /Courier), about
                 40 lines a page, the word three times a page, once split
                 across a TJ kerning array
  objstm-N.pdf   the same pages, every non-stream object packed into object
                 streams behind a cross-reference stream
  plain-N.pdf    the same pages with uncompressed content streams
  bigstream.pdf  one page whose content stream decodes to about 20 MB
  links-N.pdf    N pages of text with 100 link annotations each

Usage: gen_files.py OUTDIR [--pages 1000,10000] [--links 2000]
                           [--big-mb 20] [--only NAME...]
Prints one line per file written: name, size in bytes, expected matches.
"""

import argparse
import os
import sys
import zlib

WORD = b"Confidential"
FONTS = (b"Helvetica", b"Times-Roman", b"Courier")
LINES_PER_PAGE = 40


def page_text(page):
    """Decoded content of one page: 40 lines, WORD three times (twice in
    plain strings, once cut in two by a kerning adjustment)."""
    out = [b"BT\n/Helvetica 11 Tf\n72 740 Td\n14 TL\n"]
    for line in range(LINES_PER_PAGE):
        if line == 12:
            out.append(b"/Times-Roman 11 Tf\n")
        elif line == 30:
            out.append(b"/Courier 10 Tf\n")
        elif line == 35:
            out.append(b"/Helvetica 11 Tf\n")
        n = page * LINES_PER_PAGE + line
        if line == 7:
            text = b"Section %d: this paragraph is " % (page + 1) + WORD + b" and internal."
        elif line == 23:
            text = b"Item %d is marked " % n + WORD.upper() + b" by the owner."
        else:
            text = (b"Line %d of page %d in the quarterly report, account %07d, "
                    b"is long enough to be typical." % (line + 1, page + 1, (n * 7919) % 10000000))
        out.append(b"(" + text + b") Tj T*\n")
        if line == 18:
            out.append(b"[(Strictly " + WORD[:5] + b") -20 (" + WORD[5:] +
                       b") 120 (, do not share.)] TJ T*\n")
    out.append(b"ET\n")
    return b"".join(out)


class Writer:
    """Collects numbered objects and lays out a file with a classic
    cross-reference table, or (packed=True) with object streams and a
    cross-reference stream."""

    def __init__(self):
        self.objects = {}  # number -> (body bytes, is_stream)

    def add(self, num, body, is_stream=False):
        self.objects[num] = (body, is_stream)

    @staticmethod
    def stream(dict_entries, data, compress):
        if compress:
            data = zlib.compress(data, 6)
            dict_entries = dict_entries + b" /Filter /FlateDecode"
        return (b"<< " + dict_entries + b" /Length %d >>\nstream\n" % len(data) +
                data + b"\nendstream")

    def classic(self, root):
        out = [b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"]
        pos = len(out[0])
        size = max(self.objects) + 1
        offsets = [0] * size
        for num in sorted(self.objects):
            body = self.objects[num][0]
            chunk = b"%d 0 obj\n" % num + body + b"\nendobj\n"
            offsets[num] = pos
            out.append(chunk)
            pos += len(chunk)
        xref = [b"xref\n0 %d\n" % size, b"0000000000 65535 f \n"]
        for num in range(1, size):
            if num in self.objects:
                xref.append(b"%010d 00000 n \n" % offsets[num])
            else:
                xref.append(b"0000000000 65535 f \n")
        out += xref
        out.append(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" %
                   (size, root, pos))
        return b"".join(out)

    def packed(self, root, per_stream=100):
        """Every non-stream object goes into an object stream of up to
        per_stream objects; streams stay top-level objects."""
        loose = [n for n in sorted(self.objects) if not self.objects[n][1]]
        next_num = max(self.objects) + 1
        where = {}  # packed object -> (object stream number, index)
        top = {n: self.objects[n][0] for n in self.objects if self.objects[n][1]}
        for start in range(0, len(loose), per_stream):
            group = loose[start:start + per_stream]
            sn = next_num
            next_num += 1
            header, bodies, off = [], [], 0
            for i, n in enumerate(group):
                body = self.objects[n][0] + b"\n"
                header.append(b"%d %d" % (n, off))
                bodies.append(body)
                off += len(body)
                where[n] = (sn, i)
            head = b" ".join(header) + b"\n"
            top[sn] = self.stream(b"/Type /ObjStm /N %d /First %d" % (len(group), len(head)),
                                  head + b"".join(bodies), True)
        xref_num = next_num
        size = xref_num + 1
        out = [b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"]
        pos = len(out[0])
        offsets = {}
        for num in sorted(top):
            chunk = b"%d 0 obj\n" % num + top[num] + b"\nendobj\n"
            offsets[num] = pos
            out.append(chunk)
            pos += len(chunk)
        offsets[xref_num] = pos
        rows = []
        for num in range(size):
            if num in where:
                sn, i = where[num]
                rows.append(bytes([2]) + sn.to_bytes(4, "big") + i.to_bytes(2, "big"))
            elif num in offsets:
                rows.append(bytes([1]) + offsets[num].to_bytes(4, "big") + b"\0\0")
            else:
                rows.append(bytes([0]) + b"\0\0\0\0" + b"\xff\xff")
        xs = self.stream(b"/Type /XRef /Size %d /W [1 4 2] /Root %d 0 R" % (size, root),
                         b"".join(rows), True)
        out.append(b"%d 0 obj\n" % xref_num + xs + b"\nendobj\n")
        out.append(b"startxref\n%d\n%%%%EOF\n" % pos)
        return b"".join(out)


def common_objects(w, page_nums):
    """Catalog 1, page tree 2, resources 3, fonts 4-6."""
    w.add(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % n for n in page_nums)
    w.add(2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(page_nums))
    fonts = b" ".join(b"/%s %d 0 R" % (f, 4 + i) for i, f in enumerate(FONTS))
    w.add(3, b"<< /Font << " + fonts + b" >> /ProcSet [/PDF /Text] >>")
    for i, f in enumerate(FONTS):
        w.add(4 + i, b"<< /Type /Font /Subtype /Type1 /BaseFont /%s "
                     b"/Encoding /WinAnsiEncoding >>" % f)


def text_file(pages, compress=True, packed=False, links=0):
    """pages pages of text; each page object is followed by its content
    stream and then its link annotations."""
    w = Writer()
    first = 7
    per_page = 2 + links
    page_nums = [first + p * per_page for p in range(pages)]
    common_objects(w, page_nums)
    for p, pn in enumerate(page_nums):
        annots = b""
        if links:
            nums = range(pn + 2, pn + 2 + links)
            annots = b" /Annots [" + b" ".join(b"%d 0 R" % n for n in nums) + b"]"
            for k, n in enumerate(nums):
                x, y = 72 + (k % 10) * 46, 60 + (k // 10) * 66
                w.add(n, b"<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] "
                         b"/A << /S /URI /URI (https://example.org/p%d/l%d) >> >>" %
                      (x, y, x + 40, y + 12, p + 1, k))
        w.add(pn, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R "
                  b"/Contents %d 0 R" % (pn + 1) + annots + b" >>")
        w.add(pn + 1, Writer.stream(b"", page_text(p), compress), True)
    return w.packed(1) if packed else w.classic(1)


def big_file(megabytes):
    """One page whose single content stream decodes to about megabytes MB
    of text, with the word three times in every 40 lines as elsewhere."""
    target = megabytes * 1000 * 1000
    parts, size, p = [], 0, 0
    while size < target:
        chunk = page_text(p)
        parts.append(chunk)
        size += len(chunk)
        p += 1
    w = Writer()
    common_objects(w, [7])
    w.add(7, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R "
             b"/Contents 8 0 R >>")
    w.add(8, Writer.stream(b"", b"".join(parts), True), True)
    return w.classic(1), 3 * p


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--pages", default="1000,10000")
    ap.add_argument("--links", type=int, default=2000)
    ap.add_argument("--big-mb", type=int, default=20)
    ap.add_argument("--only", nargs="*", help="file names (without .pdf) to write")
    args = ap.parse_args(argv)
    os.makedirs(args.outdir, exist_ok=True)

    jobs = []
    for n in (int(x) for x in args.pages.split(",") if x):
        jobs.append(("text-%d" % n, lambda n=n: (text_file(n), 3 * n)))
        jobs.append(("objstm-%d" % n, lambda n=n: (text_file(n, packed=True), 3 * n)))
        jobs.append(("plain-%d" % n, lambda n=n: (text_file(n, compress=False), 3 * n)))
    jobs.append(("bigstream", lambda: big_file(args.big_mb)))
    jobs.append(("links-%d" % args.links,
                 lambda: (text_file(args.links, links=100), 3 * args.links)))

    for name, make in jobs:
        if args.only and name not in args.only:
            continue
        data, matches = make()
        path = os.path.join(args.outdir, name + ".pdf")
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        print("%s %d %d" % (name, len(data), matches))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
