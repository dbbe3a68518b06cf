#!/usr/bin/env python3
"""Generates cid_tables.h and cid_tables.cpp: for the predefined character
collections Adobe-Japan1, -GB1, -CNS1 and -Korea1, the Unicode character of
each CID, and for their predefined byte-encoded CMaps (Shift-JIS, EUC, Big
Five, GBK, UHC, ...) the CID of each code, for fonts that give no ToUnicode.

Provenance (a Debian package; only its CMap files, which are Adobe's and
carry Adobe's BSD-3-Clause licence, see /usr/share/doc/poppler-data/copyright,
section "Files: cMap/*"; the package's other files carry other licences and
are not read):
  - poppler-data: /usr/share/poppler/cMap/Adobe-<collection>/
      Adobe-<collection>-UCS2   CID -> Unicode (the collection's own table)
      Uni*-UTF32-H, Uni*-UTF32-V Unicode -> CID, inverted for the CIDs the
                                table above leaves out
      every other CMap that maps codes to CIDs (cidrange / cidchar), with
      usecmap followed
The Unicode-keyed CMaps are not tabulated: their codes are Unicode already.

Run by hand after changing anything here; the build never runs it:

    apt-get install -y poppler-data
    python3 src/inkveil/text/gen_cid_tables.py
"""

import os
import re
import sys

CMAP_DIR = "/usr/share/poppler/cMap"
COLLECTIONS = [("Japan1", "JIS"), ("GB1", "GB"), ("CNS1", "CNS"), ("Korea1", "KS")]
TOKEN = re.compile(rb"<[0-9A-Fa-f]*>|/[^\s/<>\[\]()]+|[A-Za-z]+|-?\d+")


def tokens(path):
    with open(path, "rb") as f:
        data = f.read()
    # Comments (the licence header) are no part of the program.
    data = re.sub(rb"%[^\r\n]*", b"", data)
    return TOKEN.findall(data)


def hexval(t):
    return int(t[1:-1], 16) if len(t) > 2 else 0


def utf16(t):
    h = t[1:-1]
    units = [int(h[i:i + 4], 16) for i in range(0, len(h) - len(h) % 4, 4)]
    out = []
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u < 0xDC00 and i + 1 < len(units):
            out.append(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00))
            i += 2
        else:
            out.append(u)
            i += 1
    return out


def parse(path):
    """(usecmap name or None, [(lo, hi, cid)], {cid: [unicode]})"""
    toks = tokens(path)
    use = None
    ranges = []
    bf = {}
    i = 0
    while i < len(toks):
        t = toks[i]
        if t == b"usecmap" and i > 0 and toks[i - 1].startswith(b"/"):
            use = toks[i - 1][1:].decode()
        elif t in (b"begincidrange", b"begincidchar"):
            step = 3 if t == b"begincidrange" else 2
            j = i + 1
            while j + step - 1 < len(toks) and not toks[j].startswith(b"end"):
                lo = hexval(toks[j])
                hi = hexval(toks[j + 1]) if step == 3 else lo
                ranges.append((lo, hi, int(toks[j + step - 1])))
                j += step
            i = j
        elif t == b"beginbfchar":
            j = i + 1
            while j + 1 < len(toks) and not toks[j].startswith(b"end"):
                bf[hexval(toks[j])] = utf16(toks[j + 1])
                j += 2
            i = j
        elif t == b"beginbfrange":
            j = i + 1
            while j + 2 < len(toks) and not toks[j].startswith(b"end"):
                lo, hi = hexval(toks[j]), hexval(toks[j + 1])
                dst = utf16(toks[j + 2])
                for k, cid in enumerate(range(lo, hi + 1)):
                    bf[cid] = dst[:-1] + [dst[-1] + k]
                j += 3
            i = j
        i += 1
    return use, ranges, bf


def cid_unicode(coll, uni):
    d = os.path.join(CMAP_DIR, "Adobe-" + coll)
    _u, _r, bf = parse(os.path.join(d, "Adobe-%s-UCS2" % coll))
    table = {}
    for cid, cps in bf.items():
        # One character per CID; the few multi-character entries keep their
        # first (a base letter before its combining mark).
        if cps and cps[0] not in (0, 0xFFFD) and cid > 0:
            table[cid] = cps[0]
    for wm in ("H", "V"):
        _u, ranges, _b = parse(os.path.join(d, "Uni%s-UTF32-%s" % (uni, wm)))
        for lo, hi, cid in ranges:
            for k in range(hi - lo + 1):
                c = cid + k
                if c > 0 and c not in table:
                    table[c] = lo + k
    return table


def runs(pairs):
    """[(lo, hi, value)] from sorted (key, value) with consecutive values merged."""
    out = []
    for k, v in pairs:
        if out and out[-1][1] + 1 == k and out[-1][2] + (k - out[-1][0]) == v:
            out[-1][1] = k
        else:
            out.append([k, k, v])
    return out


def main():
    if not os.path.isdir(CMAP_DIR):
        sys.exit("missing " + CMAP_DIR + " (apt-get install poppler-data)")
    # Dense by CID (every collection numbers its CIDs without gaps), 0 for
    # a CID with no character.
    uni_all = []
    uni_index = []
    for coll, uni in COLLECTIONS:
        table = cid_unicode(coll, uni)
        n = max(table) + 1
        uni_index.append((coll, len(uni_all), n))
        uni_all.extend(table.get(cid, 0) for cid in range(n))

    cmaps = {}
    for ci, (coll, _uni) in enumerate(COLLECTIONS):
        d = os.path.join(CMAP_DIR, "Adobe-" + coll)
        for name in sorted(os.listdir(d)):
            if name.startswith(("Uni", "Adobe-", "UCS2-")) or "UCS2" in name:
                continue
            use, ranges, _bf = parse(os.path.join(d, name))
            if not ranges and use is None:
                continue
            cmaps[name] = (ci, use, ranges)
    names = sorted(cmaps)
    index = {n: i for i, n in enumerate(names)}
    code_runs = []
    entries = []
    for n in names:
        ci, use, ranges = cmaps[n]
        if use is not None and use not in index:
            sys.exit("%s uses unknown %s" % (n, use))
        # Later definitions win, as in the CMap itself; the table keeps
        # disjoint sorted ranges.
        m = {}
        for lo, hi, cid in ranges:
            if hi - lo > 0x10000:
                sys.exit("%s: a range too wide" % n)
            for k in range(hi - lo + 1):
                m[lo + k] = cid + k
        r = runs(sorted(m.items()))
        entries.append((n, ci, index[use] if use else -1, len(code_runs), len(r)))
        code_runs.extend(r)

    h = [
        "// Generated tables of the predefined character collections: the Unicode",
        "// character of each CID of Adobe-Japan1, -GB1, -CNS1 and -Korea1, and the",
        "// CID of each code of their byte-encoded predefined CMaps.",
        "//",
        "// GENERATED by gen_cid_tables.py (which names the Debian package and files",
        "// it reads). Do not edit: change the generator and run it again.",
        "#ifndef INKVEIL_TEXT_CID_TABLES_H",
        "#define INKVEIL_TEXT_CID_TABLES_H",
        "",
        "#include <cstdint>",
        "",
        "namespace inkveil {",
        "",
        "// A run of keys lo..hi whose values count up from value.",
        "struct CidRun {",
        "    uint32_t lo;",
        "    uint32_t hi;",
        "    uint32_t value;",
        "};",
        "",
        "// The collections, in the order of their tables.",
        "enum CidCollection { %s, kCidCollectionCount };" % ", ".join("kCid%s" % c for c, _u in COLLECTIONS),
        "extern const char *const kCidCollectionNames[kCidCollectionCount];",
        "",
        "// The Unicode character of CID c of collection i (c below",
        "// kCidUnicodeCount[i]): kCidUnicode[kCidUnicodeFirst[i] + c], 0 for none.",
        "extern const uint32_t kCidUnicode[];",
        "extern const uint32_t kCidUnicodeFirst[kCidCollectionCount];",
        "extern const uint32_t kCidUnicodeCount[kCidCollectionCount];",
        "",
        "// The byte-encoded predefined CMaps, sorted by name: code -> CID runs",
        "// (kCMapRuns[first .. + count), sorted), the collection, and the CMap it",
        "// uses for codes it does not map itself (-1 for none).",
        "struct PredefinedCMap {",
        "    const char *name;",
        "    int8_t collection;",
        "    int16_t parent;",
        "    uint32_t first;",
        "    uint32_t count;",
        "};",
        "constexpr int kPredefinedCMapCount = %d;" % len(entries),
        "extern const PredefinedCMap kPredefinedCMaps[kPredefinedCMapCount];",
        "extern const CidRun kCMapRuns[];",
        "",
        "}  // namespace inkveil",
        "",
        "#endif",
    ]
    c = [
        "// Tables of the predefined character collections (see cid_tables.h).",
        "//",
        "// GENERATED by gen_cid_tables.py. Do not edit: change the generator and run",
        "// it again.",
        '#include "text/cid_tables.h"',
        "",
        "namespace inkveil {",
        "",
        "const char *const kCidCollectionNames[kCidCollectionCount] = {%s};" %
        ", ".join('"%s"' % c for c, _u in COLLECTIONS),
        "",
        "const uint32_t kCidUnicodeFirst[kCidCollectionCount] = {%s};" % ", ".join(str(f) for _c, f, _n in uni_index),
        "const uint32_t kCidUnicodeCount[kCidCollectionCount] = {%s};" % ", ".join(str(n) for _c, _f, n in uni_index),
        "",
        "const uint32_t kCidUnicode[] = {",
    ]
    for i in range(0, len(uni_all), 12):
        c.append("    " + " ".join("0x%X," % v for v in uni_all[i:i + 12]))
    c.append("};")
    c.append("")
    c.append("const PredefinedCMap kPredefinedCMaps[kPredefinedCMapCount] = {")
    for n, ci, parent, first, count in entries:
        c.append('    {"%s", %d, %d, %d, %d},' % (n, ci, parent, first, count))
    c.append("};")
    c.append("")
    c.append("const CidRun kCMapRuns[] = {")
    for i in range(0, len(code_runs), 5):
        c.append("    " + " ".join("{0x%X, 0x%X, %d}," % tuple(r) for r in code_runs[i:i + 5]))
    c.append("};")
    c.append("")
    c.append("}  // namespace inkveil")
    here = os.path.dirname(os.path.abspath(__file__))
    for name, lines in (("cid_tables.h", h), ("cid_tables.cpp", c)):
        with open(os.path.join(here, name), "w", encoding="ascii", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
    print("wrote cid_tables.h and cid_tables.cpp: %d CIDs, %d CMaps with %d code runs"
          % (len(uni_all), len(entries), len(code_runs)))


if __name__ == "__main__":
    main()
