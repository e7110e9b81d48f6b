# Checks the include structure of the tree (run with cmake -DSOURCE_DIR=<top> -P):
# - the layers depend one way only: core/ includes nothing of ogl/ or
#   image_runtime/, and ogl/ nothing of image_runtime/;
# - a header outside internal/ (an installed one) includes no internal/ header,
#   so the installed headers compile without the private ones;
# - no file includes the internal/ headers of another layer;
# - no file of image_runtime_cpu (the files its vlk_add_library call in
#   image_runtime/CMakeLists.txt lists) includes anything of ogl/ or of the GPU
#   half, so CPU-only programs need no OpenGL because of the headers as well as
#   the link.
cmake_minimum_required(VERSION 3.25)

set(layers core ogl image_runtime)
set(forbidden_core "ogl/;image_runtime/")
set(forbidden_ogl "image_runtime/")
set(forbidden_image_runtime "")

set(failures "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      foreach(prefix IN LISTS forbidden_${layer})
        string(FIND "${included}" "${prefix}" at)
        if(at EQUAL 0)
          list(APPEND failures "${file}: the ${layer} layer includes \"${included}\" from a layer above it")
        endif()
      endforeach()
      if(included MATCHES "/internal/")
        string(REGEX REPLACE "/.*" "" included_layer "${included}")
        if(NOT included_layer STREQUAL layer)
          list(APPEND failures "${file}: includes \"${included}\", private to the ${included_layer} layer")
        elseif(file MATCHES "\\.h$" AND NOT file MATCHES "/internal/")
          list(APPEND failures "${file}: an installed header includes the private \"${included}\"")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The files of the two image_runtime libraries, as their build lists them. A
# list that cannot be found fails the check rather than passing it unread.
file(READ ${SOURCE_DIR}/image_runtime/CMakeLists.txt build_text)
foreach(library image_runtime_cpu image_runtime)
  string(REGEX MATCH "vlk_add_library\\(${library}[ \t\r\n][^)]*\\)" call "${build_text}")
  string(REGEX MATCHALL "image_runtime/[^ \t\r\n)]+" files_${library} "${call}")
  if(NOT files_${library})
    list(APPEND failures "image_runtime/CMakeLists.txt: lists no file of ${library}")
  endif()
endforeach()
foreach(file IN LISTS files_image_runtime_cpu)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(included MATCHES "^ogl/")
      list(APPEND failures "${file}: image_runtime_cpu includes \"${included}\" of the GL wrapper")
    elseif(included IN_LIST files_image_runtime)
      list(APPEND failures "${file}: image_runtime_cpu includes \"${included}\" of the GPU half")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "include structure broken:\n  ${text}")
endif()
message(STATUS "include structure holds")
