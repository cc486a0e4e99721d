# Icons, translation and desktop entry of the zembra application (see desktop_integration.h).
# Included from this folder's CMakeLists.txt after the zembra_ui and zembra targets exist.
include(GNUInstallDirs)

target_sources(zembra_ui PRIVATE desktop_integration.cpp)
# The SVG icon engine is a plugin of Qt SVG; linking the module makes the dependency explicit.
target_link_libraries(zembra_ui PUBLIC Qt6::Svg)

# The English texts: zembra_en.ts compiled by lrelease at build time. Texts not translated yet
# are left out of the .qm file, so they show in Chinese and never fail the build.
find_program(ZEMBRA_LRELEASE NAMES lrelease lrelease-qt6
             HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin REQUIRED)
find_program(ZEMBRA_LUPDATE NAMES lupdate lupdate-qt6
             HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin)
set(ZEMBRA_TS_FILE ${CMAKE_CURRENT_SOURCE_DIR}/translations/zembra_en.ts)
set(ZEMBRA_QM_DIR ${CMAKE_CURRENT_BINARY_DIR}/translations)
add_custom_command(
  OUTPUT ${ZEMBRA_QM_DIR}/zembra_en.qm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEMBRA_QM_DIR}
  COMMAND ${ZEMBRA_LRELEASE} -silent ${ZEMBRA_TS_FILE} -qm ${ZEMBRA_QM_DIR}/zembra_en.qm
  DEPENDS ${ZEMBRA_TS_FILE}
  COMMENT "Compiling the English translation"
  VERBATIM)
file(CONFIGURE OUTPUT ${ZEMBRA_QM_DIR}/translations.qrc
     CONTENT "<RCC><qresource prefix=\"/translations\"><file>zembra_en.qm</file></qresource></RCC>\n")
qt_add_resources(ZEMBRA_UI_RESOURCE_SOURCES icons.qrc ${ZEMBRA_QM_DIR}/translations.qrc)
target_sources(zembra_ui PRIVATE ${ZEMBRA_UI_RESOURCE_SOURCES})

# Refreshes zembra_en.ts from the tr() texts of this folder and the marked texts of the task
# list (src/tasks); run by hand, never by the build:
#   cmake --build BUILD --target update_translations
# Texts no longer in the code leave the file, so every entry in it is one the user can see.
if(ZEMBRA_LUPDATE)
  add_custom_target(update_translations
    COMMAND ${ZEMBRA_LUPDATE} -locations none -no-ui-lines -no-obsolete
            -I ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/tasks
            -extensions cpp,h -ts ${ZEMBRA_TS_FILE}
    COMMENT "Collecting the user-interface texts into zembra_en.ts"
    VERBATIM)
endif()

install(FILES zembra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES icons/zembra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
