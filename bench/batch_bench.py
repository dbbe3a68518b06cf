#!/usr/bin/env python3
"""The batch against one process per file: N generated ten-page files
redacted by `inkveil redact --out-dir DIR -j P` and by `xargs -P P` running
`inkveil redact FILE -o OUT` once per file; prints both times and their
ratio (the batch is to take at most 1.2 times what xargs takes).

    batch_bench.py INKVEIL [FILES=1000] [WORKERS=processors]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


def page_pdf(pages, seed):
    """A plain PDF of `pages` pages of text, every page naming the term."""
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [%s] /Count %d /Resources << /Font << /F1 << /Type /Font "
            "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>" %
            (" ".join("%d 0 R" % (3 + 2 * i) for i in range(pages)), pages)]
    for i in range(pages):
        lines = "".join("(Line %d of page %d, file %d: the Confidential figures follow.) Tj T* " %
                        (k, i + 1, seed) for k in range(40))
        content = "BT /F1 10 Tf 12 TL 60 740 Td %sET" % lines
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (4 + 2 * i))
        objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    out, offsets = "%PDF-1.4\n", []
    for n, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += "".join("%010d 00000 n \n" % o for o in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out.encode("latin-1")


def timed(cmd, **kw):
    t = time.monotonic()
    subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - t


def main():
    tool = os.path.abspath(sys.argv[1])
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="inkveil-batch-bench-")
    try:
        src = os.path.join(work, "in")
        os.mkdir(src)
        names = []
        for i in range(files):
            names.append("f%04d.pdf" % i)
            with open(os.path.join(src, names[-1]), "wb") as f:
                f.write(page_pdf(10, i))
        for d in ("batch", "xargs"):
            os.mkdir(os.path.join(work, d))
        listing = "\n".join(names) + "\n"
        t_batch = timed([tool, "redact", "--out-dir", "../batch", "-j", str(workers), "--text", "confidential", "-"],
                        cwd=src, input=listing.encode())
        t_xargs = timed(["xargs", "-P", str(workers), "-I{}", tool, "redact", "{}", "-o", "../xargs/{}",
                         "--text", "confidential"], cwd=src, input=listing.encode())
        done = len(os.listdir(os.path.join(work, "batch"))), len(os.listdir(os.path.join(work, "xargs")))
        print("files %d, workers %d: batch %.2f s, xargs -P %.2f s, ratio %.2f (outputs %d, %d)" %
              (files, workers, t_batch, t_xargs, t_batch / t_xargs, done[0], done[1]))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
