# Sourced by the package tests: make_packages BUILD_DIR OUT makes the Debian packages of a release tree with
# cpack into OUT and sets converter_deb and dev_deb, failing unless there are exactly these two.
make_packages() {
    local build="$1" out="$2"
    (cd "$build" && cpack -G DEB -B "$out" >/dev/null)
    shopt -s nullglob
    local debs=("$out"/*.deb)
    local converter=("$out"/heic-converter_*_amd64.deb) dev=("$out"/libheic-dev_*_amd64.deb)
    shopt -u nullglob
    if [[ ${#debs[@]} -ne 2 || ${#converter[@]} -ne 1 || ${#dev[@]} -ne 1 ]]; then
        echo "expected heic-converter_<version>_amd64.deb and libheic-dev_<version>_amd64.deb, found: $(ls "$out")"
        exit 1
    fi
    converter_deb="${converter[0]}"
    dev_deb="${dev[0]}"
}
