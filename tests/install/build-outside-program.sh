#!/usr/bin/env bash
# build-outside-program.sh BUILD_DIR PROGRAM.cpp COMPILER PKG_CONFIG [ARGUMENT...]
# Installs the build into a scratch prefix, builds the program against it and runs it with the arguments.
set -euo pipefail
build="$1" program="$2" compiler="$3" pkgconfig="$4"
shift 4
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
# The public headers stand on their own: a user of the library compiles without FFmpeg's headers.
if grep -rnE '#include *[<"](libav|libsw)' "$prefix/include"; then
    echo "an installed header includes an FFmpeg header" >&2
    exit 1
fi
pcdir="$(dirname "$(find "$prefix" -name heic.pc -print -quit)")"
flags="$(PKG_CONFIG_PATH="$pcdir" "$pkgconfig" --cflags --libs heic)"
# shellcheck disable=SC2086 # the flags are a list of words
"$compiler" "$program" -o "$prefix/outside-program" $flags
"$prefix/outside-program" "$@"
