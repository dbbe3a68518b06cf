#!/usr/bin/env python3
"""Side-by-side benchmark: inkveil against the floor program and the tools
people use instead, on the files bench/gen_files.py writes.

What it does, in order:
  1. builds the Release library in build-bench/ and, beside it, the floor
     program (bench/floor.c) and the inkveil driver (bench/inkveil_run.c);
  2. writes the input files into the work directory unless they are there;
  3. installs the peers from Debian packages (python3-fitz, mupdf-tools,
     qpdf) when they are missing and it runs as root;
  4. runs every cell of every file --runs times, the cells of one file taking
     turns so that a slow spell of the machine hits all of them alike;
  5. prints min/median/max wall time, the median's ratio to the floor's,
     peak resident memory and the ratio of what it adds to a bare process
     (the driver printing its usage) to input + output size, then the goals
     with their figures.

Usage: compare.py [--runs N] [--slow-runs N] [--timeout S] [--files NAME...]
                  [--cells NAME...] [--workdir DIR] [--markdown FILE] [--no-build]

The floor, the inkveil cells and mutool clean also run on one processor
(`taskset -c 0`, the cells named "... 1cpu"): the library sizes its thread
pool from the process's affinity, so there it works on one thread, as it
does when a batch runs one process per processor. A one-processor cell's
ratio is to the one-processor floor.

Only the standard library is used. Times are wall-clock times of whole
processes (start-up included, as every tool pays it); memory is the peak
RSS that GNU time reports.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
BUILD = os.path.join(ROOT, "build-bench")
WORD = "confidential"
FILES = ["text-1000", "text-10000", "objstm-1000", "objstm-10000", "plain-1000",
         "plain-10000", "bigstream", "links-2000"]
PEERS = {"pymupdf": "python3-fitz", "mutool": "mupdf-tools", "qpdf": "qpdf"}
SYSTEM_PYTHON = "/usr/bin/python3"  # the one Debian's python3-fitz installs into


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run_checked(cmd, **kw):
    log("+ " + " ".join(cmd))
    subprocess.run(cmd, check=True, **kw)


def build():
    jobs = str(os.cpu_count() or 2)
    run_checked(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                 "-DINKVEIL_TESTS=OFF", "-DINKVEIL_BENCH=OFF"], stdout=subprocess.DEVNULL)
    run_checked(["cmake", "--build", BUILD, "-j", jobs, "--target", "inkveil"],
                stdout=subprocess.DEVNULL)
    cc = os.environ.get("CC", "cc")
    run_checked([cc, "-O2", "-Wall", "-Wextra", "-Werror", "-o", os.path.join(BUILD, "floor"),
                 os.path.join(BENCH, "floor.c"), "-lz"])
    run_checked([cc, "-O2", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(ROOT, "include"),
                 "-o", os.path.join(BUILD, "inkveil_run"), os.path.join(BENCH, "inkveil_run.c"),
                 "-L", BUILD, "-linkveil", "-Wl,-rpath," + BUILD])


def have_peer(name):
    if name == "pymupdf":
        return os.path.exists(SYSTEM_PYTHON) and subprocess.run(
            [SYSTEM_PYTHON, "-c", "import fitz"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0
    return shutil.which(name) is not None


def install_peers():
    missing = [PEERS[p] for p in PEERS if not have_peer(p)]
    if not os.path.exists(TIME):
        missing.append("time")
    if not missing:
        return
    if os.geteuid() != 0:
        log("peers missing and not root, their cells are skipped: " + " ".join(missing))
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run_checked(["apt-get", "update", "-qq"], env=env)
    run_checked(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env)


def generate(workdir, names):
    missing = [n for n in names if not os.path.exists(os.path.join(workdir, n + ".pdf"))]
    if missing:
        run_checked([sys.executable, os.path.join(BENCH, "gen_files.py"), workdir, "--only"] +
                    missing, stdout=subprocess.DEVNULL)


def cells(path, out):
    """The cells of one input file: name -> command."""
    run = os.path.join(BUILD, "inkveil_run")
    c = {
        "floor": [os.path.join(BUILD, "floor"), path, out, WORD],
        "inkveil text": [run, "text", path, out, WORD],
        "inkveil count": [run, "count", path, WORD],
        "inkveil region": [run, "region", path, out],
    }
    if have_peer("pymupdf"):
        c["pymupdf"] = [SYSTEM_PYTHON, os.path.join(BENCH, "pymupdf_redact.py"), path, out, WORD]
    if have_peer("mutool"):
        c["mutool clean"] = ["mutool", "clean", "-g", "-d", path, out]
    if have_peer("qpdf"):
        c["qpdf"] = ["qpdf", path, out]
    if shutil.which("taskset"):
        for k in ONE_CPU_CELLS:
            if k in c:
                c[k + ONE] = ["taskset", "-c", "0"] + c[k]
    return c


ONE = " 1cpu"
ONE_CPU_CELLS = ("floor", "inkveil text", "inkveil count", "inkveil region", "mutool clean")


def floor_of(cell):
    """The cell a cell's ratio is taken to: the floor on as many processors."""
    return "floor" + ONE if cell.endswith(ONE) else "floor"


def mutool_of(cell):
    return "mutool clean" + ONE if cell.endswith(ONE) else "mutool clean"


TIME = "/usr/bin/time"  # GNU time: reports the peak RSS of its child


def measure(cmd, out, may_fail=False, timeout=None):
    """One run: wall seconds, peak RSS in bytes, output size in bytes.

    The peak RSS comes from GNU time, a small process that forks the
    command: this script's own (much larger) memory would otherwise count
    as the child's peak, since a forked child inherits it until exec."""
    if out and os.path.exists(out):
        os.remove(out)
    rss_file = os.path.join(os.path.dirname(out) if out else "/tmp", ".compare-rss")
    start = time.perf_counter()
    proc = subprocess.Popen([TIME, "-f", "%M", "-o", rss_file] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None, 0, 0
    wall = time.perf_counter() - start
    # qpdf exits 3 for warnings it recovered from; anything else is a failure.
    if proc.returncode not in (0, 3) and not may_fail:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), proc.returncode,
                                                   err.decode(errors="replace")[-500:]))
    with open(rss_file) as f:
        rss = int(f.read().split()[-1]) * 1024
    os.remove(rss_file)
    size = os.path.getsize(out) if out and os.path.exists(out) else 0
    return wall, rss, size


def baseline_rss(workdir):
    """Peak RSS of the inkveil driver doing nothing (usage message): the
    libraries and the process itself, which no input size changes."""
    return measure([os.path.join(BUILD, "inkveil_run")], os.path.join(workdir, "none"),
                   may_fail=True)[1]


def bench_file(workdir, name, runs, slow_runs, timeout, only=None):
    path = os.path.join(workdir, name + ".pdf")
    out = os.path.join(workdir, name + ".out.pdf")
    cs = cells(path, out)
    if only:
        cs = {k: v for k, v in cs.items() if k in only}
    res = {k: {"t": [], "rss": 0, "out": 0} for k in cs}
    for r in range(runs):
        for k, cmd in cs.items():
            if k == "pymupdf" and r >= slow_runs:
                continue
            if res[k].get("timeout"):
                continue
            wall, rss, size = measure(cmd, out, timeout=timeout)
            if wall is None:
                res[k]["timeout"] = timeout
                continue
            res[k]["t"].append(wall)
            res[k]["rss"] = max(res[k]["rss"], rss)
            if not k.startswith("inkveil count"):
                res[k]["out"] = size
        log("  %s run %d/%d done" % (name, r + 1, runs))
    if os.path.exists(out):
        os.remove(out)
    return os.path.getsize(path), res


def fmt_ms(s):
    return "%.1f" % (s * 1000) if s < 10 else "%.0f" % (s * 1000)


def table(results, base):
    lines = ["| file | size MB | cell | min ms | median ms | max ms | x floor | x mutool clean "
             "| peak RSS MB | (RSS - base) / (in+out) |",
             "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"]

    def ratio(res, med, other):
        if other not in res or not res[other]["t"]:
            return ""
        return "%.2f" % (med / statistics.median(res[other]["t"]))

    for name, (size, res) in results.items():
        for k, v in res.items():
            t = v["t"]
            if not t:
                lines.append("| %s | %.1f | %s | > %d s | | | | | | |" % (
                    name, size / 1e6, k, v.get("timeout", 0)))
                continue
            med = statistics.median(t)
            io = size + v["out"]
            lines.append("| %s | %.1f | %s | %s | %s | %s | %s | %s | %.1f | %.2f |" % (
                name, size / 1e6, k, fmt_ms(min(t)), fmt_ms(med), fmt_ms(max(t)),
                ratio(res, med, floor_of(k)), ratio(res, med, mutool_of(k)),
                v["rss"] / 1e6, (v["rss"] - base) / io))
    return lines


def goals(results, base):
    def med(name, cell):
        if name not in results or cell not in results[name][1]:
            return None
        if not results[name][1][cell]["t"]:
            return None
        return statistics.median(results[name][1][cell]["t"])

    lines = []

    def goal(text, value, ok):
        if value is not None:
            lines.append("- %s: %s %s" % (text, value, "(met)" if ok else "(NOT met)"))

    t, f = med("text-1000", "inkveil text"), med("text-1000", "floor")
    if t and f:
        goal("text redaction of text-1000 within 2x the floor", "%.2fx" % (t / f), t / f <= 2)
    c = med("text-1000", "inkveil count")
    if c and f:
        goal("counting on text-1000 within 1.5x the floor", "%.2fx" % (c / f), c / f <= 1.5)
    for name in results:
        t, m = med(name, "inkveil text"), med(name, "mutool clean")
        if t and m:
            goal("%s: text redaction faster than mutool clean" % name, "%.2fx its time" % (t / m),
                 t < m)
    for name in results:
        t, p = med(name, "inkveil text"), med(name, "pymupdf")
        if t and p:
            goal("%s: at least 50x faster than PyMuPDF" % name, "%.0fx" % (p / t), p / t >= 50)
    for variant in ("text", "objstm", "plain"):
        small, big = variant + "-1000", variant + "-10000"
        for cell in ("inkveil text", "inkveil count", "inkveil region"):
            a, b = med(small, cell), med(big, cell)
            if a and b:
                goal("%s, %s: 10x pages within 11x time" % (variant, cell), "%.2fx" % (b / a),
                     b / a <= 11)
    lk, fl = med("links-2000", "inkveil text"), med("text-10000", "floor")
    if lk and fl:
        per_byte = (lk / results["links-2000"][0]) / (fl / results["text-10000"][0])
        goal("links-2000 text redaction within 3x the floor's time per byte of text-10000",
             "%.2fx" % per_byte, per_byte <= 3)
    one_text = {"text": 2, "objstm": 2, "plain": 3, "bigstream": 2, "links": 2}
    for name in results:
        f1 = med(name, "floor" + ONE)
        if not f1:
            continue
        limit = one_text.get(name.split("-")[0])
        for cell, bound in (("inkveil text", limit), ("inkveil region", 2.5),
                            ("inkveil count", 1.3)):
            t = med(name, cell + ONE)
            if t and bound:
                goal("%s, %s on one processor within %gx the floor" % (name, cell, bound),
                     "%.2fx" % (t / f1), t / f1 <= bound)
    for name in results:
        f = med(name, "floor")
        for cell in ("inkveil text", "inkveil region"):
            t = med(name, cell)
            if t and f:
                goal("%s, %s on all processors within 1.5x the floor" % (name, cell),
                     "%.2fx" % (t / f), t / f <= 1.5)
    for variant in ("text", "objstm", "plain"):
        small, big = variant + "-1000", variant + "-10000"
        for cell in ("inkveil text", "inkveil count", "inkveil region"):
            a, b = med(small, cell + ONE), med(big, cell + ONE)
            if a and b:
                goal("%s, %s on one processor: 10x pages within 10.5x time" % (variant, cell),
                     "%.2fx" % (b / a), b / a <= 10.5)
    worst = None
    for name, (size, res) in results.items():
        for cell in [k for k in res if k.startswith("inkveil")]:
            if res[cell]["t"]:
                r = (res[cell]["rss"] - base) / (size + res[cell]["out"])
                if worst is None or r > worst[0]:
                    worst = (r, name, cell)
    if worst:
        goal("peak memory above the bare process (%.1f MB) within 3x (input + output), "
             "worst %s %s" % (base / 1e6, worst[1], worst[2]),
             "%.2fx" % worst[0], worst[0] <= 3)
    return lines


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--slow-runs", type=int, default=3, help="runs of PyMuPDF, the slowest peer")
    ap.add_argument("--files", nargs="*", default=FILES)
    ap.add_argument("--timeout", type=int, default=300,
                    help="seconds one run of a cell may take before the cell is given up")
    ap.add_argument("--cells", nargs="*", help="run only these cells (the floor always runs)")
    ap.add_argument("--workdir", default="/tmp/inkveil-compare")
    ap.add_argument("--markdown", help="also write the table and goals to this file")
    ap.add_argument("--no-build", action="store_true")
    args = ap.parse_args(argv)

    if not args.no_build:
        build()
    os.makedirs(args.workdir, exist_ok=True)
    generate(args.workdir, args.files)
    install_peers()

    base = baseline_rss(args.workdir)
    results = {}
    for name in args.files:
        log("benchmarking " + name)
        only = None
        if args.cells:
            only = set(args.cells) | {"floor", "floor" + ONE}
        results[name] = bench_file(args.workdir, name, args.runs, min(args.slow_runs, args.runs),
                                   args.timeout, only)
    text = table(results, base) + [""] + goals(results, base)
    print("\n".join(text))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(text) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
