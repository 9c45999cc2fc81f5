cmake_minimum_required(VERSION 3.25)
# Installs the build tree into WORK_DIR/prefix and builds the consumers
# against it: through find_package(tarn CONFIG) with the project's version
# and components, and through pkg-config. Also checks what the package
# refuses: an unknown component, and (while the major version is 0) an
# older minor version.
#
# For a cross build, TOOLCHAIN_FILE is its toolchain and EMULATOR the
# command (words separated by spaces) that runs what it builds.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
set(cross "")
set(emulator "")
if(TOOLCHAIN_FILE)
  # The toolchain searches only its roots for packages: the prefix is one.
  set(cross -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${prefix})
  separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

# Configures the consumer in WORK_DIR/<name> with the cache settings given.
function(configure_consumer name expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/${name}
      -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_BUILD_TYPE=Release ${cross} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "pass" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer ${name} failed to configure:\n${out}")
  elseif(expect STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "consumer ${name} configured, but find_package should refuse: ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${TARN_BUILD_DIR} --prefix ${prefix})
set(installed ${DOCDIR}/LICENSE ${LIBDIR}/cmake/tarn/tarnConfigVersion.cmake
              ${LIBDIR}/pkgconfig/tarnscan.pc)
if(TOOL)
  list(APPEND installed ${BINDIR}/tarn ${MANDIR}/man1/tarn.1)
endif()
foreach(file IN LISTS installed)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(TOOL)
  # The installed tool finds the installed libraries by itself.
  run(${emulator} ${prefix}/${BINDIR}/tarn --version)
endif()

string(REGEX MATCH "^[0-9]+\\.[0-9]+" minor_series ${VERSION})
configure_consumer(cmake-build pass -DTARN_VERSION=${minor_series})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${emulator} ${WORK_DIR}/cmake-build/consumer)
run(${emulator} ${WORK_DIR}/cmake-build/reader_only)

configure_consumer(reader-component pass "-DTARN_COMPONENTS=tarnscan")
configure_consumer(unknown-component fail -DTARN_COMPONENTS=tarnjson)
if(VERSION MATCHES "^0\\.([0-9]+)\\." AND CMAKE_MATCH_1 GREATER 0)
  math(EXPR older "${CMAKE_MATCH_1} - 1")
  configure_consumer(older-minor fail -DTARN_VERSION=0.${older})
endif()

find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
function(pkg_flags out)
  set(static "")
  if(NOT SHARED)
    set(static --static)
  endif()
  execute_process(COMMAND ${PKG_CONFIG} ${static} --cflags --libs ${ARGN}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config found no ${ARGN}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

pkg_flags(reader_flags tarnscan)
if("-ltarnstr" IN_LIST reader_flags)
  message(FATAL_ERROR "pkg-config --libs tarnscan gives -ltarnstr: ${reader_flags}")
endif()
if(DL_LIBS)
  list(APPEND reader_flags -l${DL_LIBS})
endif()
pkg_flags(all_flags tarnscan tarnemit tarnstr)
foreach(program consumer reader_only)
  set(flags ${all_flags})
  if(program STREQUAL "reader_only")
    set(flags ${reader_flags})
  endif()
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${CONSUMER_DIR}/${program}.c ${flags}
      -o ${WORK_DIR}/pkg-${program})
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${emulator} ${WORK_DIR}/pkg-${program})
endforeach()
