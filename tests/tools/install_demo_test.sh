#!/usr/bin/env bash
# Installs this build into a temporary prefix and plays the demo from there, with the
# installed tools only: what a team gets after cmake --install and a PATH entry.
#
#   install_demo_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vorn-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > "$prefix.install.log" 2>&1 || { cat "$prefix.install.log" >&2; rm -f "$prefix.install.log"; exit 1; }
rm -f "$prefix.install.log"
for file in bin/vorn-player bin/vorn-pack bin/vorn-serve bin/vorn-types share/vorn/types/CS.lua \
            share/doc/vorn/README.md share/doc/vorn/docs/scripting.md share/doc/vorn/docs/android.md share/vorn/examples/demo/run-demo \
            share/vorn/java/host/com/vorn/host/NativeHost.class share/vorn/java/host/com/vorn/host/VornHost.class; do
  [ -e "$prefix/$file" ] || { echo "install_demo_test: $prefix/$file was not installed" >&2; exit 1; }
done
# A cross build's player starts through its emulator (VORN_EMULATOR, set by its tests).
emulate=()
[ -n "${VORN_EMULATOR:-}" ] && emulate=("$VORN_EMULATOR")
"${emulate[@]}" "$(PATH="$prefix/bin:$PATH" command -v vorn-player)" --help > /dev/null

# run-demo takes the prefix as its build folder: it runs $prefix/bin/vorn-*.
out=$("$prefix/share/vorn/examples/demo/run-demo" "$prefix" --work "$prefix/work" --once 2>&1) || {
  echo "$out" >&2
  echo "install_demo_test: the demo failed from the installed prefix" >&2
  exit 1
}
grep -q '^demo: all runs done: run 1 downloaded 1 file(s)$' <<< "$out" || {
  echo "$out" >&2
  echo "install_demo_test: the demo did not finish every step" >&2
  exit 1
}
echo "install_demo_test: the demo played from $prefix"
