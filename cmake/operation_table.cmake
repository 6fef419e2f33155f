# Turns tovak/lib/operations.json (operation name -> timeout in whole seconds) into the rows of the
# C++ operation table. Run as a script: cmake -DIN=<json> -DOUT=<inc> -P operation_table.cmake
#
# The core finds a timeout by binary search and the stand-in answers the same names, so a name out
# of byte order or named twice, a name of other characters or a timeout that is not a positive
# whole number stops the build here rather than misrouting a call later.
file(READ "${IN}" text)
string(JSON count LENGTH "${text}")
# The names as the file spells them, in its order (the JSON reader hands them back sorted and
# with repeats merged, which would hide both mistakes).
string(REGEX MATCHALL "\"[^\"]*\"[ \t\r\n]*:" keys "${text}")
list(LENGTH keys written)
if(NOT written EQUAL count)
  message(FATAL_ERROR "${IN}: ${written} names for ${count} operations: a name is written twice")
endif()
set(rows "")
set(previous "")
foreach(key IN LISTS keys)
  string(REGEX REPLACE "^\"([^\"]*)\".*$" "\\1" name "${key}")
  if(NOT name MATCHES "^[a-z0-9_/]+$")
    message(FATAL_ERROR "${IN}: operation \"${name}\" holds characters other than a-z, 0-9, _ and /")
  endif()
  if(NOT previous STREQUAL "" AND NOT previous STRLESS name)
    message(FATAL_ERROR "${IN}: operation ${name} is not after ${previous} in byte order")
  endif()
  string(JSON type TYPE "${text}" "${name}")
  string(JSON seconds GET "${text}" "${name}")
  if(NOT type STREQUAL "NUMBER" OR NOT seconds MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${IN}: operation ${name} has timeout \"${seconds}\", not whole seconds")
  endif()
  string(APPEND rows "    {\"${name}\", ${seconds}},\n")
  set(previous "${name}")
endforeach()
set(content "// Made at build time from tovak/lib/operations.json; edit that file instead.\n${rows}")
# Written only when it changes, so an unchanged list rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE "${OUT}" "${content}")
endif()
