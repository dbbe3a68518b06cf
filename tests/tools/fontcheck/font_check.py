#!/usr/bin/python3
"""Development check of the font reader on real producers' files.

Makes small PDFs with the producers a Debian machine has (LibreOffice,
xelatex, lualatex, pdflatex in two font encodings, groff, ps2pdf, cairo,
ReportLab, and files of these written again by Ghostscript and cairo), prints the text the font reader gives for every string their
pages show (font_dump, built with the tests), and compares it, page by page,
with what pdftotext extracts: both are NFKC-normalised and compared as
multisets of non-space characters, so the order a layout gives does not
matter. Not a unit test: it needs the producers, and their versions decide
the details.

    /usr/bin/python3 tests/tools/fontcheck/font_check.py build/tests/font_dump [WORKDIR]

Prints one line per file with the share of pdftotext's characters the
reader gave, the characters it missed and the ones it gave beyond them
(pdftotext leaves out text beyond the page's edge, so cairo's long lines
show up there); exits 1 when a file falls below 99%, 2 when a tool is
missing. pdflatex with the old OT1 encoding stays below: its accented
letters are an accent glyph and a letter, which pdftotext joins into one
character and the font reader, seeing one glyph at a time, cannot.
"""

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata

SAMPLE = ("Office affine fluffy finally: Müller’s café naïve façade — “quoted” ‘single’ "
          "1–2 €100 £5 ©2024 ½ Ærøskøbing Œuvre ß Zürich ﬁnal")
GREEK = "αβγ Δ Ω ≤ ≥ ∑"

TEX_BODY = r"""
\begin{document}
%s

Second paragraph with fi, fl, ffi, ffl ligatures: efficient affluent.
\end{document}
"""


def run(cmd, cwd, **kw):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=300, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], (r.stderr or r.stdout)[-500:]))
    return r.stdout


def make_libreoffice(d):
    with open(os.path.join(d, "lo.html"), "w", encoding="utf-8") as f:
        f.write("<html><body><p>%s</p><p style='font-family:DejaVu Serif'>%s</p>"
                "<p style='font-family:Liberation Mono'>Mono text 0123 %s</p></body></html>"
                % (SAMPLE, GREEK, SAMPLE))
    run(["soffice", "--headless", "--convert-to", "pdf", "lo.html"], d,
        env=dict(os.environ, HOME=d))
    return "lo.pdf"


def make_tex(d, engine, preamble, name):
    with open(os.path.join(d, name + ".tex"), "w", encoding="utf-8") as f:
        f.write(preamble + TEX_BODY % SAMPLE.replace("€", "EUR").replace("ﬁ", "fi"))
    run([engine, "-interaction=nonstopmode", name + ".tex"], d)
    return name + ".pdf"


def make_groff(d):
    with open(os.path.join(d, "g.ms"), "w", encoding="utf-8") as f:
        f.write(".LP\nOffice affine fluffy finally: M\\(:uller caf\\('e na\\(:ive \\(em \\(lqquoted\\(rq\n"
                ".PP\n\\fBBold words\\fP and \\fIitalic words\\fP, 1\\(en2 \\(co2024.\n")
    r = subprocess.run(["groff", "-Tpdf", "-ms", "-k", "g.ms"], cwd=d, capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("groff failed: %s" % r.stderr.decode("latin-1")[-500:])
    with open(os.path.join(d, "groff.pdf"), "wb") as f:
        f.write(r.stdout)
    return "groff.pdf"


def make_ps2pdf(d):
    ps = """%!PS
/Times-Roman findfont 14 scalefont setfont 72 720 moveto (Office affine fluffy: caf\\351 na\\357ve) show
/Helvetica-Bold findfont 12 scalefont setfont 72 700 moveto (Bold text \\(parens\\) 100%) show
/Symbol findfont 12 scalefont setfont 72 680 moveto (abg D W) show
/Courier findfont 10 scalefont setfont 72 660 moveto (Mono 0123) show
showpage
"""
    with open(os.path.join(d, "gs.ps"), "w", encoding="latin-1") as f:
        f.write(ps)
    run(["ps2pdf", "gs.ps", "gs.pdf"], d)
    return "gs.pdf"


def make_cairo(d):
    import cairo
    path = os.path.join(d, "cairo.pdf")
    s = cairo.PDFSurface(path, 595, 842)
    c = cairo.Context(s)
    y = 60
    for face, slant, weight in (("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL),
                                ("DejaVu Serif", cairo.FONT_SLANT_ITALIC, cairo.FONT_WEIGHT_BOLD),
                                ("Liberation Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)):
        c.select_font_face(face, slant, weight)
        c.set_font_size(12)
        c.move_to(40, y)
        c.show_text(SAMPLE)
        c.move_to(40, y + 20)
        c.show_text(GREEK)
        y += 60
    s.finish()
    return "cairo.pdf"


def make_reportlab(d):
    from reportlab.pdfgen import canvas
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    path = os.path.join(d, "rl.pdf")
    c = canvas.Canvas(path)
    c.setFont("Helvetica", 12)
    c.drawString(40, 800, "Helvetica: Müller’s café — “quoted” €100 ½")
    c.setFont("Times-Bold", 12)
    c.drawString(40, 780, "Times bold: naïve façade Œuvre")
    c.setFont("Symbol", 12)
    c.drawString(40, 760, "abgdW")
    c.setFont("ZapfDingbats", 12)
    c.drawString(40, 740, "!\"#")
    ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    if os.path.exists(ttf):
        pdfmetrics.registerFont(TTFont("DejaVu", ttf))
        c.setFont("DejaVu", 12)
        c.drawString(40, 720, SAMPLE)
        c.drawString(40, 700, GREEK)
    c.save()
    return "rl.pdf"


def make_groff_ps(d):
    make_groff(d)
    r = subprocess.run(["groff", "-Tps", "-ms", "-k", "g.ms"], cwd=d, capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("groff failed")
    with open(os.path.join(d, "g.ps"), "wb") as f:
        f.write(r.stdout)
    run(["ps2pdf", "g.ps", "groff-ps.pdf"], d)
    return "groff-ps.pdf"


def make_rewritten(d, src_producer, tool):
    """A file of another producer, written again by Ghostscript or cairo."""
    src = os.path.join(os.path.dirname(d), src_producer)
    pdfs = [f for f in os.listdir(src) if f.endswith(".pdf")] if os.path.isdir(src) else []
    if not pdfs:
        raise RuntimeError("no %s file to rewrite" % src_producer)
    inp = os.path.join(src, pdfs[0])
    out = "rewritten.pdf"
    if tool == "gs":
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + out, inp], d)
    else:
        run(["pdftocairo", "-pdf", inp, out], d)
    return out


PRODUCERS = [
    ("libreoffice", make_libreoffice),
    ("xelatex", lambda d: make_tex(d, "xelatex", "\\documentclass{article}\\usepackage{fontspec}", "xe")),
    ("lualatex", lambda d: make_tex(d, "lualatex", "\\documentclass{article}\\usepackage{fontspec}", "lua")),
    ("pdflatex-ot1", lambda d: make_tex(d, "pdflatex", "\\documentclass{article}\\usepackage[utf8]{inputenc}", "ot1")),
    ("pdflatex-t1", lambda d: make_tex(d, "pdflatex",
                                       "\\documentclass{article}\\usepackage[utf8]{inputenc}"
                                       "\\usepackage[T1]{fontenc}\\usepackage{lmodern}"
                                       "\\usepackage{textcomp}", "t1")),
    ("groff", make_groff),
    ("ps2pdf", make_ps2pdf),
    ("cairo", make_cairo),
    ("reportlab", make_reportlab),
    ("groff-ps", make_groff_ps),
    ("gs-of-pdftex", lambda d: make_rewritten(d, "pdflatex-t1", "gs")),
    ("gs-of-xetex", lambda d: make_rewritten(d, "xelatex", "gs")),
    ("cairo-of-lo", lambda d: make_rewritten(d, "libreoffice", "cairo")),
]


def norm_chars(text):
    text = unicodedata.normalize("NFKC", text)
    return collections.Counter(ch for ch in text if not ch.isspace() and ch != "\ufffd")


def pages_of_dump(out):
    pages = []
    for line in out.splitlines():
        if line.startswith("page "):
            pages.append([])
        elif line.startswith("font ") and pages:
            pages[-1].append(line.split("\t", 1)[1] if "\t" in line else "")
    return ["".join(p) for p in pages]


def pdftotext_pages(path, count):
    out = []
    for p in range(1, count + 1):
        r = subprocess.run(["pdftotext", "-raw", "-f", str(p), "-l", str(p), path, "-"],
                           capture_output=True, text=True)
        out.append(r.stdout)
    return out


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    dump = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="font-check-")
    os.makedirs(work, exist_ok=True)
    if shutil.which("pdftotext") is None:
        sys.stderr.write("font_check: pdftotext is missing\n")
        return 2
    worst = 1.0
    for name, make in PRODUCERS:
        d = os.path.join(work, name)
        os.makedirs(d, exist_ok=True)
        try:
            pdf = os.path.join(d, make(d))
        except Exception as e:  # a producer that is missing or fails is reported, not fatal
            print("%-14s skipped: %s" % (name, str(e).splitlines()[0][:100]))
            continue
        mine = pages_of_dump(subprocess.run([dump, pdf], capture_output=True, text=True).stdout)
        ref = pdftotext_pages(pdf, len(mine))
        total = matched = extra = 0
        missing_chars = collections.Counter()
        extra_chars = collections.Counter()
        for m, r in zip(mine, ref):
            cm, cr = norm_chars(m), norm_chars(r)
            total += sum(cr.values())
            matched += sum((cm & cr).values())
            extra += sum((cm - cr).values())
            missing_chars += cr - cm
            extra_chars += cm - cr
        share = matched / total if total else 1.0
        worst = min(worst, share)
        print("%-14s %6.2f%% of %d characters; missing %s; extra %s" % (
            name, 100 * share, total, "".join(sorted(missing_chars.elements()))[:60] or "-",
            "".join(sorted(extra_chars.elements()))[:60] or "-"))
    print("work files in", work)
    return 0 if worst >= 0.99 else 1


if __name__ == "__main__":
    sys.exit(main())
