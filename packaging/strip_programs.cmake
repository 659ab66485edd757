# Run by CPack between its install into the staging folder and the making of the package: takes
# from the programs the sections that dpkg's dh_strip takes, which a plain strip leaves in: the
# compilers' and libraries' .comment ("GCC: (Debian ...)") and .note. Their symbols stay: the
# making of the package moves them into the -dbgsym package and strips the programs then.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}")

file(GLOB programs "${root}/${CPACK_NOWPLAYING_BINDIR}/*")
if(NOT programs)
  message(FATAL_ERROR "no programs in ${root}/${CPACK_NOWPLAYING_BINDIR}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_NOWPLAYING_OBJCOPY}" --remove-section=.comment
                          --remove-section=.note "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy ${program} failed (${status})")
  endif()
endforeach()
