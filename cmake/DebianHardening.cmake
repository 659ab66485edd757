# debian_hardening: an INTERFACE target that builds and links the code linked with it as Debian
# builds its packages (dpkg-buildflags with hardening=+all): a stack protector, _FORTIFY_SOURCE=2
# and full RELRO (relro, and bindnow, which resolves every symbol at start so that the table can be
# made read-only). PIE is Debian's compiler default. glibc's fortified calls need the optimiser and
# warn without it, so a build that does not optimise goes without them. The static tool has its own
# (MuslStaticPie.cmake).
add_library(debian_hardening INTERFACE)
target_compile_options(debian_hardening INTERFACE -fstack-protector-strong
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
target_link_options(debian_hardening INTERFACE LINKER:-z,relro,-z,now)
