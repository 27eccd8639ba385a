#!/usr/bin/env bash
# check-package.sh BUILD_DIR: makes the Debian package of a release tree with cpack and checks what it holds,
# what it depends on, and its desktop file and AppStream data with their validators. Installs nothing.
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
shopt -s nullglob
debs=("$out"/heic-converter_*_amd64.deb)
[[ ${#debs[@]} -eq 1 ]] || { echo "expected one heic-converter_<version>_amd64.deb, found: $(ls "$out")"; exit 1; }
deb="${debs[0]}"

failed=0
contents="$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')"
for expected in /usr/bin/heicconv /usr/bin/heic-converter /usr/include/HEIC/HEIC.hpp /usr/include/ISOBMFF/ISOBMFF.hpp \
    /usr/lib/pkgconfig/heic.pc /usr/lib/libheic.a /usr/lib/libisobmff.a \
    /usr/share/applications/heic-converter.desktop /usr/share/icons/hicolor/256x256/apps/heic-converter.png \
    /usr/share/icons/hicolor/scalable/apps/heic-converter.svg /usr/share/man/man1/heicconv.1.gz \
    /usr/share/bash-completion/completions/heicconv /usr/share/thumbnailers/heic-converter.thumbnailer \
    /usr/share/metainfo/org.heicconverter.HEICConverter.metainfo.xml; do
    grep -qxF "$expected" <<<"$contents" || { echo "missing from the package: $expected"; failed=1; }
done
# Nothing of the test suites or the build tree.
if grep -E 'Tests$|gtest|/tmp/|/build/' <<<"$contents"; then
    echo "the package holds files that are not the product's"
    failed=1
fi

# The dependencies are read off the binaries (FFmpeg's and Qt's libraries among them), with the FFmpeg
# libraries opened on demand.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libavcodec libavformat libavfilter libswscale libqt6widgets6 libc6; do
    grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; failed=1; }
done

root="$out/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/heic-converter.desktop" || failed=1
appstreamcli validate --no-net "$root/usr/share/metainfo/org.heicconverter.HEICConverter.metainfo.xml" || failed=1
# The manual page documents every option that --help lists.
manual="$(zcat "$root/usr/share/man/man1/heicconv.1.gz" | sed 's/\\-/-/g')"
for option in $("$build/cli/heicconv" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "$option" <<<"$manual" || { echo "the manual page lacks $option"; failed=1; }
done
exit $failed
