# Installed tree: headers, the three libraries, a CMake package
# (find_package(tarn CONFIG) gives tarn::tarnscan, tarn::tarnemit,
# tarn::tarnstr) and one pkg-config file per library.
include(CMakePackageConfigHelpers)

get_property(tarn_libraries GLOBAL PROPERTY TARN_LIBRARIES)
install(TARGETS ${tarn_libraries} EXPORT tarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(tarn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarn)
install(EXPORT tarnTargets NAMESPACE tarn:: DESTINATION ${tarn_cmake_dir})
configure_package_config_file(cmake/tarnConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarnConfig.cmake INSTALL_DESTINATION ${tarn_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tarnConfigVersion.cmake
        DESTINATION ${tarn_cmake_dir})

# The .pc files locate the prefix from their own place, so that an
# installed tree can be moved (or installed with --prefix) and still work.
file(RELATIVE_PATH TARN_PC_PREFIX_FROM_PCDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
foreach(lib IN LISTS tarn_libraries)
  if(lib STREQUAL "tarnstr")
    set(TARN_PC_REQUIRES "")
  else()
    set(TARN_PC_REQUIRES "Requires: tarnstr = ${PROJECT_VERSION}")
  endif()
  set(TARN_PC_NAME ${lib})
  configure_file(cmake/tarn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
