# The layers as CMake libraries, and the manifest the layer check reads.
#
# tavrin_layer(NAME file...) makes the library NAME of the listed sources and
# headers (relative to the calling directory). Every file must exist: a listed
# file that does not stops the configure step. A layer with no .cpp yet is an
# INTERFACE library.
#
# tavrin_link(NAME dep...) links NAME to the layers (and outside libraries) it
# may use. The link graph is the dependency rule: a file may include the
# headers of its own library and of every library it links, directly or not.
#
# tavrin_checked_binary(TARGET) puts a test or benchmark target under the same
# rule: its files may include only what it links.
#
# tavrin_write_layer_manifest(FILE) writes every recorded target's files and
# links as JSON; call it once, after all targets and links exist.

function(tavrin_layer name)
  set(files "")
  set(has_source FALSE)
  foreach(f ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      message(FATAL_ERROR "tavrin_layer(${name}): listed file ${CMAKE_CURRENT_SOURCE_DIR}/${f} does not exist")
    endif()
    list(APPEND files ${f})
    if(f MATCHES "\\.cpp$")
      set(has_source TRUE)
    endif()
  endforeach()
  if(has_source)
    add_library(${name} STATIC ${files})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE ${files})
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVRIN_CHECKED_TARGETS ${name})
endfunction()

function(tavrin_link name)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

function(tavrin_checked_binary target)
  set_property(GLOBAL APPEND PROPERTY TAVRIN_CHECKED_TARGETS ${target})
endfunction()

# A JSON string of a plain path or name (no quotes or backslashes in ours).
function(_tavrin_json_list out)
  set(items "")
  foreach(v ${ARGN})
    list(APPEND items "\"${v}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(tavrin_write_layer_manifest file)
  get_property(targets GLOBAL PROPERTY TAVRIN_CHECKED_TARGETS)
  set(entries "")
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(srcs ${t} SOURCES)
    if(NOT srcs)
      set(srcs "")
    endif()
    set(files "")
    foreach(s ${srcs})
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
      # Files the build makes (the window's resource list) belong to no layer.
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${abs} NORMALIZE in_build)
      if(in_build)
        continue()
      endif()
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
      list(APPEND files ${rel})
    endforeach()
    # Links as declared; PRIVATE ones of a static library show as LINK_ONLY.
    get_target_property(kind ${t} TYPE)
    set(raw "")
    if(NOT kind STREQUAL "INTERFACE_LIBRARY")
      get_target_property(l ${t} LINK_LIBRARIES)
      if(l)
        list(APPEND raw ${l})
      endif()
    endif()
    get_target_property(l ${t} INTERFACE_LINK_LIBRARIES)
    if(l)
      list(APPEND raw ${l})
    endif()
    set(links "")
    foreach(l ${raw})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(l IN_LIST targets)
        list(APPEND links ${l})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    _tavrin_json_list(files_json ${files})
    _tavrin_json_list(links_json ${links})
    list(APPEND entries "    \"${t}\": {\"files\": ${files_json}, \"links\": ${links_json}}")
  endforeach()
  list(JOIN entries ",\n" body)
  file(WRITE ${file} "{\n  \"targets\": {\n${body}\n  }\n}\n")
endfunction()
