"""Prints where a module installed under PREFIX belongs for this interpreter,
relative to PREFIX:

    python3 site_dir.py PREFIX

The interpreter's own site directories in PREFIX's lib directory come first,
so that on a Debian system /usr/local gives lib/python3.X/dist-packages and
/usr gives lib/python3/dist-packages, both of which its python3 reads. For any other
prefix it is the standard layout laid over that prefix,
lib/python3.X/site-packages, which such a prefix's interpreter would read
and which PYTHONPATH can name otherwise.
"""

import os
import site
import sys
import sysconfig


def site_dir(prefix):
    prefix = os.path.normpath(os.path.abspath(prefix))
    candidates = []
    if hasattr(site, "getsitepackages"):  # some virtual environments lack it
        candidates += site.getsitepackages()
    candidates.append(sysconfig.get_path("purelib"))
    for d in candidates:
        rel = os.path.relpath(os.path.normpath(d), prefix)
        # Only the prefix's own lib directories: /usr must not take the
        # directory of /usr/local because it lies beneath.
        if rel.split(os.sep)[0] in ("lib", "lib64"):
            return rel
    laid_over = sysconfig.get_path("purelib", "posix_prefix",
                                   vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(laid_over, prefix)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: site_dir.py PREFIX")
    print(site_dir(sys.argv[1]))
