# Run by CPack between its install into the staging folder and the making of the package: puts in
# what lintian says of the package that does not hold, each with its reason. Its one override is
# for the static tool, so a build with the dynamic tool ships none (lintian would flag it unused).
if(NOT CPACK_NOWPLAYING_STATIC_TOOL)
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}")
set(folder "${root}/${CPACK_NOWPLAYING_DATAROOTDIR}/lintian/overrides")
file(MAKE_DIRECTORY "${folder}")
file(COPY_FILE "${CPACK_NOWPLAYING_LINTIAN_OVERRIDES}" "${folder}/nowplaying")
