#!/usr/bin/env bash
# completion-test.sh HEICCONV COMPLETION: the bash completion offers every option of --help and nothing else,
# the values of the enumerated options, and folders and the files the converter takes.
set -uo pipefail
heicconv="$1"
source "$2"
failed=0

# Completes the words as bash would with the cursor at the end of the last one.
complete_words() {
    COMP_WORDS=(heicconv "$@")
    COMP_CWORD=$#
    _heicconv
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
    local what="$1" expected="$2" actual="$3"
    if [[ "$expected" != "$actual" ]]; then
        printf '%s: expected\n%s\nbut got\n%s\n' "$what" "$expected" "$actual"
        failed=1
    fi
}

expect "options" "$("$heicconv" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)" "$(complete_words --)"
expect "--image-f" "--image-format" "$(complete_words --image-f)"
expect "image formats" "$(printf '%s\n' jpeg none png)" "$(complete_words --image-format '')"
expect "video formats" "$(printf '%s\n' mov mp4 none)" "$(complete_words --video-format '')"

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/sub"
touch "$folder/a.HEIC" "$folder/b.mov" "$folder/c.txt" "$folder/d.Jpeg"
expect "files" "$(printf '%s\n' "$folder/a.HEIC" "$folder/b.mov" "$folder/d.Jpeg" "$folder/sub")" \
    "$(complete_words "$folder/")"
expect "--output takes folders" "$folder/sub" "$(complete_words -o "$folder/")"
exit $failed
