"""The build backend behind pyproject.toml: `pip install .` builds the
library with CMake and installs it inside the Python package, beside the
module, where the module looks first after INKVEIL_LIBRARY.

It needs nothing but the standard library, CMake and a C++ compiler: no
setuptools or wheel, so `pip install .` works in a fresh virtual
environment with or without --no-build-isolation, and without a network.

A wheel holds:
    inkveil/__init__.py        the module (bindings/python/inkveil.py)
    inkveil/libinkveil.so.0    the library, under its SONAME
    inkveil-VERSION.dist-info/ METADATA, WHEEL, RECORD, LICENSE

The module is pure Python (ctypes), so one wheel serves every Python 3;
the library makes it specific to the platform (py3-none-linux_x86_64).

Settings (pip's --config-settings, or the environment):
    cmake-args / INKVEIL_CMAKE_ARGS  more arguments for the CMake configure
    CMAKE_BUILD_PARALLEL_LEVEL       how many jobs the compilation runs
"""

import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

# The root of the source tree: this file is bindings/python/packaging/.
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
NAME = "inkveil"
SONAME = "libinkveil.so.0"


def _project():
    """name, version, summary, licence and Python requirement from the
    [project] table of pyproject.toml. Read by hand: tomllib only came with
    Python 3.11, and the table holds plain strings."""
    with open(os.path.join(SOURCE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.M | re.S)
    if table is None:
        raise RuntimeError("pyproject.toml has no [project] table")
    fields = dict(re.findall(r'^([\w-]+)\s*=\s*"([^"]*)"', table.group(1), re.M))
    lic = re.search(r'^license\s*=\s*\{\s*text\s*=\s*"([^"]*)"', table.group(1), re.M)
    fields["license"] = lic.group(1) if lic else ""
    return fields


def _metadata():
    p = _project()
    lines = ["Metadata-Version: 2.1", "Name: " + p["name"], "Version: " + p["version"],
             "Summary: " + p.get("description", ""), "License: " + p["license"],
             "License-File: LICENSE"]
    if p.get("requires-python"):
        lines.append("Requires-Python: " + p["requires-python"])
    return "\n".join(lines) + "\n"


def _dist_info():
    p = _project()
    return "%s-%s.dist-info" % (p["name"], p["version"])


def _tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "py3-none-" + platform


def _cmake_args(config_settings):
    args = shlex.split(os.environ.get("INKVEIL_CMAKE_ARGS", ""))
    extra = (config_settings or {}).get("cmake-args", "")
    args += extra if isinstance(extra, list) else shlex.split(extra)
    return args


def _build_library(build_dir, config_settings):
    """Builds the shared library alone (no tests, no program) and returns the
    path of the built file."""
    configure = ["cmake", "-S", SOURCE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DINKVEIL_TESTS=OFF", "-DPython3_EXECUTABLE=" + sys.executable]
    subprocess.run(configure + _cmake_args(config_settings), check=True, stdout=sys.stderr)
    build = ["cmake", "--build", build_dir, "--target", "inkveil"]
    if not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
        build += ["-j", str(os.cpu_count() or 2)]
    subprocess.run(build, check=True, stdout=sys.stderr)
    return os.path.realpath(os.path.join(build_dir, SONAME))


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (arcname, digest, len(data))


def _write_wheel(path, files):
    """files: (arcname, bytes, executable) in order; RECORD is added last."""
    record = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data, executable in files:
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if executable else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
            record.append(_record_line(arcname, data))
        name = _dist_info() + "/RECORD"
        record.append(name + ",,")
        z.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), "\n".join(record) + "\n")


def _read(*parts):
    with open(os.path.join(SOURCE, *parts), "rb") as f:
        return f.read()


# The hooks pip calls.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    p = _project()
    tag = _tag()
    build_dir = tempfile.mkdtemp(prefix="inkveil-wheel-")
    try:
        with open(_build_library(build_dir, config_settings), "rb") as f:
            library = f.read()
    finally:
        shutil.rmtree(build_dir, ignore_errors=True)
    info = _dist_info()
    wheel_meta = "Wheel-Version: 1.0\nGenerator: inkveil_build\nRoot-Is-Purelib: false\nTag: %s\n" % tag
    files = [
        (NAME + "/__init__.py", _read("bindings", "python", "inkveil.py"), False),
        (NAME + "/" + SONAME, library, True),
        (info + "/METADATA", _metadata().encode(), False),
        (info + "/WHEEL", wheel_meta.encode(), False),
        (info + "/LICENSE", _read("LICENSE"), False),
    ]
    name = "%s-%s-%s.whl" % (p["name"], p["version"], tag)
    _write_wheel(os.path.join(wheel_directory, name), files)
    return name


def build_sdist(sdist_directory, config_settings=None):
    """The source tree as it is, without build directories, version control
    or caches, with PKG-INFO at its top."""
    p = _project()
    base = "%s-%s" % (p["name"], p["version"])
    skip_top = {".git", "build"}

    def keep(info):
        rel = info.name.split("/", 1)[1] if "/" in info.name else ""
        top = rel.split("/", 1)[0]
        if top in skip_top or top.startswith("build-") or "__pycache__" in rel.split("/"):
            return None
        return info

    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as tar:
        tar.add(SOURCE, arcname=base, filter=keep)
        data = _metadata().encode()
        info = tarfile.TarInfo(base + "/PKG-INFO")
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return name
