# `cpack -G DEB` in a release tree makes the two Debian packages of the install rules' components:
# heic-converter_<version>_amd64.deb (component converter: the application, heicconv with its manual page and
# completion, the desktop file, icons, AppStream data and the file managers' thumbnailer entry) and
# libheic-dev_<version>_amd64.deb (component dev: the static libraries, their headers and heic.pc).
string(REGEX REPLACE "^[a-z]+://([^/:]+).*" "\\1" HEIC_PROJECT_HOST "${HEIC_PROJECT_URL}")
set(HEIC_PACKAGE_MAINTAINER "HEIC Converter developers <maintainers@${HEIC_PROJECT_HOST}>"
    CACHE STRING "Maintainer the Debian packages name, as \"Name <address>\"")
# The owners' own words for a licence of their own; for one Debian ships, the line naming the file in
# /usr/share/common-licenses.
set(HEIC_PROJECT_LICENSE_TEXT "All rights reserved by the HEIC Converter developers."
    CACHE STRING "Licence text of the Debian packages' copyright files")
if(NOT HEIC_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "HEIC_PACKAGE_MAINTAINER must read \"Name <address>\", not \"${HEIC_PACKAGE_MAINTAINER}\"")
endif()

set(CPACK_PACKAGE_NAME heic-converter)
set(CPACK_PACKAGE_VENDOR "HEIC Converter developers")
set(CPACK_PACKAGE_CONTACT "${HEIC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${HEIC_PROJECT_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of each version: its changelog is changelog.Debian, as for any package not made by the
# program's own developers in the Debian way.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(HEIC_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SOURCE heic-converter)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The summary is the first line of each package's own description, so there is no common one.
set(CPACK_DEBIAN_CONVERTER_PACKAGE_NAME heic-converter)
set(CPACK_DEBIAN_CONVERTER_PACKAGE_SECTION graphics)
string(CONCAT CPACK_DEBIAN_CONVERTER_DESCRIPTION
    "convert HEIC/HEIF photos to JPEG or PNG and HEVC videos to H.264\n"
    "A desktop window (heic-converter) and a command line (heicconv) that\n"
    "convert HEIC/HEIF photos into JPEG or PNG and HEVC videos into H.264 in a\n"
    "QuickTime or MP4 file, keeping their EXIF block, ICC profile and file\n"
    "times, many files at once. File managers draw the thumbnails of these\n"
    "files with it.")
# The run-time dependencies are those of the binaries, as dpkg-shlibdeps reads them.
set(CPACK_DEBIAN_CONVERTER_PACKAGE_SHLIBDEPS ON)
# libavformat and libavfilter are opened when first used, so the binaries do not name them: their packages
# are named after the major versions this tree was built against.
string(REGEX MATCH "^[0-9]+" HEIC_AVFORMAT_MAJOR "${FFMPEG_libavformat_VERSION}")
string(REGEX MATCH "^[0-9]+" HEIC_AVFILTER_MAJOR "${FFMPEG_libavfilter_VERSION}")
set(CPACK_DEBIAN_CONVERTER_PACKAGE_DEPENDS "libavformat${HEIC_AVFORMAT_MAJOR}, libavfilter${HEIC_AVFILTER_MAJOR}")
# The completion is only read by bash-completion, which a minimal system lacks.
set(CPACK_DEBIAN_CONVERTER_PACKAGE_RECOMMENDS bash-completion)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libheic-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "HEIC/HEIF and HEVC conversion library (development files)\n"
    "The conversion library of HEIC Converter (libheic) and its ISO base media\n"
    "file reader (libisobmff) as static libraries, with their C++20 headers and\n"
    "the pkg-config file heic.pc, with which programs of their own convert\n"
    "photos and videos as heicconv does.")
# Static libraries: what they link comes from the development packages of heic.pc's Requires.private.
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
string(CONCAT CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libavformat-dev, libavcodec-dev, libavfilter-dev, libswscale-dev, libavutil-dev, uuid-dev, libexiv2-dev, "
    "zlib1g-dev, libpng-dev, libjpeg62-turbo-dev, liblcms2-dev, libzimg-dev")

# Every package carries its copyright file and changelog in /usr/share/doc/<package>, and its lintian
# overrides.
string(TIMESTAMP HEIC_COPYRIGHT_YEAR "%Y" UTC)
string(TIMESTAMP HEIC_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# DEP-5 continues a field on lines that start with a space, and marks an empty line with a full stop.
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" HEIC_LICENSE_PARAGRAPH "${HEIC_PROJECT_LICENSE_TEXT}")
string(REPLACE "\n" "\n " HEIC_LICENSE_PARAGRAPH " ${HEIC_LICENSE_PARAGRAPH}")
set(HEIC_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/packaging)
configure_file(cmake/debian/copyright.in ${HEIC_PACKAGE_DOCS}/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${HEIC_PACKAGE_DOCS}/changelog.Debian @ONLY)
heic_gzip_file(heic-package-changelog ${HEIC_PACKAGE_DOCS}/changelog.Debian ${HEIC_PACKAGE_DOCS}/changelog.Debian.gz)
foreach(component converter dev)
    string(TOUPPER ${component} upper)
    set(HEIC_LINTIAN_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${HEIC_PACKAGE_DOCS}/copyright ${HEIC_PACKAGE_DOCS}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${HEIC_LINTIAN_PACKAGE} COMPONENT ${component})
    configure_file(cmake/debian/lintian-overrides.in ${HEIC_PACKAGE_DOCS}/${HEIC_LINTIAN_PACKAGE} @ONLY)
    install(FILES ${HEIC_PACKAGE_DOCS}/${HEIC_LINTIAN_PACKAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            COMPONENT ${component})
endforeach()

# Only the project's own files: the test suites and their helpers install nothing.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")

include(CPack)
