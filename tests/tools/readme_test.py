#!/usr/bin/env python3
"""The README and the documents in docs/, run as a newcomer would follow
them, so that they cannot drift.

    readme_test.py SOURCE_DIR

- Every ```sh block of the README is run, in order, in one shell, from the root of a fresh
  copy of the source tree (without build directories), exactly as written;
  ```python blocks are run there too, with what the shell blocks exported.
  Lines starting with "sudo" or "$(command -v sudo)" change the machine and
  are not run: they must be apt-get lines, and the packages they install
  must be those .ci/run installs on a fresh Debian machine (and are
  resolved by apt-get in simulation where its package lists are present).
- In ```text blocks of the README and of docs/, each "$ command" line is
  run (after the sh blocks, in the same tree) and must print the lines that
  follow it; other lines starting with "inkveil " must appear in the
  program's --help text.
- ```c and ```cmake blocks, there and in docs/, must be verbatim parts of
  the example files.
- Every relative link of the README and of docs/ names a file that exists.
- The table of messages (docs/messages.md) must list every message the
  library's sources can set, and nothing else.

The nested "bash scripts/test.sh" sees INKVEIL_README_TEST set and so does
not register this test again.
"""

import codecs
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    sys.stderr.write("README test: " + message + "\n")
    sys.exit(1)


def blocks(readme):
    """(language, text) of each fenced block, in order."""
    return re.findall(r"^```(\w*)\n(.*?)^```$", readme, re.M | re.S)


def apt_packages(command):
    words = command.replace("\\\n", " ").split()
    return sorted(w for w in words[words.index("install") + 1:] if not w.startswith("-"))


# "sudo", or "$(command -v sudo)", which is sudo where there is one and
# nothing for root without it.
SUDO = re.compile(r"(?:sudo|\$\(command -v sudo\)) ")


def check_sudo_line(line, source):
    if not re.match(SUDO.pattern + r"apt-get (update|install)\b", line):
        fail("a sudo line that is not an apt-get line cannot be tested: " + line)
    if " install" not in line:
        return
    wanted = apt_packages(line)
    with open(os.path.join(source, ".ci", "run")) as f:
        ci = re.search(r"^apt-get install(?:[^\n]*\\\n)*[^\n]*$", f.read(), re.M)
    if ci is None or apt_packages(ci.group(0)) != wanted:
        fail("the README installs %s but .ci/run installs %s" %
             (wanted, apt_packages(ci.group(0)) if ci else "nothing"))
    if shutil.which("apt-get") and glob.glob("/var/lib/apt/lists/*Packages*"):
        sim = subprocess.run(["apt-get", "-s", "install"] + wanted, capture_output=True, text=True)
        if sim.returncode != 0:
            fail("apt-get cannot install the README's packages:\n" + sim.stdout + sim.stderr)


def copy_tree(source, dest):
    top = {"build", ".git", "__pycache__"}

    def ignore(directory, names):
        if os.path.samefile(directory, source):
            return [n for n in names if n in top or n.startswith("build-")]
        return [n for n in names if n == "__pycache__"]

    shutil.copytree(source, dest, ignore=ignore, symlinks=True)


def script_of(readme_blocks, source):
    """The shell script the sh and python blocks make, and the checks of the
    text blocks as (command, expected output) pairs."""
    lines = ["set -euo pipefail", "set -x"]
    transcripts = []
    for lang, text in readme_blocks:
        if lang == "sh":
            for line in text.splitlines():
                if SUDO.match(line) or line.startswith("sudo"):
                    check_sudo_line(line, source)
                else:
                    lines.append(line)
        elif lang == "python":
            lines += ["python3 - <<'INKVEIL_README_PYTHON'", text.rstrip("\n"),
                      "INKVEIL_README_PYTHON"]
        elif lang == "text":
            current = None
            for line in text.splitlines():
                if line.startswith("$ "):
                    current = [line[2:], []]
                    transcripts.append(current)
                elif current is not None:
                    current[1].append(line)
    return "\n".join(lines) + "\n", transcripts


def check_excerpts(readme_blocks, source):
    files = {"c": "examples/example.c", "cmake": "examples/CMakeLists.txt"}
    for lang, text in readme_blocks:
        if lang in files:
            with open(os.path.join(source, files[lang])) as f:
                if text not in f.read():
                    fail("this %s block is not part of %s:\n%s" % (lang, files[lang], text))


def library_messages(source):
    """Every format string passed to set_error under src/, and every one a
    table hands to it (a ".message =" field), adjacent literals and the em
    dash macro joined, escapes decoded."""
    found = set()
    literal = r'"(?:[^"\\]|\\.)*"'
    piece = r'(?:%s|INKVEIL_DASH)' % literal
    for path in glob.glob(os.path.join(source, "src", "**", "*.cpp"), recursive=True):
        with open(path, encoding="utf-8") as f:
            code = f.read()
        for m in re.finditer(r"(?:\bset_error\(|\.message\s*=)\s*((?:%s\s*)+)" % piece, code):
            parts = re.findall(piece, m.group(1))
            raw = "".join("\\xE2\\x80\\x94" if p == "INKVEIL_DASH" else p[1:-1]
                          for p in parts).encode("utf-8")
            found.add(codecs.escape_decode(raw)[0].decode("utf-8"))
    found.discard("%s")  # a forwarding helper, if any, has no text of its own
    return found


MESSAGES = os.path.join("docs", "messages.md")


def documented_messages(table):
    found = re.findall(r"^\| `([^`]+)` \|", table, re.M)
    if not found:
        fail("%s holds no table of messages" % MESSAGES)
    return found


def documents(source):
    """(path relative to source, text) of the README and of docs/*.md."""
    paths = ["README.md"] + sorted(os.path.relpath(p, source) for p in
                                   glob.glob(os.path.join(source, "docs", "*.md")))
    out = []
    for rel in paths:
        with open(os.path.join(source, rel), encoding="utf-8") as f:
            out.append((rel, f.read()))
    return out


def check_links(docs, source):
    for rel, text in docs:
        for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path = os.path.normpath(os.path.join(source, os.path.dirname(rel), target))
            if not os.path.exists(path):
                fail("%s links to %s, which does not exist" % (rel, target))


def check_messages(table, source):
    documented = documented_messages(table)
    # Each printf conversion stands for one <placeholder> in the README.
    patterns = {fmt: re.compile("^" + "<[a-z ]+>".join(
        re.escape(piece) for piece in re.split(r"%[-+ #0-9.]*l?[dsf]", fmt)) + "$")
        for fmt in library_messages(source)}
    for fmt, pattern in sorted(patterns.items()):
        if not any(pattern.match(d) for d in documented):
            fail("%s does not list the message %r" % (MESSAGES, fmt))
    for d in documented:
        if not any(p.match(d) for p in patterns.values()):
            fail("%s lists %r, which the library never sets" % (MESSAGES, d))


def main():
    source = os.path.abspath(sys.argv[1])
    docs = documents(source)
    readme_blocks = blocks(docs[0][1])
    # Only the README's sh and python blocks are run; the text, c and cmake
    # blocks of every document are checked.
    doc_blocks = [b for _, text in docs for b in blocks(text)]
    check_links(docs, source)
    check_messages(dict(docs)[MESSAGES], source)
    check_excerpts(doc_blocks, source)
    script, _ = script_of(readme_blocks, source)
    transcripts = script_of([b for b in doc_blocks if b[0] == "text"], source)[1]

    with tempfile.TemporaryDirectory(prefix="inkveil-readme-") as tmp:
        copy = os.path.join(tmp, "inkveil")
        copy_tree(source, copy)
        env = dict(os.environ, INKVEIL_README_TEST="1", PYTHONDONTWRITEBYTECODE="1")
        for k in ("INKVEIL_LIBRARY", "PYTHONPATH", "PKG_CONFIG_PATH"):
            env.pop(k, None)
        run = subprocess.run(["bash", "-c", script], cwd=copy, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            fail("a README command failed:\n" + run.stdout[-20000:])
        redacted = os.path.join(copy, "build", "sample-redacted.pdf")
        if "redacted copy written to %s\n" % redacted not in run.stdout:
            fail("scripts/demo.sh did not say where the redacted copy went")

        for command, expected in transcripts:
            got = subprocess.run(["bash", "-c", command], cwd=copy, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if got.stdout.splitlines() != expected:
                fail("'%s' printed\n%s\ninstead of\n%s" % (command, got.stdout, "\n".join(expected)))

        help_text = subprocess.run([os.path.join(copy, "build", "tools", "inkveil"), "--help"],
                                   capture_output=True, text=True).stdout
        for lang, text in doc_blocks:
            for line in text.splitlines() if lang == "text" else []:
                if line.startswith("inkveil ") and line not in help_text:
                    fail("--help does not show the README's usage line: " + line)
    print("README ok: %d shell and Python blocks and %d transcripts run" %
          (sum(1 for lang, _ in readme_blocks if lang in ("sh", "python")), len(transcripts)))


if __name__ == "__main__":
    main()
