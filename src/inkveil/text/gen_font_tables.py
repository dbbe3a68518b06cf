#!/usr/bin/env python3
"""Generates font_tables.h and font_tables.cpp: glyph names, base encodings
and the per-glyph metrics of the standard 14 fonts, for the font reader.

Provenance (all Debian packages; nothing comes from a program that reads PDF):
  - texlive-base: /usr/share/texlive/texmf-dist/fonts/map/glyphlist/glyphlist.txt
    (the Adobe Glyph List) and texglyphlist.txt beside it (the TeX fonts'
    additional glyph names; used only for names the list lacks, and where the
    list gives a private-use value and it offers a real character).
  - xfonts-encodings: /usr/share/fonts/X11/encodings/adobe-standard.enc.gz
    (StandardEncoding, code -> glyph name), adobe-symbol.enc.gz and
    adobe-dingbats.enc.gz (the built-in encodings of Symbol and ZapfDingbats,
    code -> glyph name and code -> Unicode), microsoft-cp1252.enc.gz (the
    Windows code page behind WinAnsiEncoding, code -> Unicode).
  - libtcl8.6: /usr/share/tcltk/tcl8.6/encoding/macRoman.enc (Mac OS Roman,
    code -> Unicode, behind MacRomanEncoding).
  - fonts-urw-base35: the AFM files under /usr/share/fonts/type1/urw-base35/
    (metric-compatible versions of the standard 14 fonts: the advance of
    every glyph by name, and the glyph boxes the ascent and descent are
    taken from).

The encodings defined by code -> Unicode get their glyph names back through
the glyph list, preferring the name the standard fonts' metric files use.
MacExpertEncoding is not generated: no Debian package found ships it.

Run by hand after changing anything here; the build never runs it:

    apt-get install -y texlive-base xfonts-encodings libtcl8.6 fonts-urw-base35
    python3 src/inkveil/text/gen_font_tables.py

It writes font_tables.h and font_tables.cpp beside itself and exits non-zero,
writing nothing, when an input is missing or a checked value differs.
"""

import gzip
import os
import sys

GLYPHLIST = "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/glyphlist.txt"
TEXGLYPHLIST = "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/texglyphlist.txt"
X11_ENC = "/usr/share/fonts/X11/encodings"
MACROMAN = "/usr/share/tcltk/tcl8.6/encoding/macRoman.enc"
AFM_DIR = "/usr/share/fonts/type1/urw-base35"

# The standard 14 fonts in the order of the StdFont enumeration, with the
# metric file standing in for each.
FONTS = [
    ("Courier", "NimbusMonoPS-Regular"),
    ("Courier-Bold", "NimbusMonoPS-Bold"),
    ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Helvetica", "NimbusSans-Regular"),
    ("Helvetica-Bold", "NimbusSans-Bold"),
    ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Times-Roman", "NimbusRoman-Regular"),
    ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
    ("Symbol", "StandardSymbolsPS"),
    ("ZapfDingbats", "D050000L"),
]

ENCODINGS = ["Standard", "WinAnsi", "MacRoman", "Symbol", "ZapfDingbats"]


def fail(msg):
    sys.stderr.write("gen_font_tables: " + msg + "\n")
    sys.exit(1)


def read_text(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rt", encoding="latin-1") as f:
                return f.read()
        with open(path, encoding="latin-1") as f:
            return f.read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))


def is_pua(cp):
    return 0xE000 <= cp <= 0xF8FF


def load_glyph_lists():
    agl = {}
    for line in read_text(GLYPHLIST).splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name, value = line.split(";")[:2]
        agl[name] = [int(v, 16) for v in value.split()]
    if len(agl) < 4000:
        fail("%s: only %d names" % (GLYPHLIST, len(agl)))
    for line in read_text(TEXGLYPHLIST).splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name, value = line.split(";")[:2]
        # Alternatives are separated by commas, the preferred one first.
        alts = [[int(v, 16) for v in a.split()] for a in value.split(",")]
        if name not in agl:
            agl[name] = alts[0]
        elif len(agl[name]) == 1 and is_pua(agl[name][0]):
            real = [a for a in alts if not any(is_pua(c) for c in a)]
            if real:
                agl[name] = real[0]
    for name, cps in agl.items():
        if not name or len(name) > 63 or any(c > 0x10FFFF for c in cps) or not 1 <= len(cps) <= 4:
            fail("glyph list entry %r out of range" % name)
    return agl


def load_x11(stem):
    """code -> glyph name and code -> Unicode of one X11 encoding file."""
    names, uni = {}, {}
    section = None
    for line in read_text(os.path.join(X11_ENC, stem + ".enc.gz")).splitlines():
        line = line.split("#")[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == "STARTMAPPING":
            section = words[1]
            continue
        if words[0] in ("ENDMAPPING", "UNDEFINE", "STARTENCODING", "ENDENCODING", "ALIAS", "SIZE"):
            continue
        code = int(words[0], 0)
        if section == "postscript":
            names.setdefault(code, words[1])
        elif section == "unicode":
            uni.setdefault(code, int(words[1], 0))
    return names, uni


def load_macroman():
    lines = read_text(MACROMAN).splitlines()
    # A Tcl single-byte table: a header, then 16 rows of 16 four-digit values
    # for the one page 00.
    try:
        start = lines.index("00") + 1
    except ValueError:
        fail("%s: no page 00" % MACROMAN)
    rows = lines[start:start + 16]
    uni = {}
    for r, row in enumerate(rows):
        if len(row) != 64:
            fail("%s: bad row %r" % (MACROMAN, row))
        for c in range(16):
            v = int(row[4 * c:4 * c + 4], 16)
            if v:
                uni[16 * r + c] = v
    return uni


def parse_afm(path):
    glyphs = {}
    inside = False
    for line in read_text(path).splitlines():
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
            if words:
                fields[words[0]] = words[1:]
        try:
            name = fields["N"][0]
            wx = int(round(float(fields["WX"][0])))
            box = [int(round(float(v))) for v in fields["B"][:4]]
            code = int(fields["C"][0])
        except (KeyError, IndexError, ValueError):
            fail("%s: unreadable metrics line %r" % (path, line))
        glyphs[name] = (wx, box, code)
    if not glyphs:
        fail("%s: no metrics" % path)
    return glyphs


def main():
    agl = load_glyph_lists()
    std_names, std_uni = load_x11("adobe-standard")
    sym_names, sym_uni = load_x11("adobe-symbol")
    dng_names, dng_uni = load_x11("adobe-dingbats")
    _, cp1252 = load_x11("microsoft-cp1252")
    macroman = load_macroman()
    afms = [parse_afm(os.path.join(AFM_DIR, stem + ".afm")) for _font, stem in FONTS]
    latin_names = set()
    for m in afms[:12]:
        latin_names.update(m)

    # Unicode -> the glyph name an encoding given by Unicode uses: the name in
    # the Latin metric files when one has that value, else the list's first.
    by_uni = {}
    for name in sorted(agl):
        cps = agl[name]
        if len(cps) != 1:
            continue
        cur = by_uni.get(cps[0])
        if cur is None or (name in latin_names and cur not in latin_names):
            by_uni[cps[0]] = name

    def names_from_unicode(table, what):
        out = {}
        for code, cp in table.items():
            if code < 0x20 or cp < 0x20 or cp == 0x7F:
                continue
            if cp not in by_uni:
                fail("%s: no glyph name for U+%04X at 0x%02X" % (what, cp, code))
            out[code] = by_uni[cp]
        return out

    # WinAnsiEncoding is the Windows code page: Latin-1 where the code page
    # lists nothing else, with the two exceptions the PDF encoding makes
    # (0xA0 shows the space glyph, 0xAD the hyphen).
    winansi_uni = {c: c for c in range(0x20, 0x100) if c != 0x7F and not 0x80 <= c <= 0x9F}
    winansi_uni.update(cp1252)
    winansi = names_from_unicode(winansi_uni, "WinAnsi")
    winansi[0xA0] = "space"
    winansi[0xAD] = "hyphen"
    macroman_names = names_from_unicode(macroman, "MacRoman")
    # The Apple logo and the Euro sign are not in the PDF encoding, which
    # keeps the older currency sign at 0xDB.
    macroman_names.pop(0xF0, None)
    if macroman_names.get(0xDB) == "Euro":
        macroman_names[0xDB] = "currency"

    encodings = {
        "Standard": {c: n for c, n in std_names.items() if c >= 0x20},
        "WinAnsi": winansi,
        "MacRoman": macroman_names,
        "Symbol": {c: n for c, n in sym_names.items() if c >= 0x20},
        "ZapfDingbats": {c: n for c, n in dng_names.items() if c >= 0x20},
    }
    # Spot checks of entries every reader agrees on.
    checks = [("Standard", 0x27, "quoteright"), ("Standard", 0x60, "quoteleft"),
              ("Standard", 0xAE, "fi"), ("Standard", 0xAF, "fl"), ("WinAnsi", 0x27, "quotesingle"),
              ("WinAnsi", 0x80, "Euro"), ("WinAnsi", 0x8E, "Zcaron"), ("WinAnsi", 0xE9, "eacute"),
              ("MacRoman", 0x8E, "eacute"), ("MacRoman", 0xDE, "fi"), ("MacRoman", 0xDB, "currency"),
              ("Symbol", 0x61, "alpha"), ("ZapfDingbats", 0x21, "a1")]
    for enc, code, name in checks:
        if encodings[enc].get(code) != name:
            fail("%s 0x%02X is %r, expected %r" % (enc, code, encodings[enc].get(code), name))

    # Unicode of the built-in encodings' glyphs, from their own tables.
    builtin_uni = {}
    for names, uni in ((sym_names, sym_uni), (dng_names, dng_uni)):
        for code, name in names.items():
            if code in uni:
                builtin_uni.setdefault(name, uni[code])

    # The standard glyph set: every name an encoding uses or a metric file
    # measures, sorted so that a name is found by binary search.
    glyphs = set()
    for enc in encodings.values():
        glyphs.update(enc.values())
    for m in afms:
        glyphs.update(n for n in m if n != ".notdef")
    glyphs = sorted(glyphs, key=lambda s: s.encode("latin-1"))
    index = {n: i for i, n in enumerate(glyphs)}
    if len(glyphs) >= 0xFFFF:
        fail("too many standard glyphs")

    def glyph_unicode(name):
        cps = agl.get(name)
        if name in builtin_uni and (cps is None or is_pua(cps[0])):
            return builtin_uni[name]
        if cps is None or len(cps) != 1:
            return 0
        return cps[0]

    # Ascent and descent of the Latin fonts from the glyph boxes of the
    # letters that reach highest and lowest; of the symbol fonts from their
    # whole glyph set.
    metrics = []
    for (font, _stem), m in zip(FONTS, afms):
        if font in ("Symbol", "ZapfDingbats"):
            asc = max(b[3] for _w, b, _c in m.values())
            desc = min(b[1] for _w, b, _c in m.values())
        else:
            asc = max(m[n][1][3] for n in "bdhklABDEHKL" if n in m)
            desc = min(m[n][1][1] for n in "gjpqy" if n in m)
        if not 500 <= asc <= 1200 or not -400 <= desc <= 0:
            fail("%s: ascent %d, descent %d out of range" % (font, asc, desc))
        metrics.append((asc, desc))

    # The glyph list: sorted names, each with its value. A single code point
    # is stored as it is; a sequence as 0x80000000 | offset << 8 | count in
    # the sequence pool.
    agl_names = sorted(agl, key=lambda s: s.encode("latin-1"))
    blob, entries, pool = [], [], []
    off = 0
    for name in agl_names:
        cps = agl[name]
        if len(cps) == 1:
            value = cps[0]
        else:
            value = 0x80000000 | (len(pool) << 8) | len(cps)
            pool.extend(cps)
        entries.append((off, value))
        blob.append(name)
        off += len(name) + 1

    h = []
    h.append("// Generated tables for the font reader: the glyph list (glyph name to")
    h.append("// Unicode), the base encodings (code to standard glyph), and the advance of")
    h.append("// every standard glyph in each of the standard 14 fonts.")
    h.append("//")
    h.append("// GENERATED by gen_font_tables.py (which names the Debian packages and files")
    h.append("// it reads). Do not edit: change the generator and run it again.")
    h.append("#ifndef INKVEIL_TEXT_FONT_TABLES_H")
    h.append("#define INKVEIL_TEXT_FONT_TABLES_H")
    h.append("")
    h.append("#include <cstdint>")
    h.append("")
    h.append("namespace inkveil {")
    h.append("")
    h.append("// The glyph list: kAglCount names, sorted by byte value, NUL-terminated in")
    h.append("// kAglNames at kAgl[i].name. kAgl[i].value is one code point, or, with the")
    h.append("// top bit set, (offset << 8 | count) of a sequence in kAglSequences.")
    h.append("struct AglEntry {")
    h.append("    uint32_t name;")
    h.append("    uint32_t value;")
    h.append("};")
    h.append("constexpr int kAglCount = %d;" % len(entries))
    h.append("extern const char kAglNames[];")
    h.append("extern const AglEntry kAgl[kAglCount];")
    h.append("extern const uint32_t kAglSequences[];")
    h.append("")
    h.append("// The standard glyphs: every name a base encoding uses or a standard")
    h.append("// font measures, sorted by byte value, with the Unicode character each")
    h.append("// stands for (0 for none).")
    h.append("constexpr int kStdGlyphCount = %d;" % len(glyphs))
    h.append("constexpr uint16_t kNoGlyph = 0xFFFF;")
    h.append("extern const char *const kStdGlyphNames[kStdGlyphCount];")
    h.append("extern const uint32_t kStdGlyphUnicode[kStdGlyphCount];")
    h.append("")
    h.append("// Base encodings: the standard glyph of each code, or kNoGlyph.")
    h.append("enum StdEncoding { %s, kEncCount };" %
             ", ".join("kEnc%s" % e for e in ENCODINGS))
    h.append("extern const uint16_t kStdEncodings[kEncCount][256];")
    h.append("")
    h.append("// The standard 14 fonts: advance of each standard glyph in 1/1000 em (0 when")
    h.append("// the font lacks the glyph), and ascent and descent in 1/1000 em.")
    h.append("enum StdFont {")
    for font, _stem in FONTS:
        h.append("    kStd%s," % font.replace("-", ""))
    h.append("    kStdFontCount")
    h.append("};")
    h.append("extern const char *const kStdFontNames[kStdFontCount];")
    h.append("extern const int16_t kStdFontWidths[kStdFontCount][kStdGlyphCount];")
    h.append("extern const int16_t kStdFontAscent[kStdFontCount];")
    h.append("extern const int16_t kStdFontDescent[kStdFontCount];")
    h.append("")
    h.append("}  // namespace inkveil")
    h.append("")
    h.append("#endif")

    c = []
    c.append("// The font reader's generated tables (see font_tables.h).")
    c.append("//")
    c.append("// GENERATED by gen_font_tables.py. Do not edit: change the generator and run")
    c.append("// it again.")
    c.append('#include "text/font_tables.h"')
    c.append("")
    c.append("namespace inkveil {")
    c.append("")
    c.append("const char kAglNames[] =")
    line = ""
    for name in blob:
        piece = name + "\\0"
        if len(line) + len(piece) > 90:
            c.append('    "%s"' % line)
            line = ""
        line += piece
    c.append('    "%s";' % line)
    c.append("")
    c.append("const AglEntry kAgl[kAglCount] = {")
    for i in range(0, len(entries), 6):
        c.append("    " + " ".join("{%d, 0x%X}," % e for e in entries[i:i + 6]))
    c.append("};")
    c.append("")
    c.append("const uint32_t kAglSequences[] = {")
    for i in range(0, len(pool), 10):
        c.append("    " + " ".join("0x%04X," % v for v in pool[i:i + 10]))
    c.append("};")
    c.append("")
    c.append("const char *const kStdGlyphNames[kStdGlyphCount] = {")
    for i in range(0, len(glyphs), 8):
        c.append("    " + " ".join('"%s",' % n for n in glyphs[i:i + 8]))
    c.append("};")
    c.append("")
    c.append("const uint32_t kStdGlyphUnicode[kStdGlyphCount] = {")
    uni = [glyph_unicode(n) for n in glyphs]
    for i in range(0, len(uni), 10):
        c.append("    " + " ".join("0x%04X," % v for v in uni[i:i + 10]))
    c.append("};")
    c.append("")
    c.append("const uint16_t kStdEncodings[kEncCount][256] = {")
    for e in ENCODINGS:
        enc = encodings[e]
        c.append("    {  // %sEncoding" % e)
        row = [index[enc[code]] if code in enc else 0xFFFF for code in range(256)]
        for r in range(0, 256, 16):
            c.append("        " + " ".join("%d," % v for v in row[r:r + 16]))
        c.append("    },")
    c.append("};")
    c.append("")
    c.append("const char *const kStdFontNames[kStdFontCount] = {")
    c.append("    " + " ".join('"%s",' % f for f, _s in FONTS))
    c.append("};")
    c.append("")
    c.append("const int16_t kStdFontWidths[kStdFontCount][kStdGlyphCount] = {")
    for (font, stem), m in zip(FONTS, afms):
        c.append("    {  // %s (metrics of %s)" % (font, stem))
        row = [m[n][0] if n in m else 0 for n in glyphs]
        for r in range(0, len(row), 16):
            c.append("        " + " ".join("%d," % v for v in row[r:r + 16]))
        c.append("    },")
    c.append("};")
    c.append("")
    c.append("const int16_t kStdFontAscent[kStdFontCount] = {%s};" %
             ", ".join(str(a) for a, _d in metrics))
    c.append("const int16_t kStdFontDescent[kStdFontCount] = {%s};" %
             ", ".join(str(d) for _a, d in metrics))
    c.append("")
    c.append("}  // namespace inkveil")

    here = os.path.dirname(os.path.abspath(__file__))
    for name, lines in (("font_tables.h", h), ("font_tables.cpp", c)):
        with open(os.path.join(here, name), "w", encoding="ascii", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
    print("wrote font_tables.h and font_tables.cpp: %d glyph-list names, %d standard glyphs"
          % (len(entries), len(glyphs)))


if __name__ == "__main__":
    main()
