# A folder that another package's pkg-config file names (systemd's user units, bash-completion's
# completions), asked for this install prefix. `result` is set to it relative to the prefix when
# it lies under it, to the absolute folder when it does not, or to `default` when pkg-config or
# the package is missing.
function(nowplaying_pkg_config_dir result package variable default)
  set(${result} "${default}" PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    return()
  endif()
  execute_process(
    COMMAND ${PKG_CONFIG_EXECUTABLE} --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
            --define-variable=datadir=${CMAKE_INSTALL_FULL_DATADIR}
            --variable=${variable} ${package}
    OUTPUT_VARIABLE asked OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${asked}")
    return()
  endif()
  string(LENGTH "${CMAKE_INSTALL_PREFIX}/" prefix_length)
  string(SUBSTRING "${asked}" 0 ${prefix_length} start)
  if(start STREQUAL "${CMAKE_INSTALL_PREFIX}/")
    string(SUBSTRING "${asked}" ${prefix_length} -1 asked)
  endif()
  set(${result} "${asked}" PARENT_SCOPE)
endfunction()
