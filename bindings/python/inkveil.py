"""Python access to the inkveil PDF redaction library, through ctypes.

    import inkveil
    result = inkveil.redact("in.pdf", "out.pdf", terms=["Alice Smith", "Bob"],
                            whole_word=True, pages="1-3,7")
    result.per_term                                             # {"Alice Smith": 3, "Bob": 1}
    inkveil.count("in.pdf", terms=["Alice"])                    # -> Result, writes nothing
    inkveil.find("in.pdf", terms=["Alice"])                     # -> [Match], writes nothing
    for r in inkveil.redact_many(paths, "out/", workers=8, terms=["Alice"]):
        print(r.path, r.outcome, r.matches)                     # as each file finishes
    inkveil.count_matches("in.pdf", "secret")                  # -> int
    inkveil.redact_text("in.pdf", "out.pdf", "secret")          # black boxes
    inkveil.redact_regions("in.pdf", "out.pdf",
                           [(1, 72, 700, 200, 20)], color=(255, 0, 0))

Paths may be str, bytes or any os.PathLike. Search texts may be str (sent as
UTF-8) or bytes (sent as they are: bytes that are not UTF-8 stand for their
Latin-1 characters).
A region is any sequence (page, x, y, width, height): page counted from 1,
the rest in PDF points from the bottom-left corner of the page. A colour is
(red, green, blue), each 0..255. Every failure the library reports raises
inkveil.Error with the library's message. Arguments that cannot even be
handed over (a NUL character inside a path or text, a colour part outside
0..255, a region that is not five numbers) raise TypeError or ValueError
before anything is run.

The shared library is looked for, in this order: the file named by the
INKVEIL_LIBRARY environment variable (and only there, when it is set); the
library named by the file installed_library beside this module, which
cmake --install writes with the library's installed path (relative to this
directory); a libinkveil.so beside this module; the system's library path.
"""

import ctypes
import json
import os
from collections import namedtuple
from typing import Iterable, Optional, Sequence, Tuple, Union

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Text = Union[str, bytes]

__all__ = ["Error", "PagesUnread", "Region", "Result", "Match", "BatchResult", "redact", "count", "find",
           "redact_many", "redact_text", "redact_regions",
           "count_matches"]


class Error(Exception):
    """A job the library refused; str(error) is the library's message."""


class PagesUnread(Error):
    """redact_text wrote dst, but found the text only beside the pages while
    no page shows text the library can read: the pages may still show it."""


Region = namedtuple("Region", "page x y width height")
Region.__doc__ = "One rectangle to redact: page from 1, the rest in PDF points."


class _Region(ctypes.Structure):
    # The library's Region record: five 32-bit floats in this order.
    _fields_ = [(name, ctypes.c_float) for name in Region._fields]


class _Result(ctypes.Structure):
    # The library's InkveilResult.
    _fields_ = [("ok", ctypes.c_int), ("matches", ctypes.c_longlong),
                ("per_term", ctypes.POINTER(ctypes.c_longlong)), ("per_term_count", ctypes.c_int),
                ("pages", ctypes.POINTER(ctypes.c_int)),
                ("page_matches", ctypes.POINTER(ctypes.c_longlong)), ("page_count", ctypes.c_int),
                ("textless_pages", ctypes.POINTER(ctypes.c_int)), ("textless_page_count", ctypes.c_int),
                ("message", ctypes.c_char * 1024), ("internal", ctypes.c_void_p)]


class _Job(ctypes.Structure):
    # The library's InkveilJob, in its order.
    _fields_ = [("size", ctypes.c_ulong),
                ("terms", ctypes.POINTER(ctypes.c_char_p)), ("term_count", ctypes.c_int),
                ("patterns", ctypes.POINTER(ctypes.c_char_p)), ("pattern_count", ctypes.c_int),
                ("regexes", ctypes.POINTER(ctypes.c_char_p)), ("regex_count", ctypes.c_int),
                ("whole_word", ctypes.c_int), ("case_sensitive", ctypes.c_int),
                ("pages", ctypes.c_char_p),
                ("regions", ctypes.POINTER(_Region)), ("region_count", ctypes.c_int),
                ("red", ctypes.c_int), ("green", ctypes.c_int), ("blue", ctypes.c_int),
                ("label", ctypes.c_char_p), ("keep", ctypes.c_uint),
                ("in_place", ctypes.c_int), ("fail_if_nothing", ctypes.c_int),
                ("result", _Result)]


Result = namedtuple("Result", "matches per_term pages")
Result.__doc__ = """What a job removed (or would remove): matches, the total; per_term, a
dict from each term to its matches; pages, a dict from each page (from 1)
with matches to their number."""

_KEEP = {"links": 0x01, "bookmarks": 0x02, "annotations": 0x04, "forms": 0x08,
         "metadata": 0x10, "labels": 0x20, "structure": 0x40}

# Names tried beside the module, the installed SONAME first.
_LOCAL_NAMES = ("libinkveil.so.0", "libinkveil.so")

# The installation's record of where it put the library: one line, a path
# relative to the module's directory (or an absolute one).
_RECORD = "installed_library"


def _recorded_library(module_dir):
    try:
        with open(os.path.join(module_dir, _RECORD), encoding="utf-8") as f:
            line = f.readline().strip()
    except OSError:
        return None
    return os.path.normpath(os.path.join(module_dir, line)) if line else None


def _library_candidates(environ=os.environ, module_dir=os.path.dirname(os.path.abspath(__file__))):
    """The paths or names to try, in order. A set INKVEIL_LIBRARY is the only
    candidate: naming a library and silently getting another would hide a
    mistake. A bare name is looked up by the dynamic linker, which is the
    system's library path (LD_LIBRARY_PATH, the ldconfig cache, /usr/lib)."""
    chosen = environ.get("INKVEIL_LIBRARY")
    if chosen:
        return [chosen]
    recorded = _recorded_library(module_dir)
    local = [os.path.join(module_dir, n) for n in _LOCAL_NAMES]
    return (([recorded] if recorded else []) + [p for p in local if os.path.exists(p)] +
            list(_LOCAL_NAMES))


def _load(candidates):
    reasons = []
    for c in candidates:
        try:
            return ctypes.CDLL(c)
        except OSError as e:
            reasons.append(str(e))
    raise ImportError("cannot load the inkveil library (set INKVEIL_LIBRARY to its path): " +
                      "; ".join(reasons))


def _declare(lib):
    c_char_p, c_int, c_float = ctypes.c_char_p, ctypes.c_int, ctypes.c_float
    lib.inkveil_text.argtypes = [c_char_p, c_char_p, c_char_p, c_int, c_int, c_int]
    lib.inkveil_text.restype = c_int
    lib.inkveil_regions.argtypes = [c_char_p, c_char_p, ctypes.POINTER(_Region), c_int,
                                    c_int, c_int, c_int]
    lib.inkveil_regions.restype = c_int
    lib.inkveil_region.argtypes = [c_char_p, c_char_p, c_int, c_float, c_float, c_float,
                                   c_float, c_int, c_int, c_int]
    lib.inkveil_region.restype = c_int
    lib.inkveil_count_matches.argtypes = [c_char_p, c_char_p]
    lib.inkveil_count_matches.restype = c_int
    lib.inkveil_job_redact.argtypes = [c_char_p, c_char_p, ctypes.POINTER(_Job)]
    lib.inkveil_job_redact.restype = c_int
    lib.inkveil_job_count.argtypes = [c_char_p, ctypes.POINTER(_Job)]
    lib.inkveil_job_count.restype = c_int
    lib.inkveil_job_release.argtypes = [ctypes.POINTER(_Job)]
    lib.inkveil_job_release.restype = None
    lib.inkveil_job_find_json.argtypes = [c_char_p, ctypes.POINTER(_Job)]
    lib.inkveil_job_find_json.restype = ctypes.c_void_p  # freed with inkveil_free, so not c_char_p
    lib.inkveil_free.argtypes = [ctypes.c_void_p]
    lib.inkveil_free.restype = None
    lib.inkveil_last_error.argtypes = []
    lib.inkveil_last_error.restype = c_char_p
    return lib


_lib = _declare(_load(_library_candidates()))

# The library keeps the last-error text of each thread apart, and ctypes
# lets other Python threads run during a call, so several threads may
# redact at once: each reads its own message right after its own call.


def _path(p, what):
    b = os.fsencode(p)
    if b"\0" in b:
        raise ValueError("%s must not contain NUL characters" % what)
    return b


def _text(t):
    if isinstance(t, str):
        t = t.encode("utf-8")
    if not isinstance(t, (bytes, bytearray)):
        raise TypeError("text must be str or bytes")
    if b"\0" in t:
        raise ValueError("text must not contain NUL characters")
    return bytes(t)


def _color(color):
    try:
        parts = tuple(color)
    except TypeError:
        raise TypeError("color must be a (red, green, blue) sequence")
    if len(parts) != 3 or not all(isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 255
                                  for v in parts):
        raise ValueError("color must be three whole numbers from 0 to 255, got %r" % (color,))
    return parts


def _regions(regions):
    recs = []
    for r in regions:
        try:
            page, x, y, w, h = r
            recs.append(_Region(float(page), float(x), float(y), float(w), float(h)))
        except (TypeError, ValueError):
            raise TypeError("each region must be (page, x, y, width, height) numbers, got %r" % (r,))
    return recs


def _strings(items, what):
    if isinstance(items, (str, bytes)):
        raise TypeError("%s must be a list of texts, not one text" % what)
    encoded = [_text(t) for t in items]
    return (ctypes.c_char_p * len(encoded))(*encoded) if encoded else None, len(encoded), encoded


def _listed(items, what):
    if isinstance(items, (str, bytes)):
        raise TypeError("%s must be a list of texts, not one text" % what)
    return list(items)


def _pages(pages):
    if pages is None:
        return None
    if isinstance(pages, str):
        return pages.encode("ascii", "replace")
    if isinstance(pages, int) and not isinstance(pages, bool):
        return str(pages).encode()
    parts = []
    for p in pages:
        if isinstance(p, int) and not isinstance(p, bool):
            parts.append(str(p))
        else:
            first, last = p
            parts.append("%d-%d" % (first, last))
    return ",".join(parts).encode()


def _job(terms, patterns, regex, whole_word, case_sensitive, pages, regions, label, keep, color,
         in_place=False, fail_if_nothing=False):
    job = _Job()
    job.size = ctypes.sizeof(_Job)
    keepalive = []
    for field, items, what in (("terms", terms, "terms"), ("patterns", patterns, "patterns"),
                               ("regexes", regex, "regex")):
        array, n, encoded = _strings(items, what)
        keepalive += [array, encoded]
        setattr(job, field, array)
        setattr(job, field[:-1] + "_count" if field != "regexes" else "regex_count", n)
    job.whole_word = 1 if whole_word else 0
    job.case_sensitive = 1 if case_sensitive else 0
    job.pages = _pages(pages)
    recs = _regions(regions or ())
    if recs:
        array = (_Region * len(recs))(*recs)
        keepalive.append(array)
        job.regions = array
        job.region_count = len(recs)
    job.red, job.green, job.blue = _color(color)
    job.label = _text(label) if label is not None else None
    bits = 0
    for k in (keep or ()):
        if k not in _KEEP:
            raise ValueError("unknown keep switch %r (known: %s)" % (k, ", ".join(sorted(_KEEP))))
        bits |= _KEEP[k]
    job.keep = bits
    job.in_place = 1 if in_place else 0
    job.fail_if_nothing = 1 if fail_if_nothing else 0
    return job, keepalive


def _result(job, names):
    r = job.result
    per = {}
    for i in range(r.per_term_count):
        key = names[i] if i < len(names) else i
        per[key] = per.get(key, 0) + r.per_term[i]
    pages = {r.pages[i]: r.page_matches[i] for i in range(r.page_count)}
    return Result(r.matches, per, pages)


def redact(src: PathLike, dst: PathLike, terms: Iterable[Text] = (), patterns: Iterable[str] = (),
           regex: Iterable[Text] = (), whole_word: bool = False, case_sensitive: bool = False,
           pages: Union[None, str, int, Sequence[Union[int, Tuple[int, int]]]] = None,
           regions: Optional[Iterable[Sequence[float]]] = None, label: Optional[Text] = None,
           keep: Iterable[str] = (), color: Tuple[int, int, int] = (0, 0, 0), in_place: bool = False,
           fail_if_nothing: bool = False) -> "Result":
    """Runs one redaction job from src to dst and returns its Result.

    terms: texts to remove (all found in one pass; str as UTF-8). patterns:
    named patterns ("email", "phone", "ssn", "card", "iban", "ipv4",
    "ipv6"); regex: regular expressions (RE2 syntax). whole_word:
    a term must start and end at a word boundary. case_sensitive: compare
    exact characters. pages: "1-3,7", a page number, or a list of numbers
    and (first, last) pairs; None for every page. regions: (page, x, y,
    width, height) rectangles removed in the same job. color: the fill.
    dst naming src is refused unless in_place. fail_if_nothing: raise
    instead of writing when no term is found. Raises inkveil.Error with the
    library's message on any failure; nothing is written then. keep: what
    the sanitiser keeps ("links", "bookmarks", "annotations", "forms",
    "metadata", "labels", "structure"), each item losing only the matches. (label
    belongs to the job record; this build refuses it with a message.)
    Result.per_term is keyed by term, then "pattern NAME", then "regex
    EXPR"."""
    terms, patterns, regex = _listed(terms, "terms"), _listed(patterns, "patterns"), _listed(regex, "regex")
    job, keepalive = _job(terms, patterns, regex, whole_word, case_sensitive, pages, regions,
                          label, keep, color, in_place, fail_if_nothing)
    try:
        ok = _lib.inkveil_job_redact(_path(src, "src"), _path(dst, "dst"), ctypes.byref(job))
        if ok != 1:
            raise Error(job.result.message.decode("utf-8", "replace"))
        return _result(job, _names(terms, patterns, regex))
    finally:
        _lib.inkveil_job_release(ctypes.byref(job))
        del keepalive


def _names(terms, patterns, regex):
    return (list(terms) + ["pattern %s" % p for p in patterns] +
            ["regex %s" % (r if isinstance(r, str) else r.decode("utf-8", "replace")) for r in regex])


def count(src: PathLike, terms: Iterable[Text] = (), patterns: Iterable[str] = (),
          regex: Iterable[Text] = (), whole_word: bool = False, case_sensitive: bool = False,
          pages: Union[None, str, int, Sequence[Union[int, Tuple[int, int]]]] = None) -> "Result":
    """What redact would remove with the same search, as a Result; writes
    nothing. Raises inkveil.Error on failure."""
    terms, patterns, regex = _listed(terms, "terms"), _listed(patterns, "patterns"), _listed(regex, "regex")
    job, keepalive = _job(terms, patterns, regex, whole_word, case_sensitive, pages, None, None,
                          (), (0, 0, 0))
    try:
        n = _lib.inkveil_job_count(_path(src, "src"), ctypes.byref(job))
        if n < 0:
            raise Error(job.result.message.decode("utf-8", "replace"))
        return _result(job, _names(terms, patterns, regex))
    finally:
        _lib.inkveil_job_release(ctypes.byref(job))
        del keepalive


Match = namedtuple("Match", "id page ordinal term term_text text before after place boxes view_boxes")
Match.__doc__ = """One match find() lists: id ("p3.2": page 3, its second match; "d.1"
beside the pages), page (0 beside the pages), ordinal, term (index over
the terms, then patterns, then expressions), term_text, text, before and
after (context), place, boxes in default user space (x0, y0, x1, y1; y up)
and view_boxes from the media box's top-left corner (y down)."""


def find(src: PathLike, terms: Iterable[Text] = (), patterns: Iterable[str] = (),
         regex: Iterable[Text] = (), whole_word: bool = False, case_sensitive: bool = False,
         pages: Union[None, str, int, Sequence[Union[int, Tuple[int, int]]]] = None) -> "list":
    """Every match redact would remove with the same search, as a list of
    Match, with the boxes the redaction would paint; writes nothing.
    Raises inkveil.Error on failure."""
    terms, patterns, regex = _listed(terms, "terms"), _listed(patterns, "patterns"), _listed(regex, "regex")
    job, keepalive = _job(terms, patterns, regex, whole_word, case_sensitive, pages, None, None,
                          (), (0, 0, 0))
    try:
        raw = _lib.inkveil_job_find_json(_path(src, "src"), ctypes.byref(job))
        if not raw:
            raise Error(job.result.message.decode("utf-8", "replace"))
        try:
            doc = json.loads(ctypes.string_at(raw).decode("utf-8"))
        finally:
            _lib.inkveil_free(raw)
        return [Match(m["id"], m["page"], m["ordinal"], m["term"], m["term_text"], m["text"],
                      m["before"], m["after"], m["place"], [tuple(b) for b in m["boxes"]],
                      [tuple(b) for b in m["view_boxes"]]) for m in doc["matches"]]
    finally:
        _lib.inkveil_job_release(ctypes.byref(job))
        del keepalive


BatchResult = namedtuple("BatchResult", "path outcome output matches per_term message")
BatchResult.__doc__ = """What redact_many did with one file: outcome "redacted" (output written)
or "refused" (nothing written, message says why); matches and per_term as
in Result."""


def _plan_outputs(paths, out_dir):
    """(path, output or None, refusal) for each path, in order: the first
    file of a name takes it, a later one is refused, and an output that
    would replace a file of the set is refused."""
    out_dir = os.fspath(out_dir)
    if isinstance(out_dir, bytes):
        out_dir = os.fsdecode(out_dir)
    problem = None
    if not os.path.isdir(out_dir):
        problem = "the output directory %s is not a directory" % out_dir if os.path.exists(out_dir) else \
            "the output directory %s does not exist" % out_dir
    elif not os.access(out_dir, os.W_OK | os.X_OK):
        problem = "the output directory %s is not writable" % out_dir
    ids = {}
    for p in paths:
        try:
            st = os.stat(p)
            ids.setdefault((st.st_dev, st.st_ino), p)
        except OSError:
            pass
    names, plan = {}, []
    for p in paths:
        name = os.path.basename(os.path.normpath(p))
        out, why = None, problem
        if why is None and os.path.isdir(p):
            why = "%s is a directory" % p
        elif why is None and name in names:
            why = "another file of the set, %s, has the same name %s: its output would be overwritten" % (
                names[name], name)
        elif why is None:
            names[name] = p
            out = os.path.join(out_dir, name)
            try:
                st = os.stat(out)
                if (st.st_dev, st.st_ino) in ids:
                    why = "the output %s would replace the input %s of the set" % (out, ids[(st.st_dev, st.st_ino)])
            except OSError:
                pass
        plan.append((p, None if why else out, why))
    return plan


def redact_many(paths: Iterable[PathLike], out_dir: PathLike, workers: Optional[int] = None,
                **job) -> "Iterable[BatchResult]":
    """Redacts every file of paths into out_dir (each output named as its
    input) with the same job (redact's keyword arguments), on `workers`
    threads (default: the processors this process may use), and yields a
    BatchResult for each file as it finishes. A file that fails does not
    stop the others. The library runs outside the interpreter's lock, so
    the threads redact at once."""
    import concurrent.futures
    paths = [os.fsdecode(os.fspath(p)) for p in paths]
    if workers is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    if workers < 1:
        raise ValueError("workers must be at least 1")

    def one(src, dst):
        try:
            r = redact(src, dst, **job)
            return BatchResult(src, "redacted", dst, r.matches, r.per_term, "")
        except Error as e:
            return BatchResult(src, "refused", None, 0, {}, str(e))

    plan = _plan_outputs(paths, out_dir)
    for src, dst, why in plan:
        if why is not None:
            yield BatchResult(src, "refused", None, 0, {}, why)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(workers, len(plan) or 1))) as pool:
        futures = [pool.submit(one, src, dst) for src, dst, why in plan if why is None]
        for f in concurrent.futures.as_completed(futures):
            yield f.result()


def _call(fn, *args):
    result = fn(*args)
    message = _lib.inkveil_last_error().decode("utf-8", "replace")
    return result, message


def redact_text(src, dst, text, color=(0, 0, 0)):
    """Writes dst: src without any occurrence of text (ASCII letters match in
    either case), boxes of color painted where it was, hidden information
    removed. Nothing is written unless every occurrence could be removed."""
    ok, message = _call(_lib.inkveil_text, _path(src, "src"), _path(dst, "dst"), _text(text),
                        *_color(color))
    if ok == 2:
        raise PagesUnread(message)
    if ok != 1:
        raise Error(message)


def redact_regions(src, dst, regions, color=(0, 0, 0)):
    """Writes dst: src with everything inside each region removed and painted
    over, all regions in one pass."""
    recs = []
    for r in regions:
        try:
            page, x, y, w, h = r
            recs.append(_Region(float(page), float(x), float(y), float(w), float(h)))
        except (TypeError, ValueError):
            raise TypeError("each region must be (page, x, y, width, height) numbers, got %r" % (r,))
    # An empty list goes to the library too, which refuses it in its words.
    array = (_Region * len(recs))(*recs) if recs else None
    ok, message = _call(_lib.inkveil_regions, _path(src, "src"), _path(dst, "dst"), array,
                        len(recs), *_color(color))
    if ok != 1:
        raise Error(message)


def count_matches(src, text):
    """The number of matches of text that redact_text would remove."""
    n, message = _call(_lib.inkveil_count_matches, _path(src, "src"), _text(text))
    if n < 0:
        raise Error(message)
    return n
