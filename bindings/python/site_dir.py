"""Where the Python module belongs for this interpreter, given the install
prefix:

    python3 site_dir.py PREFIX

Prints a directory and exits 0 when this interpreter reads a site directory
inside PREFIX (relative to PREFIX: on a Debian system /usr/local gives
lib/python3.X/dist-packages and /usr gives lib/python3/dist-packages, a
virtual environment's own prefix its lib/python3.X/site-packages). When it
reads none, exits 1 and prints two lines: the interpreter's own site
directory (absolute), then the standard layout laid over PREFIX
(lib/python3.X/site-packages, relative), which only PYTHONPATH can name.
"""

import os
import site
import sys
import sysconfig


def _candidates():
    found = []
    if hasattr(site, "getsitepackages"):  # some virtual environments lack it
        found += site.getsitepackages()
    found.append(sysconfig.get_path("purelib"))
    return [os.path.normpath(d) for d in found]


def read_inside(prefix):
    """The site directory this interpreter reads inside prefix, relative to
    it, or None."""
    prefix = os.path.normpath(os.path.abspath(prefix))
    for d in _candidates():
        rel = os.path.relpath(d, prefix)
        # Only the prefix's own lib directories: /usr must not take the
        # directory of /usr/local because it lies beneath.
        if rel.split(os.sep)[0] in ("lib", "lib64"):
            return rel
    return None


def own_site_dir():
    """The directory this interpreter installs pure modules into, if it is on
    its module path (it is, but for unusual builds), else the first site
    directory that is."""
    path = [os.path.normpath(p) for p in sys.path]
    for d in _candidates():
        if d in path:
            return d
    return _candidates()[0]


def laid_over(prefix):
    prefix = os.path.normpath(os.path.abspath(prefix))
    d = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(d, prefix)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: site_dir.py PREFIX")
    inside = read_inside(sys.argv[1])
    if inside is not None:
        print(inside)
        sys.exit(0)
    print(own_site_dir())
    print(laid_over(sys.argv[1]))
    sys.exit(1)
