# `cpack -G DEB` in a release tree makes heic-converter_<version>_amd64.deb from the install rules: the
# application, heicconv with its manual page and completion, the libraries with their headers and heic.pc,
# the desktop file, icons, AppStream data and the file managers' thumbnailer entry.
set(CPACK_PACKAGE_NAME heic-converter)
set(CPACK_PACKAGE_VENDOR "HEIC Converter developers")
set(CPACK_PACKAGE_CONTACT "HEIC Converter developers <heic-converter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts HEIC/HEIF photos to JPEG or PNG and HEVC videos to H.264")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A desktop window (heic-converter) and a command line (heicconv) that convert HEIC/HEIF photos into JPEG or\n"
    "PNG and HEVC videos into H.264 in .mov or .mp4, keeping their EXIF block, ICC profile and file times,\n"
    "in parallel. Also ships the conversion libraries with their headers and a pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies are those of the binaries, as dpkg-shlibdeps reads them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libavformat and libavfilter are opened when first used, so the binaries do not name them: their packages
# are named after the major versions this tree was built against.
string(REGEX MATCH "^[0-9]+" HEIC_AVFORMAT_MAJOR "${FFMPEG_libavformat_VERSION}")
string(REGEX MATCH "^[0-9]+" HEIC_AVFILTER_MAJOR "${FFMPEG_libavfilter_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libavformat${HEIC_AVFORMAT_MAJOR}, libavfilter${HEIC_AVFILTER_MAJOR}")
# Only the project's own files: the test suites and their helpers install nothing.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")

include(CPack)
