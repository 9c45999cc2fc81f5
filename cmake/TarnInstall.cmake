# Installed tree: headers, the three libraries, a CMake package and one
# pkg-config file per library, and the licence and notes in the doc dir.
#
#   find_package(tarn 0.2 CONFIG REQUIRED COMPONENTS tarnscan)
#
# gives tarn::tarnscan, tarn::tarnemit and tarn::tarnstr; COMPONENTS names
# which of them the caller needs (all three are always installed together).
include(CMakePackageConfigHelpers)

get_property(tarn_libraries GLOBAL PROPERTY TARN_LIBRARIES)
install(TARGETS ${tarn_libraries} EXPORT tarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The Python module and its type stubs, in the prefix's site-packages.
if(TARGET tarn_python)
  install(TARGETS tarn_python LIBRARY DESTINATION ${TARN_PYTHON_INSTALL_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/python/tarn.pyi DESTINATION ${TARN_PYTHON_INSTALL_DIR})
endif()

# While the major version is 0, a minor version may change the interface:
# find_package(tarn 0.2) accepts 0.2.x only.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tarn_compatibility SameMinorVersion)
else()
  set(tarn_compatibility SameMajorVersion)
endif()

set(tarn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarn)
install(EXPORT tarnTargets NAMESPACE tarn:: DESTINATION ${tarn_cmake_dir})
set(TARN_COMPONENTS ${tarn_libraries})
configure_package_config_file(cmake/tarnConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarnConfig.cmake INSTALL_DESTINATION ${tarn_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnConfigVersion.cmake
  COMPATIBILITY ${tarn_compatibility})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tarnConfigVersion.cmake
        DESTINATION ${tarn_cmake_dir})

# The .pc files locate the prefix from their own place, so that an
# installed tree can be moved (or installed with --prefix) and still work.
# A shared reader or writer loads tarnstr itself (Requires.private): a
# program linking them is not given -ltarnstr, which would replace the C
# library's strndup() and asprintf(). A static reader or writer carries the
# tarnstr objects it needs and requires nothing.
file(RELATIVE_PATH TARN_PC_PREFIX_FROM_PCDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
# A static library also needs the C++ runtime.
set(TARN_PC_LIBS_PRIVATE "")
if(NOT TARN_SHARED AND TARN_CXX_RUNTIME)
  list(TRANSFORM TARN_CXX_RUNTIME PREPEND -l OUTPUT_VARIABLE runtime)
  list(JOIN runtime " " runtime)
  set(TARN_PC_LIBS_PRIVATE "Libs.private: ${runtime}")
endif()
foreach(lib IN LISTS tarn_libraries)
  if(lib STREQUAL "tarnstr" OR NOT TARN_SHARED)
    set(TARN_PC_REQUIRES "")
  else()
    set(TARN_PC_REQUIRES "Requires.private: tarnstr = ${PROJECT_VERSION}")
  endif()
  set(TARN_PC_NAME ${lib})
  configure_file(cmake/tarn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
