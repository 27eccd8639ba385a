#!/usr/bin/env bash
# lintian-packages.sh BUILD_DIR: both Debian packages of a release tree pass lintian's default profile with
# neither errors nor warnings. Skips (77) where lintian is missing.
set -euo pipefail
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/install-deps installs it)"; exit 77; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
source "$(dirname "$0")/make-packages.sh"
make_packages "$1" "$out"
# The findings are on standard output; standard error says little more than that lintian runs as root,
# unless lintian itself fails (status 2 and above, where 1 means findings).
status=0
findings="$(lintian "$converter_deb" "$dev_deb" 2>"$out/lintian.err")" || status=$?
if [[ $status -ge 2 ]]; then
    echo "lintian failed ($status):"
    cat "$out/lintian.err"
    exit 1
fi
if [[ -n "$findings" ]]; then
    printf 'lintian found:\n%s\n' "$findings"
    exit 1
fi
