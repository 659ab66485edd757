# Run by CPack between its install into the staging folder and the making of the package:
# compresses the manual pages and puts the changelog beside the copyright, as Debian has them.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}")

function(compress file)
  # -n: no name or time stamp inside, so that the package is the same for the same files.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed (${status})")
  endif()
endfunction()

file(GLOB pages "${root}/${CPACK_NOWPLAYING_MANDIR}/man*/*.[0-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${root}/${CPACK_NOWPLAYING_MANDIR}")
endif()
foreach(page IN LISTS pages)
  compress("${page}")
endforeach()

file(COPY_FILE "${CPACK_NOWPLAYING_CHANGELOG}" "${root}/${CPACK_NOWPLAYING_DOCDIR}/changelog")
compress("${root}/${CPACK_NOWPLAYING_DOCDIR}/changelog")
