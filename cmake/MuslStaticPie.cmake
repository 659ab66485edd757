# musl_static_pie: an INTERFACE target that makes the C++ code linked with it a static PIE
# against musl, the C library made for small static programs, hardened as Debian builds its
# packages: -fstack-protector-strong, full RELRO and a non-executable stack.
#
# Why by hand: Debian ships musl as a C compiler wrapper (musl-gcc) and the gcc driver settings it
# passes, nothing more; there is no musl C++ compiler and no libstdc++ built against musl. The
# tool's code needs none of the C++ library (C headers only, no exceptions, no RTTI), so the host
# g++ can compile it against musl's headers with the standard ones switched off, as musl-gcc does
# for C: musl's include folder, then the compiler's own (stddef.h, stdint.h, ...). The link takes
# nothing by default and names every piece, in the order gcc itself would: musl's self-relocating
# start file (rcrt1.o, the one for static PIE), crti.o and gcc's crtbeginS.o before the objects;
# musl's libc.a, libgcc.a, crtendS.o and crtn.o after them. Link options come before the objects and
# link libraries after them, which gives that order. A toolchain file would make a second build
# folder; this keeps the static tool in the one build beside the tests, which run it.
#
# musl does not protect the RELRO segment of a static PIE itself (no dynamic loader runs); the
# tool's start-up does (platform/relocated_data.cpp, when NOWPLAYING_STATIC_TOOL_BUILD is set).
# _FORTIFY_SOURCE has no musl counterpart, and the tool calls no function it guards.
#
# Sets NOWPLAYING_MUSL_FOUND, and NOWPLAYING_MUSL_MISSING to what is missing when it is not.

set(NOWPLAYING_MUSL_FOUND FALSE)
set(NOWPLAYING_MUSL_MISSING "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_C_COMPILER_ID STREQUAL "GNU")
  string(CONCAT NOWPLAYING_MUSL_MISSING "gcc and g++ (the compilers are ${CMAKE_C_COMPILER_ID} "
                "and ${CMAKE_CXX_COMPILER_ID})")
  return()
endif()

set(musl_triplet "${CMAKE_SYSTEM_PROCESSOR}-linux-musl")
find_path(NOWPLAYING_MUSL_INCLUDE_DIR sys/syscall.h PATHS /usr/include/${musl_triplet}
          NO_DEFAULT_PATH)
if(NOT NOWPLAYING_MUSL_INCLUDE_DIR)
  list(APPEND NOWPLAYING_MUSL_MISSING "musl's headers in /usr/include/${musl_triplet}")
endif()
foreach(piece rcrt1.o crti.o crtn.o libc.a)
  string(MAKE_C_IDENTIFIER "NOWPLAYING_MUSL_${piece}" variable)
  string(TOUPPER "${variable}" variable)
  find_file(${variable} ${piece} PATHS /usr/lib/${musl_triplet} NO_DEFAULT_PATH)
  if(NOT ${variable})
    list(APPEND NOWPLAYING_MUSL_MISSING "musl's ${piece} in /usr/lib/${musl_triplet}")
  endif()
endforeach()

# The compiler's own headers, start files and support library, as it finds them.
function(nowplaying_compiler_file variable option)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${option} OUTPUT_VARIABLE file
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
    set(NOWPLAYING_MUSL_MISSING ${NOWPLAYING_MUSL_MISSING} "what g++ ${option} names" PARENT_SCOPE)
  endif()
  set(${variable} "${file}" PARENT_SCOPE)
endfunction()
nowplaying_compiler_file(gcc_include_dir -print-file-name=include)
nowplaying_compiler_file(gcc_crtbegin -print-file-name=crtbeginS.o)
nowplaying_compiler_file(gcc_crtend -print-file-name=crtendS.o)
nowplaying_compiler_file(gcc_libgcc -print-libgcc-file-name)

if(NOWPLAYING_MUSL_MISSING)
  list(JOIN NOWPLAYING_MUSL_MISSING ", " NOWPLAYING_MUSL_MISSING)
  return()
endif()

add_library(musl_static_pie INTERFACE)
target_compile_options(musl_static_pie INTERFACE
  -nostdinc "SHELL:-isystem ${NOWPLAYING_MUSL_INCLUDE_DIR}" "SHELL:-isystem ${gcc_include_dir}"
  -fPIE -fstack-protector-strong)
target_compile_definitions(musl_static_pie INTERFACE NOWPLAYING_STATIC_TOOL_BUILD)
target_link_options(musl_static_pie INTERFACE
  -nostdlib -static-pie LINKER:-z,relro,-z,now,-z,noexecstack
  ${NOWPLAYING_MUSL_RCRT1_O} ${NOWPLAYING_MUSL_CRTI_O} ${gcc_crtbegin})
target_link_libraries(musl_static_pie INTERFACE
  ${NOWPLAYING_MUSL_LIBC_A} ${gcc_libgcc} ${gcc_crtend} ${NOWPLAYING_MUSL_CRTN_O})
set(NOWPLAYING_MUSL_FOUND TRUE)
