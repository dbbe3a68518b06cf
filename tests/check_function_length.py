#!/usr/bin/env python3
"""Lists the functions in src/ whose bodies run over a line limit.

A long function is one a reader cannot hold in mind as a list of steps; the
house keeps every function under about 120 lines so that each reads as the
phases it runs. This reads C++ as text: comments, strings and character
literals are blanked, then braces are matched. A brace opened directly in a
namespace, an extern block or a record, after a header that ends in a
parameter list (and is no initializer or control statement), starts a
function; lambdas and blocks inside it count as its own lines. A function's
length runs from the first line of its header to its closing brace.

Usage: check_function_length.py [--limit N] [--list] [ROOT]
With --list it prints every function over the limit and exits 0; without, it
exits 1 when any function outside the exemptions is over the limit.
"""

import os
import re
import sys

# Functions allowed past the limit, with the reason. The inflate decoder's
# inner loop keeps its bit buffer in locals across every symbol; splitting it
# would cost the decoder's speed.
EXEMPT = {
    ("src/inflate/inflate.cpp", "codes"): "inflate's inner loop",
}

SOURCE_ENDINGS = (".cpp", ".cc", ".h", ".hpp", ".c")
CONTROL = {"if", "for", "while", "switch", "catch", "do", "else", "try", "return"}
SCOPES = ("namespace", "struct", "class", "union", "enum")


def blank_text(text):
    """The text with comments, strings and character literals turned to
    spaces, newlines kept, so that positions and line numbers hold."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()) and i + 1 < n and text[i + 1].isalnum():
                i += 1  # a digit separator such as 1'000
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            # A preprocessor line, with its continuations.
            j = i
            while True:
                e = text.find("\n", j)
                if e < 0:
                    e = n
                    break
                if e > 0 and text[e - 1] == "\\":
                    j = e + 1
                    continue
                break
            for k in range(i, e):
                if out[k] != "\n":
                    out[k] = " "
            i = e
        else:
            i += 1
    return "".join(out)


def function_name(header):
    """The name before the header's outermost parameter list, or None when
    the header is no function's."""
    h = " ".join(header.split())
    if not h:
        return None
    first = re.match(r"[A-Za-z_]\w*", h)
    if first and (first.group(0) in CONTROL or first.group(0) in SCOPES or first.group(0) == "extern"):
        return None
    if h.startswith("template") and not re.search(r">\s*[\w:~<>,*& ]+\(", h):
        return None
    depth = 0
    for k, ch in enumerate(h):
        if ch == "(":
            if depth == 0:
                m = re.search(r"(~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*|operator\s*\S+)\s*$", h[:k])
                if not m:
                    return None
                name = m.group(1).replace(" ", "")
                if name.split("::")[-1] in CONTROL:
                    return None
                if "=" in re.sub(r"operator\s*\S+|[<>!=]=", "", h[:k]):
                    return None
                return name
            depth += 1
        elif ch == ")":
            depth -= 1
    return None


def functions(path):
    """(name, first line, last line) of every function defined in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank_text(f.read())
    found = []
    # Each open scope: kind ("ns", "record", "fn", "block") and, for a
    # function, its name and first line.
    stack = []
    header_start = None
    last_fn = None
    line = 1
    for pos, ch in enumerate(text):
        if ch == "\n":
            line += 1
            continue
        in_fn = any(s[0] == "fn" for s in stack)
        if in_fn:
            if ch == "{":
                stack.append(("block",))
            elif ch == "}":
                top = stack.pop()
                if top[0] == "fn":
                    last_fn = [top[1], top[2], line]
                    found.append(last_fn)
            continue
        if ch == "{":
            start = header_start if header_start is not None else pos
            header = text[start:pos]
            first = re.match(r"\s*([A-Za-z_]\w*)", header)
            word = first.group(1) if first else ""
            if word == "catch" and last_fn is not None:
                # A function-try-block's handler belongs to its function.
                stack.append(("fn", last_fn[0], last_fn[1]))
                found.remove(last_fn)
            else:
                name = function_name(header)
                if name is not None:
                    stack.append(("fn", name, text.count("\n", 0, start) + 1))
                elif word in ("namespace", "extern"):
                    stack.append(("ns",))
                elif word in ("struct", "class", "union") and "=" not in header:
                    stack.append(("record",))
                else:
                    stack.append(("block",))
            header_start = None
        elif ch == "}":
            if stack:
                stack.pop()
            header_start = None
        elif ch == ";":
            header_start = None
            last_fn = None
        elif ch == ":" and header_start is not None and re.search(r"\b(public|private|protected)\s*$", text[header_start:pos]):
            header_start = None
        elif not ch.isspace() and header_start is None:
            header_start = pos
    return [(n, a, b) for n, a, b in found]


def main(argv):
    limit = 120
    listing = False
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--limit":
            limit = int(args.pop(0))
        elif a == "--list":
            listing = True
        else:
            root = a
    root = os.path.abspath(root)
    over = []
    for base, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            for fn, first, last in functions(path):
                length = last - first + 1
                if length > limit:
                    over.append((length, rel, first, fn))
    over.sort(key=lambda r: (-r[0], r[1], r[2]))
    failing = 0
    for length, rel, first, fn in over:
        short = fn.split("::")[-1]
        why = EXEMPT.get((rel, short))
        note = f"  (exempt: {why})" if why else ""
        if not why:
            failing += 1
        print(f"{length:5d}  {rel}:{first}  {fn}{note}")
    if not over:
        print(f"no function over {limit} lines")
    return 0 if listing or failing == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
