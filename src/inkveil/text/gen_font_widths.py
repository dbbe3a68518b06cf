#!/usr/bin/env python3
"""Generates font_width_tables.cpp, the advance-width tables of the standard 14 fonts.

Provenance: the widths are read from the AFM metric files of Debian's
`fonts-urw-base35` package (version 20200910-7 when the committed tables were
made), installed under /usr/share/fonts/type1/urw-base35/. Those fonts are
metric-compatible replacements for the standard 14 fonts, so their advance
widths are the ones a PDF viewer uses when a document names a standard font
without embedding it. No width in the output is typed by hand: every number
comes from an AFM file, and the few values the library must agree on exactly
(the "telling" entries below) are checked against the metrics, so a different
package version that moved one of them stops the run instead of slipping in.

Run by hand after changing anything here; the build and CI only compile the
committed output and never run this script:

    apt-get install -y fonts-urw-base35
    python3 src/inkveil/text/gen_font_widths.py [AFM_DIR]

It writes font_width_tables.cpp beside itself and exits non-zero, writing
nothing, when an AFM file is missing, a glyph is absent, or a checked value
differs.
"""

import os
import subprocess
import sys

DEFAULT_AFM_DIR = "/usr/share/fonts/type1/urw-base35"
PACKAGE = "fonts-urw-base35"

# (C table name, font name, AFM file stem, how codes map to glyphs)
#   "latin":  WinAnsiEncoding glyph names looked up by name in the AFM
#   "builtin": the AFM's own code assignments (the C field)
FONTS = [
    ("courier_widths", "Courier", "NimbusMonoPS-Regular", "latin"),
    ("courier_bold_widths", "Courier-Bold", "NimbusMonoPS-Bold", "latin"),
    ("courier_oblique_widths", "Courier-Oblique", "NimbusMonoPS-Italic", "latin"),
    ("courier_boldoblique_widths", "Courier-BoldOblique", "NimbusMonoPS-BoldItalic", "latin"),
    ("helvetica_widths", "Helvetica", "NimbusSans-Regular", "latin"),
    ("helvetica_bold_widths", "Helvetica-Bold", "NimbusSans-Bold", "latin"),
    ("helvetica_oblique_widths", "Helvetica-Oblique", "NimbusSans-Italic", "latin"),
    ("helvetica_boldoblique_widths", "Helvetica-BoldOblique", "NimbusSans-BoldItalic", "latin"),
    ("times_roman_widths", "Times-Roman", "NimbusRoman-Regular", "latin"),
    ("times_bold_widths", "Times-Bold", "NimbusRoman-Bold", "latin"),
    ("times_italic_widths", "Times-Italic", "NimbusRoman-Italic", "latin"),
    ("times_bolditalic_widths", "Times-BoldItalic", "NimbusRoman-BoldItalic", "latin"),
    ("symbol_widths", "Symbol", "StandardSymbolsPS", "builtin"),
    ("zapfdingbats_widths", "ZapfDingbats", "D050000L", "builtin"),
]

# WinAnsiEncoding, codes 0x20..0xFF, from the published encoding table of the
# PDF format. None marks the five codes the encoding leaves unassigned.
# 0x27 and 0x60 are the straight quote and the grave accent (not the curly
# quotes StandardEncoding puts there), and 0x80..0x9F carry the typographic
# glyphs. 0x7F and 0xA0 are listed for completeness but forced to 0 below.
WINANSI = {}
_ascii = (
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle "
    "parenleft parenright asterisk plus comma hyphen period slash "
    "zero one two three four five six seven eight nine "
    "colon semicolon less equal greater question at "
    "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z "
    "bracketleft backslash bracketright asciicircum underscore grave "
    "a b c d e f g h i j k l m n o p q r s t u v w x y z "
    "braceleft bar braceright asciitilde bullet"
).split()
_high = (
    # 0x80
    "Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl "
    "circumflex perthousand Scaron guilsinglleft OE - Zcaron - "
    # 0x90
    "- quoteleft quoteright quotedblleft quotedblright bullet endash emdash "
    "tilde trademark scaron guilsinglright oe - zcaron Ydieresis "
    # 0xA0
    "space exclamdown cent sterling currency yen brokenbar section "
    "dieresis copyright ordfeminine guillemotleft logicalnot hyphen registered macron "
    # 0xB0
    "degree plusminus twosuperior threesuperior acute mu paragraph periodcentered "
    "cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters questiondown "
    # 0xC0
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla "
    "Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis "
    # 0xD0
    "Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply "
    "Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls "
    # 0xE0
    "agrave aacute acircumflex atilde adieresis aring ae ccedilla "
    "egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis "
    # 0xF0
    "eth ntilde ograve oacute ocircumflex otilde odieresis divide "
    "oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis"
).split()
assert len(_ascii) == 0x80 - 0x20 and len(_high) == 0x80
for _i, _n in enumerate(_ascii + _high):
    WINANSI[0x20 + _i] = None if _n == "-" else _n

# WinAnsiEncoding puts the soft hyphen at 0xAD. The tables give it the width
# of the family's minus glyph instead of the hyphen's: producers use the code
# for a minus sign too, and the minus is the wider of the two, so a cover
# drawn from this width errs on the side of hiding too much.
SOFT_HYPHEN_GLYPH = "minus"

# Codes that measure nothing. Control codes and DEL have no glyph in any
# encoding. In the Latin tables the five unassigned WinAnsi codes are empty,
# and so is 0xA0: the no-break space is left to the half-em fallback rather
# than given the width of a space. The symbolic tables are kept empty at
# 0x80..0x9F (ZapfDingbats also at 0xA0), 0xF0 and 0xFF even where a metric
# file assigns a glyph there, so text in those codes is measured with the
# same fallback as text in an unknown font.
ZERO_ALL = set(range(0x00, 0x20)) | {0x7F}
ZERO = {
    "latin": ZERO_ALL | {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xA0},
    "Symbol": ZERO_ALL | set(range(0x80, 0xA0)) | {0xF0, 0xFF},
    "ZapfDingbats": ZERO_ALL | set(range(0x80, 0xA1)) | {0xF0, 0xFF},
}

# The entries other parts of the library, and documents measured by it, must
# agree on exactly. Every one is compared with the generated table.
TELLING_CODES = [0x20, 0x27, 0x41, 0x57, 0x60, 0x61, 0x69, 0x6D, 0x80, 0x96, 0xAD, 0xE9]
_COURIER = [600] * 12
TELLING = {
    "Courier": _COURIER,
    "Courier-Bold": _COURIER,
    "Courier-Oblique": _COURIER,
    "Courier-BoldOblique": _COURIER,
    "Helvetica": [278, 191, 667, 944, 333, 556, 222, 833, 556, 556, 584, 556],
    "Helvetica-Bold": [278, 238, 722, 944, 333, 556, 278, 889, 556, 556, 584, 556],
    "Helvetica-Oblique": [278, 191, 667, 944, 333, 556, 222, 833, 556, 556, 584, 556],
    "Helvetica-BoldOblique": [278, 238, 722, 944, 333, 556, 278, 889, 556, 556, 584, 556],
    "Times-Roman": [250, 180, 722, 944, 333, 444, 278, 778, 500, 500, 564, 444],
    "Times-Bold": [250, 278, 722, 1000, 333, 500, 278, 833, 500, 500, 570, 444],
    "Times-Italic": [250, 214, 611, 833, 333, 500, 278, 722, 500, 500, 675, 444],
    "Times-BoldItalic": [250, 278, 667, 889, 333, 500, 278, 778, 500, 500, 606, 444],
    "Symbol": [250, 439, 722, 768, 500, 631, 329, 576, 0, 0, 603, 384],
    "ZapfDingbats": [278, 790, 692, 776, 815, 789, 713, 873, 0, 0, 788, 836],
}

# Values where the library's agreed width wins over the metric file, keyed by
# (font name, code). Each needs a comment saying why. Empty: the package
# version named above matches every checked entry.
OVERRIDES = {}


def fail(msg):
    sys.stderr.write("gen_font_widths: " + msg + "\n")
    sys.exit(1)


def parse_afm(path):
    """Returns the character metrics of one AFM file as (code, width, name)."""
    try:
        with open(path, encoding="latin-1") as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    out = []
    inside = False
    for line in lines:
        if line.startswith("StartCharMetrics"):
            inside = True
            continue
        if line.startswith("EndCharMetrics"):
            break
        if not inside or not line.strip():
            continue
        fields = {}
        for part in line.split(";"):
            words = part.split()
            if len(words) >= 2:
                fields[words[0]] = words[1]
        if "C" not in fields or "WX" not in fields or "N" not in fields:
            fail("%s: unreadable metrics line: %r" % (path, line))
        out.append((int(fields["C"]), int(round(float(fields["WX"]))), fields["N"]))
    if not out:
        fail("%s: no character metrics" % path)
    return out


def build_latin(font, metrics):
    by_name = {}
    for _code, wx, name in metrics:
        if name in by_name and by_name[name] != wx:
            fail("%s: glyph %s listed with two widths" % (font, name))
        by_name[name] = wx
    table = [0] * 256
    for code in range(0x20, 0x100):
        if code in ZERO["latin"]:
            continue
        glyph = SOFT_HYPHEN_GLYPH if code == 0xAD else WINANSI[code]
        if glyph not in by_name:
            fail("%s: no glyph %s for code 0x%02X" % (font, glyph, code))
        table[code] = by_name[glyph]
    return table


def build_builtin(font, metrics):
    table = [0] * 256
    seen = set()
    for code, wx, name in metrics:
        if code < 0:
            continue  # unencoded glyph
        if code > 0xFF:
            fail("%s: code %d out of range" % (font, code))
        if code in seen:
            fail("%s: code 0x%02X assigned twice" % (font, code))
        seen.add(code)
        if code not in ZERO[font]:
            table[code] = wx
    for code in range(0x20, 0x7F):
        if table[code] <= 0:
            fail("%s: printable code 0x%02X has no width" % (font, code))
    return table


def check(font, kind, table):
    zero = ZERO["latin"] if kind == "latin" else ZERO[font]
    for code in range(256):
        w = table[code]
        if w < 0 or w > 32767:
            fail("%s: width %d at 0x%02X out of range" % (font, w, code))
        if code in zero and w != 0:
            fail("%s: code 0x%02X must be empty" % (font, code))
        if kind == "latin" and code >= 0x20 and code not in zero and w <= 0:
            fail("%s: code 0x%02X has no width" % (font, code))
    if font.startswith("Courier"):
        for code in range(256):
            if table[code] not in (0, 600):
                fail("%s: width %d at 0x%02X, expected 600" % (font, table[code], code))
    for code, want in zip(TELLING_CODES, TELLING[font]):
        if table[code] != want:
            fail("%s: 0x%02X is %d in the metrics, expected %d"
                 " (add an override with a reason if the expected value is right)"
                 % (font, code, table[code], want))


def package_version():
    try:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE],
                           capture_output=True, text=True, check=False)
        return r.stdout.strip() or "unknown"
    except OSError:
        return "unknown"


def emit(tables, version):
    out = []
    out.append("// Advance widths of the standard 14 fonts, in 1/1000 em, indexed by the")
    out.append("// single-byte code: WinAnsiEncoding for Courier, Helvetica and Times, the")
    out.append("// fonts' own built-in encodings for Symbol and ZapfDingbats. 0 means the")
    out.append("// table gives no width for the code and the caller falls back.")
    out.append("//")
    out.append("// GENERATED by gen_font_widths.py from the AFM files of the Debian package")
    out.append("// %s %s. Do not edit: change the generator and run it again." % (PACKAGE, version))
    out.append("")
    out.append('#include "text/font_widths.h"')
    out.append("")
    out.append("namespace inkveil {")
    for cname, font, stem, _kind, table in tables:
        out.append("")
        out.append("// %s (metrics of %s)" % (font, stem))
        out.append("const int16_t %s[256] = {" % cname)
        for row in range(0, 256, 16):
            vals = ", ".join("%4d" % v for v in table[row:row + 16])
            out.append("    %s,  // 0x%02X" % (vals, row))
        out.append("};")
    out.append("")
    out.append("}  // namespace inkveil")
    return "\n".join(out) + "\n"


def main():
    afm_dir = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_AFM_DIR
    tables = []
    for cname, font, stem, kind in FONTS:
        metrics = parse_afm(os.path.join(afm_dir, stem + ".afm"))
        table = build_latin(font, metrics) if kind == "latin" else build_builtin(font, metrics)
        for (f, code), value in OVERRIDES.items():
            if f == font:
                table[code] = value
        check(font, kind, table)
        tables.append((cname, font, stem, kind, table))
    dest = os.path.join(os.path.dirname(os.path.abspath(__file__)), "font_width_tables.cpp")
    with open(dest, "w", encoding="ascii", newline="\n") as f:
        f.write(emit(tables, package_version()))
    print("wrote %s (%d tables)" % (dest, len(tables)))


if __name__ == "__main__":
    main()
