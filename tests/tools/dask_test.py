"""The example's batch on a Dask cluster of two worker processes on this
machine (127.0.0.1, no network): a few hundred generated files, some of
them broken and two of one name, redacted by the workers; every output is
checked and every result gathered.

    dask_test.py SOURCE_DIR

Needs the dask and distributed modules (Debian's python3-dask and
python3-distributed); when the running interpreter lacks them the test runs
itself again with /usr/bin/python3. Without them it exits 77 (skipped),
unless INKVEIL_REQUIRE_TOOLS is set, when that is a failure.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
FILES = 300


def have_dask():
    try:
        import dask  # noqa: F401
        import distributed  # noqa: F401
        return True
    except ImportError:
        return False


def pdf(words):
    """A one-page PDF that shows words."""
    content = "BT /F1 12 Tf 72 700 Td (%s) Tj ET" % words
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
            "<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)]
    out, offsets = "%PDF-1.4\n", []
    for n, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += "".join("%010d 00000 n \n" % o for o in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out.encode("latin-1")


def run(source):
    sys.path.insert(0, os.path.join(source, "examples"))
    sys.path.insert(0, os.path.join(source, "bindings", "python"))
    import dask_batch
    import inkveil
    from distributed import Client, LocalCluster

    work = tempfile.mkdtemp(prefix="inkveil-dask-")
    try:
        src, dup, out = (os.path.join(work, d) for d in ("in", "dup", "out"))
        for d in (src, dup, out):
            os.mkdir(d)
        paths, broken = [], set()
        for i in range(FILES):
            p = os.path.join(src, "f%03d.pdf" % i)
            with open(p, "wb") as f:
                f.write(b"not a pdf" if i % 50 == 7 else pdf("File %d holds the Secret number %d" % (i, i)))
            if i % 50 == 7:
                broken.add(p)
            paths.append(p)
        with open(os.path.join(dup, "f000.pdf"), "wb") as f:
            f.write(pdf("a second f000.pdf"))
        paths.append(os.path.join(dup, "f000.pdf"))

        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, silence_logs=40)
        try:
            client = Client(cluster)
            assert len(client.scheduler_info()["workers"]) == 2
            results = list(dask_batch.redact_on_cluster(client, paths, out, terms=["secret"]))
            client.close()
        finally:
            cluster.close()

        by_path = {r["path"]: r for r in results}
        assert len(results) == len(paths) == len(by_path), (len(results), len(paths))
        for p in paths:
            r = by_path[p]
            if p in broken:
                assert r["outcome"] == "refused" and "no PDF objects found" in r["message"], r
                assert not os.path.exists(os.path.join(out, os.path.basename(p)))
            elif p.startswith(dup):
                assert r["outcome"] == "refused" and "has the same name f000.pdf" in r["message"], r
            else:
                assert r["outcome"] == "redacted" and r["matches"] == 1, r
                assert r["output"] == os.path.join(out, os.path.basename(p)), r
                assert inkveil.count_matches(r["output"], "secret") == 0, p
                assert inkveil.count_matches(r["output"], "holds the") == 1, p
        assert len(os.listdir(out)) == FILES - len(broken)
    finally:
        shutil.rmtree(work)
    print("dask batch: %d files on 2 worker processes, %d refused as expected" % (len(paths), len(broken) + 1))
    return 0


def main(argv):
    source = os.path.abspath(argv[1])
    if not have_dask():
        if os.path.exists("/usr/bin/python3") and sys.executable != "/usr/bin/python3" \
                and not os.environ.get("INKVEIL_DASK_REEXEC"):
            env = dict(os.environ, INKVEIL_DASK_REEXEC="1")
            return subprocess.run(["/usr/bin/python3", os.path.abspath(__file__)] + argv[1:], env=env).returncode
        print("missing: the dask and distributed modules (python3-dask, python3-distributed)")
        return 1 if os.environ.get("INKVEIL_REQUIRE_TOOLS") is not None else SKIP
    # A cluster that hangs must not hold CI: the whole test is bounded.
    signal.alarm(300)
    return run(source)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
