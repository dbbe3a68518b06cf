#!/usr/bin/env bash
# The Python module as Python users and packagers get it:
#   - pip install --no-build-isolation SOURCE in a fresh virtual environment
#     of each interpreter at hand (the python3 first on PATH, which may be a
#     pyenv one, and the system's /usr/bin/python3): the module imports from
#     anywhere with no setting, uses the library installed beside it,
#     carries its version and licence, and pip uninstall removes it whole;
#   - the interpreter and directory cmake --install would use, for the
#     configure settings that choose them: the interpreter must read that
#     directory.
#
#   python_package_test.sh SOURCE_DIR VERSION
set -euo pipefail
src=$(cd "$1" && pwd -P)
version=$2
tmp=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$tmp"' EXIT
sample=$src/examples/sample.pdf
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PYTHONDONTWRITEBYTECODE=1
unset INKVEIL_LIBRARY PYTHONPATH
mkdir "$tmp/empty"

pythons=()
for p in "$(command -v python3)" /usr/bin/python3; do
  [ -x "$p" ] || continue
  real=$("$p" -c 'import sys; print(sys.base_prefix)')
  dup=0
  for q in "${pythons[@]}"; do
    [ "$("$q" -c 'import sys; print(sys.base_prefix)')" = "$real" ] && dup=1
  done
  [ "$dup" = 1 ] || pythons+=("$p")
done

n=0
for python in "${pythons[@]}"; do
  n=$((n + 1))
  venv=$tmp/venv$n
  "$python" -m venv "$venv"
  "$venv/bin/pip" install -q --no-build-isolation "$src" >"$tmp/pip$n.log" 2>&1 ||
    { cat "$tmp/pip$n.log"; echo "pip install failed for $python"; exit 1; }
  site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
  said=$(cd "$tmp/empty" && "$venv/bin/python" -c "
import importlib.metadata as m, inkveil
meta = m.metadata('inkveil')
print(inkveil._lib._name, inkveil.count_matches('$sample', 'Confidential'), meta['Version'], meta['License'])")
  [ "$said" = "$site/inkveil/libinkveil.so.0 5 $version Apache-2.0" ] ||
    { echo "the module pip installed for $python said '$said'"; exit 1; }
  [ -f "$site/inkveil-$version.dist-info/LICENSE" ] || { echo "no LICENSE in the installed metadata"; exit 1; }
  "$venv/bin/pip" uninstall -q -y inkveil
  left=$(find "$site" -maxdepth 1 -name 'inkveil*')
  [ -z "$left" ] || { echo "pip uninstall left $left"; exit 1; }
done

# Configure-time choices: each setting gives python-module.txt
# (interpreter, directory), and that interpreter must have the directory on
# its module path once installed under PREFIX.
check_choice() {
  local name=$1 prefix=$2
  shift 2
  local dir=$tmp/cfg-$name
  cmake -S "$src" -B "$dir" -DINKVEIL_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  local python where
  { read -r python; read -r where; } <"$dir/python-module.txt"
  case $where in
    /*) ;;
    *) where=$prefix/$where ;;
  esac
  "$python" -c "import sys; sys.exit(0 if '$where' in sys.path else 1)" ||
    { echo "$name: the module would go to $where, which $python does not read"; exit 1; }
}
python3 -m venv "$tmp/cfg-venv"
check_choice default /usr/local
check_choice path-python /usr/local -DPython3_EXECUTABLE="$(command -v python3)"
check_choice venv-python /usr/local -DPython3_EXECUTABLE="$tmp/cfg-venv/bin/python"
check_choice venv-prefix "$tmp/cfg-venv" -DPython3_EXECUTABLE="$tmp/cfg-venv/bin/python"
[ -x /usr/bin/python3 ] && check_choice system-python /usr/local -DPython3_EXECUTABLE=/usr/bin/python3
echo "python package ok: pip install in ${#pythons[@]} virtual environments, the module's place for 5 settings"
