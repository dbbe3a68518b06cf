#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

The seeds are small versions of the test fixtures: the shapes of file,
stream and content that the tests build, plus the real files of
tests/corpus. Run it again after changing it; files it writes are named
seed-*, so inputs kept from fuzzing runs (other names) are left alone.

    python3 fuzz/make_seeds.py
"""
import base64
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
TESTS_CORPUS = os.path.join(HERE, "..", "tests", "corpus")


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
    return c.compress(data) + c.flush()


def stream(entries, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return (b"<< " + entries.encode() + b" /Length " + str(len(data)).encode() +
            b" >>\nstream\n" + data + b"\nendstream")


def lzw(data, early=True):
    """LZW as the /LZWDecode filter reads it (see tests/decode/lzw_writer.h)."""
    out = bytearray()
    acc = nbits = 0
    width = 9

    def emit(code):
        nonlocal acc, nbits
        acc = (acc << width) | code
        nbits += width
        while nbits >= 8:
            out.append((acc >> (nbits - 8)) & 0xff)
            nbits -= 8
        acc &= (1 << nbits) - 1

    shift = 1 if early else 0
    table, nxt, w = {}, 258, b""
    emit(256)
    for c in data:
        c = bytes([c])
        wc = w + c
        if len(wc) == 1 or wc in table:
            w = wc
            continue
        emit(w[0] if len(w) == 1 else table[w])
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
        if nxt + shift > (1 << width) and width < 12:
            width += 1
        elif nxt == 4096:
            emit(256)
            table, nxt, width = {}, 258, 9
        w = c
    if w:
        emit(w[0] if len(w) == 1 else table[w])
        if nxt < 4096 and nxt + 1 + shift > (1 << width) and width < 12:
            width += 1
    emit(257)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xff)
    return bytes(out)


def runlength(data):
    """Run-length encoding: repeats of 2 or more bytes, literals otherwise."""
    out, i = bytearray(), 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 128 and data[j] == data[i]:
            j += 1
        if j - i >= 2:
            out += bytes([257 - (j - i), data[i]])
            i = j
            continue
        j = i + 1
        while j < len(data) and j - i < 128 and (j + 1 >= len(data) or data[j] != data[j + 1]):
            j += 1
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out + b"\x80")


def png_up(rows):
    """Rows filtered with PNG type 2 (Up), each with its type byte."""
    out, prev = bytearray(), bytes(len(rows[0]))
    for r in rows:
        out += b"\x02" + bytes((a - b) & 0xff for a, b in zip(r, prev))
        prev = r
    return bytes(out)


def build_pdf(objs, trailer, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    out = bytearray(header)
    offs = {}
    for num, body in objs:
        if isinstance(body, str):
            body = body.encode("latin-1")
        offs[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    top = max(offs)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (top + 1)
    for n in range(1, top + 1):
        out += (b"%010d 00000 n \n" % offs[n]) if n in offs else b"0000000000 00000 f \n"
    out += b"trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (top + 1, trailer.encode(), xref)
    return bytes(out)


def simple_pdf(contents, compress=False):
    kids = " ".join("%d 0 R" % (3 + 2 * i) for i in range(len(contents)))
    objs = [(1, "<< /Type /Catalog /Pages 2 0 R >>"),
            (2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, len(contents)))]
    for i, c in enumerate(contents):
        page = 3 + 2 * i
        objs.append((page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                           "/Resources << /Font << /F1 << /BaseFont /Helvetica >> >> >> "
                           "/Contents %d 0 R >>" % (page + 1)))
        objs.append((page + 1, stream("/Filter /FlateDecode", deflate(c.encode())) if compress
                     else stream("", c)))
    return build_pdf(objs, "/Root 1 0 R")


CONTENTS = {
    "text": "BT /F1 12 Tf 72 700 Td (a secret here) Tj ET",
    "tj-array": "BT /Helvetica 12 Tf 72 700 Td [(sec) -20 (ret) 120 (s)] TJ ET",
    "hex": "BT /Times-Roman 10 Tf 1 0 0 1 50 600 Tm <736563726574> Tj T* (x) ' 1 2 (y) \" ET",
    "escapes": "BT /Courier 9 Tf 10 TL (s\\145cr\\et \\(\\) (nested) \\\nline) Tj T* ET",
    "inline-image": "q BI /W 2 /H 2 /BPC 8 /CS /G ID \x00\xff\x10EI\x00 EI Q BT (secret) Tj ET",
    "marked": "/Span << /ActualText (secret) /MCID 0 >> BDC BT 0 0 Td (SECRET) Tj ET EMC",
    "graphics": "q 1 0 0 1 0 0 cm 0 0 m 100 100 l S 10 10 50 50 re f Q % (secret) comment\n",
    "font-switch": "BT /F2 14 Tf 0 -14 TD (Se) Tj /Symbol 8 Tf (cret) Tj /ZapfDingbats 8 Tf (s) Tj ET",
}


def pdf_seeds():
    seeds = {}
    seeds["simple"] = simple_pdf([CONTENTS["text"]])
    seeds["two-pages-flate"] = simple_pdf([CONTENTS["tj-array"], CONTENTS["hex"]], True)
    seeds["content-kinds"] = simple_pdf(list(CONTENTS.values()))
    # The other filters of page content, and an object stream behind PNG rows.
    text = CONTENTS["text"].encode() if isinstance(CONTENTS["text"], str) else CONTENTS["text"]
    rows = [text[i:i + 8].ljust(8) for i in range(0, len(text), 8)]
    members = b"1 0 << /Type /Catalog /Pages 2 0 R >>"
    mrows = [members[i:i + 8].ljust(8) for i in range(0, len(members), 8)]
    seeds["other-filters"] = build_pdf([
        (1, "<< /Type /Catalog /Pages 2 0 R >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"),
        (3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"),
        (4, stream("/Filter /LZWDecode", lzw(text))),
        (5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"),
        (6, stream("/Filter /RunLengthDecode", runlength(text))),
        (7, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>"),
        (8, stream("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>", deflate(png_up(rows)))),
    ], "/Root 1 0 R")
    seeds["objstm-png-rows"] = build_pdf([
        (2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"),
        (4, stream("", text)),
        (9, stream("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>",
                   deflate(png_up(mrows)))),
    ], "/Root 1 0 R")
    # Pages, a form, an annotation with an appearance, metadata, bookmarks
    # and a form field: the redaction's every phase.
    page = "BT /Helvetica 12 Tf 72 700 Td (a secret here) Tj ET /Fm1 Do"
    seeds["every-phase"] = build_pdf([
        (1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Metadata 11 0 R /Names 12 0 R "
            "/AcroForm << /Fields [7 0 R] >> >>"),
        (2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R >> "
            "/Pattern << /P1 14 0 R >> >> /Annots [6 0 R 7 0 R 13 0 R] >>"),
        (4, stream("/Filter /FlateDecode", deflate(page.encode()))),
        (5, stream("/Type /XObject /Subtype /Form /Resources << /XObject << /Fm2 15 0 R >> >>",
                   "BT (form secret) Tj ET /Fm2 Do")),
        (6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (secret) >> >>"),
        (7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /V (secret value) /AP << /N 8 0 R >> >>"),
        (8, stream("/Subtype /Form", "BT (secret) Tj ET")),
        (9, "<< /Type /Outlines /First 10 0 R /Count 1 >>"),
        (10, "<< /Title (secret chapter) /Parent 9 0 R /Dest [3 0 R /Fit] >>"),
        (11, stream("/Type /Metadata /Subtype /XML", "<x>secret xmp</x>")),
        (12, "<< /EmbeddedFiles << /Names [(a) 16 0 R] >> >>"),
        (13, "<< /Type /Annot /Subtype /FileAttachment /FS 16 0 R /Contents (secret) >>"),
        (14, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                    "BT (secret) Tj ET")),
        (15, stream("/Type /XObject /Subtype /Form /Filter /AHx",
                    base64.b16encode(b"BT (nested secret) Tj ET").decode() + ">")),
        (16, "<< /Type /Filespec /F (secret.txt) /EF << /F 17 0 R >> >>"),
        (17, stream("/Type /EmbeddedFile", "secret file")),
        (18, "<< /Title (secret) /Author (me) >>"),
    ], "/Root 1 0 R /Info 18 0 R")
    # Object streams and a cross-reference stream.
    members = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> >>"]
    head = b""
    body = b""
    for i, m in enumerate(members):
        head += b"%d %d " % (i + 1, len(body))
        body += m + b" "
    objstm = deflate(head + body)
    f = bytearray(b"%PDF-1.5\n")
    off4 = len(f)
    f += b"4 0 obj\n" + stream("/Filter [/A85 /FlateDecode]",
                               base64.a85encode(deflate(CONTENTS["text"].encode())) + b"~>") + b"\nendobj\n"
    off5 = len(f)
    f += b"5 0 obj\n" + stream("/Type /ObjStm /N 3 /First %d /Filter /FlateDecode" % len(head), objstm) + b"\nendobj\n"
    off6 = len(f)
    rows = [(0, 0, 255), (2, 5, 0), (2, 5, 1), (2, 5, 2), (1, off4, 0), (1, off5, 0), (1, off6, 0)]
    xs = deflate(b"".join(struct.pack(">BIH", *r) for r in rows))
    f += b"6 0 obj\n" + stream("/Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode", xs) + b"\nendobj\n"
    f += b"startxref\n%d\n%%%%EOF\n" % off6
    seeds["object-streams"] = bytes(f)
    # An incremental update that changes the page's content.
    base = simple_pdf(["BT (old secret) Tj ET"])
    upd = b"4 0 obj\n" + stream("", "BT (new secret) Tj ET") + b"\nendobj\n"
    off = len(base)
    xref = off + len(upd)
    seeds["incremental"] = (base + upd + b"xref\n4 1\n%010d 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R "
                            b"/Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (off, base.index(b"xref"), xref))
    # Inherited resources, a content array and a nested page tree.
    seeds["page-tree"] = build_pdf([
        (1, "<< /Type /Catalog /Pages 2 0 R >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 9 0 R >> >> >>"),
        (3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>"),
        (4, "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] >>"),
        (5, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Rotate 90 >>"),
        (6, stream("", "BT /F1 12 Tf (sec")),
        (7, stream("", "ret) Tj ET")),
        (8, stream("/Filter /ASCII85Decode", base64.a85encode(b"BT (secret) Tj ET").decode() + "~>")),
        (9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"),
    ], "/Root 1 0 R")
    seeds["encrypted"] = build_pdf([(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                    (2, "<< /Type /Pages /Kids [] /Count 0 >>"),
                                    (3, "<< /Filter /Standard >>")], "/Root 1 0 R /Encrypt 3 0 R")
    seeds["inline-kids"] = build_pdf([(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                      (2, "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 1 >>")],
                                     "/Root 1 0 R")
    # Ways of writing a file that readers take: /Contents and /Kids naming
    # array objects, a page tree that loops and lists a page twice, a
    # comment before an object-stream member, flate data never finished, a
    # /Length short of its data, a catalog whose number an update reused.
    flushed = zlib.compressobj(6)
    sync = flushed.compress(b"BT (flushed secret) Tj ET") + flushed.flush(zlib.Z_SYNC_FLUSH)
    member = b"%% Object 11\n<< /Type /Page /Parent 4 0 R /Contents 7 0 R >>"
    seeds["readable-oddities"] = build_pdf([
        (1, "<< /Type /Catalog /Pages 2 0 R >>"),
        (2, "<< /Type /Pages /Kids 3 0 R /Count 4 >>"),
        (3, "[4 0 R 5 0 R 5 0 R 2 0 R]"),
        (4, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 2 0 R] /Count 1 >>"),
        (5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"),
        (6, "[7 0 R 8 0 R]"),
        (7, stream("/Filter /FlateDecode", sync)),
        (8, b"<< /Length 3 >>\nstream\nBT (short secret) Tj ET\nendstream"),
        (9, stream("/Type /ObjStm /N 1 /First 6", b"11 0 \n" + member)),
        (1, "42"),
    ], "/Root 1 0 R")
    seeds["no-xref"] = (b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                        b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                        b"3 0 obj << /Type /Page /Contents 4 0 R >> endobj\n"
                        b"4 0 obj << /Length 99 >> stream\nBT (secret) Tj ET\nendstream endobj\n")
    return seeds


CMAPS = {
    "tounicode": "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
                 "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                 "2 beginbfchar <0003> <0020> <0011> <D83DDE00> endbfchar\n"
                 "2 beginbfrange <0024> <0026> <0041> <0030> <0032> [<0061> <00660069> <0063>] endbfrange\n"
                 "endcmap CMapName currentdict /CMap defineresource pop end end",
    "embedded": "/WMode 1 def /Identity-V usecmap 2 begincodespacerange <00> <7F> <8000> <FFFF> "
                "endcodespacerange 1 begincidrange <41> <43> 100 endcidrange 1 begincidchar <8001> 7 endcidchar",
    "hostile": "1 beginbfrange <00000000> <FFFFFFFF> <0041> <0010> <0001> <0041> endbfrange "
               "beginbfchar <08> ] ] [ [ <0042> endbfchar beginbfrange <09> 1 begincidrange",
}


# Font programs, laid out as the formats say (the tests build the same
# shapes in tests/text/font_programs.h).
def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def sfnt(tables):
    head = be32(0x00010000) + be16(len(tables)) + be16(0) * 3
    off = 12 + 16 * len(tables)
    body = b""
    for tag, data in tables:
        head += tag + be32(0) + be32(off + len(body)) + be32(len(data))
        body += data + b"\0" * (-len(data) % 4)
    return head + body


def cmap4(segs):
    segs = segs + [(0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    body = (be16(0) + be16(2 * n) + be16(0) * 3 + b"".join(be16(e) for _s, e, _d in segs) + be16(0) +
            b"".join(be16(s) for s, _e, _d in segs) + b"".join(be16(d) for _s, _e, d in segs) + be16(0) * n)
    return be16(4) + be16(len(body) + 4) + body


def cmap12(groups):
    g = b"".join(be32(a) + be32(b) + be32(c) for a, b, c in groups)
    return be16(12) + be16(0) + be32(16 + len(g)) + be32(0) + be32(len(groups)) + g


def cmap_table(subs):
    head = be16(0) + be16(len(subs))
    off = 4 + 8 * len(subs)
    body = b""
    for pid, eid, data in subs:
        head += be16(pid) + be16(eid) + be32(off + len(body))
        body += data
    return head + body


def post2(names):
    idx, strs, nxt = b"", b"", 258
    for n in names:
        if isinstance(n, int):
            idx += be16(n)
        else:
            idx += be16(nxt)
            nxt += 1
            strs += bytes([len(n)]) + n.encode()
    return be32(0x00020000) + b"\0" * 28 + be16(len(names)) + idx + strs


def cff_index(items):
    if not items:
        return be16(0)
    total = 1 + sum(len(i) for i in items)
    size = 1 if total < 256 else 2
    out = be16(len(items)) + bytes([size])
    off = 1
    offs = [off]
    for i in items:
        off += len(i)
        offs.append(off)
    out += b"".join(bytes([o]) if size == 1 else be16(o) for o in offs)
    return out + b"".join(items)


def cff_program(glyphs, charset, encoding, strings=(), cid=False):
    header = b"\x01\x00\x04\x01"
    names = cff_index([b"Test"])
    charstrings = cff_index([b"\x0e"] * glyphs)
    rest = cff_index(list(strings)) + cff_index([])
    dict_len = (17 if cid else 0) + 18
    probe = cff_index([b" " * dict_len])
    at_cs = len(header) + len(names) + len(probe) + len(rest)
    at_charset = at_cs + len(charstrings)
    at_enc = at_charset + len(charset)
    i = lambda v: b"\x1d" + be32(v)
    d = (i(391) + i(392) + i(0) + b"\x0c\x1e") if cid else b""
    d += i(at_charset if charset else 0) + b"\x0f" + i(at_enc if encoding else 0) + b"\x10" + i(at_cs) + b"\x11"
    return header + names + cff_index([d]) + rest + charstrings + charset + encoding


def program_seeds():
    """(TrueType programs, CFF programs) by name."""
    uni = cmap4([(0x41, 0x43, 1 - 0x41), (0x391, 0x391, 1 - 0x391)])
    sym = cmap4([(0xF041, 0xF042, 2 - 0xF041)])
    tt = {
        "unicode-symbol-post": sfnt([(b"maxp", be32(0x5000) + be16(8)),
                                     (b"cmap", cmap_table([(3, 1, uni), (3, 0, sym)])),
                                     (b"post", post2([0, "Alpha", "B", "C", "f_i", 3, "uni263A", 9999]))]),
        "format12": sfnt([(b"maxp", be32(0x5000) + be16(10)),
                          (b"cmap", cmap_table([(3, 10, cmap12([(0x1F600, 0x1F6FF, 5), (0x20, 0x30, 1)]))]))]),
        "mac-format0": sfnt([(b"maxp", be32(0x5000) + be16(4)),
                             (b"cmap", cmap_table([(1, 0, be16(0) + be16(262) + be16(0) + bytes(range(256)))]))]),
    }
    cff = {
        "custom-encoding": cff_program(4, b"\x00" + be16(109) + be16(391) + be16(34), b"\x00\x03\x0c\x41\x42",
                                       [b"Custom"]),
        "ranges-supplements": cff_program(4, b"\x01" + be16(109) + b"\x01" + be16(34) + b"\x00",
                                          b"\x81\x01\x20\x02\x01\x61" + be16(34)),
        "cid-keyed": cff_program(3, b"\x02" + be16(1) + be16(1), b"", cid=True),
    }
    return tt, cff


def font_seeds():
    """PDFs whose page shows text in one font (object 10) of each kind."""
    tu = stream("", CMAPS["tounicode"])
    fonts = {
        "simple-differences": [
            (10, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FirstChar 65 /Widths [600 650] "
                 "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /fi /f_f_i /uni00E9 /a.sc] >> "
                 "/FontDescriptor 11 0 R >>"),
            (11, "<< /Type /FontDescriptor /Flags 32 /Ascent 718 /Descent -207 /MissingWidth 250 "
                 "/FontBBox [-166 -225 1000 931] >>")],
        "type0-identity": [
            (10, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [11 0 R] "
                 "/ToUnicode 12 0 R >>"),
            (11, "<< /Subtype /CIDFontType2 /DW 900 /W [3 [250 300] 17 20 500] >>"),
            (12, tu)],
        "type0-embedded-cmap": [
            (10, "<< /Subtype /Type0 /Encoding 11 0 R /DescendantFonts [<< /W2 [5 [-900 200 800]] /DW2 [880 -1000] >>] >>"),
            (11, stream("/Type /CMap /UseCMap /Identity-V", CMAPS["embedded"]))],
        "type3": [
            (10, "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -20 80 90] /FirstChar 65 "
                 "/Widths [50 60] /Encoding << /Differences [65 /a /b] >> /CharProcs << /a 11 0 R /b 10 0 R >> "
                 "/Resources << >> >>"),
            (11, stream("", "50 0 d0"))],
        "truetype-symbolic": [
            (10, "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 11 0 R >>"),
            (11, "<< /Type /FontDescriptor /Flags 4 /FontFile2 12 0 R >>"),
            (12, stream("", program_seeds()[0]["unicode-symbol-post"].decode("latin-1")))],
        "truetype-cid-map": [
            (10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>"),
            (11, "<< /Subtype /CIDFontType2 /CIDToGIDMap 13 0 R /FontDescriptor << /FontFile2 12 0 R >> >>"),
            (12, stream("", program_seeds()[0]["unicode-symbol-post"].decode("latin-1"))),
            (13, stream("", "\0\0\0\3\0\1"))],
        "type1c-builtin": [
            (10, "<< /Subtype /Type1 /BaseFont /CMR10 /FontDescriptor << /FontFile3 11 0 R >> >>"),
            (11, stream("/Subtype /Type1C", program_seeds()[1]["custom-encoding"].decode("latin-1")))],
        "cjk-rksj": [
            (10, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [<< /CIDSystemInfo "
                 "<< /Registry (Adobe) /Ordering (Japan1) >> >>] >>")],
        "self-reference": [
            (10, "<< /Subtype /Type0 /Encoding 10 0 R /DescendantFonts [10 0 R] /ToUnicode 10 0 R /W 10 0 R >>")],
    }
    out = {}
    for name, objs in fonts.items():
        base = [(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                (2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                (3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    "/Resources << /Font << /F1 10 0 R >> >> /Contents 4 0 R >>"),
                (4, stream("", "BT /F1 12 Tf 72 700 Td (AB) Tj <0003001100240030> Tj [(C) -200 (D)] TJ ET"))]
        out["font-" + name] = build_pdf(base + objs, "/Root 1 0 R")
    return out


def main():
    pdfs = pdf_seeds()
    for name in sorted(os.listdir(TESTS_CORPUS)):
        if name.endswith(".pdf") and os.path.getsize(os.path.join(TESTS_CORPUS, name)) < 16384:
            with open(os.path.join(TESTS_CORPUS, name), "rb") as f:
                pdfs["tests-" + name[:-4]] = f.read()
    for target in ("doc_load", "count", "text", "regions"):
        for name, data in pdfs.items():
            put(target, name + ".pdf", data)
    for name, data in font_seeds().items():
        put("font", name + ".pdf", data)
    for name, text in CMAPS.items():
        put("cmap", name, text)
    tt, cff = program_seeds()
    for name, data in tt.items():
        put("truetype", name + ".ttf", data)
    for name, data in cff.items():
        put("cff", name + ".cff", data)
    # The decryption's own seeds: the encrypted files (the target replays
    # the other document targets' inputs as well).
    for name, data in pdfs.items():
        if "encrypt" in name:
            put("crypt", name + ".pdf", data)

    for name, c in CONTENTS.items():
        put("rewrite", name, c)

    # Streams for the decoders: the two room bytes, then the zlib stream.
    samples = {
        "text": b"BT /F1 12 Tf (a secret here) Tj ET\n" * 20,
        "binary": bytes(range(256)) * 3,
        "runs": b"a" * 3000 + b"ab" * 500,
        "empty": b"",
    }
    for name, data in samples.items():
        for tag, level, strategy in (("dynamic", 9, zlib.Z_DEFAULT_STRATEGY),
                                     ("fixed", 6, zlib.Z_FIXED), ("stored", 0, zlib.Z_DEFAULT_STRATEGY),
                                     ("huffman", 6, zlib.Z_HUFFMAN_ONLY)):
            z = deflate(data, level, strategy)
            for target in ("inflate", "inflate_diff"):
                put(target, "%s-%s" % (name, tag), struct.pack("<H", len(data)) + z)
            put("filter_flate", "%s-%s" % (name, tag), z)
    put("inflate", "room-short", struct.pack("<H", 10) + deflate(samples["text"]))
    put("inflate_diff", "room-short", struct.pack("<H", 10) + deflate(samples["text"]))
    put("inflate", "truncated", struct.pack("<H", 800) + deflate(samples["text"])[:-9])
    put("inflate_diff", "truncated", struct.pack("<H", 800) + deflate(samples["text"])[:-9])

    # The stand-alone decoders: LZW (settings byte: bit 0 early change off,
    # bits 1-7 the limit), run-length (limit byte), predictors (predictor,
    # colors, bits, columns selectors) and the compressor (level byte).
    content = samples["text"] * 3
    put("lzw", "text", b"\xfe" + lzw(content))
    put("lzw", "late-change", b"\xff" + lzw(content, early=False))
    put("lzw", "runs", b"\x40" + lzw(b"x" * 3000))
    put("lzw", "wide", b"\xfe" + lzw(bytes(range(256)) * 20))
    put("runlength", "text", b"\xff" + runlength(content + b"\0" * 300))
    put("runlength", "cut", b"\x10" + runlength(content)[:40])
    rows = [bytes((x * 7 + y * 3) & 0xff for x in range(12)) for y in range(6)]
    put("predictor", "png-up", bytes([4, 3, 3, 4]) + png_up(rows))
    put("predictor", "png-mixed", bytes([7, 1, 3, 6]) + b"\x01abcdef\x03abcdef\x04abcdef\x00ab")
    put("predictor", "tiff-8", bytes([1, 3, 3, 4]) + b"".join(rows))
    put("predictor", "tiff-1", bytes([1, 1, 0, 13]) + b"".join(rows))
    put("predictor", "tiff-16", bytes([1, 2, 4, 3]) + b"".join(rows))
    put("predictor", "bad-type", bytes([4, 1, 3, 2]) + b"\x07ab")
    for level in (1, 3, 6, 12):
        put("flate_roundtrip", "text-%d" % level, bytes([level]) + content)
    put("flate_roundtrip", "noise", b"\x03" + bytes((i * 2654435761 >> 13) & 0xff for i in range(5000)))

    for name, data in samples.items():
        put("filter_ahx", name, base64.b16encode(data) + b">")
        put("filter_a85", name, base64.a85encode(data) + b"~>")
    put("filter_ahx", "spaces-odd", b"4 8 6\n\t>junk")
    put("filter_a85", "z-runs", b"z" * 23 + b"!!")
    put("filter_a85", "wrap", b"uuuuu s8W-! 87cURDZ")

    text = b"BT (secret) Tj ET"
    chains = {
        "flate": (b"<< /Filter /FlateDecode >>", deflate(text)),
        "array": (b"<< /Filter [/AHx/FlateDecode] >>", base64.b16encode(deflate(text)) + b">"),
        "a85-flate": (b"<< /Filter [ /ASCII85Decode /FlateDecode ] /DecodeParms << /Predictor 12 >> >>",
                      base64.a85encode(deflate(text)) + b"~>"),
        "three": (b"<< /Filter [/A85 /AHx /FlateDecode] >>",
                  base64.a85encode(base64.b16encode(deflate(text))) + b"~>"),
        "unsupported": (b"<< /Filter /DCTDecode >>", text),
        "lzw": (b"<< /Filter /LZWDecode >>", lzw(text)),
        "lzw-late": (b"<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", lzw(text, early=False)),
        "runlength": (b"<< /Filter /RunLengthDecode >>", runlength(text)),
        "png-rows": (b"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 6 >> >>",
                     deflate(png_up([text[i:i + 6].ljust(6) for i in range(0, len(text), 6)]))),
        "tiff-rows": (b"<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >> >>",
                      deflate(text)),
        "parms-array": (b"<< /Filter [/AHx /LZW] /DecodeParms [null << /Predictor 15 /Columns 6 >>] >>",
                        base64.b16encode(lzw(png_up([text[i:i + 6].ljust(6) for i in range(0, len(text), 6)]))) + b">"),
        "abbreviations": (b"<< /F [/A85 /Fl] /DP [null << /Predictor 1 >>] >>",
                          base64.a85encode(deflate(text)) + b"~>"),
        "none": (b"<< /Length 17 >>", text),
        "nine": (b"<< /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx] >>", b"41>"),
    }
    for name, (dict_text, data) in chains.items():
        put("filter_chain", name, dict_text + b"\n" + data)

    image_seeds()


def image_seeds():
    """Seeds of the image targets, from the image tests' fixtures."""
    fixtures = os.path.join(HERE, "..", "tests", "image", "fixtures")

    def fixture(name):
        with open(os.path.join(fixtures, name), "rb") as f:
            return f.read()

    # image_ccitt: mode byte (K = byte % 3 - 1), two column bytes, the data.
    put("image_ccitt", "g4", bytes([0]) + struct.pack(">H", 203) + fixture("ccitt_im_g4.bin"))
    put("image_ccitt", "g3-1d", bytes([1]) + struct.pack(">H", 203) + fixture("ccitt_im_g3.bin"))
    put("image_ccitt", "g3-2d", bytes([2]) + struct.pack(">H", 203) + fixture("ccitt_gs_g32d.bin"))
    put("image_ccitt", "g4-aligned-black1", bytes([12]) + struct.pack(">H", 203) + fixture("ccitt_gs_g4.bin"))
    for name in ("seed_rgb.jpg", "seed_gray_progressive.jpg"):
        put("image_jpeg", name[5:-4], fixture(name))
    put("image_jpx", "jp2-rgb", fixture("jpx_rgb.jp2"))
    put("image_jpx", "j2k-gray16", fixture("jpx_gray16.j2k"))
    raw = bytes(range(256)) * 4
    samples = {
        "gray8": (b"<< /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", raw[:256]),
        "rgb4-flate": (b"<< /Width 8 /Height 8 /BitsPerComponent 4 /ColorSpace /DeviceRGB /Filter /FlateDecode >>",
                       deflate(raw[:96])),
        "png": (b"<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode "
                b"/DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >> >>",
                deflate(b"".join(bytes([r % 5]) + raw[r * 12:r * 12 + 12] for r in range(4)))),
        "indexed": (b"<< /Width 4 /Height 4 /BitsPerComponent 2 /ColorSpace [/Indexed /DeviceRGB 2 1 0 R] >>",
                    raw[:4]),
        "icc-smask": (b"<< /Width 4 /Height 4 /BitsPerComponent 16 /ColorSpace [/ICCBased 2 0 R] /SMask 3 0 R "
                      b"/Decode [1 0 1 0 1 0] >>", raw[:96]),
        "mask": (b"<< /Width 9 /Height 3 /ImageMask true /Decode [1 0] /Filter /RunLengthDecode >>",
                 b"\x05\x01\x02\x03\x04\x05\x06\x80"),
        "lab-ahx": (b"<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/Lab << >>] /Filter /AHx >>",
                    b"00112233445566778899aabb>"),
        "inline": (b"I<< /W 3 /H 3 /BPC 1 /CS /G /F /A85 >>", base64.a85encode(b"abc") + b"~>"),
        "ccitt": (b"<< /Width 203 /Height 97 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                  b"/DecodeParms << /K -1 /Columns 203 >> >>", fixture("ccitt_im_g4.bin")),
        "jpeg": (b"<< /Width 24 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                 fixture("seed_rgb.jpg")),
        "jpx": (b"<< /Width 21 /Height 13 /Filter /JPXDecode >>", fixture("jpx_rgb.jp2")),
        "lzw": (b"<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /LZWDecode >>",
                b"\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01"),
    }
    for name, (dict_text, data) in samples.items():
        put("image_samples", name, dict_text + b"\n" + data)
    # Whole files with images for the region target: one image a page, as
    # real producers write them (the first rectangle covers these small
    # pages whole).
    for name in ("i2p_rgb_jpg", "i2p_bw_tif", "i2p_pal_png", "gs_rgb_flate", "gs_bw_ccitt"):
        put("regions", "image-" + name + ".pdf", fixture("producers/" + name + ".pdf"))


if __name__ == "__main__":
    main()
