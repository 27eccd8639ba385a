#!/usr/bin/env bash
# run-installed-heicconv.sh BUILD_DIR: installs the build into a scratch prefix, moves the whole install
# elsewhere, and runs heicconv from there: it finds its engine module from its own place, whatever the prefix.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
versions="$("$scratch/moved/bin/heicconv" --version --verbose)"
if ! grep -q '^libavcodec [0-9]' <<<"$versions"; then
    echo "the installed heicconv did not load its engine: $versions"
    exit 1
fi
