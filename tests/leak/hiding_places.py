"""The audit set: small PDF files that each hide one secret word in exactly
one place, the way an auditor hunting for a leftover would look for it.

Every entry of PLACES names a hiding place, says what a redaction of the
secret must do there, and builds the file. The files share one plain page
that shows the words "Visible text" and nothing secret, so that a file
differs from the others only in its hiding place. Standard library only:
the set is generated at test time, never committed as binaries.

What a redaction must do at each place (the `want` column):
  removed  the word must be gone and the redaction must succeed;
  either   a refusal is acceptable, since removing could cost the file
           something a reader needs (an unknown private key, say);
  excused  the word may stay: PDF names, and the data of images and font
           programs, which the library promises not to read.
A redaction that succeeds with the word still findable is a leak wherever
the place is not excused.

Run as a program it writes every file into a folder:
    python3 hiding_places.py OUTDIR
"""

import os
import sys
import zlib

SECRET = "Zanzibar"
VISIBLE = b"BT /F1 12 Tf 72 720 Td (Visible text) Tj ET\n"


# --- PDF value spellings of the secret -------------------------------------

def lit(s=SECRET):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def hexstr(b):
    return "<" + b.hex().upper() + ">"


def hex_ascii(s=SECRET):
    return hexstr(s.encode("latin-1"))


def utf16be(s=SECRET):
    return hexstr(b"\xfe\xff" + s.encode("utf-16-be"))


def utf16le(s=SECRET):
    return hexstr(b"\xff\xfe" + s.encode("utf-16-le"))


def octal(s=SECRET):
    return "(" + "".join("\\%03o" % ord(c) for c in s) + ")"


def stream_body(dict_entries, data, flate=False):
    """The text of a stream object: dict_entries is the inside of the
    dictionary (without << >>), data the decoded bytes."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    if flate:
        data = zlib.compress(data)
        dict_entries = dict_entries + " /Filter /FlateDecode"
    return ("<< %s /Length %d >>\nstream\n" % (dict_entries, len(data))).encode() + data + \
        b"\nendstream"


def show(text):
    """Content that shows text with the page font."""
    return ("BT /F1 12 Tf 72 700 Td %s Tj ET\n" % text).encode("latin-1")


# --- The document builder ---------------------------------------------------

class Doc:
    """A one-page document whose catalog, page and resources are editable
    dictionaries (key -> PDF value text). Objects 1 to 5 are the catalog,
    the page tree, the page, its content and its font."""

    def __init__(self):
        self.objects = {}  # num -> bytes
        self.catalog = {"Type": "/Catalog", "Pages": "2 0 R"}
        self.page = {"Type": "/Page", "Parent": "2 0 R", "MediaBox": "[0 0 612 792]",
                     "Contents": "4 0 R"}
        self.resources = {"Font": "<< /F1 5 0 R >>"}
        self.info = None  # a dictionary, or None
        self.content = VISIBLE
        self.content_flate = False
        self.content_dict = ""
        self.next_num = 6
        self.trailer_extra = ""
        self.omit_from_xref = set()
        self.updates = []  # list of (objects dict, freed set, trailer dict)
        self.annots = []

    def add(self, body):
        """Adds an object (str or bytes) and returns its number."""
        n = self.next_num
        self.next_num += 1
        self.objects[n] = body.encode("latin-1") if isinstance(body, str) else body
        return n

    def reserve(self):
        n = self.next_num
        self.next_num += 1
        return n

    def put(self, n, body):
        self.objects[n] = body.encode("latin-1") if isinstance(body, str) else body

    def add_stream(self, dict_entries, data, flate=False):
        return self.add(stream_body(dict_entries, data, flate))

    def form(self, content, resources="<< /Font << /F1 5 0 R >> >>", extra="", flate=False):
        return self.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources %s %s"
                               % (resources, extra), content, flate)

    def add_xobject(self, name, num):
        x = self.resources.get("XObject", "<< >>")
        self.resources["XObject"] = x[:-2] + "/%s %d 0 R >>" % (name, num)

    def paint(self, name):
        self.content += ("q /%s Do Q\n" % name).encode()

    def annot(self, body):
        n = self.add(body)
        self.annots.append(n)
        return n

    @staticmethod
    def dict_text(d):
        return "<< " + " ".join("/%s %s" % kv for kv in d.items()) + " >>"

    def build(self):
        page = dict(self.page)
        page["Resources"] = self.dict_text(self.resources)
        if self.annots:
            page["Annots"] = "[" + " ".join("%d 0 R" % n for n in self.annots) + "]"
        objs = dict(self.objects)
        objs[1] = self.dict_text(self.catalog).encode("latin-1")
        objs[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
        objs[3] = self.dict_text(page).encode("latin-1")
        objs[4] = stream_body(self.content_dict, self.content, self.content_flate)
        objs.setdefault(5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        trailer = "/Root 1 0 R"
        if self.info is not None:
            objs[self.next_num] = self.dict_text(self.info).encode("latin-1")
            trailer += " /Info %d 0 R" % self.next_num
            self.next_num += 1
        trailer += self.trailer_extra
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for n in sorted(objs):
            offsets[n] = len(out)
            out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
        size = max(max(objs), max((max(u[0]) for u in self.updates if u[0]), default=0)) + 1
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            if n in offsets and n not in self.omit_from_xref:
                out += b"%010d 00000 n \n" % offsets[n]
            else:
                out += b"0000000000 00001 f \n"
        out += ("trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n"
                % (size, trailer, xref)).encode("latin-1")
        prev = xref
        for objects, freed, extra in self.updates:
            offs = {}
            for n in sorted(objects):
                offs[n] = len(out)
                body = objects[n]
                out += b"%d 0 obj\n" % n + (body.encode("latin-1") if isinstance(body, str)
                                           else body) + b"\nendobj\n"
            xref = len(out)
            out += b"xref\n0 1\n0000000000 65535 f \n"
            for n in sorted(set(offs) | set(freed)):
                if n in freed:
                    out += b"%d 1\n0000000000 00001 f \n" % n
                else:
                    out += b"%d 1\n%010d 00000 n \n" % (n, offs[n])
            out += ("trailer\n<< /Size %d %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
                    % (size, trailer + extra, prev, xref)).encode("latin-1")
            prev = xref
        return bytes(out)


def build_objstm(doc, hidden_nums):
    """Writes doc with the objects hidden_nums packed into one object stream
    and a cross-reference stream in place of the table."""
    page = dict(doc.page)
    page["Resources"] = doc.dict_text(doc.resources)
    objs = dict(doc.objects)
    objs[1] = doc.dict_text(doc.catalog).encode("latin-1")
    objs[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objs[3] = doc.dict_text(page).encode("latin-1")
    objs[4] = stream_body(doc.content_dict, doc.content, doc.content_flate)
    objs.setdefault(5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    packed = sorted(hidden_nums)
    stm_num = max(objs) + 1
    xref_num = stm_num + 1
    head, body = [], b""
    for n in packed:
        head.append("%d %d" % (n, len(body)))
        body += objs.pop(n) + b"\n"
    head_b = (" ".join(head) + "\n").encode()
    objs[stm_num] = stream_body("/Type /ObjStm /N %d /First %d" % (len(packed), len(head_b)),
                                head_b + body, flate=True)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    size = xref_num + 1
    rows = b""
    for n in range(size):
        if n in offsets:
            rows += bytes([1]) + offsets[n].to_bytes(4, "big") + (0).to_bytes(2, "big")
        elif n in packed:
            rows += bytes([2]) + stm_num.to_bytes(4, "big") + packed.index(n).to_bytes(2, "big")
        elif n == xref_num:
            rows += bytes([1]) + len(out).to_bytes(4, "big") + (0).to_bytes(2, "big")
        else:
            rows += bytes([0]) + (0).to_bytes(4, "big") + (65535 if n == 0 else 0).to_bytes(2, "big")
    xref = len(out)
    out += b"%d 0 obj\n" % xref_num + stream_body(
        "/Type /XRef /Size %d /W [1 4 2] /Root 1 0 R" % size, rows) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


# --- The hiding places ------------------------------------------------------
# Each builder takes a fresh Doc, hides the secret, and returns the file's
# bytes (usually doc.build()).

PLACES = []


def place(name, want, doc):
    def register(fn):
        PLACES.append((name, want, doc, fn))
        return fn
    return register


# Page content.

@place("content-plain", "removed", "shown on the page in a literal string")
def _(d):
    d.content += show(lit())
    return d.build()


@place("content-flate", "removed", "shown on the page, content compressed")
def _(d):
    d.content += show(lit())
    d.content_flate = True
    return d.build()


@place("content-hex", "removed", "shown through a hex string <5A61...>")
def _(d):
    d.content += show(hex_ascii())
    return d.build()


@place("content-octal", "removed", "shown through octal escapes (\\132anzibar)")
def _(d):
    d.content += show(octal())
    return d.build()


@place("content-tj-split", "removed", "shown by a TJ array split with kerning")
def _(d):
    d.content += b"BT /F1 12 Tf 72 700 Td [(Zan) -10 (zibar)] TJ ET\n"
    return d.build()


@place("content-comment", "removed", "a comment line in page content")
def _(d):
    d.content += ("%% note: %s\n" % SECRET).encode()
    return d.build()


@place("content-comment-flate", "removed", "a comment in compressed page content")
def _(d):
    d.content += ("%% note: %s\n" % SECRET).encode()
    d.content_flate = True
    return d.build()


@place("content-actualtext", "removed", "marked-content /ActualText, nothing shown")
def _(d):
    d.content += ("/Span << /ActualText %s >> BDC BT /F1 12 Tf 72 690 Td (xx) Tj ET EMC\n"
                  % lit()).encode()
    d.content_flate = True
    return d.build()


@place("content-actualtext-utf16", "removed", "marked-content /ActualText in UTF-16BE")
def _(d):
    d.content += ("/Span << /ActualText %s >> BDC BT /F1 12 Tf 72 690 Td (xx) Tj ET EMC\n"
                  % utf16be()).encode()
    return d.build()


@place("content-properties-resource", "removed",
       "marked-content property list in the page's /Properties resource")
def _(d):
    n = d.add("<< /ActualText %s >>" % lit())
    d.resources["Properties"] = "<< /MC0 %d 0 R >>" % n
    d.content += b"/Span /MC0 BDC BT /F1 12 Tf 72 690 Td (xx) Tj ET EMC\n"
    return d.build()


@place("content-unshown-string", "removed", "a string operand of an operator that shows nothing")
def _(d):
    d.content += ("%s BX EX\n" % lit()).encode()
    d.content_flate = True
    return d.build()


@place("content-bdc-alt", "removed", "marked-content /Alt in an inline property list")
def _(d):
    d.content += ("/Figure << /Alt %s >> BDC 0 0 m EMC\n" % octal()).encode()
    d.content_flate = True
    return d.build()


@place("widget-mk-icon", "removed", "text in a push button's icon form /MK /I")
def _(d):
    icon = d.form(show(lit()), flate=True)
    field(d, "/MK << /I %d 0 R >>" % icon, ft="/Btn /Ff 65536")
    return d.build()


@place("content-stream-dict-key", "either", "a private key of the content stream's dictionary")
def _(d):
    d.content_dict = "/ZZNote %s" % lit()
    return d.build()


@place("content-second-stream", "removed", "shown in the second of two content streams")
def _(d):
    n = d.add_stream("", show(lit()), flate=True)
    d.page["Contents"] = "[4 0 R %d 0 R]" % n
    return d.build()


@place("content-inline-image", "excused", "the data of an inline image")
def _(d):
    d.content += ("q 8 0 0 1 72 600 cm BI /W 8 /H 1 /BPC 8 /CS /G ID %s EI Q\n"
                  % SECRET).encode()
    return d.build()


# Forms, patterns and other drawn streams.

@place("form-xobject", "removed", "shown by a Form XObject the page paints")
def _(d):
    d.add_xobject("Fm0", d.form(show(lit()), flate=True))
    d.paint("Fm0")
    return d.build()


@place("form-nested-20", "removed", "shown by a form nested 20 forms deep")
def _(d):
    inner = d.form(show(lit()), flate=True)
    for _i in range(20):
        inner = d.form(b"q /Fx Do Q\n", "<< /XObject << /Fx %d 0 R >> /Font << /F1 5 0 R >> >>"
                       % inner, flate=True)
    d.add_xobject("Fm0", inner)
    d.paint("Fm0")
    return d.build()


@place("form-unpainted", "removed", "a form listed in the page's resources, never painted")
def _(d):
    d.add_xobject("Fm9", d.form(show(lit()), flate=True))
    return d.build()


@place("form-comment", "removed", "a comment inside a painted Form XObject")
def _(d):
    d.add_xobject("Fm0", d.form(("%% %s\n" % SECRET).encode() + b"0 0 m\n", flate=True))
    d.paint("Fm0")
    return d.build()


@place("pattern-tiling", "removed", "shown by a tiling pattern the page fills with")
def _(d):
    n = d.add_stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                     "/BBox [0 0 200 20] /XStep 200 /YStep 20 "
                     "/Resources << /Font << /F1 5 0 R >> >>",
                     b"BT /F1 12 Tf 0 5 Td (Zanzibar) Tj ET\n", flate=True)
    d.resources["Pattern"] = "<< /P0 %d 0 R >>" % n
    d.content += b"/Pattern cs /P0 scn 72 600 200 20 re f\n"
    return d.build()


@place("smask-group", "removed", "shown by the group of an ExtGState soft mask")
def _(d):
    g = d.form(show(lit()), extra="/Group << /S /Transparency /CS /DeviceGray >>", flate=True)
    d.resources["ExtGState"] = "<< /GS0 << /Type /ExtGState /SMask << /Type /Mask /S /Luminosity " \
                               "/G %d 0 R >> >> >>" % g
    d.content += b"q /GS0 gs 0 0 100 100 re f Q\n"
    return d.build()


@place("type3-charproc", "removed", "text shown inside a Type3 glyph procedure")
def _(d):
    proc = d.add_stream("", b"1000 0 d0 BT /F1 12 Tf 0 0 Td (Zanzibar) Tj ET\n", flate=True)
    font = d.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                 "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g %d 0 R >> "
                 "/Encoding << /Type /Encoding /Differences [65 /g] >> /FirstChar 65 "
                 "/LastChar 65 /Widths [1000] /Resources << /Font << /F1 5 0 R >> >> >>" % proc)
    d.resources["Font"] = "<< /F1 5 0 R /T3 %d 0 R >>" % font
    d.content += b"BT /T3 12 Tf 72 650 Td (A) Tj ET\n"
    return d.build()


@place("type3-charproc-comment", "removed", "a comment inside a Type3 glyph procedure")
def _(d):
    proc = d.add_stream("", ("%% %s\n1000 0 d0 0 0 500 500 re f\n" % SECRET).encode(), flate=True)
    font = d.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                 "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g %d 0 R >> "
                 "/Encoding << /Type /Encoding /Differences [65 /g] >> /FirstChar 65 "
                 "/LastChar 65 /Widths [1000] >>" % proc)
    d.resources["Font"] = "<< /F1 5 0 R /T3 %d 0 R >>" % font
    d.content += b"BT /T3 12 Tf 72 650 Td (A) Tj ET\n"
    return d.build()


@place("image-data", "excused", "the pixel bytes of an image XObject")
def _(d):
    d.add_xobject("Im0", d.add_stream("/Type /XObject /Subtype /Image /Width 8 /Height 1 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8", SECRET))
    d.content += b"q 80 0 0 10 72 600 cm /Im0 Do Q\n"
    return d.build()


@place("font-program", "excused", "the bytes of an embedded font program")
def _(d):
    ff = d.add_stream("/Length1 8 /Length2 0 /Length3 0", "%!PS-AdobeFont-1.0: " + SECRET,
                      flate=True)
    fd = d.add("<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] "
               "/ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 "
               "/FontFile %d 0 R >>" % ff)
    d.put(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
             "/Widths [%s] /FontDescriptor %d 0 R >>" % (" ".join(["500"] * 95), fd))
    return d.build()


@place("font-name", "excused", "a PDF name: the font's /BaseFont")
def _(d):
    d.put(5, "<< /Type /Font /Subtype /Type1 /BaseFont /%s >>" % SECRET)
    return d.build()


@place("image-metadata", "removed", "the XMP metadata stream of an image")
def _(d):
    md = d.add_stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta>%s</x:xmpmeta>" % SECRET,
                      flate=True)
    d.add_xobject("Im0", d.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                      "/Metadata %d 0 R" % md, b"\x80"))
    d.content += b"q 10 0 0 10 72 600 cm /Im0 Do Q\n"
    return d.build()


@place("page-thumb", "removed", "the page's /Thumb image")
def _(d):
    d.page["Thumb"] = "%d 0 R" % d.add_stream("/Width 8 /Height 1 /ColorSpace /DeviceGray "
                                              "/BitsPerComponent 8", SECRET, flate=True)
    return d.build()


# Document-level dictionaries.

@place("info-title", "removed", "document information /Title")
def _(d):
    d.info = {"Title": lit()}
    return d.build()


@place("info-custom-key", "removed", "a custom key of the document information")
def _(d):
    d.info = {"Classified": lit()}
    return d.build()


@place("info-utf16", "removed", "document information /Author in UTF-16BE")
def _(d):
    d.info = {"Author": utf16be()}
    return d.build()


@place("xmp-catalog", "removed", "the catalog's XMP metadata, plain")
def _(d):
    d.catalog["Metadata"] = "%d 0 R" % d.add_stream(
        "/Type /Metadata /Subtype /XML", "<x:xmpmeta><dc:title>%s</dc:title></x:xmpmeta>" % SECRET)
    return d.build()


@place("xmp-catalog-flate", "removed", "the catalog's XMP metadata, compressed")
def _(d):
    d.catalog["Metadata"] = "%d 0 R" % d.add_stream(
        "/Type /Metadata /Subtype /XML", "<x:xmpmeta><dc:title>%s</dc:title></x:xmpmeta>" % SECRET,
        flate=True)
    return d.build()


@place("xmp-page", "removed", "a page's XMP metadata")
def _(d):
    d.page["Metadata"] = "%d 0 R" % d.add_stream("/Type /Metadata /Subtype /XML",
                                                 "<x:xmpmeta>%s</x:xmpmeta>" % SECRET, flate=True)
    return d.build()


@place("catalog-private-key", "either", "a private key of the catalog")
def _(d):
    d.catalog["ZZPrivate"] = lit()
    return d.build()


@place("catalog-private-hex", "either", "a private key of the catalog, hex string")
def _(d):
    d.catalog["ZZPrivate"] = hex_ascii()
    return d.build()


@place("catalog-private-octal", "either", "a private key of the catalog, octal escapes")
def _(d):
    d.catalog["ZZPrivate"] = "(\\132anzibar)"
    return d.build()


@place("catalog-private-continued", "either", "a private key, string with a line continuation")
def _(d):
    d.catalog["ZZPrivate"] = "(Zan\\\nzibar)"
    return d.build()


@place("catalog-private-utf16le", "either", "a private key of the catalog, UTF-16LE with BOM")
def _(d):
    d.catalog["ZZPrivate"] = utf16le()
    return d.build()


@place("catalog-private-array", "either", "a string in an array under a private key")
def _(d):
    d.catalog["ZZList"] = "[1 2 << /Deep [%s] >>]" % lit()
    return d.build()


@place("page-private-key", "either", "a private key of the page dictionary")
def _(d):
    d.page["ZZNote"] = utf16be()
    return d.build()


@place("trailer-private-key", "removed", "a private key of the trailer")
def _(d):
    d.trailer_extra = " /ZZNote %s" % lit()
    return d.build()


@place("pieceinfo-catalog", "removed", "the catalog's /PieceInfo private data")
def _(d):
    s = d.add_stream("", "private app data: " + SECRET, flate=True)
    d.catalog["PieceInfo"] = "<< /ZZApp << /LastModified (D:2024) /Private %d 0 R >> >>" % s
    return d.build()


@place("pieceinfo-page", "removed", "a page's /PieceInfo private data")
def _(d):
    d.page["PieceInfo"] = "<< /ZZApp << /LastModified (D:2024) /Private %s >> >>" % lit()
    return d.build()


@place("page-labels", "removed", "a /PageLabels prefix")
def _(d):
    d.catalog["PageLabels"] = "<< /Nums [0 << /S /D /P %s >>] >>" % lit(SECRET + "-")
    return d.build()


@place("ocg-name", "removed", "the /Name of an optional-content group")
def _(d):
    ocg = d.add("<< /Type /OCG /Name %s >>" % lit())
    d.catalog["OCProperties"] = "<< /OCGs [%d 0 R] /D << /Order [%d 0 R] /ON [%d 0 R] >> >>" % (
        ocg, ocg, ocg)
    return d.build()


@place("ocg-config-name", "removed", "the /Name of an optional-content configuration")
def _(d):
    ocg = d.add("<< /Type /OCG /Name (Layer) >>")
    d.catalog["OCProperties"] = "<< /OCGs [%d 0 R] /D << /Name %s /ON [%d 0 R] >> >>" % (
        ocg, lit(), ocg)
    return d.build()


def struct_tree(d, key, value):
    se = d.reserve()
    root = d.add("<< /Type /StructTreeRoot /K %d 0 R >>" % se)
    d.put(se, "<< /Type /StructElem /S /P /P %d 0 R /Pg 3 0 R /K 0 /%s %s >>" % (root, key, value))
    d.catalog["StructTreeRoot"] = "%d 0 R" % root
    d.catalog["MarkInfo"] = "<< /Marked true >>"


@place("struct-alt", "removed", "structure element /Alt")
def _(d):
    struct_tree(d, "Alt", lit())
    return d.build()


@place("struct-actualtext", "removed", "structure element /ActualText")
def _(d):
    struct_tree(d, "ActualText", lit())
    return d.build()


@place("struct-actualtext-utf16", "removed", "structure element /ActualText in UTF-16BE")
def _(d):
    struct_tree(d, "ActualText", utf16be())
    return d.build()


@place("struct-e", "removed", "structure element /E (expansion)")
def _(d):
    struct_tree(d, "E", lit())
    return d.build()


@place("struct-t", "removed", "structure element /T (title)")
def _(d):
    struct_tree(d, "T", lit())
    return d.build()


@place("bookmark-title", "removed", "a bookmark's /Title")
def _(d):
    item = d.reserve()
    outlines = d.add("<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 1 >>" % (item, item))
    d.put(item, "<< /Title %s /Parent %d 0 R /Dest [3 0 R /Fit] >>" % (lit(), outlines))
    d.catalog["Outlines"] = "%d 0 R" % outlines
    return d.build()


@place("bookmark-uri", "removed", "a bookmark's URI action")
def _(d):
    item = d.reserve()
    outlines = d.add("<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 1 >>" % (item, item))
    d.put(item, "<< /Title (Link) /Parent %d 0 R /A << /S /URI /URI (http://%s.example/) >> >>"
          % (outlines, SECRET.lower()))
    d.catalog["Outlines"] = "%d 0 R" % outlines
    return d.build()


@place("names-dests", "removed", "a named destination's key in the /Dests name tree")
def _(d):
    d.catalog["Names"] = "<< /Dests << /Names [%s [3 0 R /Fit]] >> >>" % lit()
    return d.build()


@place("catalog-dests-string", "removed", "a destination in the catalog's /Dests dictionary")
def _(d):
    d.catalog["Dests"] = "<< /Here << /D [3 0 R /Fit] /ZZLabel %s >> >>" % lit()
    return d.build()


@place("names-javascript", "removed", "a document JavaScript in the /Names tree")
def _(d):
    d.catalog["Names"] = "<< /JavaScript << /Names [(js0) << /S /JavaScript /JS %s >>] >> >>" % (
        lit("app.alert('%s')" % SECRET))
    return d.build()


@place("names-javascript-stream", "removed", "a compressed JavaScript stream named by /Names")
def _(d):
    js = d.add_stream("", "app.alert('%s');" % SECRET, flate=True)
    d.catalog["Names"] = "<< /JavaScript << /Names [(js0) << /S /JavaScript /JS %d 0 R >>] >> >>" \
        % js
    return d.build()


@place("embedded-file", "removed", "an embedded file's compressed data")
def _(d):
    ef = d.add_stream("/Type /EmbeddedFile", "secret: " + SECRET, flate=True)
    d.catalog["Names"] = "<< /EmbeddedFiles << /Names [(a.txt) << /Type /Filespec /F (a.txt) " \
                         "/EF << /F %d 0 R >> >>] >> >>" % ef
    return d.build()


@place("embedded-file-name", "removed", "an embedded file's file name")
def _(d):
    ef = d.add_stream("/Type /EmbeddedFile", "nothing here", flate=True)
    d.catalog["Names"] = "<< /EmbeddedFiles << /Names [(f0) << /Type /Filespec /F %s " \
                         "/UF %s /EF << /F %d 0 R >> >>] >> >>" % (
                             lit(SECRET + ".txt"), utf16be(SECRET + ".txt"), ef)
    return d.build()


@place("openaction-js", "removed", "an /OpenAction JavaScript")
def _(d):
    d.catalog["OpenAction"] = "<< /S /JavaScript /JS %s >>" % lit("app.alert('%s')" % SECRET)
    return d.build()


@place("openaction-js-stream", "removed", "an /OpenAction JavaScript stream, compressed")
def _(d):
    js = d.add_stream("", "app.alert('%s');" % SECRET, flate=True)
    d.catalog["OpenAction"] = "<< /S /JavaScript /JS %d 0 R >>" % js
    return d.build()


@place("openaction-uri", "removed", "an /OpenAction URI")
def _(d):
    d.catalog["OpenAction"] = "<< /S /URI /URI (http://%s.example/) >>" % SECRET
    return d.build()


@place("catalog-aa", "removed", "a document-level additional action")
def _(d):
    d.catalog["AA"] = "<< /WC << /S /JavaScript /JS %s >> >>" % lit("app.alert('%s')" % SECRET)
    return d.build()


@place("catalog-uri-base", "removed", "the catalog's /URI /Base")
def _(d):
    d.catalog["URI"] = "<< /Base (http://%s.example/) >>" % SECRET
    return d.build()


@place("page-aa", "removed", "a page's additional action")
def _(d):
    d.page["AA"] = "<< /O << /S /JavaScript /JS %s >> >>" % lit("app.alert('%s')" % SECRET)
    return d.build()


@place("threads", "removed", "an article thread's information dictionary")
def _(d):
    t = d.reserve()
    b = d.add("<< /T %d 0 R /N 0 0 R /V 0 0 R /P 3 0 R /R [72 72 300 300] >>" % t)
    d.put(t, "<< /Type /Thread /F %d 0 R /I << /Title %s >> >>" % (b, lit()))
    d.objects[b] = ("<< /T %d 0 R /N %d 0 R /V %d 0 R /P 3 0 R /R [72 72 300 300] >>"
                    % (t, b, b)).encode()
    d.catalog["Threads"] = "[%d 0 R]" % t
    d.page["B"] = "[%d 0 R]" % b
    return d.build()


# Annotations.

@place("annot-contents", "removed", "a text annotation's /Contents")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents %s >>" % lit())
    return d.build()


@place("annot-author", "removed", "a markup annotation's author /T")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T %s /Contents (note) >>" % lit())
    return d.build()


@place("annot-rc", "removed", "a markup annotation's rich text /RC")
def _(d):
    d.annot("<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 30] /DA (/Helv 9 Tf) "
            "/Contents (x) /RC (<body><p>%s</p></body>) >>" % SECRET)
    return d.build()


@place("annot-nm", "removed", "an annotation's name /NM")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /NM %s >>" % lit())
    return d.build()


@place("annot-popup-parent", "removed", "a popup annotation whose parent holds /Contents")
def _(d):
    parent = d.reserve()
    popup = d.annot("<< /Type /Annot /Subtype /Popup /Rect [40 40 200 100] /Parent %d 0 R >>"
                    % parent)
    d.put(parent, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents %s /Popup %d 0 R >>"
          % (utf16be(), popup))
    d.annots.insert(0, parent)
    return d.build()


@place("annot-ap-stamp", "removed", "text in a stamp annotation's appearance")
def _(d):
    ap = d.form(show(lit()), flate=True)
    d.annot("<< /Type /Annot /Subtype /Stamp /Rect [72 600 300 640] /AP << /N %d 0 R >> >>" % ap)
    return d.build()


@place("link-uri", "removed", "a link annotation's URI")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Border [0 0 0] "
            "/A << /S /URI /URI (https://%s.example/) >> >>" % SECRET.lower())
    return d.build()


@place("link-js", "removed", "a link annotation's JavaScript action")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] "
            "/A << /S /JavaScript /JS %s >> >>" % lit("app.alert('%s')" % SECRET))
    return d.build()


@place("link-launch", "removed", "a link annotation's launch action file name")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] "
            "/A << /S /Launch /F %s >> >>" % lit(SECRET + ".exe"))
    return d.build()


@place("link-aa", "removed", "a link annotation's additional action")
def _(d):
    d.annot("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] "
            "/AA << /E << /S /JavaScript /JS %s >> >> >>" % lit("app.alert('%s')" % SECRET))
    return d.build()


@place("file-attachment-desc", "removed", "a file attachment annotation's /Desc")
def _(d):
    ef = d.add_stream("/Type /EmbeddedFile", "harmless", flate=True)
    d.annot("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS << /Type /Filespec "
            "/F (a.txt) /Desc %s /EF << /F %d 0 R >> >> >>" % (lit(), ef))
    return d.build()


# Forms (AcroForm fields and widgets).

def field(d, entries, ft="/Tx", with_ap=True):
    """Adds a merged text-field widget and returns its number."""
    ap = ""
    if with_ap:
        ap = " /AP << /N %d 0 R >>" % d.form(b"/Tx BMC EMC\n")
    w = d.annot("<< /Type /Annot /Subtype /Widget /FT %s /T (field1) /Rect [72 500 300 520] "
                "/P 3 0 R%s %s >>" % (ft, ap, entries))
    d.catalog["AcroForm"] = "<< /Fields [%d 0 R] /DA (/Helv 0 Tf 0 g) >>" % w
    return w


@place("field-v", "removed", "a text field's value /V")
def _(d):
    field(d, "/V %s" % lit())
    return d.build()


@place("field-v-stream", "removed", "a text field's value as a compressed stream")
def _(d):
    v = d.add_stream("", SECRET, flate=True)
    field(d, "/V %d 0 R" % v)
    return d.build()


@place("field-dv", "removed", "a text field's default value /DV")
def _(d):
    field(d, "/DV %s" % lit())
    return d.build()


@place("field-rv", "removed", "a rich-text field value /RV")
def _(d):
    field(d, "/RV (<body><p>%s</p></body>)" % SECRET)
    return d.build()


@place("field-opt", "removed", "a choice field's options /Opt")
def _(d):
    field(d, "/Opt [(Paris) [(zz) %s]]" % lit(), ft="/Ch")
    return d.build()


@place("field-t", "removed", "a field's name /T (the rest of the name must stay)")
def _(d):
    w = d.annot("<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s_name) /Rect [72 500 300 520] "
                "/P 3 0 R >>" % SECRET)
    d.catalog["AcroForm"] = "<< /Fields [%d 0 R] /DA (/Helv 0 Tf 0 g) >>" % w
    return d.build()


@place("field-t-parent", "removed", "a parent field's name /T")
def _(d):
    parent = d.reserve()
    w = d.annot("<< /Type /Annot /Subtype /Widget /Parent %d 0 R /T (kid) /Rect [72 500 300 520] "
                "/P 3 0 R >>" % parent)
    d.put(parent, "<< /FT /Tx /T %s /Kids [%d 0 R] >>" % (utf16be(SECRET + "Group"), w))
    d.catalog["AcroForm"] = "<< /Fields [%d 0 R] >>" % parent
    return d.build()


@place("field-tu", "removed", "a field's tooltip /TU")
def _(d):
    field(d, "/TU %s" % lit())
    return d.build()


@place("field-tm", "removed", "a field's export name /TM")
def _(d):
    field(d, "/TM %s" % lit())
    return d.build()


@place("widget-contents", "removed", "a widget's /Contents")
def _(d):
    field(d, "/Contents %s" % lit())
    return d.build()


@place("widget-mk-ca", "removed", "a widget's caption /MK /CA")
def _(d):
    field(d, "/MK << /CA %s >>" % lit(), ft="/Btn /Ff 65536")
    return d.build()


@place("widget-mk-rc", "removed", "a widget's rollover caption /MK /RC")
def _(d):
    field(d, "/MK << /RC %s >>" % lit(), ft="/Btn /Ff 65536")
    return d.build()


@place("widget-ap-n", "removed", "a widget's normal appearance")
def _(d):
    ap = d.form(b"/Tx BMC " + show(lit()) + b"EMC\n", flate=True)
    field(d, "/AP << /N %d 0 R >>" % ap, with_ap=False)
    return d.build()


@place("widget-ap-r", "removed", "a widget's rollover appearance /R")
def _(d):
    n = d.form(b"/Tx BMC EMC\n")
    r = d.form(show(lit()), flate=True)
    field(d, "/AP << /N %d 0 R /R %d 0 R >>" % (n, r), with_ap=False)
    return d.build()


@place("widget-ap-d", "removed", "a widget's down appearance /D")
def _(d):
    n = d.form(b"/Tx BMC EMC\n")
    dn = d.form(show(lit()), flate=True)
    field(d, "/AP << /N %d 0 R /D %d 0 R >>" % (n, dn), with_ap=False)
    return d.build()


@place("widget-ap-state", "removed", "a check box's appearance state sub-dictionary")
def _(d):
    on = d.form(show(lit()), flate=True)
    off = d.form(b"0 0 m\n")
    field(d, "/AS /Off /AP << /N << /Yes %d 0 R /Off %d 0 R >> >>" % (on, off), ft="/Btn",
          with_ap=False)
    return d.build()


@place("widget-ap-d-state", "removed", "a check box's down appearance state sub-dictionary")
def _(d):
    on = d.form(show(lit()), flate=True)
    off = d.form(b"0 0 m\n")
    field(d, "/AS /Off /AP << /N << /Yes %d 0 R /Off %d 0 R >> /D << /Yes %d 0 R /Off %d 0 R >> >>"
          % (off, off, on, off), ft="/Btn", with_ap=False)
    return d.build()


@place("widget-action-js", "removed", "a widget's JavaScript action /A")
def _(d):
    js = d.add_stream("", "app.alert('%s');" % SECRET, flate=True)
    field(d, "/A << /S /JavaScript /JS %d 0 R >>" % js, ft="/Btn /Ff 65536")
    return d.build()


@place("widget-aa", "removed", "a field's keystroke additional action")
def _(d):
    field(d, "/AA << /K << /S /JavaScript /JS %s >> >>" % lit("event.value='%s'" % SECRET))
    return d.build()


@place("widget-submit-url", "removed", "a submit-form action's URL")
def _(d):
    field(d, "/A << /S /SubmitForm /F << /FS /URL /F (https://%s.example/submit) >> >>" % SECRET,
          ft="/Btn /Ff 65536")
    return d.build()


@place("acroform-xfa", "removed", "the AcroForm's /XFA form data, compressed")
def _(d):
    xfa = d.add_stream("", "<xdp:xdp><field>%s</field></xdp:xdp>" % SECRET, flate=True)
    w = field(d, "")
    d.catalog["AcroForm"] = "<< /Fields [%d 0 R] /XFA %d 0 R >>" % (w, xfa)
    return d.build()


@place("acroform-xfa-array", "removed", "the AcroForm's /XFA packet array")
def _(d):
    pre = d.add_stream("", "<xdp:xdp>", flate=True)
    data = d.add_stream("", "<xfa:datasets><v>%s</v></xfa:datasets>" % SECRET, flate=True)
    w = field(d, "")
    d.catalog["AcroForm"] = "<< /Fields [%d 0 R] /XFA [(preamble) %d 0 R (datasets) %d 0 R] >>" % (
        w, pre, data)
    return d.build()


@place("acroform-dr-font-name", "excused", "a PDF name: a font name in the form's resources")
def _(d):
    w = field(d, "")
    d.catalog["AcroForm"] = "<< /Fields [%d 0 R] /DR << /Font << /%s 5 0 R >> >> >>" % (w, SECRET)
    return d.build()


# Objects nothing uses, and older revisions.

@place("orphan-object", "removed", "an object nothing refers to")
def _(d):
    d.add("<< /Note %s >>" % lit())
    return d.build()


@place("orphan-stream-flate", "removed", "a compressed stream nothing refers to")
def _(d):
    d.add_stream("", "orphaned " + SECRET, flate=True)
    return d.build()


@place("orphan-string-object", "removed", "an indirect string object nothing refers to")
def _(d):
    d.add(utf16le())
    return d.build()


@place("absent-from-xref", "removed", "a stream no cross-reference section lists")
def _(d):
    n = d.add_stream("", "unlisted " + SECRET, flate=True)
    d.omit_from_xref.add(n)
    return d.build()


@place("freed-by-update", "removed", "an object an incremental update freed")
def _(d):
    n = d.add_stream("", "freed " + SECRET, flate=True)
    d.catalog["ZZRef"] = "%d 0 R" % n
    catalog = dict(d.catalog)
    del catalog["ZZRef"]
    d.updates.append(({1: Doc.dict_text(catalog)}, {n}, ""))
    return d.build()


@place("older-revision-content", "removed", "page content replaced by an incremental update")
def _(d):
    d.content += show(lit())
    d.content_flate = True
    d.updates.append(({4: stream_body("", VISIBLE)}, set(), ""))
    return d.build()


@place("older-revision-info", "removed", "document information replaced by an update")
def _(d):
    d.info = {"Title": lit()}
    data = d.build()
    # The update rewrites the information dictionary (the last object).
    n = d.next_num - 1
    upd = ("%d 0 obj\n<< /Title (Clean) >>\nendobj\n" % n).encode()
    start = len(data)
    xref = start + len(upd)
    tail = ("xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root 1 0 R "
            "/Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
            % (n, start, n + 1, n, int(data.rsplit(b"startxref\n", 1)[1].split(b"\n")[0]), xref))
    return data + upd + tail.encode()


@place("objstm-private-key", "either", "a private catalog key inside a compressed object stream")
def _(d):
    n = d.add("<< /Note %s >>" % lit())
    d.catalog["ZZRef"] = "%d 0 R" % n
    return build_objstm(d, {n})


@place("objstm-info", "removed", "document information inside a compressed object stream")
def _(d):
    n = d.add("<< /Title %s >>" % lit())
    # The cross-reference stream's dictionary is the trailer; the bytes
    # added there move nothing that an offset points to.
    return build_objstm(d, {n}).replace(b"/W [1 4 2] /Root 1 0 R",
                                        b"/W [1 4 2] /Root 1 0 R /Info %d 0 R" % n)


def generate(outdir):
    """Writes every file into outdir as NAME.pdf; returns [(name, want, doc)]."""
    os.makedirs(outdir, exist_ok=True)
    rows = []
    for name, want, doc, fn in PLACES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(fn(Doc()))
        rows.append((name, want, doc))
    return rows


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: hiding_places.py OUTDIR")
    for name, want, doc in generate(sys.argv[1]):
        print("%-30s %-8s %s" % (name, want, doc))
