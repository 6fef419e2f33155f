# A self-contained install of the application, and a Debian package of the same tree:
#
#   cmake --install build --prefix <prefix>            # <prefix>/bin/norva and what it needs
#   cmake --build build --target package              # build/norva_<version>_<arch>.deb
#
# Both strip the executable: the build keeps its symbols for the debugger and the crash reports
# of development (over a hundred megabytes), an install has no use for them.
#
# The installed tree never looks at the checkout: the set-up step finds `norva-node` beside
# the executable and the brain server's scripts under share/norva/tovak/.

include(GNUInstallDirs)

option(NORVA_INSTALL_STRIP "Strip the executable as it is installed" ON)
if(NORVA_INSTALL_STRIP)
  # What `cmake --install --strip` sets, set for every install; it must come before the rule.
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
install(TARGETS norva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# norva-node: the JavaScript runtime that the set-up step looks for beside the executable. It
# names the machine's runtime (Debian's nodejs) rather than carrying one.
set(NORVA_INSTALL_NODE "/usr/bin/node" CACHE FILEPATH
    "The JavaScript runtime that the installed norva-node link names")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install")
file(CREATE_LINK "${NORVA_INSTALL_NODE}" "${CMAKE_BINARY_DIR}/install/norva-node" SYMBOLIC)
install(FILES "${CMAKE_BINARY_DIR}/install/norva-node" DESTINATION ${CMAKE_INSTALL_BINDIR})

# The brain server stand-in and everything beside it (its library, its handlers, the MCP server);
# its tests and what only they need (the npm package files and their node_modules) stay behind:
# the servers run on Node's built-ins alone.
install(DIRECTORY tovak/ DESTINATION ${CMAKE_INSTALL_DATADIR}/norva/tovak
        PATTERN test EXCLUDE
        PATTERN node_modules EXCLUDE
        PATTERN package.json EXCLUDE
        PATTERN package-lock.json EXCLUDE)

# The desktop entry names the installed executable by its full path when the path needs no
# quoting, so that launchers find it outside PATH too; a start rewrites the user's own copy.
set(NORVA_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(NORVA_STAGE "${CMAKE_BINARY_DIR}/install")
set(NORVA_SOURCE "${CMAKE_SOURCE_DIR}")
string(CONFIGURE [[
  set(exec "${CMAKE_INSTALL_PREFIX}/@NORVA_BINDIR@/norva")
  if(NOT exec MATCHES "^[A-Za-z0-9/._+,=@-]+$")
    set(exec "norva")
  endif()
  file(READ "@NORVA_SOURCE@/packaging/norva.desktop" entry)
  string(REPLACE "\nExec=norva " "\nExec=${exec} " entry "${entry}")
  file(WRITE "@NORVA_STAGE@/norva.desktop" "${entry}")
]] NORVA_WRITE_DESKTOP_ENTRY @ONLY)
install(CODE "${NORVA_WRITE_DESKTOP_ENTRY}")
install(FILES "${CMAKE_BINARY_DIR}/install/norva.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/norva.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# --- the Debian package ---------------------------------------------------------------------

# The version is the application's own, read from its configuration.
file(STRINGS "${CMAKE_SOURCE_DIR}/src/config/app_config.h" NORVA_VERSION_LINE
     REGEX "kVersionText = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" NORVA_VERSION "${NORVA_VERSION_LINE}")

# Libraries come from the executable itself (dpkg-shlibdeps); the programs that Norva runs are
# named here, and each must be one that scripts/packages.txt installs.
set(NORVA_DEB_PROGRAMS
    nodejs            # the brain server's runtime, behind norva-node
    python3           # the guard each bot run's engine runs under
    xdg-utils         # opening links and files
    libglib2.0-bin    # gio open
    poppler-utils     # pdftoppm: PDF thumbnails
    libgdk-pixbuf2.0-bin  # gdk-pixbuf-thumbnailer: image thumbnails
    librsvg2-common   # the SVG icon
    shared-mime-info)
file(STRINGS "${CMAKE_SOURCE_DIR}/scripts/packages.txt" NORVA_SETUP_PACKAGES REGEX "^[^#]")
foreach(package IN LISTS NORVA_DEB_PROGRAMS)
  if(NOT package IN_LIST NORVA_SETUP_PACKAGES)
    message(FATAL_ERROR "The package depends on ${package}, which scripts/packages.txt does not install")
  endif()
endforeach()
# The libraries opened on first use (core/shared_library.h) are not in the executable's list, so
# dpkg-shlibdeps cannot see them: named here, by the sonames the code opens.
set(NORVA_DEB_LATE_LIBRARIES libcurl4 libsodium23 libarchive13)
list(JOIN NORVA_DEB_PROGRAMS ", " NORVA_DEB_DEPENDS)
list(JOIN NORVA_DEB_LATE_LIBRARIES ", " NORVA_DEB_LATE_DEPENDS)
string(APPEND NORVA_DEB_DEPENDS ", ${NORVA_DEB_LATE_DEPENDS}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norva)
set(CPACK_PACKAGE_VERSION "${NORVA_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private memory for your AI tools")
set(CPACK_PACKAGE_VENDOR "Norva")
set(CPACK_PACKAGE_CONTACT "Norva <support@norva.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${NORVA_DEB_DEPENDS}")
# A bot's live session is watched in tmux; without it the bot's details say it can't be watched.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tmux")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
# Installed-Size counted from the package's own files, not from what its links name.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/packaging/installed-size.cmake")
include(CPack)
