# Turns tovak/lib/operations.json (operation name -> timeout in whole seconds) into the rows of the
# C++ operation table. Run as a script: cmake -DIN=<json> -DOUT=<inc> -P operation_table.cmake
include("${CMAKE_CURRENT_LIST_DIR}/timeout_rows.cmake")
file(READ "${IN}" text)
timeout_rows("${text}" operation "^[a-z0-9_/]+$" "holds characters other than a-z, 0-9, _ and /" rows)
write_if_changed("${OUT}" "// Made at build time from tovak/lib/operations.json; edit that file instead.\n${rows}")
