#!/usr/bin/env python3
"""Smoke test of the benchmark's file generator (the benchmark itself is too
long for CI): writes every kind of file at a small size, twice, checks that
both runs give the same bytes, and that the inkveil command line counts the
matches the generator promises and redacts every file completely.

Usage: smoke_test.py INKVEIL_CLI WORKDIR
"""
import filecmp
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def generate(outdir):
    res = subprocess.run([sys.executable, os.path.join(HERE, "gen_files.py"), outdir,
                          "--pages", "2,5", "--links", "3", "--big-mb", "1"],
                         check=True, capture_output=True, text=True)
    return [line.split() for line in res.stdout.splitlines()]


def main(cli, workdir):
    os.makedirs(workdir, exist_ok=True)
    a, b = os.path.join(workdir, "a"), os.path.join(workdir, "b")
    bad_files = []
    made = generate(a)
    generate(b)
    failures = 0
    for name, size, matches in made:
        before = failures
        path = os.path.join(a, name + ".pdf")
        if not filecmp.cmp(path, os.path.join(b, name + ".pdf"), shallow=False):
            print("%s: not deterministic" % name)
            failures += 1
        got = subprocess.run([cli, "count", path, "confidential"], capture_output=True,
                             text=True)
        if got.returncode != 0 or got.stdout.split() != [matches]:
            print("%s: counted %r, expected %s" % (name, got.stdout + got.stderr, matches))
            failures += 1
        out = os.path.join(workdir, name + ".out.pdf")
        red = subprocess.run([cli, "redact", path, "-o", out, "--text", "confidential"], capture_output=True,
                             text=True)
        again = subprocess.run([cli, "count", out, "confidential"], capture_output=True, text=True)
        if red.returncode != 0 or again.stdout.split() != ["0"]:
            print("%s: redaction left %r %r" % (name, red.stderr, again.stdout + again.stderr))
            failures += 1
        if failures > before:
            bad_files.append(name)
    print("%d passed, %d failed" % (len(made) - len(bad_files), len(bad_files)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
