"""The leak audit: generates the audit set (hiding_places.py), redacts the
secret word out of every file with the inkveil program, and judges each
output with the independent probe (probe.py).

    audit.py INKVEIL_PROGRAM WORKDIR [--table] [--keep WHAT]

With --keep, every redaction keeps what WHAT names (the program's --keep
option): the promise holds over everything kept.

Each place ends as one of:
  removed   the redaction succeeded and no way of the probe finds the word;
  refused   the redaction failed (its message is shown);
  LEAKED    the redaction succeeded and the word is still findable;
  excused   the word is still there, at a place the library promises to
            leave (names, image and font data);
  error     the program crashed, or the probe could not see the word in
            the input (a fault of the audit set itself).
It fails when a place leaks, when a place that must be removed is refused,
or on an error; places in TOLERATED are expected to fall short for now and
are reported, not failed. Every input must be valid for qpdf --check, every
successful output too.

When a tool the probe needs is missing it exits 77 (skipped), unless
INKVEIL_REQUIRE_TOOLS is set, when that is a failure. The probe needs the
pikepdf and fitz modules; when the running interpreter lacks them the audit
runs itself again with Debian's /usr/bin/python3, which has them.
"""

import concurrent.futures
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hiding_places  # noqa: E402
import probe  # noqa: E402

SKIP = 77

# Places where the library does not yet do what the table wants, with what
# it does today. Empty once everything is cleared.
TOLERATED = {
}


KEEP = []


def redact(prog, src, dst, word):
    if os.path.exists(dst):
        os.remove(dst)
    r = subprocess.run([prog, "redact", src, "-o", dst, "--text", word] + KEEP, capture_output=True,
                       timeout=120)
    return r.returncode, r.stderr.decode("utf-8", "replace").strip()


def check_valid(path):
    r = subprocess.run(["qpdf", "--check", path], capture_output=True)
    return r.returncode in (0, 3)


def judge(prog, workdir, name, want):
    src = os.path.join(workdir, "in", name + ".pdf")
    dst = os.path.join(workdir, "out", name + ".pdf")
    if not check_valid(src):
        return "error", "input not valid for qpdf --check"
    seen = probe.probe(src, hiding_places.SECRET)
    if not probe.leaked(seen) and not (want == "excused" and "names" in seen):
        return "error", "the probe cannot see the word in the input"
    rc, msg = redact(prog, src, dst, hiding_places.SECRET)
    # 1: the library refused; 3: the program found nothing to remove and
    # wrote nothing, which counts as a refusal too.
    if rc in (1, 3):
        return "refused", msg.replace("inkveil: ", "", 1)
    if rc != 0:
        return "error", "exit status %d: %s" % (rc, msg)
    if not check_valid(dst):
        return "error", "output not valid for qpdf --check"
    found = probe.probe(dst, hiding_places.SECRET)
    ways = probe.leaked(found)
    if not ways:
        # A word left only in PDF names is what the library promises to leave.
        return ("excused", "found as a name") if "names" in found else ("removed", "")
    return ("excused" if want == "excused" else "LEAKED"), "found by " + ", ".join(ways)


def acceptable(want, outcome):
    if outcome in ("error", "LEAKED"):
        return False
    if want == "removed":
        return outcome == "removed"
    return True


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: audit.py INKVEIL_PROGRAM WORKDIR [--table]")
    prog, workdir = os.path.abspath(argv[1]), argv[2]
    if "--keep" in argv[3:]:
        at = argv.index("--keep")
        KEEP[:] = ["--keep", argv[at + 1]]
    lacking = probe.missing()
    if lacking and os.path.exists("/usr/bin/python3") and sys.executable != "/usr/bin/python3" \
            and not os.environ.get("INKVEIL_AUDIT_REEXEC"):
        env = dict(os.environ, INKVEIL_AUDIT_REEXEC="1")
        return subprocess.run(["/usr/bin/python3", os.path.abspath(__file__)] + argv[1:],
                              env=env).returncode
    if lacking:
        print("missing: " + ", ".join(lacking))
        return 1 if os.environ.get("INKVEIL_REQUIRE_TOOLS") is not None else SKIP
    rows = hiding_places.generate(os.path.join(workdir, "in"))
    os.makedirs(os.path.join(workdir, "out"), exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda r: judge(prog, workdir, r[0], r[1]), rows))
    failures = 0
    counts = {}
    for (name, want, doc), (outcome, detail) in zip(rows, results):
        counts[outcome] = counts.get(outcome, 0) + 1
        ok = acceptable(want, outcome)
        note = ""
        if not ok and TOLERATED.get(name) == outcome:
            note = " (tolerated for now)"
        elif not ok:
            failures += 1
            note = " FAIL"
        elif name in TOLERATED:
            note = " (better than TOLERATED says: update it)"
        print("%-30s %-8s %-8s %s%s" % (name, want, outcome, detail[:110], note))
    print("%d places: %s; %d failures" % (
        len(rows), ", ".join("%d %s" % (v, k) for k, v in sorted(counts.items())), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
