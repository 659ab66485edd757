# Installs the build into a stage of its own and checks that exactly the three programs, their
# manual pages, the user unit, the completions and the documents are there, the shipped programs
# and not the copies the tests run; that the static tool stands alone; that the unit starts the
# installed player; and that nowplaying(1) names the configured pipe folder.
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${STAGE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT installed)
set(expected
  "${BINDIR}/nowplaying"
  "${BINDIR}/wavo-standin"
  "${BINDIR}/nowplaying-follow"
  "${MANDIR}/man1/nowplaying.1"
  "${MANDIR}/man1/wavo-standin.1"
  "${MANDIR}/man1/nowplaying-follow.1"
  "${UNITDIR}/wavo-standin@.service"
  "${COMPLETIONSDIR}/wavo-standin"
  "${COMPLETIONSDIR}/nowplaying-follow"
  "${ZSHCOMPLETIONSDIR}/_wavo-standin"
  "${ZSHCOMPLETIONSDIR}/_nowplaying-follow"
  "${FISHCOMPLETIONSDIR}/wavo-standin.fish"
  "${FISHCOMPLETIONSDIR}/nowplaying-follow.fish"
  "${DOCDIR}/README.md"
  "${DOCDIR}/copyright")
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected:  ${expected}")
endif()

# The test copies differ from the shipped ones in their pipe folder alone.
foreach(program nowplaying wavo-standin nowplaying-follow)
  file(STRINGS "${STAGE}/${BINDIR}/${program}" e2e_base LIMIT_COUNT 1 REGEX "${E2E_PIPE_BASE}")
  if(e2e_base)
    message(FATAL_ERROR "${program} in the stage is the test copy: it names ${E2E_PIPE_BASE}")
  endif()
endforeach()

# The static tool is self-contained: no interpreter (no dynamic loader) and no library it needs,
# yet position-independent, with a RELRO segment and a stack that is not executable.
if(STATIC_TOOL)
  set(tool "${STAGE}/${BINDIR}/nowplaying")
  execute_process(COMMAND "${READELF}" -hlW "${tool}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE headers ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "readelf -hlW ${tool}: status ${result}\n${errors}")
  endif()
  execute_process(COMMAND "${READELF}" -dW "${tool}" OUTPUT_VARIABLE dynamic)
  if(headers MATCHES "INTERP" OR dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "the installed nowplaying needs a loader or a library:\n${headers}${dynamic}")
  endif()
  foreach(expected "Type: +DYN " "GNU_RELRO" "GNU_STACK[^\n]* RW  ")
    if(NOT headers MATCHES "${expected}")
      message(FATAL_ERROR "the installed nowplaying lacks ${expected}:\n${headers}")
    endif()
  endforeach()
  if(NOT dynamic MATCHES "BIND_NOW|FLAGS[^\n]*NOW")
    message(FATAL_ERROR "the installed nowplaying is not linked with -z now:\n${dynamic}")
  endif()
endif()

# An installed program runs (--help only: the stage must not touch the user's pipe).
execute_process(COMMAND "${STAGE}/${BINDIR}/wavo-standin" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE usage ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT usage MATCHES "^usage: wavo-standin" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the installed wavo-standin --help: status ${result}\n${usage}${errors}")
endif()
execute_process(COMMAND "${STAGE}/${BINDIR}/nowplaying-follow" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE usage ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT usage MATCHES "^usage: nowplaying-follow" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the installed nowplaying-follow --help: status ${result}\n${usage}${errors}")
endif()

foreach(page nowplaying.1 wavo-standin.1 nowplaying-follow.1)
  file(READ "${STAGE}/${MANDIR}/man1/${page}" text LIMIT 64)
  if(NOT text MATCHES "^\\.TH ")
    message(FATAL_ERROR "${page} in the stage is not a manual page")
  endif()
endforeach()
file(STRINGS "${STAGE}/${UNITDIR}/wavo-standin@.service" exec_start REGEX "^ExecStart=")
if(NOT exec_start STREQUAL "ExecStart=${STAGE}/${BINDIR}/wavo-standin --%i $WAVO_STANDIN_OPTIONS")
  message(FATAL_ERROR "the installed unit does not start the installed player: ${exec_start}")
endif()

# nowplaying(1) names the pipe folder the build was configured with.
execute_process(COMMAND "${MANDOC}" -T ascii "${STAGE}/${MANDIR}/man1/nowplaying.1"
                RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE errors)
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" page "${page}") # mandoc's overstrike: bold, underline
string(FIND "${page}" "FILES\n       ${PIPE_BASE}/os2pipe-UID/wavo\n" at)
if(NOT result EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "nowplaying(1) does not name the pipe folder ${PIPE_BASE}:\n${page}${errors}")
endif()
file(REMOVE_RECURSE "${STAGE}")
