#!/usr/bin/env bash
# run-example.sh EXAMPLE EXAMPLES_DIR BUILD_OUTSIDE_PROGRAM BUILD_DIR COMPILER PKG_CONFIG CORPUS_DIR
# Builds the example against an install of the build, runs it on corpus files and checks what it prints
# (and, for ConvertFolder, what it writes). Exits 77 (skipped) when the corpus is absent.
set -euo pipefail
example="$1" examples="$2" buildOutside="$3" build="$4" compiler="$5" pkgconfig="$6" corpus="$7"
images="$corpus/images"
if [[ ! -d "$images" ]]; then
    echo "no corpus at $corpus: skipped"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {
    bash "$buildOutside" "$build" "$examples/$example.cpp" "$compiler" "$pkgconfig" "$@" >"$work/output" 2>&1 ||
        echo "exit status $?" >>"$work/output"
    cat "$work/output"
}

# Each line the output must hold.
expect() {
    local line
    for line in "$@"; do
        grep -qxF -- "$line" "$work/output" || { echo "missing from the output: $line" >&2 && exit 1; }
    done
}

case "$example" in
ConvertFolder)
    # Two photos, one in a subfolder, a corrupted file and a text file the walk leaves out.
    mkdir -p "$work/in/sub" "$work/out"
    ln -s "$images/exif-xmp-iptc-64x64.heic" "$work/in/"
    ln -s "$images/alpha-512x512.heic" "$images/corrupted.heic" "$work/in/sub/"
    echo "not a picture" >"$work/in/notes.txt"
    run "$work/in" "$work/out"
    expect "3 of 3 files to convert" "converted exif-xmp-iptc-64x64.heic -> $work/out/exif-xmp-iptc-64x64.jpg" \
        "converted alpha-512x512.heic -> $work/out/alpha-512x512.jpg" \
        "failed corrupted.heic: File is not a valid HEIC file" "progress 66%" "exit status 1"
    for output in exif-xmp-iptc-64x64.jpg alpha-512x512.jpg; do
        [[ "$(head -c 3 "$work/out/$output" | od -An -tx1 | tr -d ' ')" == ffd8ff ]] ||
            { echo "$output is not a JPEG file" >&2 && exit 1; }
    done
    ;;
ListPictures)
    run "$images/exif-xmp-iptc-64x64.heic" "$images/alpha-512x512.heic" "$images/nokia-grid-960x640.heic"
    expect "$images/exif-xmp-iptc-64x64.heic: 4 items, primary 1" "item 1 hvc1 64x64 (primary)" \
        "item 2 Exif metadata of 40960 bytes refers to 1" "item 4 iptc metadata of 99 bytes refers to 1" \
        "item 2 hvc1 512x512 auxiliary urn:mpeg:hevc:2015:auxid:1" \
        "item 1012 grid 960x640 refers to 1002,1005,1008,1011 (primary)"
    ;;
*) echo "unknown example $example" >&2 && exit 2 ;;
esac
