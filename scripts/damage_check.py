#!/usr/bin/python3
"""Damaged copies of real PDFs through the command-line program.

    python3 scripts/damage_check.py build/tools/inkveil FILE.pdf ...

Each file is cut at N random offsets and gets N copies with one to three
bytes changed (N=30 by default; SEED picks the offsets, SHOW how many faults
are listed). Every copy is redacted twice, by a region off the page's text
and by the text "Confidential", and each output judged: a call may fail
with a message, but a file it writes must pass qpdf --check (no error, and
no kind of warning that the damaged input itself does not draw), be read by
poppler without a structural complaint, and hold as many pages and every
word (but the redacted one) that poppler reads from the damaged input.
Needs qpdf and poppler-utils; not part of the test suite, since its verdict
depends on those tools' versions."""
import collections, os, random, re, subprocess, sys, tempfile

INKVEIL = sys.argv[1]
files = sys.argv[2:]
rng = random.Random(int(os.environ.get("SEED", "1")))
N = int(os.environ.get("N", "30"))
tmp = tempfile.mkdtemp(prefix="hv-")
STRUCT = re.compile(r"xref|reconstruct|Catalog|[Pp]age tree|Couldn't|trailer|stream length|Length", re.I)

def run(cmd):
    p = subprocess.run(cmd, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")

def words(path):
    rc, out, err = run(["pdftotext", "-raw", path, "-"])
    return collections.Counter(out.split()), rc, err

def pages(path):
    rc, out, err = run(["pdfinfo", path])
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0

def qpdf_kinds(path):
    rc, out, err = run(["qpdf", "--check", path])
    kinds = set()
    for line in (out + err).splitlines():
        if "WARNING" in line or "ERROR" in line or line.startswith("qpdf:"):
            k = re.sub(r"^.*?\d+\): ", "", line)
            k = re.sub(r"^WARNING: [^:]*: ", "", k)
            k = re.sub(r"\d+", "N", k)
            kinds.add(k)
    return rc, kinds

stats = collections.Counter()
bad = []
for f in files:
    data = open(f, "rb").read()
    variants = []
    for i in range(N):
        cut = rng.randrange(1, len(data))
        variants.append(("cut%d" % cut, data[:cut]))
    for i in range(N):
        b = bytearray(data)
        for _ in range(rng.randrange(1, 4)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        variants.append(("flip%d" % i, bytes(b)))
    for name, v in variants:
        inp = os.path.join(tmp, "in.pdf")
        open(inp, "wb").write(v)
        want, _, _ = words(inp)
        want_pages = pages(inp)
        in_rc, in_kinds = qpdf_kinds(inp)
        rep = os.path.join(tmp, "rep.pdf")
        run(["qpdf", inp, rep])
        _, rep_kinds = qpdf_kinds(rep)
        for mode in ("region", "text"):
            out = os.path.join(tmp, "out.pdf")
            if os.path.exists(out): os.remove(out)
            args = ["--region", "1:0,0,1,1"] if mode == "region" else ["--text", "Confidential"]
            rc, _, err = run([INKVEIL, "redact", inp, "-o", out] + args)
            if rc != 0:
                stats["refused"] += 1
                stats["refused: " + re.sub(r"\d+", "N", err.strip().replace(inp, "IN"))[:90]] += 1
                continue
            stats["written"] += 1
            qrc, kinds = qpdf_kinds(out)
            got, prc, perr = words(out)
            got_pages = pages(out)
            problems = []
            extra = {k for k in kinds - in_kinds - rep_kinds
                     if "linearized" not in k and not k.startswith("qpdf: operation succeeded")}
            if (qrc == 2 and in_rc != 2) or extra: problems.append("qpdf %d: %s" % (qrc, sorted(extra)[:3]))
            perr_s = [l for l in perr.splitlines() if STRUCT.search(l)]
            if prc != 0 or perr_s: problems.append("poppler: %s" % perr_s[:3])
            if got_pages < want_pages: problems.append("pages %d < %d" % (got_pages, want_pages))
            lost = [w for w in want if "onfidential" not in w and got[w] < want[w]]
            if lost: problems.append("lost words %s" % lost[:8])
            if problems:
                stats["bad"] += 1
                keep = os.path.join(tmp, "bad-%s-%s-%s.pdf" % (os.path.basename(f), name, mode))
                open(keep, "wb").write(v)
                bad.append((os.path.basename(f), name, mode, problems))
for k, v in sorted(stats.items()):
    print(v, k)
for b in bad[:int(os.environ.get("SHOW", "30"))]:
    print(b)
print("kept in", tmp)
