"""An auditor's probe: looks for a word in a PDF file every way an auditor
would, without using inkveil, and says which ways found it.

The ways:
  bytes      the raw file, ASCII case-insensitive, also as UTF-16BE/LE;
  strings    every literal and hex string of the raw file, decoded (escapes,
             octal, line continuations, hex, UTF-16 with a byte-order mark);
  inflate    every "stream" of the raw bytes inflated with zlib, whether or
             not a cross-reference section lists its object, then searched
             as bytes and as strings;
  qpdf       qpdf's rewrite of the file with every stream decoded and object
             streams unpacked, searched as bytes and as strings;
  objects    pikepdf's walk of every object: strings decoded, stream data
             decoded (UTF-16 when it starts with a byte-order mark);
  pdftotext  poppler's text of every page;
  fitz       MuPDF's text of every page.
Names are reported apart ("names"): a word found only as a PDF name is what
the redaction promises to leave (a font called after it).

Needs qpdf and pdftotext on PATH and the pikepdf and fitz modules (Debian's
python3-pikepdf and python3-fitz); missing() lists what is not there.
"""

import os
import re
import shutil
import subprocess
import tempfile
import zlib

MAX_INFLATE = 1 << 26  # what one stream may inflate to before the probe stops reading it
MAX_DEPTH = 200         # how deep the object walk follows direct objects


def missing():
    """The tools and modules this probe needs that are not available."""
    out = [t for t in ("qpdf", "pdftotext") if shutil.which(t) is None]
    for mod in ("pikepdf", "fitz"):
        try:
            __import__(mod)
        except ImportError:
            out.append("python module " + mod)
    return out


def _utf16_forms(word):
    return [word.encode("utf-16-be"), word.encode("utf-16-le")]


def bytes_hold(data, word):
    """Whether data holds word in ASCII case-insensitively, or as UTF-16."""
    low = data.lower()
    w = word.lower()
    if w.encode("latin-1") in low:
        return True
    return any(f in low for f in _utf16_forms(w))


def text_holds(text, word):
    return word.lower() in text.lower()


def decode_string_bytes(b):
    """The text a PDF text string's bytes stand for, as a reader decodes it."""
    if b[:2] == b"\xfe\xff":
        return b[2:].decode("utf-16-be", "replace")
    if b[:2] == b"\xff\xfe":
        return b[2:].decode("utf-16-le", "replace")
    if b[:3] == b"\xef\xbb\xbf":
        return b[3:].decode("utf-8", "replace")
    return b.decode("latin-1")  # PDFDocEncoding agrees with Latin-1 on ASCII letters


_ESC = {ord("n"): 10, ord("r"): 13, ord("t"): 9, ord("b"): 8, ord("f"): 12}


def _literal_at(data, i):
    """Decodes the literal string opened at data[i] == '('; returns
    (bytes, end)."""
    out = bytearray()
    depth = 1
    i += 1
    n = len(data)
    while i < n:
        c = data[i]
        if c == 0x5C:  # backslash
            i += 1
            if i >= n:
                break
            e = data[i]
            if e in _ESC:
                out.append(_ESC[e])
            elif 0x30 <= e <= 0x37:
                v = 0
                k = 0
                while k < 3 and i < n and 0x30 <= data[i] <= 0x37:
                    v = v * 8 + data[i] - 0x30
                    i += 1
                    k += 1
                out.append(v & 0xFF)
                continue
            elif e == 0x0D:
                if i + 1 < n and data[i + 1] == 0x0A:
                    i += 1
            elif e == 0x0A:
                pass
            else:
                out.append(e)
            i += 1
            continue
        if c == 0x28:
            depth += 1
        elif c == 0x29:
            depth -= 1
            if depth == 0:
                return bytes(out), i + 1
        out.append(c)
        i += 1
    return bytes(out), n


_HEX = re.compile(rb"<([0-9A-Fa-f\s]*)>")


def strings_of(data):
    """Every literal and hex string in a blob of PDF syntax, decoded to bytes.
    Comments are passed over as a parser would."""
    out = []
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        if c == 0x28:
            s, i = _literal_at(data, i)
            out.append(s)
            continue
        if c == 0x25:  # comment to the end of the line
            while i < n and data[i] not in (0x0A, 0x0D):
                i += 1
            continue
        if c == 0x3C:
            if i + 1 < n and data[i + 1] == 0x3C:
                i += 2
                continue
            m = _HEX.match(data, i)
            if m:
                h = re.sub(rb"\s", b"", m.group(1))
                if len(h) % 2:
                    h += b"0"
                out.append(bytes.fromhex(h.decode()))
                i = m.end()
                continue
        i += 1
    return out


def strings_hold(data, word):
    for s in strings_of(data):
        if text_holds(decode_string_bytes(s), word) or bytes_hold(s, word):
            return True
    return False


def inflate_all(data):
    """Every stream of the raw bytes that inflates, as decoded bytes."""
    out = []
    for m in re.finditer(rb"stream\r?\n", data):
        d = zlib.decompressobj()
        try:
            out.append(d.decompress(data[m.end():], MAX_INFLATE))
        except zlib.error:
            continue
    return out


_NAME = re.compile(rb"/[^\s/<>\[\]()%{}]+")


def _strip_names(data):
    return _NAME.sub(b"/", data)


def _walk(obj, word, found, depth, seen):
    import pikepdf
    if depth > MAX_DEPTH:
        return
    if isinstance(obj, pikepdf.Stream):
        og = obj.objgen
        if og != (0, 0):
            if og in seen:
                return
            seen.add(og)
        try:
            data = obj.read_bytes()
        except Exception:
            data = obj.read_raw_bytes()
        if bytes_hold(data, word) or strings_hold(data, word) or \
                text_holds(decode_string_bytes(data), word):
            found.add("objects")
        for k in obj.keys():
            if text_holds(str(k), word):
                found.add("names")
            _walk(obj.get(k), word, found, depth + 1, seen)
    elif isinstance(obj, pikepdf.Dictionary):
        og = obj.objgen
        if og != (0, 0):
            if og in seen:
                return
            seen.add(og)
        for k in obj.keys():
            if text_holds(str(k), word):
                found.add("names")
            _walk(obj.get(k), word, found, depth + 1, seen)
    elif isinstance(obj, pikepdf.Array):
        og = obj.objgen
        if og != (0, 0):
            if og in seen:
                return
            seen.add(og)
        for x in obj:
            _walk(x, word, found, depth + 1, seen)
    elif isinstance(obj, pikepdf.String):
        b = bytes(obj)
        if text_holds(decode_string_bytes(b), word) or bytes_hold(b, word):
            found.add("objects")
    elif isinstance(obj, pikepdf.Name):
        if text_holds(str(obj), word):
            found.add("names")


def probe(path, word):
    """The set of ways that find word in the file at path. A tool that
    cannot read the file finds nothing (its failure is reported as
    "<tool>-failed", which is no finding)."""
    with open(path, "rb") as f:
        data = f.read()
    found = set()

    # The byte-level ways search with PDF names blanked out; a word found
    # only inside names is reported as "names".
    def look(blob, way, syntax=True):
        if bytes_hold(_strip_names(blob), word) or (syntax and strings_hold(blob, word)):
            found.add(way)
        elif bytes_hold(blob, word):
            found.add("names")

    look(data, "bytes", syntax=False)
    if strings_hold(data, word):
        found.add("strings")
    for s in inflate_all(data):
        look(s, "inflate")

    with tempfile.TemporaryDirectory() as tmp:
        q = os.path.join(tmp, "q.pdf")
        r = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--decode-level=all",
                            path, q], capture_output=True)
        if os.path.exists(q):
            with open(q, "rb") as f:
                look(f.read(), "qpdf")
        elif r.returncode not in (0, 3):
            found.add("qpdf-failed")

    try:
        import pikepdf
        with pikepdf.open(path) as pdf:
            seen = set()
            for obj in pdf.objects:
                _walk(obj, word, found, 0, seen)
            _walk(pdf.trailer, word, found, 0, seen)
    except Exception:
        found.add("objects-failed")

    r = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True)
    if r.returncode == 0:
        if text_holds(r.stdout.decode("utf-8", "replace"), word):
            found.add("pdftotext")
    else:
        found.add("pdftotext-failed")

    try:
        import fitz
        doc = fitz.open(path)
        pages = [doc[i] for i in range(doc.page_count)]  # kept alive until the end
        if any(text_holds(p.get_text(), word) for p in pages):
            found.add("fitz")
        del pages
        doc.close()
    except Exception:
        found.add("fitz-failed")
    return found


FINDINGS = ("bytes", "strings", "inflate", "qpdf", "objects", "pdftotext", "fitz")


def leaked(found):
    """The ways that found the word, names and tool failures left out."""
    return sorted(f for f in found if f in FINDINGS)
