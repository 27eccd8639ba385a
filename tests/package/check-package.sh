#!/usr/bin/env bash
# check-package.sh BUILD_DIR: makes the Debian packages of a release tree with cpack and checks what each
# holds and depends on, the desktop file and AppStream data with their validators, and the manual pages.
# Installs nothing.
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
source "$(dirname "$0")/make-packages.sh"
make_packages "$build" "$out"

failed=0
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
# heicconv's engine module, the one library of the desktop package.
engine_folder="/usr/lib/$multiarch/heic-converter"

# contents_of DEB: the paths of the files and folders a package holds.
contents_of() {
    dpkg-deb -c "$1" | awk '{print $NF}' | sed 's|^\./|/|'
}
# expect_contents DEB PATH...: each path is in the package.
expect_contents() {
    local deb="$1" contents
    shift
    contents="$(contents_of "$deb")"
    for expected in "$@"; do
        grep -qxF "$expected" <<<"$contents" || { echo "missing from $(basename "$deb"): $expected"; failed=1; }
    done
}
# expect_field DEB FIELD WORD...: the control field names each word.
expect_field() {
    local deb="$1" field="$2" value
    shift 2
    value="$(dpkg-deb -f "$deb" "$field")"
    for word in "$@"; do
        grep -qE "(^|[ ,])$word([ ,(]|$)" <<<"$value" || { echo "$field of $(basename "$deb") lacks $word: $value"; failed=1; }
    done
}

expect_contents "$converter_deb" /usr/bin/heicconv /usr/bin/heic-converter \
    /usr/share/applications/heic-converter.desktop /usr/share/icons/hicolor/256x256/apps/heic-converter.png \
    /usr/share/icons/hicolor/scalable/apps/heic-converter.svg /usr/share/man/man1/heicconv.1.gz \
    /usr/share/man/man1/heic-converter.1.gz /usr/share/bash-completion/completions/heicconv \
    /usr/share/thumbnailers/heic-converter.thumbnailer "$engine_folder/heicconv-engine.so" \
    /usr/share/metainfo/org.heicconverter.HEICConverter.metainfo.xml \
    /usr/share/doc/heic-converter/copyright /usr/share/doc/heic-converter/changelog.Debian.gz
expect_contents "$dev_deb" /usr/include/HEIC/HEIC.hpp /usr/include/ISOBMFF/ISOBMFF.hpp \
    "/usr/lib/$multiarch/pkgconfig/heic.pc" "/usr/lib/$multiarch/libheic.a" "/usr/lib/$multiarch/libisobmff.a" \
    /usr/share/doc/libheic-dev/copyright /usr/share/doc/libheic-dev/changelog.Debian.gz
# Each file in one package only; the development files stay out of the desktop package.
if grep -E '^/usr/(include|lib)/' <<<"$(contents_of "$converter_deb")" |
    grep -vxE "/usr/lib/(|$multiarch/)|$engine_folder/(heicconv-engine\.so)?"; then
    echo "heic-converter holds development files"
    failed=1
fi
if grep -E "^($engine_folder|/usr/(bin|share/(applications|man|icons|metainfo|thumbnailers|bash-completion)))" \
    <<<"$(contents_of "$dev_deb")"; then
    echo "libheic-dev holds files of the desktop package"
    failed=1
fi
# Nothing of the test suites or the build tree.
if grep -E 'Tests$|gtest|/tmp/|/build/' <<<"$(contents_of "$converter_deb")$(contents_of "$dev_deb")"; then
    echo "the packages hold files that are not the product's"
    failed=1
fi

# The dependencies are read off the binaries (FFmpeg's and Qt's libraries among them), with the FFmpeg
# libraries opened on demand; the completion needs bash-completion, which a minimal system lacks.
expect_field "$converter_deb" Depends 'libavcodec[0-9]+' 'libavformat[0-9]+' 'libavfilter[0-9]+' \
    'libswscale[0-9]+' libqt6widgets6 libc6
expect_field "$converter_deb" Recommends bash-completion
# The static libraries link what heic.pc names as Requires.private: each of those modules comes with a
# package libheic-dev depends on.
root="$out/root"
dpkg-deb -x "$converter_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
pc="$root/usr/lib/$multiarch/pkgconfig/heic.pc"
modules="$(sed -n 's/^Requires.private: *//p' "$pc")"
[[ -n "$modules" ]] || { echo "heic.pc names no Requires.private"; failed=1; }
if grep -q '^Requires:' "$pc"; then
    echo "heic.pc names the static archives' libraries as public Requires: $(grep "^Requires:" "$pc")"
    failed=1
fi
for module in $modules; do
    owner="$(dpkg -S "$(pkg-config --variable=pcfiledir "$module")/$module.pc" | cut -d: -f1)"
    expect_field "$dev_deb" Depends "$owner"
done
# The maintainer reads "Name <address>" at a real mail domain.
dpkg-deb -f "$converter_deb" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$' ||
    { echo "no usable Maintainer: $(dpkg-deb -f "$converter_deb" Maintainer)"; failed=1; }

# The packaged heicconv finds the packaged engine from its own place.
packaged_versions="$("$root/usr/bin/heicconv" --version --verbose)" || true
grep -q '^libavcodec [0-9]' <<<"$packaged_versions" ||
    { echo "the packaged heicconv does not load its engine: $packaged_versions"; failed=1; }

desktop="$root/usr/share/applications/heic-converter.desktop"
desktop-file-validate "$desktop" || failed=1
# One main category, so that menus list the application once.
main_categories="$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' |
    grep -xE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)"
[[ "$main_categories" == Graphics ]] || { echo "main categories other than Graphics alone: $main_categories"; failed=1; }
appstreamcli validate --no-net "$root/usr/share/metainfo/org.heicconverter.HEICConverter.metainfo.xml" || failed=1

# manual PAGE: the text of an installed manual page, as man shows it.
manual() {
    MANWIDTH=200 man -l "$root/usr/share/man/man1/$1.1.gz" 2>&1
}
# The manual pages have the sections a reader looks for.
for page in heicconv heic-converter; do
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
        grep -qx "$section" <<<"$(manual "$page")" || { echo "the manual page of $page lacks $section"; failed=1; }
    done
done
heicconv_manual="$(manual heicconv)"
# heicconv's documents every option that --help lists.
for option in $("$build/cli/heicconv" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "$option" <<<"$heicconv_manual" || { echo "the manual page lacks $option"; failed=1; }
done
# It is written for people: none of the option parser's notation, nothing of the machine it was built on.
if grep -nE '\{(true|false)\}|Excludes:|Needs:|TEXT|REQUIRED|libav[a-z]+ [0-9]|libswscale [0-9]' \
    <<<"$heicconv_manual"; then
    echo "the manual page of heicconv shows the option parser's notation or the build machine's libraries"
    failed=1
fi
# Each exit status once, in its own section.
statuses="$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$heicconv_manual" | grep -oE '^ +[0-9]+' | tr -d ' ' | tr '\n' ' ')"
[[ "$statuses" == "0 1 2 130 143 " ]] || { echo "exit statuses listed: $statuses"; failed=1; }
if [[ $(grep -ciE 'exit status' <<<"$heicconv_manual") -ne 1 ]]; then
    echo "the exit statuses are told more than once"
    failed=1
fi
exit $failed
