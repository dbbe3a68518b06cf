#!/usr/bin/env bash
# Writes the same short text as PDF files from several producers into DIR:
# LibreOffice, pdfTeX, XeTeX, LuaTeX, groff, Ghostscript (from groff's
# PostScript), cairo and ReportLab. The judge (judge.py) redacts them.
set -euo pipefail
dir=${1:?usage: make_corpus.sh DIR}
mkdir -p "$dir"
cd "$dir"
text_lines() {
  cat <<'T'
The merger with Zanzibar Holdings is confidential until the final office review.
Account 4711 belongs to the difficult client; the line number is 42.
Confidential figures follow: the offer affects fifty staff in the office.
Nobody outside the board may read this memo about Zanzibar or the merger.
T
}
# LibreOffice, from HTML.
{ echo "<html><body>"; text_lines | sed 's/.*/<p>&<\/p>/'; echo "</body></html>"; } > lo.html
soffice --headless --convert-to pdf lo.html >/dev/null 2>&1 || true
mv -f lo.pdf libreoffice.pdf 2>/dev/null || true
# TeX engines.
{ echo '\documentclass{article}\usepackage[T1]{fontenc}\begin{document}'; text_lines | sed 's/$/\n/'; echo '\end{document}'; } > tex.tex
for e in pdflatex xelatex lualatex; do
  $e -interaction=batchmode -jobname="$e" tex.tex >/dev/null 2>&1 || true
done
# groff, straight to PDF and through PostScript and Ghostscript.
{ echo '.LP'; text_lines; } > doc.ms
groff -ms -Tpdf doc.ms > groff.pdf 2>/dev/null || true
groff -ms -Tps doc.ms > doc.ps 2>/dev/null && ps2pdf doc.ps ghostscript.pdf || true
# cairo and ReportLab.
text_lines > lines.txt
/usr/bin/python3 - <<'P' || true
import cairo
lines = open("lines.txt").read().splitlines()
s = cairo.PDFSurface("cairo.pdf", 595, 842)
c = cairo.Context(s)
c.select_font_face("Sans")
c.set_font_size(11)
for i, l in enumerate(lines):
    c.move_to(50, 80 + 20 * i)
    c.show_text(l)
s.finish()
from reportlab.pdfgen import canvas
from reportlab.lib.pagesizes import A4
cv = canvas.Canvas("reportlab.pdf", pagesize=A4)
cv.setFont("Helvetica", 11)
for i, l in enumerate(lines):
    cv.drawString(50, 760 - 16 * i, l)
cv.showPage()
cv.save()
P
rm -f *.aux *.log lo.html tex.tex doc.ms doc.ps lines.txt
ls *.pdf
