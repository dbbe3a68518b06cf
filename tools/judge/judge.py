#!/usr/bin/python3
"""Judges inkveil's redactions of real files with other PDF tools.

For every PDF in a directory and every word of a list, a text redaction
(in magenta) is run with the command-line program and the output read back
with PyMuPDF:
  - removed: the word's occurrences (PyMuPDF's search, per page) that are
    gone from the output;
  - covered: occurrences whose ink band is at least 90% magenta when the
    output is rendered at 96 dpi (the band: the middle half of PyMuPDF's
    quadrilateral of the occurrence, across the line, its whole length
    along it: that quadrilateral reaches the font's full line height, well
    past the glyphs; rotated text is measured in its own direction);
  - moved: other words of the page (PyMuPDF's word list) that are no longer
    found with the same text within a point of where they were;
  - still there: redactions that succeeded with an occurrence left.
Then, per file, a region redaction over every occurrence of the first word
that is found: any character whose box centre lies inside a region
afterwards is a glyph left under it.

Run with Debian's python3 (it has fitz):
    /usr/bin/python3 tools/judge/judge.py build/tools/inkveil DIR [WORD...]
"""
import os
import subprocess
import sys
import tempfile

import fitz

WORDS = ["merger", "Zanzibar", "confidential", "office", "difficult", "line number", "Account"]
pages_keep = []  # PyMuPDF 1.21 wants page objects alive while the document is open


def occurrences(doc, word):
    out = []
    for p in doc:
        pages_keep.append(p)
        out.append([r for r in p.search_for(word)])
    return out


def words_of(doc, word=None):
    """Each page's words. With word: leaving out the letters of lines that
    spell it with their letters apart (letter-spaced text, which PyMuPDF
    reads as one word per letter and does not find the word in)."""
    out = []
    for p in doc:
        pages_keep.append(p)
        ws = p.get_text("words")
        spaced = set()
        if word:
            lines = {}
            for w in ws:
                lines.setdefault((w[5], w[6]), []).append(w[4])
            key = word.lower().replace(" ", "")
            spaced = {k for k, t in lines.items() if key in "".join(t).lower() and
                      all(len(x) <= 2 for x in t if key[0] in x.lower())}
        out.append([(w[0], w[1], w[2], w[3], w[4]) for w in ws
                    if not ((w[5], w[6]) in spaced and len(w[4]) <= 2)])
    return out


def magenta_fraction(page, rect):
    pix = page.get_pixmap(dpi=96, clip=rect)
    if pix.width == 0 or pix.height == 0:
        return 0.0
    n = pix.n
    s = pix.samples
    hits = 0
    total = pix.width * pix.height
    for i in range(0, len(s), n):
        if s[i] > 200 and s[i + 1] < 80 and s[i + 2] > 200:
            hits += 1
    return hits / total


def band_covered(pix, quad, lo=0.25, hi=0.75):
    """Fraction of sample points of the quadrilateral's middle band (across
    the line from lo to hi of its height) that are magenta in pix."""
    hits = total = 0
    scale = pix.width / pix_page_width[0]
    for i in range(24):
        u = (i + 0.5) / 24
        for j in range(6):
            v = lo + (hi - lo) * (j + 0.5) / 6
            # From the lower edge (ll to lr) towards the upper one (ul to ur).
            bx = quad.ll.x + (quad.lr.x - quad.ll.x) * u
            by = quad.ll.y + (quad.lr.y - quad.ll.y) * u
            tx = quad.ul.x + (quad.ur.x - quad.ul.x) * u
            ty = quad.ul.y + (quad.ur.y - quad.ul.y) * u
            x, y = bx + (tx - bx) * v, by + (ty - by) * v
            px, py = int(x * scale), int(y * scale)
            if 0 <= px < pix.width and 0 <= py < pix.height:
                total += 1
                r, g, b = pix.pixel(px, py)[:3]
                if r > 200 and g < 80 and b > 200:
                    hits += 1
    return hits / total if total else 0.0


pix_page_width = [1.0]


def run(cli, args):
    return subprocess.run([cli] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def judge_text(cli, path, word, tmp, totals):
    src = fitz.open(path)
    before = occurrences(src, word)
    n = sum(len(x) for x in before)
    if n == 0:
        return None
    wbefore = words_of(src, word)
    out = os.path.join(tmp, "out.pdf")
    if os.path.exists(out):
        os.remove(out)
    r = run(cli, ["redact", path, "-o", out, "--text", word, "--color", "255,0,255"])
    totals["pairs"] += 1
    totals["occ"] += n
    if r.returncode != 0:
        totals["refused"] += 1
        return "refused: " + r.stderr.strip()[:100]
    dst = fitz.open(out)
    after = occurrences(dst, word)
    left = sum(min(len(a), len(b)) for a, b in zip(after, before))
    totals["removed"] += n - left
    if left > 0:
        totals["still"] += 1
    covered = 0
    for pno, rects in enumerate(before):
        page = dst[pno]
        pages_keep.append(page)
        spage = src[pno]
        pages_keep.append(spage)
        quads = spage.search_for(word, quads=True)
        pix = page.get_pixmap(dpi=96)
        pix_page_width[0] = page.rect.width
        for q in quads:
            if band_covered(pix, q) >= 0.9:
                covered += 1
    totals["covered"] += covered
    wafter = words_of(dst)
    lw = word.lower()
    others = moved = 0
    for pno, ws in enumerate(wbefore):
        aft = wafter[pno] if pno < len(wafter) else []
        for (x0, y0, x1, y1, t) in ws:
            # Words (or, in rotated lines, letters) that are part of an
            # occurrence are not other words.
            wr = fitz.Rect(x0, y0, x1, y1)
            if any((wr & r).get_area() > 0.5 * wr.get_area() for r in before[pno]):
                continue
            bare = t.lower().strip(".,;:-\u00ad")
            if any(part in t.lower() for part in lw.split()) or lw in t.lower():
                continue
            # The two halves of a word hyphenated at a line end.
            if len(bare) >= 2 and (lw.startswith(bare) or lw.endswith(bare)):
                continue
            others += 1
            if not any(t == a[4] and abs(a[0] - x0) <= 1 and abs(a[1] - y0) <= 1 for a in aft):
                moved += 1
    totals["others"] += others
    totals["moved"] += moved
    return "%d of %d removed, %d covered, %d of %d other words moved" % (n - left, n, covered, moved, others)


def judge_region(cli, path, word, tmp, totals):
    src = fitz.open(path)
    before = occurrences(src, word)
    regions = []
    for pno, rects in enumerate(before):
        page = src[pno]
        pages_keep.append(page)
        h = page.rect.height
        for r in rects:
            regions.append((pno + 1, r.x0, h - r.y1, r.width, r.height))
    if not regions:
        return None
    out = os.path.join(tmp, "region.pdf")
    if os.path.exists(out):
        os.remove(out)
    args = ["redact", path, "-o", out]
    for (p, x, y, w, hh) in regions:
        args += ["--region", "%d:%.2f,%.2f,%.2f,%.2f" % (p, x, y, w, hh)]
    r = run(cli, args)
    totals["regions"] += len(regions)
    if r.returncode != 0:
        return "refused: " + r.stderr.strip()[:100]
    dst = fitz.open(out)
    left = 0
    for pno, rects in enumerate(before):
        page = dst[pno]
        pages_keep.append(page)
        raw = page.get_text("rawdict")
        for b in raw["blocks"]:
            for line in b.get("lines", []):
                for span in line["spans"]:
                    for ch in span["chars"]:
                        x0, y0, x1, y1 = ch["bbox"]
                        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
                        if ch["c"].strip() and any(rr.x0 <= cx <= rr.x1 and rr.y0 <= cy <= rr.y1 for rr in rects):
                            left += 1
    totals["glyphs_left"] += left
    return "%d regions, %d glyphs left under them" % (len(regions), left)


def main():
    cli, d = sys.argv[1], sys.argv[2]
    words = sys.argv[3:] or WORDS
    totals = dict(pairs=0, occ=0, removed=0, covered=0, still=0, refused=0, others=0, moved=0,
                  regions=0, glyphs_left=0)
    with tempfile.TemporaryDirectory() as tmp:
        for name in sorted(os.listdir(d)):
            if not name.endswith(".pdf"):
                continue
            path = os.path.join(d, name)
            for w in words:
                res = judge_text(cli, path, w, tmp, totals)
                if res is not None:
                    print("%-18s %-14s %s" % (name, w, res))
            for w in words:
                res = judge_region(cli, path, w, tmp, totals)
                if res is not None:
                    print("%-18s region %-7s %s" % (name, w, res))
                    break
    t = totals
    pct = lambda a, b: 100.0 * a / b if b else 0.0
    print("pairs %d, occurrences %d: removed %.1f%%, covered %.1f%%, other words moved %.2f%%, "
          "redacted with the word still there %d, refused %d; regions %d, glyphs left under them %d"
          % (t["pairs"], t["occ"], pct(t["removed"], t["occ"]), pct(t["covered"], t["occ"]),
             pct(t["moved"], t["others"]), t["still"], t["refused"], t["regions"], t["glyphs_left"]))
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
