# Shared by the scripts that turn a JSON object of names and timeouts in whole seconds into rows of
# a C++ table that the core searches by name.

# timeout_rows(<json object> <what> <name regex> <name rule> <out var>): the rows
# `    {"<name>", <seconds>},` in the file's order. The core finds a name by binary search and the
# stand-in answers the same names, so a name out of byte order or written twice, a name that breaks
# its rule or a timeout that is not a positive whole number stops the build here rather than
# misrouting a call later. <what> names an entry in the messages; <name rule> says what a name holds.
function(timeout_rows object what name_regex name_rule out_var)
  string(JSON count LENGTH "${object}")
  # The names as the file spells them, in its order: the JSON reader hands them back sorted and
  # with repeats merged, which would hide both mistakes.
  string(REGEX MATCHALL "\"[^\"]*\"[ \t\r\n]*:" keys "${object}")
  list(LENGTH keys written)
  if(NOT written EQUAL count)
    message(FATAL_ERROR "${IN}: ${written} names for ${count} ${what}s: a name is written twice")
  endif()
  set(rows "")
  set(previous "")
  foreach(key IN LISTS keys)
    string(REGEX REPLACE "^\"([^\"]*)\".*$" "\\1" name "${key}")
    if(NOT name MATCHES "${name_regex}")
      message(FATAL_ERROR "${IN}: ${what} \"${name}\" ${name_rule}")
    endif()
    if(NOT previous STREQUAL "" AND NOT previous STRLESS name)
      message(FATAL_ERROR "${IN}: ${what} ${name} is not after ${previous} in byte order")
    endif()
    string(JSON type TYPE "${object}" "${name}")
    string(JSON seconds GET "${object}" "${name}")
    if(NOT type STREQUAL "NUMBER" OR NOT seconds MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "${IN}: ${what} ${name} has timeout \"${seconds}\", not whole seconds")
    endif()
    string(APPEND rows "    {\"${name}\", ${seconds}},\n")
    set(previous "${name}")
  endforeach()
  set(${out_var} "${rows}" PARENT_SCOPE)
endfunction()

# write_if_changed(<file> <content>): written only when it changes, so an unchanged list rebuilds
# nothing.
function(write_if_changed file content)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${file}" "${content}")
  endif()
endfunction()
