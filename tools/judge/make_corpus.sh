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
# A LibreOffice page with a heading, a table, bold and italic words, a
# large line and justified text.
cat > lo2.html <<'H'
<html><body><h1>Quarterly Report for Zanzibar</h1>
<p>The <b>merger</b> is <i>confidential</i>. Efficient offices affect the final figures of the difficult quarter.</p>
<table border="1"><tr><td>Account</td><td>Merger value</td></tr><tr><td>4711</td><td>Zanzibar Holdings</td></tr></table>
<p style="font-size:20pt">Large confidential heading text</p>
<p style="text-align:justify">Justified text spreads the words of a long line so that the merger and the office and the difficult staff fill the whole width of the column, which justified text does, and again the merger appears here for good measure in the flow of the paragraph.</p>
</body></html>
H
soffice --headless --convert-to pdf lo2.html >/dev/null 2>&1 || true
mv -f lo2.pdf libreoffice-structured.pdf 2>/dev/null || true
# Two narrow columns of long words: hyphenation at line ends, in three engines.
{ echo '\documentclass[twocolumn]{article}\usepackage[T1]{fontenc}\begin{document}'
  for i in $(seq 1 30); do echo "The extraordinary confidentiality agreement between the representatives of Zanzibar and the international organisations establishes responsibilities and interdependencies of the merger."; done
  echo '\end{document}'; } > hy.tex
for e in pdflatex xelatex lualatex; do
  $e -interaction=batchmode -jobname="$e-columns" hy.tex >/dev/null 2>&1 || true
done
# Rotated lines (cairo), and a rotated line, a Courier line and a line with
# character spacing, word spacing and horizontal scaling (ReportLab).
/usr/bin/python3 - <<'P' || true
import cairo, math
s = cairo.PDFSurface("cairo-rotated.pdf", 595, 842)
c = cairo.Context(s)
c.select_font_face("Serif")
c.set_font_size(14)
for i, ang in enumerate([0, 15, 45, 90, 180]):
    c.save()
    c.translate(150 + 80 * (i % 3), 200 + 150 * (i // 3))
    c.rotate(math.radians(ang))
    c.move_to(0, 0)
    c.show_text("The merger with Zanzibar stays confidential")
    c.restore()
s.finish()
from reportlab.pdfgen import canvas
cv = canvas.Canvas("reportlab-spacing.pdf")
cv.setFont("Times-Roman", 12)
cv.saveState(); cv.translate(300, 400); cv.rotate(30)
cv.drawString(0, 0, "The merger with Zanzibar stays confidential"); cv.restoreState()
cv.setFont("Courier", 9); cv.drawString(50, 100, "Courier merger line with Zanzibar")
t = cv.beginText(50, 700); t.setCharSpace(2); t.setWordSpace(5); t.setHorizScale(80)
t.textLine("Spaced merger of Zanzibar confidential"); cv.drawText(t)
cv.showPage(); cv.save()
P
rm -f *.aux *.log lo.html lo2.html tex.tex hy.tex doc.ms doc.ps lines.txt
ls *.pdf
