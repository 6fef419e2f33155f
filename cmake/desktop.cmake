# The GTK 3 + WebKitGTK 4.1 desktop shell, and the embedded asset table that it serves.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK_X11 REQUIRED IMPORTED_TARGET x11)
enable_language(ASM)

# The interface's build output; when it has no index.html the committed fallback page is
# embedded instead. Nothing is downloaded.
set(NORVA_UI_DIST "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH "The interface's build output folder")
set(NORVA_UI_FALLBACK "${CMAKE_SOURCE_DIR}/context/fallback")
set(NORVA_ASSETS_OUT "${CMAKE_BINARY_DIR}/generated/assets")

add_executable(norva_pack_assets
  context/tools/pack_assets.cc
  src/assets/asset_pack.cc
  src/assets/assets.cc
  src/config/app_config.cc
  src/config/semver.cc
  src/core/shared_library.cc)
target_include_directories(norva_pack_assets PRIVATE src ${BROTLIENC_INCLUDE_DIRS})
target_link_libraries(norva_pack_assets PRIVATE PkgConfig::BROTLI PkgConfig::GIO ${CMAKE_DL_LIBS})

# Packs when a file of the interface's output or of the fallback page changed, came or went (the
# globs are checked again at every build, and the list of their files is an input too), and only
# then: compressing the interface takes seconds. The packer picks the folder and rewrites its
# outputs only when their bytes change, so an unchanged interface recompiles nothing.
file(GLOB_RECURSE NORVA_UI_FILES CONFIGURE_DEPENDS "${NORVA_UI_DIST}/*" "${NORVA_UI_FALLBACK}/*")
string(REPLACE ";" "\n" NORVA_UI_FILE_LIST "${NORVA_UI_FILES}")
file(CONFIGURE OUTPUT "${NORVA_ASSETS_OUT}/packed-files.txt" CONTENT "${NORVA_UI_FILE_LIST}\n" @ONLY)
add_custom_command(
  OUTPUT "${NORVA_ASSETS_OUT}/packed.stamp"
  BYPRODUCTS "${NORVA_ASSETS_OUT}/assets_table.cc" "${NORVA_ASSETS_OUT}/assets_blob.S"
             "${NORVA_ASSETS_OUT}/assets_blob.bin"
  COMMAND norva_pack_assets "${NORVA_UI_DIST}" "${NORVA_UI_FALLBACK}" "${NORVA_ASSETS_OUT}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${NORVA_ASSETS_OUT}/packed.stamp"
  DEPENDS norva_pack_assets ${NORVA_UI_FILES} "${NORVA_ASSETS_OUT}/packed-files.txt"
  COMMENT "Packing the interface into the asset table"
  VERBATIM)
add_custom_target(norva_assets_pack DEPENDS "${NORVA_ASSETS_OUT}/packed.stamp")
set_source_files_properties("${NORVA_ASSETS_OUT}/assets_blob.S" PROPERTIES
  OBJECT_DEPENDS "${NORVA_ASSETS_OUT}/assets_blob.bin")

# The .desktop entry, carried inside the executable so that the running program can install it.
file(READ "${CMAKE_SOURCE_DIR}/packaging/norva.desktop" NORVA_DESKTOP_ENTRY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packaging/norva.desktop")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/shell/gtk/desktop_entry.h"
  CONTENT "#pragma once\n// Generated from packaging/norva.desktop.\nnamespace gtk_shell {\ninline constexpr const char kDesktopEntryTemplate[] = R\"norva_entry(@NORVA_DESKTOP_ENTRY@)norva_entry\";\n}\n"
  @ONLY)

# The application's icon, carried the same way: a start installs it for the user, so that the
# entry's Icon=norva and the windows find it whether the program runs from a build or an install.
file(READ "${CMAKE_SOURCE_DIR}/packaging/norva.svg" NORVA_ICON_SVG)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packaging/norva.svg")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/shell/gtk/desktop_icon.h"
  CONTENT "#pragma once\n// Generated from packaging/norva.svg.\nnamespace gtk_shell {\ninline constexpr const char kIconSvg[] = R\"norva_icon(@NORVA_ICON_SVG@)norva_icon\";\n}\n"
  @ONLY)

file(GLOB NORVA_GTK_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cc)
list(FILTER NORVA_GTK_SOURCES EXCLUDE REGEX "_test\\.cc$")
add_library(norva_gtk STATIC ${NORVA_GTK_SOURCES}
  "${NORVA_ASSETS_OUT}/assets_table.cc" "${NORVA_ASSETS_OUT}/assets_blob.S")
norva_unity_by_folder(norva_gtk ${NORVA_GTK_SOURCES})
add_dependencies(norva_gtk norva_assets_pack)
target_include_directories(norva_gtk PRIVATE "${CMAKE_BINARY_DIR}/generated")
target_link_libraries(norva_gtk PUBLIC norva_core_whole PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::GTK_X11)

target_link_libraries(norva PRIVATE norva_gtk)
target_compile_definitions(norva PRIVATE NORVA_HAVE_GTK_SHELL)
