# Per-target build settings. Nothing here edits the global CMAKE_*_FLAGS.

set(TARN_WARNINGS -Wall -Wextra -Wpedantic)

# Where the test locales are compiled (see tests/build_locales.cmake).
set(TARN_LOCALE_DIR ${PROJECT_BINARY_DIR}/test-locales)

# Warnings, sanitizers and language level for any target of the project.
function(tarn_target_defaults target)
  target_compile_options(${target} PRIVATE ${TARN_WARNINGS})
  if(TARN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # The SIMD layer and other header-only code the libraries share.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/internal)
  if(NOT TARN_SIMD)
    target_compile_definitions(${target} PRIVATE TARN_NO_SIMD)
  endif()
  if(TARN_SANITIZER)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    C_STANDARD 99 C_STANDARD_REQUIRED ON)
endfunction()

# Shared libraries unless the project (or a parent project) sets
# BUILD_SHARED_LIBS to false.
if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
  set(TARN_SHARED OFF)
else()
  set(TARN_SHARED ON)
endif()

# What a static library adds to a program's link: the C++ runtime, the C++
# compiler's own link libraries that the C compiler does not add (so that C
# programs link the static libraries too).
set(TARN_CXX_RUNTIME "")
foreach(implicit IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT implicit IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    list(APPEND TARN_CXX_RUNTIME ${implicit})
  endif()
endforeach()

# One library of tarn: <name>/include holds its public header, only the
# exports are visible, and the soname carries the version that promises
# compatibility (MAJOR.MINOR while the major version is 0).
#
# LINK names the other tarn libraries it uses, linked PRIVATE: no public
# header needs them, and a program that links only the reader or the writer
# must keep the C library's strndup() and asprintf(), which tarnstr also
# exports. A shared tarnstr is loaded after the C library for such a
# program, so the C library's definitions win. A static archive would be
# searched before the C library, so a static reader or writer carries its
# own copy of the tarnstr objects it needs instead (tarn_static_core below).
function(tarn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(TARN_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  add_library(tarn::${name} ALIAS ${name})
  tarn_target_defaults(${name})
  tarn_check_header_version(${name} ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(NOT TARN_SHARED)
    target_link_libraries(${name} INTERFACE ${TARN_CXX_RUNTIME})
  endif()
  foreach(dependency IN LISTS ARG_LINK)
    if(TARN_SHARED)
      target_link_libraries(${name} PRIVATE ${dependency})
    else()
      tarn_static_core(${dependency})
      target_sources(${name} PRIVATE $<TARGET_OBJECTS:${dependency}_core>)
      target_include_directories(${name} PRIVATE
        $<TARGET_PROPERTY:${dependency},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()
  # Every symbol a library needs must resolve at link time; sanitizer runtimes
  # come with the executable, so that check is off in sanitizer builds.
  if(TARN_SHARED AND NOT TARN_SANITIZER)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  set(soversion ${PROJECT_VERSION_MAJOR})
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(soversion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${soversion}
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "\$ORIGIN"
    PUBLIC_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h)
  set_property(GLOBAL APPEND PROPERTY TARN_LIBRARIES ${name})
endfunction()

# The sources of library `lib` as absolute paths in `out`, for targets built
# from them in another directory; per-source compile options come along.
function(tarn_sources_of lib out)
  get_target_property(source_dir ${lib} SOURCE_DIR)
  get_target_property(listed ${lib} SOURCES)
  set(sources "")
  foreach(source IN LISTS listed)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
    list(APPEND sources ${source})
    get_source_file_property(options ${source} DIRECTORY ${source_dir} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# For a static build: the objects of library `name` apart from those that
# define C library names (strndup, asprintf) and its version query, as the
# object library <name>_core, copied into the static libraries that use it.
# A program that links both gets each function once: the linker takes an
# archive member only for a symbol still undefined, and the copies are the
# same objects.
function(tarn_static_core name)
  if(TARGET ${name}_core)
    return()
  endif()
  get_target_property(source_dir ${name} SOURCE_DIR)
  tarn_sources_of(${name} sources)
  list(FILTER sources EXCLUDE REGEX "/(strndup|asprintf|version)\\.cpp$")
  add_library(${name}_core OBJECT ${sources})
  tarn_target_defaults(${name}_core)
  target_include_directories(${name}_core PRIVATE ${source_dir}/include ${source_dir}/src)
  set_target_properties(${name}_core PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Fails the configuration unless <NAME>_VERSION_MAJOR, _MINOR, _PATCH and
# _STRING in the public header state the project's version: the version is
# set once, in project(), and the installed header carries it as text.
function(tarn_check_header_version name header)
  string(TOUPPER ${name} prefix)
  file(STRINGS ${header} lines REGEX "^#define ${prefix}_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
  set(found "")
  foreach(part MAJOR MINOR PATCH STRING)
    set(value "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define ${prefix}_VERSION_${part} +\"?([0-9.]+)\"?")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(APPEND found "${value}")
  endforeach()
  set(wanted ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
             ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
  if(NOT found STREQUAL wanted)
    message(FATAL_ERROR "${header}: ${prefix}_VERSION_MAJOR, _MINOR, _PATCH, _STRING "
      "say '${found}', the project is ${PROJECT_VERSION}; set them to agree with "
      "project(VERSION) in CMakeLists.txt.")
  endif()
endfunction()

# A GoogleTest program registered with CTest; its test names start with
# PREFIX (by default the program's name and a dot), so `ctest -R` finds them.
function(tarn_add_test name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LINK;LABELS" ${ARGN})
  if(NOT DEFINED ARG_PREFIX)
    set(ARG_PREFIX "${name}.")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tarn_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT TARN_SHARED)
    # Linked in, a library's exports are the program's: exported from it,
    # tests can still look them up as the library's own (dlsym). The tests of
    # tarnstr call its strndup() and asprintf() only that way, so the linker
    # is told to take them from the archive, ahead of the C library.
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    if(tarnstr IN_LIST ARG_LINK)
      target_link_options(${name} PRIVATE LINKER:--undefined=strndup,--undefined=asprintf)
    endif()
  endif()
  set(properties FIXTURES_REQUIRED locales ENVIRONMENT "LOCPATH=${TARN_LOCALE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}"
    PROPERTIES ${properties})
endfunction()

# The program `target` as tests that start it from a script (Python) name
# it, in `out`: its path, or in a cross build a shell script beside the test
# that starts it under CMAKE_CROSSCOMPILING_EMULATOR with the same arguments.
function(tarn_program_for_scripts target out)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(words "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND words "'${word}' ")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
  file(GENERATE OUTPUT ${script}
    CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# The environment under which this build's Python loads its libraries: the
# interpreter is not built with the sanitizers, so their runtimes are
# preloaded, and its allocations outlive it by design, so no leak check.
# Sets `out` to a list of NAME=VALUE (empty without the sanitizers).
function(tarn_python_sanitizer_environment out)
  set(environment "")
  if(TARN_SANITIZER)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set(runtimes libasan.so libubsan.so)
    else()
      set(runtimes libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    endif()
    set(preload "")
    foreach(runtime IN LISTS runtimes)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND preload ${path})
    endforeach()
    list(JOIN preload ":" preload)
    set(environment "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(${out} "${environment}" PARENT_SCOPE)
endfunction()
