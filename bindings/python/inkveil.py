"""Python access to the inkveil PDF redaction library, through ctypes.

    import inkveil
    inkveil.count_matches("in.pdf", "secret")                  # -> int
    inkveil.redact_text("in.pdf", "out.pdf", "secret")          # black boxes
    inkveil.redact_regions("in.pdf", "out.pdf",
                           [(1, 72, 700, 200, 20)], color=(255, 0, 0))

Paths may be str, bytes or any os.PathLike. Search texts may be str (encoded
as Latin-1, the single-byte encoding the library matches against) or bytes.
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
import os
import threading
from collections import namedtuple

__all__ = ["Error", "PagesUnread", "Region", "redact_text", "redact_regions", "count_matches"]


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
    lib.inkveil_last_error.argtypes = []
    lib.inkveil_last_error.restype = c_char_p
    return lib


_lib = _declare(_load(_library_candidates()))

# The library keeps its last-error text in one process-wide buffer and runs
# one job at a time; the lock keeps a job and the reading of its message
# together when several Python threads use the module.
_lock = threading.Lock()


def _path(p, what):
    b = os.fsencode(p)
    if b"\0" in b:
        raise ValueError("%s must not contain NUL characters" % what)
    return b


def _text(t):
    if isinstance(t, str):
        try:
            t = t.encode("latin-1")
        except UnicodeEncodeError:
            raise ValueError("text must be encodable as Latin-1 (one byte per character)")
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


def _call(fn, *args):
    with _lock:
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
