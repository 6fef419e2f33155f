# The brain server's operations and their timeouts live in one data file that the stand-in reads
# as it is (tovak/lib/operations.json); the core's lookup table is made from it at build time.
set(NORVA_OPERATIONS_JSON ${CMAKE_SOURCE_DIR}/tovak/lib/operations.json)
set(NORVA_OPERATIONS_INC ${CMAKE_BINARY_DIR}/generated/tovak/operation_rows.inc)
add_custom_command(
  OUTPUT ${NORVA_OPERATIONS_INC}
  COMMAND ${CMAKE_COMMAND} -DIN=${NORVA_OPERATIONS_JSON} -DOUT=${NORVA_OPERATIONS_INC}
          -P ${CMAKE_SOURCE_DIR}/cmake/operation_table.cmake
  DEPENDS ${NORVA_OPERATIONS_JSON} ${CMAKE_SOURCE_DIR}/cmake/operation_table.cmake
          ${CMAKE_SOURCE_DIR}/cmake/timeout_rows.cmake
  COMMENT "Operation table from tovak/lib/operations.json"
  VERBATIM)
target_sources(norva_core PRIVATE ${NORVA_OPERATIONS_INC})
target_include_directories(norva_core PRIVATE ${CMAKE_BINARY_DIR}/generated)

# The time the core gives each bots route, from the file the stand-in reads to end its own waits first.
set(NORVA_BOTS_WAITS_JSON ${CMAKE_SOURCE_DIR}/tovak/lib/bots-route-waits.json)
set(NORVA_BOTS_WAITS_INC ${CMAKE_BINARY_DIR}/generated/tovak/bots_route_waits.inc)
add_custom_command(
  OUTPUT ${NORVA_BOTS_WAITS_INC}
  COMMAND ${CMAKE_COMMAND} -DIN=${NORVA_BOTS_WAITS_JSON} -DOUT=${NORVA_BOTS_WAITS_INC}
          -P ${CMAKE_SOURCE_DIR}/cmake/bots_route_waits.cmake
  DEPENDS ${NORVA_BOTS_WAITS_JSON} ${CMAKE_SOURCE_DIR}/cmake/bots_route_waits.cmake
          ${CMAKE_SOURCE_DIR}/cmake/timeout_rows.cmake
  COMMENT "Bots route waits from tovak/lib/bots-route-waits.json"
  VERBATIM)
target_sources(norva_core PRIVATE ${NORVA_BOTS_WAITS_INC})
