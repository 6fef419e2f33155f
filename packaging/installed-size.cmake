# Run by CPack once it has made the Debian package: the package's Installed-Size becomes the size
# of the package's own files. CPack measures each file through symbolic links, so the norva-node
# link counted the whole JavaScript runtime it names (another package's file) as Norva's.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${deb}.contents")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${work}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
  endif()
  # Bytes as stored, a link as the link itself; the control files are not installed.
  execute_process(COMMAND du --summarize --bytes --exclude=DEBIAN "${work}"
                  OUTPUT_VARIABLE measured RESULT_VARIABLE failed)
  if(failed OR NOT measured MATCHES "^([0-9]+)")
    message(FATAL_ERROR "du could not measure ${work}")
  endif()
  math(EXPR kib "(${CMAKE_MATCH_1} + 1023) / 1024")
  file(READ "${work}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${work}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${work}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${work}")
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not pack ${deb} again")
  endif()
endforeach()
