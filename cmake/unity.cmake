# Unity builds by folder: the sources of one folder are compiled a few at a time as one unit, so
# the heavy headers they share (JSON, GoogleTest, cpp-httplib, GLib) are read and their templates
# instantiated once for the few, not once for each file. A unit never mixes folders, and every
# folder's files compile together as one unit (NORVA_UNITY_CHUNK=0 checks that), so adding a file
# can only meet names of its own folder. Names private to a file must therefore be unique within
# its folder.
set(NORVA_UNITY_CHUNK 8 CACHE STRING "Sources of one folder compiled as one unit (0: the whole folder)")

# norva_unity_by_folder(TARGET SOURCES...): groups TARGET's SOURCES by folder, NORVA_UNITY_CHUNK
# at a time in their sorted order.
function(norva_unity_by_folder target)
  set(sources ${ARGN})
  list(SORT sources)
  set(folders "")
  foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${folder}" id)
    if(NOT DEFINED count_${id})
      set(count_${id} 0)
    endif()
    if(NORVA_UNITY_CHUNK GREATER 0)
      math(EXPR chunk "${count_${id}} / ${NORVA_UNITY_CHUNK}")
    else()
      set(chunk 0)
    endif()
    math(EXPR count_${id} "${count_${id}} + 1")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${id}_${chunk}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
