# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix): the
# POSIX thread model, which std::thread and std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The static libraries scripts/windows-deps builds from Debian's sources (OpenSSL, libcurl,
# libzip, ISA-L, cpp-httplib's header): a prefix outside the build tree, the same default.
if(DEFINED ENV{DRUVANTA_MINGW_DEPS})
  set(DRUVANTA_MINGW_DEPS_PREFIX "$ENV{DRUVANTA_MINGW_DEPS}")
else()
  set(DRUVANTA_MINGW_DEPS_PREFIX "$ENV{HOME}/.cache/druvanta-mingw-w64-deps")
endif()

set(CMAKE_FIND_ROOT_PATH ${DRUVANTA_MINGW_DEPS_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the prefix's files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${DRUVANTA_MINGW_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)

# The C++ runtime and the thread library linked in, so a program needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
