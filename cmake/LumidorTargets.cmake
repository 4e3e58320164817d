# lumidor_add_layer(NAME [PARTS dir...] [EXCLUDE file-regex...] LINKS...): a static library of
# the sources in the current folder and in the folders named by PARTS (not in its sub-layers,
# which have their own CMakeLists), with src/ as the include root.
# A source whose header declares a Q_OBJECT class includes that header's moc file at its end:
# with the library's single moc object instead, a program that uses one class of a layer would
# link every class of it.
function(lumidor_add_layer name)
  cmake_parse_arguments(L "" "" "LINKS;EXCLUDE_DIRS;PARTS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(part IN LISTS L_PARTS)
    file(GLOB part_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.qrc)
    list(APPEND srcs ${part_srcs})
  endforeach()
  foreach(x IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  foreach(d IN LISTS L_EXCLUDE_DIRS)
    list(FILTER srcs EXCLUDE REGEX "/${d}/")
  endforeach()
  list(FILTER srcs INCLUDE REGEX ".")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # A layer whose first sources have not landed yet still builds as an empty library.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// This layer has no sources yet.\nnamespace lumidor {}\n")
    list(APPEND srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  # Re-run moc when the globbed file list changes (a new header with Q_OBJECT): the Ninja
  # generator's automoc only notices changes of the headers it already knew.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  set(old_list "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old_list)
  endif()
  if(NOT old_list STREQUAL "${srcs}")
    file(WRITE ${list_file} "${srcs}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC lumidor_options ${L_LINKS})
endfunction()
