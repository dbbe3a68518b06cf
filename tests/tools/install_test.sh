#!/usr/bin/env bash
# Installs the built library into a temporary prefix and uses it from there
# the ways another project would: the C example built through pkg-config and
# through the CMake package, the installed command, the installed Python
# module with nothing but its site directory on the module path, and the
# source tree's module finding the library on the system's library path.
# Reuses the existing build; nothing is compiled but the example.
#
#   install_test.sh BUILD_DIR SOURCE_DIR PYTHON [C_FLAGS]
# PYTHON is the interpreter the build was configured with. C_FLAGS are added
# to the example's compilation (the sanitizer build passes its sanitizer
# flags, without which its library cannot be loaded).
# INKVEIL_TEST_PRELOAD, when set, is preloaded into the Python checks only
# (with leak checks off: the interpreter's own allocations are no leaks of ours).
set -euo pipefail
build=$1
src=$(cd "$2" && pwd -P)
python=$3
cflags=${4:-}
tmp=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$tmp"' EXIT
sample=$src/examples/sample.pdf

# Staged under DESTDIR, as packagers install: a module directory outside
# the prefix (the site directory of an interpreter named when configuring)
# lands in the stage too, never in the machine's own.
root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
prefix=$root$tmp/prefix

pc=$(find "$prefix" -name inkveil.pc)
[ -n "$pc" ] || { echo "no inkveil.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(cd "$(pkg-config --variable=libdir inkveil)" && pwd -P)
version=$(pkg-config --modversion inkveil)
[ -f "$(pkg-config --variable=includedir inkveil)/inkveil.h" ] || { echo "header not installed"; exit 1; }
# The licence: its text installed, and named in both package descriptions.
cmp -s "$src/LICENSE" "$prefix/share/doc/inkveil/LICENSE" || { echo "LICENSE not installed"; exit 1; }
grep -qx 'License: Apache-2.0' "$pc" || { echo "inkveil.pc names no licence"; exit 1; }
grep -q '^set(inkveil_LICENSE "Apache-2.0")$' "$(find "$prefix" -name inkveilConfig.cmake)" ||
  { echo "the CMake package names no licence"; exit 1; }
soname=$(readelf -d "$libdir/libinkveil.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ "$soname" != "libinkveil.so.${version%%.*}" ]; then
  echo "SONAME is '$soname', expected libinkveil.so.${version%%.*}"
  exit 1
fi

# Runs one build of the example and checks that it used the installed
# library and redacted the sample.
check_example() {
  local exe=$1 out=$tmp/$2.pdf
  local said deps
  deps=$(ldd "$exe")  # captured first: grep -q quitting early must not fail ldd
  grep -q "$libdir/libinkveil.so.${version%%.*}" <<<"$deps" ||
    { echo "$exe does not use the installed library:"; echo "$deps"; exit 1; }
  said=$("$exe" "$sample" "$out" Confidential)
  [ "$said" = "5 matches of \"Confidential\" removed; redacted copy written to $out" ] ||
    { echo "unexpected output from $exe: $said"; exit 1; }
  [ "$("$prefix/bin/inkveil" count "$out" Confidential)" = 0 ] || { echo "$out not redacted"; exit 1; }
}

# shellcheck disable=SC2046,SC2086  # word splitting of the flags is wanted
${CC:-cc} $cflags "$src/examples/example.c" $(pkg-config --cflags --libs inkveil) \
  -Wl,-rpath,"$libdir" -o "$tmp/example-pkgconfig"
check_example "$tmp/example-pkgconfig" pkgconfig

cmake -S "$src/examples" -B "$tmp/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$tmp/example-cmake" >/dev/null
check_example "$tmp/example-cmake/example" cmake

[ "$("$prefix/bin/inkveil" --version)" = "inkveil $version" ] || { echo "installed inkveil broken"; exit 1; }

# The installed module: in the site directory the build chose (a relative
# one laid over the temporary prefix, an absolute one staged under DESTDIR),
# for the interpreter it chose (python-module.txt); importable by that
# interpreter with only that directory added to the module path, and
# finding the installed library with no setting.
{ read -r module_python; read -r module_dir; } <"$build/python-module.txt"
case $module_dir in
  /*) site=$root$module_dir ;;
  *) site=$prefix/$module_dir ;;
esac
[ -f "$site/inkveil/__init__.py" ] ||
  { echo "the Python module is not installed in $site:"; find "$root" -path '*python*'; exit 1; }
mkdir "$tmp/empty"
said=$(cd "$tmp/empty" && env -u INKVEIL_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$site" \
  PYTHONDONTWRITEBYTECODE=1 \
  ${INKVEIL_TEST_PRELOAD:+LD_PRELOAD="$INKVEIL_TEST_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
  "$module_python" -c "import inkveil; print(inkveil._lib._name, inkveil.count_matches('$sample', 'Confidential'))")
[ "$said" = "$libdir/libinkveil.so.${version%%.*} 5" ] ||
  { echo "the installed Python module said '$said'"; exit 1; }

mkdir "$tmp/py"
cp "$src/bindings/python/inkveil.py" "$tmp/py/"
n=$(cd "$tmp/py" && env -u INKVEIL_LIBRARY LD_LIBRARY_PATH="$libdir" PYTHONDONTWRITEBYTECODE=1 \
  ${INKVEIL_TEST_PRELOAD:+LD_PRELOAD="$INKVEIL_TEST_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
  "$python" -c "import inkveil; print(inkveil.count_matches('$sample', 'Confidential'))")
[ "$n" = 5 ] || { echo "Python module through the library path counted '$n'"; exit 1; }
echo "install ok: $prefix held the library ($soname), header, inkveil.pc, the CMake package and the Python module"
