# Hardening of release builds, the flags Debian's policy asks of a packaged program: checked
# buffer functions, stack canaries, position-independent executables and a read-only GOT bound
# at start; where the compiler has them, also stack-clash protection and control-flow
# protection (the flags Debian adds from trixie on). `hardening-check build/release/bin/druvanta`
# shows them in the result. On Debian 12 control-flow protection cannot show: glibc's start files
# there carry no IBT/SHSTK property, so the linker marks no program with it (nor /usr/bin/ls).
# Development builds keep their own flags: the sanitizers and the debugger do better without.
include(CheckCXXCompilerFlag)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(hardening_default ON)
else()
  set(hardening_default OFF)
endif()
option(DRUVANTA_HARDENING "Build with -D_FORTIFY_SOURCE=2, -fstack-protector-strong, PIE and full RELRO (Windows: ASLR with high entropy, DEP, stack canaries)"
       ${hardening_default})

# Windows: the loader places the program anywhere in the 64-bit space (ASLR with high entropy,
# which needs the relocations kept), no data page runs (DEP), and stack canaries, whose runtime
# (libssp) links in statically with the rest. `x86_64-w64-mingw32-objdump -p` shows the first
# three in DllCharacteristics. No section is both writable and executable: the linker's default
# layout, checked by tests/windows_release.sh.
if(DRUVANTA_HARDENING AND WIN32)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
endif()

if(DRUVANTA_HARDENING AND NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # A compiler that defines its own level first (as some distributions' do) would make the
  # definition below a redefinition, an error under -Werror.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "have${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
