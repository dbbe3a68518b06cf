"""Small hostile files against the interpreter's limits and the decoders'
budgets, each redacted by the command-line program with a region over the
secret and judged by poppler and MuPDF.

    bombs.py INKVEIL_PROGRAM WORKDIR [--sanitized]

Every file must end in one of two ways: the redaction succeeds and neither
pdftotext nor MuPDF shows the secret inside the region, or it is refused
with the message the file's entry expects. A run goes under a 2 GiB
address-space limit (prlimit) and the peak resident memory must stay under
1 GiB; the timeout only guards against a hang, it judges nothing. With
--sanitized (a program built with the sanitizers, which reserve far more
address space and memory than they use) neither limit is applied. Exits 77
(skipped) when a tool is missing, unless INKVEIL_REQUIRE_TOOLS is set.
"""

import os
import shutil
import struct
import subprocess
import sys
import zlib

SKIP = 77
SECRET = "Secret"
PAGE = (612, 792)
MAX_RSS_KB = 1 << 20


class Pdf:
    """A one-page file: objects added in order, the page last."""

    def __init__(self):
        self.objs = {}
        self.next = 5  # 1 catalog, 2 pages, 3 page, 4 font

    def add(self, body):
        n = self.next
        self.next += 1
        self.objs[n] = body
        return n

    def stream(self, entries, data, flate=True):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if flate:
            data = zlib.compress(data, 9)
            entries += " /Filter /FlateDecode"
        return b"<< " + entries.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

    def add_stream(self, entries, data, flate=True):
        return self.add(self.stream(entries, data, flate))

    def build(self, content, resources="", flate=True):
        content_num = self.add_stream("", content, flate)
        self.objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
        self.objs[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
        self.objs[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                        "/Resources << /Font << /F1 4 0 R >> %s >> >>"
                        % (PAGE[0], PAGE[1], content_num, resources)).encode()
        self.objs[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for n in sorted(self.objs):
            offsets[n] = len(out)
            out += b"%d 0 obj\n" % n + self.objs[n] + b"\nendobj\n"
        xref = len(out)
        size = max(self.objs) + 1
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
        return bytes(out)


def show(x, y, text=SECRET):
    return "BT /F1 12 Tf 1 0 0 1 %d %d Tm (%s) Tj ET\n" % (x, y, text)


# The region every file is redacted with: the secret is shown inside it.
REGION = (250, 250, 200, 100)
INSIDE = (300, 290)

FILES = {}


def bomb(name, refusal):
    """Registers a builder; refusal: how the message of an acceptable
    refusal starts (None: the redaction must succeed)."""
    def register(fn):
        FILES[name] = (fn, refusal)
        return fn
    return register


@bomb("q-states-past-64", None)
def _():
    # A cm inside the 70th saved state, undone by its Q: the secret is
    # shown where the outer state puts it.
    c = "q " * 70 + "1 0 0 1 -2000 0 cm Q " + show(*INSIDE) + "Q " * 69
    return Pdf().build(c)


@bomb("q-states-past-the-cap", "a content stream of page 1 saves more than 65536 graphics states")
def _():
    c = "q " * 70000 + "1 0 0 1 -2000 0 cm " + "Q " * 70000 + show(*INSIDE)
    return Pdf().build(c)


@bomb("operands-past-2-20", "a content stream of page 1 gives one operator more than 1048576 operands")
def _():
    c = "BT /F1 12 Tf 1 0 0 1 %d %d Tm [" % INSIDE + "0 " * 1100000 + "<536563726574>] TJ ET\n"
    return Pdf().build(c)


@bomb("cm-after-2-20-operands", "a content stream of page 1 gives one operator more than 1048576 operands")
def _():
    # The six numbers cm reads come last.
    c = "q " + "0 " * 1100000 + "1 0 0 1 -2000 0 cm Q " + show(*INSIDE)
    return Pdf().build(c)


@bomb("forms-nested-20-deep", "page 1 draws forms nested more than 17 deep")
def _():
    pdf = Pdf()
    inner = pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                           "/Resources << /Font << /F1 4 0 R >> >>", show(*INSIDE))
    for _ in range(19):
        inner = pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                               "/Resources << /XObject << /X %d 0 R >> >>" % inner, "/X Do")
    return pdf.build("/X Do", "/XObject << /X %d 0 R >>" % inner)


@bomb("form-inside-itself", None)
def _():
    pdf = Pdf()
    n = pdf.next
    pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                   "/Resources << /Font << /F1 4 0 R >> /XObject << /X %d 0 R >> >>" % n,
                   show(*INSIDE) + "/X Do")
    return pdf.build("/X Do", "/XObject << /X %d 0 R >>" % n)


# --- JPEG 2000 -------------------------------------------------------------

def j2k(width, height, comps=1, tile=None, levels=5, cb=(4, 4), layers=1, precincts=None, data=b""):
    """A codestream: SIZ, COD, QCD and one tile-part (data: its packets,
    none by default). cb: code-block exponents as written (size 2^(v+2))."""
    tw, th = tile or (width, height)
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, tw, th, 0, 0, comps) + b"\x07\x01\x01" * comps
    out = b"\xff\x4f" + b"\xff\x51" + struct.pack(">H", 2 + len(siz)) + siz
    cod = struct.pack(">BBHBBBBBB", 1 if precincts is not None else 0, 0, layers, 0, levels, cb[0], cb[1], 0, 1)
    if precincts is not None:
        cod += bytes([precincts] * (levels + 1))
    out += b"\xff\x52" + struct.pack(">H", 2 + len(cod)) + cod
    qcd = bytes([0x40]) + bytes([0x40] * (3 * levels + 1))
    out += b"\xff\x5c" + struct.pack(">H", 2 + len(qcd)) + qcd
    out += b"\xff\x90" + struct.pack(">HHIBB", 10, 0, 14 + len(data), 0, 1) + b"\xff\x93" + data
    return out + b"\xff\xd9"


def image_page(entries, data, flate=False):
    pdf = Pdf()
    im = pdf.add_stream("/Type /XObject /Subtype /Image " + entries, data, flate)
    # Twice the region's width: the region covers half of the image, so its
    # samples must be decoded (an image covered whole is replaced unread).
    x, y, w, h = REGION
    return pdf.build("q %d 0 0 %d %d %d cm /Im Do Q\n" % (2 * w, h, x, y), "/XObject << /Im %d 0 R >>" % im)


def jpx_page(width, height, **kw):
    return image_page("/Width %d /Height %d /Filter /JPXDecode" % (width, height), j2k(width, height, **kw))


JPX_REFUSED = "page 1: image 5 is JPEG 2000 data with "


@bomb("jpx-16384-components", JPX_REFUSED + "more than 32 components")
def _():
    return jpx_page(255, 255, comps=16384, tile=(1, 1))


@bomb("jpx-tiles-times-components", JPX_REFUSED + "more than 131072 tiles times components")
def _():
    return jpx_page(512, 512, comps=3, tile=(2, 2))


@bomb("jpx-4x4-code-blocks", JPX_REFUSED + "more than 4194304 code-blocks")
def _():
    return jpx_page(8192, 8192, cb=(0, 0))


@bomb("jpx-one-sample-precincts", JPX_REFUSED + "more than 4194304 code-blocks")
def _():
    return jpx_page(4096, 4096, precincts=0x11)


@bomb("jpx-65535-layers", JPX_REFUSED + "more than 16777216 packets")
def _():
    return jpx_page(2048, 2048, layers=65535, precincts=0x66)


@bomb("jpx-large-but-allowed", "page 1: image 5 is not valid JPEG 2000 data")
def _():
    # Within every limit: decoded (its packets are missing) or refused as
    # damaged, in bounded memory either way.
    return jpx_page(1024, 1024, comps=3, cb=(1, 1))


# --- JPEG ------------------------------------------------------------------

def progressive_jpeg(width, height, scans):
    """A gray progressive JPEG whose blocks are all flat: one DC scan, then
    scans AC scans that each end every block at once (EOB runs of 16384)."""
    def seg(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", 2 + len(body)) + body
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    out = b"\xff\xd8" + seg(0xDB, b"\x00" + b"\x01" * 64)
    out += seg(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    one_code = b"\x01" + b"\x00" * 15  # a single code of one bit
    out += seg(0xC4, b"\x00" + one_code + b"\x00") + seg(0xC4, b"\x10" + one_code + b"\xe0")
    # DC: a zero bit (category 0) a block, padded with ones.
    out += seg(0xDA, b"\x01\x01\x00\x00\x00\x00") + b"\x00" * (blocks // 8) + (b"\x7f" if blocks % 8 else b"")
    runs = (blocks + 16383) // 16384
    bits = "0" * (15 * runs)
    bits += "1" * (-len(bits) % 8)
    ac = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    # The first AC scan, then refinements: each refinement looks at every
    # coefficient of every block again.
    out += seg(0xDA, b"\x01\x01\x00\x01\x3f\x01") + ac
    for _ in range(scans - 1):
        out += seg(0xDA, b"\x01\x01\x00\x01\x3f\x10") + ac
    return out + b"\xff\xd9"


@bomb("jpeg-1000-scans", "page 1: image 5 is not valid JPEG data (")
def _():
    data = progressive_jpeg(4096, 4096, 999)
    return image_page("/Width 4096 /Height 4096 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                      "/Filter [/FlateDecode /DCTDecode]", zlib.compress(data, 9))


# --- CCITT -----------------------------------------------------------------

def ccitt_page(columns, rows, images=1):
    """images G4 fax images of all-white rows: one V0 code (a single bit)
    a row, so a kilobyte stands for gigapixels."""
    pdf = Pdf()
    data = b"\xff" * (rows // 8)
    names, draws = [], ""
    x, y, w, h = REGION
    for i in range(images):
        im = pdf.add_stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true "
                            "/BitsPerComponent 1 /Filter /CCITTFaxDecode "
                            "/DecodeParms << /K -1 /Columns %d /Rows %d >>" % (columns, rows, columns, rows),
                            data)
        names.append("/I%d %d 0 R" % (i, im))
        draws += "q %d 0 0 %d %d %d cm /I%d Do Q\n" % (2 * w, h, x, y, i)
    return pdf.build(draws, "/XObject << %s >>" % " ".join(names))


@bomb("ccitt-gigapixel", "page 1: image 5 needs more bytes of samples than inkveil decodes for one image")
def _():
    return ccitt_page(1 << 20, 8192)


@bomb("ccitt-ten-images", "page 1: image 9 needs 33554432 bytes of samples, more than is left of this operation's")
def _():
    # Each within the limit of one image, together past the operation's.
    return ccitt_page(1 << 20, 256, images=10)


# --- Object streams --------------------------------------------------------

@bomb("object-streams-of-copies", None)
def _():
    # 300 object streams of 100,000 members, every one a copy of object 30:
    # the newest copy is kept as they are read, not 30 million.
    pdf = Pdf()
    index = b"30 0 " * 100000
    for _ in range(300):
        pdf.add_stream("/Type /ObjStm /N 100000 /First %d" % len(index), index + b"<< /Copy true >>")
    return pdf.build(show(*INSIDE))


def tools_missing():
    missing = [t for t in ("pdftotext", "prlimit") if shutil.which(t) is None]
    if not os.path.exists("/usr/bin/time"):
        missing.append("/usr/bin/time")
    try:
        import fitz  # noqa: F401
    except ImportError:
        missing.append("fitz")
    return missing


def shown_in_region(path):
    """Which readers still show the secret inside the region."""
    x, y, w, h = REGION
    found = []
    r = subprocess.run(["pdftotext", "-x", str(x), "-y", str(PAGE[1] - y - h), "-W", str(w),
                        "-H", str(h), path, "-"], capture_output=True)
    if SECRET.lower() in r.stdout.decode("latin-1").lower():
        found.append("pdftotext")
    import fitz
    doc = fitz.open(path)
    for word in doc[0].get_text("words"):
        x0, y0, x1, y1 = word[0], PAGE[1] - word[3], word[2], PAGE[1] - word[1]
        if SECRET.lower() in word[4].lower() and x0 < x + w and x < x1 and y0 < y + h and y < y1:
            found.append("fitz")
            break
    return found


def judge(prog, workdir, name, build, refusal, sanitized):
    src = os.path.join(workdir, name + ".pdf")
    dst = os.path.join(workdir, name + "-out.pdf")
    with open(src, "wb") as f:
        f.write(build())
    if os.path.exists(dst):
        os.remove(dst)
    region = "1:%d,%d,%d,%d" % REGION
    limit = [] if sanitized else ["prlimit", "--as=2147483648", "--"]
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + limit + [prog, "redact", src, "-o", dst, "--region", region],
                       capture_output=True, timeout=600)
    lines = [l for l in r.stderr.decode("utf-8", "replace").strip().splitlines()
             if not l.startswith("Command exited with non-zero status")]
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else -1
    message = "\n".join(lines[:-1]).removeprefix("inkveil: ")
    if rss < 0 or (rss > MAX_RSS_KB and not sanitized):
        return "FAIL %s: peak memory %d KB (%s)" % (name, rss, message)
    if r.returncode == 0:
        found = shown_in_region(dst)
        if found:
            return "FAIL %s: LEAKED, %s shows the secret under the region" % (name, ", ".join(found))
        if refusal is not None:
            return "FAIL %s: redacted, but a refusal was expected" % name
        return "ok   %s: redacted (%d KB)" % (name, rss)
    if r.returncode == 1 and refusal is not None and message.startswith(refusal):
        return "ok   %s: refused (%d KB): %s" % (name, rss, message)
    return "FAIL %s: status %d: %s" % (name, r.returncode, message)


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--sanitized"]):
        print(__doc__)
        return 2
    missing = tools_missing()
    # Debian's interpreter has the MuPDF module when the running one lacks it.
    if missing and os.path.exists("/usr/bin/python3") and sys.executable != "/usr/bin/python3" \
            and not os.environ.get("INKVEIL_BOMBS_REEXEC"):
        env = dict(os.environ, INKVEIL_BOMBS_REEXEC="1")
        return subprocess.run(["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode
    if missing:
        print("missing: " + ", ".join(missing))
        return 1 if os.environ.get("INKVEIL_REQUIRE_TOOLS") else SKIP
    prog, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    failed = 0
    for name, (build, refusal) in FILES.items():
        line = judge(prog, workdir, name, build, refusal, sys.argv[3:] == ["--sanitized"])
        print(line)
        failed += line.startswith("FAIL")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
