# Finds Imath's headers and its one library (all the core layer uses: the half
# type and its conversion table) and provides them as the imported target
# vlk::Imath. Imath's own CMake package is not loaded: on Debian 12 it names a
# Python module library that libimath-dev does not ship, and loading it prints a
# broken-install message into every configure run, ours and our users'.
#
# Hints: VLK_IMATH_INCLUDE_DIR (the folder holding Imath/half.h) and
# VLK_IMATH_LIBRARY (the library file), as cache entries.
find_path(VLK_IMATH_INCLUDE_DIR NAMES Imath/half.h)
find_library(VLK_IMATH_LIBRARY NAMES Imath Imath-3_1 Imath-3_0)
mark_as_advanced(VLK_IMATH_INCLUDE_DIR VLK_IMATH_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(VlkImath REQUIRED_VARS VLK_IMATH_LIBRARY VLK_IMATH_INCLUDE_DIR)

if(VlkImath_FOUND AND NOT TARGET vlk::Imath)
  add_library(vlk::Imath UNKNOWN IMPORTED)
  set_target_properties(vlk::Imath PROPERTIES
    IMPORTED_LOCATION ${VLK_IMATH_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VLK_IMATH_INCLUDE_DIR})
endif()
