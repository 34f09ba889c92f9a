# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix). The -posix variant of the compiler is the
# one whose C++ library has std::thread and std::mutex.
#
# Libraries are searched only in the prefix that
# scripts/install-windows-deps.sh fills (build/windows-deps/prefix, or
# FRAMSEL_WINDOWS_PREFIX given as a cache variable or in the environment),
# never among the host's; programs such as sh or groff are the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FRAMSEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FRAMSEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FRAMSEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FRAMSEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${FRAMSEL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${FRAMSEL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

if(NOT FRAMSEL_WINDOWS_PREFIX)
  if(DEFINED ENV{FRAMSEL_WINDOWS_PREFIX})
    set(FRAMSEL_WINDOWS_PREFIX "$ENV{FRAMSEL_WINDOWS_PREFIX}")
  else()
    get_filename_component(FRAMSEL_WINDOWS_PREFIX
      "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
  endif()
endif()
# try_compile() projects read this file again: they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FRAMSEL_WINDOWS_PREFIX FRAMSEL_WINDOWS_DEPS_BUILD)
# The libraries' own builds fill the prefix (FRAMSEL_WINDOWS_DEPS_BUILD);
# anything else needs it complete.
if(NOT FRAMSEL_WINDOWS_DEPS_BUILD AND NOT EXISTS "${FRAMSEL_WINDOWS_PREFIX}/.complete")
  message(FATAL_ERROR "The Windows libraries are not built in ${FRAMSEL_WINDOWS_PREFIX}: "
                      "run scripts/install-windows-deps.sh first.")
endif()

set(CMAKE_FIND_ROOT_PATH "${FRAMSEL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: an import library would tie the program to a DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# One self-contained program: libstdc++, libgcc and winpthread linked in,
# so no DLL ships beside it. ld writes the link time into the PE header
# unless told not to; without it one commit links to one binary.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
endforeach()

# The tree's path stays out of the objects (__FILE__ in the libraries'
# messages, say): a clone in another folder builds the same bytes.
get_filename_component(FRAMSEL_TREE "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${FRAMSEL_TREE}/=")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${FRAMSEL_TREE}/=")
# nasm (libjpeg-turbo's SIMD code) stamps its objects with the time unless
# told not to.
set(CMAKE_ASM_NASM_FLAGS_INIT "--reproducible")

# FindTIFF knows nothing of a static libtiff's own libraries: the module
# in cmake/modules adds them.
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/modules")
