#!/usr/bin/env bash
# stage-check-case.sh CHECK-STAGES CASE: runs the stage check on a scratch tree holding one include and
# compares its exit status and message with what CASE expects.
set -euo pipefail
check="$1" case="$2"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

order=$'common\nexif pipeline\nimageoutput\ndriver'
folders=(common exif pipeline imageoutput driver)
# CASE: the including file, the line it holds, the exit status and the text the check must print; some
# cases add a second including file.
case "$case" in
EarlierStage) file=imageoutput/A.cpp include='#include "common/B.hpp"' status=0 message='' ;;
SameLine) file=exif/A.cpp include='#include "pipeline/B.hpp"' status=0 message='' ;;
MutualInclude) file=exif/A.cpp include='#include "pipeline/B.hpp"' status=1 message='exif and pipeline include each other: heic-lib/source/exif/A.cpp:2 and heic-lib/source/pipeline/C.cpp:2'
    second=pipeline/C.cpp secondInclude='#include "exif/D.hpp"' ;;
LaterStage) file=common/A.hpp include='#include <exif/B.hpp>' status=1 message='common/A.hpp:2: common includes exif' ;;
DriverFromAStage) file=pipeline/A.cpp include='  #  include "driver/B.hpp"' status=1 message='pipeline includes driver' ;;
UnlistedStage) file=extra/A.cpp include='#include "driver/B.hpp"' status=1 message='heic-lib/source/extra is not in the stage order' ;;
NoOrder) file=common/A.cpp include='' status=1 message='gives no stage order' order='' ;;
*) echo "unknown case $case" >&2 && exit 2 ;;
esac

for folder in "${folders[@]}"; do
    mkdir -p "$root/heic-lib/source/$folder"
done
mkdir -p "$(dirname "$root/heic-lib/source/$file")"
printf '#pragma once\n%s\n' "$include" >"$root/heic-lib/source/$file"
if [[ -n "${second:-}" ]]; then
    printf '#pragma once\n%s\n' "$secondInclude" >"$root/heic-lib/source/$second"
fi
if [[ -n "$order" ]]; then
    # shellcheck disable=SC2016 # the backticks fence the Markdown blocks
    printf '# Project\n\n### Stage order\n\nText.\n\n```\n%s\n```\n\n```\nother block\n```\n' "$order" >"$root/README.md"
else
    printf '# Project\n' >"$root/README.md"
fi

actual=0
output="$("$check" "$root" 2>&1)" || actual=$?
echo "$output"
if [[ $actual -ne $status ]]; then
    echo "exit status $actual, expected $status" >&2
    exit 1
fi
if [[ -n "$message" && "$output" != *"$message"* ]]; then
    echo "the output does not say: $message" >&2
    exit 1
fi
if [[ $status -eq 0 && -n "$output" ]]; then
    echo "a passing check printed something" >&2
    exit 1
fi
