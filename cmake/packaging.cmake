# The Debian package: cmake --build BUILD --target package writes zembra_VERSION_ARCH.deb.
# It carries what the install rules name: zembra and zembra-cli, the desktop entry and the icon;
# the icons of the windows and the English translation are compiled into the program.
#
# The libraries the programs link are found by dpkg-shlibdeps. What is loaded at run time no
# tool can see, so it is named here: the FFmpeg libraries, one package per soname the build was
# compiled against (the major versions pkg-config reported for the headers), and Qt SVG.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zembra)
set(CPACK_PACKAGE_VENDOR Zembra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video and audio converter with preview, filters and a task list")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zembra converts video and audio files and DVD titles to MP4, MP3, DVD, phone and\n\
player formats. Conversions are added through a wizard (profile, filters, a part of the\n\
source marked in a preview), run side by side with live progress, can be paused, resumed\n\
and stopped, and are filed by category with their logs. zembra-cli does the same from\n\
the command line and in scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zembra developers <${ZEMBRA_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZEMBRA_HOME_PAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(zembra_runtime_packages)
foreach(library IN ITEMS avutil swresample swscale avcodec avformat avfilter avdevice)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${library}_VERSION}")
  if(NOT major)
    message(FATAL_ERROR "No version of lib${library} from pkg-config: cannot name its package")
  endif()
  list(APPEND zembra_runtime_packages "lib${library}${major}")
endforeach()
# The window icons are SVG, drawn by Qt SVG's icon-engine plugin, which is loaded, not linked.
list(APPEND zembra_runtime_packages libqt6svg6)
list(JOIN zembra_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Native windows under Wayland; X11 (and the offscreen platform) come with Qt GUI itself. Qt's
# own Chinese texts for its standard buttons and file dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
include(CPack)
