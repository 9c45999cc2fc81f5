# Compiles the locales that the locale tests look for into LOCALE_DIR, for
# tests run with LOCPATH pointing there. A machine without localedef or the
# locale sources simply gets none, and those tests skip themselves.
file(MAKE_DIRECTORY ${LOCALE_DIR})
foreach(entry "de_DE UTF-8 de_DE.UTF-8" "en_US ISO-8859-1 en_US.ISO-8859-1")
  separate_arguments(entry)
  list(GET entry 0 input)
  list(GET entry 1 charmap)
  list(GET entry 2 name)
  if(NOT EXISTS ${LOCALE_DIR}/${name})
    execute_process(COMMAND localedef -i ${input} -f ${charmap} ${LOCALE_DIR}/${name}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(STATUS "locale ${name} not built (${rc}); its tests will skip")
    endif()
  endif()
endforeach()
