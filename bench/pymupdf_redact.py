#!/usr/bin/python3
"""The PyMuPDF cell of the side-by-side benchmark: the usual way to redact
a word with it (search every page, one redaction annotation per hit, apply,
save with garbage collection and compression).

Usage: pymupdf_redact.py IN OUT WORD   prints the number of hits
"""
import ctypes
import sys

import fitz

# The binding packaged in Debian 12 drops a reference to its type-table
# capsule on some calls (search, annotation, redaction); once the capsule is
# freed, every object it returns is a bare pointer and the script dies with
# "'SwigPyObject' object has no attribute 'thisown'". A large extra count
# keeps the capsule alive for the whole run; nothing else is changed.
_capsule = sys.modules["swig_runtime_data4"].type_pointer_capsule
ctypes.c_ssize_t.from_address(id(_capsule)).value += 1 << 40


def main(src, dst, word):
    doc = fitz.open(src)
    hits = 0
    for page in doc:
        rects = page.search_for(word)
        for r in rects:
            page.add_redact_annot(r, fill=(0, 0, 0))
        hits += len(rects)
        if rects:
            page.apply_redactions()
    doc.save(dst, garbage=3, deflate=True)
    print(hits)


if __name__ == "__main__":
    main(*sys.argv[1:4])
