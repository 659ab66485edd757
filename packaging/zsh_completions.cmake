# Run by CPack between its install into the staging folder and the making of the package: moves
# the zsh completions from site-functions, where zsh looks under /usr/local, into
# vendor-completions, where Debian's zsh looks for its packages' (site-functions under /usr is in
# no fpath of Debian's).
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}")
set(site "${root}/${CPACK_NOWPLAYING_DATAROOTDIR}/zsh/site-functions")
if(EXISTS "${site}")
  file(RENAME "${site}" "${root}/${CPACK_NOWPLAYING_DATAROOTDIR}/zsh/vendor-completions")
endif()
