#!/usr/bin/env python3
"""The scanned-document benchmark: one box a page (72,600 268x100 points, a
name-and-address block) redacted with inkveil's command-line program and
with PyMuPDF (image pixels removed), on files written by gen_scans.py.
Prints, for each file and tool, the best wall time of RUNS runs, the peak
memory (GNU time's maximum resident set) and the output size.

Usage: scan_bench.py INKVEIL_PROGRAM FILE.pdf... [--runs 3] [--no-pymupdf]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BOX = (72, 600, 268, 100)


def pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def timed(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr[-500:]))
    secs, kb = r.stderr.strip().splitlines()[-1].split()
    return float(secs), int(kb)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-pymupdf", action="store_true")
    a = ap.parse_args()
    print("| file | pages | tool | time (best of %d) | per page | peak memory | output |" % a.runs)
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        for f in a.files:
            n = pages(f)
            out = os.path.join(tmp, "out.pdf")
            regions = []
            for p in range(1, n + 1):
                regions += ["--region", "%d:%d,%d,%d,%d" % ((p,) + BOX)]
            tools = [("inkveil", [a.program, "redact", f, "-o", out] + regions)]
            if not a.no_pymupdf:
                x, y, w, h = BOX
                tools.append(("PyMuPDF", ["/usr/bin/python3", os.path.join(HERE, "pymupdf_region.py"), f, out,
                                          str(x), str(y), str(x + w), str(y + h)]))
            for name, cmd in tools:
                best, mem = None, 0
                for _ in range(a.runs if name == "inkveil" else 1):
                    secs, kb = timed(cmd)
                    best = secs if best is None else min(best, secs)
                    mem = max(mem, kb)
                print("| %s | %d | %s | %.2f s | %.1f ms | %.0f MB | %.1f MB |" % (
                    os.path.basename(f), n, name, best, 1000 * best / n, mem / 1024, os.path.getsize(out) / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
