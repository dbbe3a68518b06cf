"""The Python bindings: results and files of the three calls, failures as
inkveil.Error with the library's message and no file written, arguments
refused before the library is called, where the library is found, and
where cmake --install puts the module.

Run with INKVEIL_LIBRARY naming the built library and bindings/python on
the module path:
    INKVEIL_LIBRARY=build/libinkveil.so PYTHONPATH=bindings/python \\
        python3 -m unittest discover -s bindings/python/tests
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

import inkveil

HERE = pathlib.Path(__file__).resolve().parent
MODULE = HERE.parent / "inkveil.py"
SAMPLE = HERE.parents[2] / "examples" / "sample.pdf"


def inflated(pdf):
    """The bytes of a PDF with every FlateDecode stream's data inflated: the
    streams a redaction writes anew are compressed."""
    out, pos = b"", 0
    while True:
        at = pdf.find(b"/FlateDecode >>\nstream\n", pos)
        if at < 0:
            return out + pdf[pos:]
        start = at + len(b"/FlateDecode >>\nstream\n")
        end = pdf.find(b"\nendstream", start)
        out += pdf[pos:start] + zlib.decompress(pdf[start:end])
        pos = end


class Calls(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="inkveil-py-"))
        self.addCleanup(shutil.rmtree, self.dir)
        self.src = self.dir / "in.pdf"
        shutil.copyfile(SAMPLE, self.src)
        self.dst = self.dir / "out.pdf"

    def test_count_accepts_every_kind_of_path_and_text(self):
        for path in (self.src, str(self.src), os.fsencode(self.src)):
            self.assertEqual(inkveil.count_matches(path, "confidential"), 5)
        self.assertEqual(inkveil.count_matches(self.src, b"CONFIDENTIAL"), 5)
        self.assertEqual(inkveil.count_matches(self.src, "caf\u00e9"), 0)

    def test_text_beyond_latin1_is_utf8(self):
        # Once refused as not Latin-1; now sent as UTF-8, found and folded.
        self.assertEqual(inkveil.count_matches(self.src, "\u20ac uro"), 0)
        self.assertEqual(inkveil.count(self.src, terms=["\u0141\u00f3d\u017a", "CONFIDENTIAL"]).per_term,
                         {"\u0141\u00f3d\u017a": 0, "CONFIDENTIAL": 5})

    def test_job_redacts_many_terms_and_reports_them(self):
        result = inkveil.redact(self.src, pathlib.PurePath(self.dst), terms=["confidential", "zzz"],
                                color=(0, 0, 255))
        self.assertEqual(result.matches, 5)
        self.assertEqual(result.per_term, {"confidential": 5, "zzz": 0})
        self.assertEqual(sum(result.pages.values()), 5)
        self.assertEqual(inkveil.count(self.dst, terms=["confidential"]).matches, 0)

    def test_job_failures_raise_and_write_nothing(self):
        cases = [
            (lambda: inkveil.redact(self.src, self.src, terms=["x"]), "names the input file"),
            (lambda: inkveil.redact(self.src, self.dst, terms=["zzz"], fail_if_nothing=True), "nothing found"),
            (lambda: inkveil.redact(self.src, self.dst, regex=["x*"]), "matches the empty text"),
            (lambda: inkveil.redact(self.src, self.dst, patterns=["zip"]), "unknown pattern"),
            (lambda: inkveil.redact(self.src, self.dst, terms=[b"\xff"]), "not valid UTF-8"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(inkveil.Error) as caught:
                    call()
                self.assertIn(message, str(caught.exception))
                self.assertFalse(self.dst.exists())
        self.assertEqual(self.src.read_bytes(), SAMPLE.read_bytes())
        self.assertRaises(TypeError, lambda: inkveil.redact(self.src, self.dst, terms="one text"))
        self.assertRaises(ValueError, lambda: inkveil.redact(self.src, self.dst, terms=["x"], keep=["nope"]))

    def test_find_lists_what_redact_removes(self):
        found = inkveil.find(self.src, terms=["confidential"])
        on_pages = [m for m in found if m.page > 0]
        self.assertEqual(len(on_pages), inkveil.count(self.src, terms=["confidential"]).matches)
        self.assertEqual(len({m.id for m in found}), len(found))
        for m in on_pages:
            self.assertEqual(m.text.lower(), "confidential")
            self.assertEqual(m.term_text, "confidential")
            for (x0, y0, x1, y1), (vx0, vy0, vx1, vy1) in zip(m.boxes, m.view_boxes):
                self.assertLess(x0, x1)
                self.assertLess(y0, y1)
                self.assertAlmostEqual(vy1 - vy0, y1 - y0, places=1)
        self.assertEqual(inkveil.find(self.src, terms=["confidential"]), found)  # the same ids every run
        with self.assertRaises(inkveil.Error):
            inkveil.find(self.dir / "missing.pdf", terms=["x"])

    def test_redact_many_yields_a_result_a_file(self):
        (self.dir / "in").mkdir()
        (self.dir / "in2").mkdir()
        (self.dir / "out").mkdir()
        paths = []
        for i in range(6):
            p = self.dir / "in" / ("f%d.pdf" % i)
            shutil.copyfile(SAMPLE, p)
            paths.append(p)
        (self.dir / "in" / "broken.pdf").write_bytes(b"not a pdf")
        (self.dir / "in2" / "f0.pdf").write_bytes(b"must not replace out/f0.pdf")
        paths += [self.dir / "in" / "broken.pdf", self.dir / "in2" / "f0.pdf", self.dir / "in"]
        results = {r.path: r for r in inkveil.redact_many(paths, self.dir / "out", workers=3,
                                                           terms=["confidential"])}
        self.assertEqual(len(results), len(paths))
        for i in range(6):
            r = results[str(self.dir / "in" / ("f%d.pdf" % i))]
            self.assertEqual((r.outcome, r.matches), ("redacted", 5))
            self.assertEqual(inkveil.count_matches(r.output, "confidential"), 0)
        self.assertIn("no PDF objects found", results[str(self.dir / "in" / "broken.pdf")].message)
        self.assertIn("has the same name f0.pdf", results[str(self.dir / "in2" / "f0.pdf")].message)
        self.assertIn("is a directory", results[str(self.dir / "in")].message)
        self.assertTrue(all(r.output is None for r in results.values() if r.outcome == "refused"))
        gone = list(inkveil.redact_many([self.src], self.dir / "nowhere", terms=["x"]))
        self.assertEqual(gone[0].outcome, "refused")
        self.assertIn("does not exist", gone[0].message)

    def test_redact_text(self):
        self.assertIsNone(inkveil.redact_text(self.src, self.dst, "Confidential", color=(255, 0, 0)))
        self.assertEqual(inkveil.count_matches(self.dst, "Confidential"), 0)
        self.assertIn(b"1.0000 0.0000 0.0000 rg", inflated(self.dst.read_bytes()))
        self.assertEqual(self.src.read_bytes(), SAMPLE.read_bytes())

    def test_redact_regions_in_one_file(self):
        inkveil.redact_regions(str(self.src), str(self.dst),
                               [inkveil.Region(1, 72, 700, 200, 20), (2, 72.5, 715, 300, 12)],
                               color=(0, 0, 255))
        out = inflated(self.dst.read_bytes())
        self.assertIn(b"72.00 700.00 200.00 20.00 re f", out)
        self.assertIn(b"72.50 715.00 300.00 12.00 re f", out)
        self.assertEqual(inkveil.count_matches(self.dst, "Quarterly report"), 0)

    def test_failures_raise_the_library_message_and_write_nothing(self):
        missing = self.dir / "missing.pdf"
        cases = [
            (lambda: inkveil.redact_text(missing, self.dst, "x"),
             "cannot open %s: No such file or directory" % missing),
            (lambda: inkveil.count_matches(missing, "x"),
             "cannot open %s: No such file or directory" % missing),
            (lambda: inkveil.redact_text(self.src, self.dst, ""), "search_text cannot be empty"),
            (lambda: inkveil.count_matches(self.src, b""), "search_text cannot be empty"),
            (lambda: inkveil.redact_regions(self.src, self.dst, [(3, 0, 0, 10, 10)]),
             "page 3 in regions[0] is out of range (document has 2 pages)"),
            (lambda: inkveil.redact_regions(self.src, self.dst, [(1, 0, 0, 10, 10), (1, 0, 0, 0, 5)]),
             "region 1 has invalid non-positive dimensions: 0.00x5.00"),
            (lambda: inkveil.redact_regions(self.src, self.dst, []), "region_count must be > 0 (got 0)"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(inkveil.Error) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)
                self.assertFalse(self.dst.exists())

    def test_threads_get_their_own_results_and_messages(self):
        # Jobs that succeed and jobs that fail, run side by side many times:
        # each raises its own message or none.
        results = {}

        def job(k):
            dst = self.dir / ("out%d.pdf" % k)
            try:
                if k % 2:
                    inkveil.redact_regions(self.src, dst, [(k, 0, 0, 10, 10)])
                else:
                    inkveil.redact_text(self.src, dst, "Confidential")
                results[k] = "written"
            except inkveil.Error as e:
                results[k] = str(e)

        for _ in range(5):
            threads = [threading.Thread(target=job, args=(k,)) for k in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for k in range(8):
                want = ("page %d in regions[0] is out of range (document has 2 pages)" % k
                        if k % 2 and k > 2 else "written")
                self.assertEqual(results[k], want)

    def test_text_only_beside_unreadable_pages_is_written_and_raised(self):
        # A page whose two-byte codes map to no text, the word in /Title.
        objs = [
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
            b"<< /Length 29 >>\nstream\nBT /F1 12 Tf <00120034> Tj ET\nendstream",
            b"<< /Title (Confidential) >>",
            b"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts "
            b"[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>] >>",
        ]
        pdf = b"%PDF-1.7\n"
        for n, body in enumerate(objs, 1):
            pdf += b"%d 0 obj\n" % n + body + b"\nendobj\n"
        pdf += b"trailer\n<< /Root 1 0 R /Info 5 0 R >>\n"
        self.src.write_bytes(pdf)
        with self.assertRaises(inkveil.PagesUnread) as caught:
            inkveil.redact_text(self.src, self.dst, "Confidential")
        self.assertIn("the pages may still show it", str(caught.exception))
        self.assertTrue(self.dst.exists())
        self.assertNotIn(b"onfidential", self.dst.read_bytes())

    def test_arguments_that_cannot_be_handed_over(self):
        cases = [
            (ValueError, lambda: inkveil.redact_text(self.src, self.dst, "x", color=(256, 0, 0))),
            (ValueError, lambda: inkveil.redact_text(self.src, self.dst, "x", color=(0, 0))),
            (ValueError, lambda: inkveil.redact_text(self.src, self.dst, "x", color=(0.5, 0, 0))),
            (TypeError, lambda: inkveil.redact_text(self.src, self.dst, "x", color=None)),
            (ValueError, lambda: inkveil.redact_text(self.src, self.dst, "a\0b")),
            (ValueError, lambda: inkveil.redact_text(self.src, str(self.dst) + "\0x", "x")),
            (TypeError, lambda: inkveil.count_matches(self.src, 42)),
            (TypeError, lambda: inkveil.redact_regions(self.src, self.dst, [(1, 2, 3)])),
            (TypeError, lambda: inkveil.redact_regions(self.src, self.dst, [(1, "x", 3, 4, 5)])),
        ]
        for error, call in cases:
            with self.subTest(error=error):
                self.assertRaises(error, call)
                self.assertFalse(self.dst.exists())


class Lookup(unittest.TestCase):
    def test_candidates(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(inkveil._library_candidates({"INKVEIL_LIBRARY": "/x/lib.so"}, d),
                             ["/x/lib.so"])
            self.assertEqual(inkveil._library_candidates({}, d), ["libinkveil.so.0", "libinkveil.so"])
            open(os.path.join(d, "libinkveil.so"), "wb").close()
            self.assertEqual(inkveil._library_candidates({}, d),
                             [os.path.join(d, "libinkveil.so"), "libinkveil.so.0", "libinkveil.so"])
            # An installation's record comes first, read relative to the
            # module's directory; INKVEIL_LIBRARY still overrides it.
            for line, named in (("../../lib/libinkveil.so.0\n",
                                 os.path.normpath(os.path.join(d, "../../lib/libinkveil.so.0"))),
                                ("/opt/x/libinkveil.so.0", "/opt/x/libinkveil.so.0")):
                with open(os.path.join(d, "installed_library"), "w") as f:
                    f.write(line)
                self.assertEqual(inkveil._library_candidates({}, d)[:2],
                                 [named, os.path.join(d, "libinkveil.so")])
                self.assertEqual(inkveil._library_candidates({"INKVEIL_LIBRARY": "/x/lib.so"}, d),
                                 ["/x/lib.so"])

    def _import_in(self, directory, env):
        return subprocess.run([sys.executable, "-c", "import inkveil; print(inkveil._lib._name)"],
                              cwd=directory, env=env, capture_output=True, text=True)

    def test_library_beside_the_module_and_a_wrong_setting(self):
        built = os.environ["INKVEIL_LIBRARY"]
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(MODULE, d)
            shutil.copy(built, os.path.join(d, "libinkveil.so.0"))
            env = {k: v for k, v in os.environ.items() if k not in ("INKVEIL_LIBRARY", "PYTHONPATH")}
            env["PYTHONDONTWRITEBYTECODE"] = "1"
            found = self._import_in(d, env)
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertEqual(found.stdout.strip(), os.path.join(d, "libinkveil.so.0"))

            env["INKVEIL_LIBRARY"] = os.path.join(d, "no-such-library.so")
            wrong = self._import_in(d, env)
            self.assertNotEqual(wrong.returncode, 0)
            self.assertIn("ImportError: cannot load the inkveil library", wrong.stderr)


class SiteDir(unittest.TestCase):
    """site_dir.py, which chooses where cmake --install puts the module: for
    a prefix that holds one of an interpreter's site directories, it is one
    that interpreter reads (exit 0); for any other prefix the interpreter's
    own site directory and the standard layout (exit 1)."""

    def test_prefixes_of_each_interpreter(self):
        script = HERE.parent / "site_dir.py"
        pythons = [sys.executable] + [p for p in ("/usr/bin/python3",) if os.path.exists(p)]
        probe = "import os, site, sys; print(os.pathsep.join([sys.prefix] + sys.path))"
        for python in pythons:
            prefix, *path = subprocess.run([python, "-c", probe], env={}, capture_output=True,
                                           text=True, check=True).stdout.strip().split(os.pathsep)
            for where in (prefix, "/usr/local", "/usr", "/nowhere/prefix"):
                with self.subTest(python=python, prefix=where):
                    run = subprocess.run([python, str(script), where], capture_output=True, text=True)
                    lines = run.stdout.split()
                    reads = [p for p in path if p.startswith(os.path.join(where, "lib"))]
                    reads = [p for p in reads if p.endswith(("site-packages", "dist-packages"))]
                    if reads:
                        self.assertEqual(run.returncode, 0)
                        self.assertIn(os.path.join(where, lines[0]), reads)
                    else:
                        self.assertEqual(run.returncode, 1)
                        self.assertIn(lines[0], path)
                        self.assertRegex(lines[1], r"^lib/python3\.\d+/site-packages$")


if __name__ == "__main__":
    unittest.main()
