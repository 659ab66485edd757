# Run by CPack once the packages are made: puts right what CPack's -dbgsym package gets wrong, as
# dh_strip makes it. CPack's md5sums name each file by its path in the staging folder, where dpkg
# wants the path in the package; its debug files are executable, where Debian's are plain files;
# and the package's documents are the main package's, through the link Debian's -dbgsym have.
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  if(NOT made MATCHES "-dbgsym_.*\\.ddeb$")
    continue()
  endif()
  set(tree "${made}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${made}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${made} failed (${status})")
  endif()
  file(STRINGS "${tree}/DEBIAN/md5sums" sums)
  set(fixed "")
  foreach(sum IN LISTS sums)
    string(REGEX REPLACE "^([0-9a-f]+  ).*/(usr/lib/debug/.*)$" "\\1\\2" sum "${sum}")
    string(APPEND fixed "${sum}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${fixed}")
  file(GLOB_RECURSE debug_files "${tree}/usr/lib/debug/*.debug")
  file(CHMOD ${debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym"
       SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${made}"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  file(REMOVE_RECURSE "${tree}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${made} failed (${status})")
  endif()
endforeach()
