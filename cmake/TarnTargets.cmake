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

# One shared library of tarn: <name>/include holds its public header, only
# the exports are visible, and the soname carries the major version.
function(tarn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(tarn::${name} ALIAS ${name})
  tarn_target_defaults(${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
  # Every symbol a library needs must resolve at link time; sanitizer runtimes
  # come with the executable, so that check is off in sanitizer builds.
  if(NOT TARN_SANITIZER)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "\$ORIGIN"
    PUBLIC_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h)
  set_property(GLOBAL APPEND PROPERTY TARN_LIBRARIES ${name})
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
  set(properties FIXTURES_REQUIRED locales ENVIRONMENT "LOCPATH=${TARN_LOCALE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}"
    PROPERTIES ${properties})
endfunction()
