#!/usr/bin/env python3
"""The bundled sample is exactly what examples/make_sample.py writes, and it
holds each thing the sample exists to show.

    sample_test.py SOURCE_DIR
"""

import os
import re
import sys

source = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(source, "examples"))
import make_sample  # noqa: E402

with open(os.path.join(source, "examples", "sample.pdf"), "rb") as f:
    committed = f.read()
made = make_sample.build()
if made != committed:
    sys.exit("examples/sample.pdf differs from what examples/make_sample.py writes; "
             "run python3 examples/make_sample.py and commit the result")

wanted = {
    "standard-14 fonts": rb"/BaseFont /(Helvetica|Times-Roman|Courier) ",
    "a Form XObject painted by a page": rb"/Subtype /Form [^\n]*\nstream\nBT ",
    "a link annotation": rb"/Subtype /Link .*/URI \(",
    "an information dictionary": rb"/Info \d+ 0 R",
    "a bookmark": rb"/Outlines \d+ 0 R.*/Title \(",
    "a form field with a value": rb"/AcroForm << /Fields \[.*/FT /Tx [^\n]*/V \(",
    "compressed page content": rb"/Filter /FlateDecode",
}
missing = [what for what, pattern in wanted.items() if not re.search(pattern, made, re.S)]
if missing:
    sys.exit("the sample lacks " + ", ".join(missing))
print("sample ok")
