# Build speed: ccache and mold when present, Ninja from the presets.
find_program(ZT_CCACHE ccache)
if(ZT_CCACHE)
  # Files that use a precompiled header are cached only with these sloppiness
  # settings; the header is rebuilt at every build, so its time stamps are new.
  # Under clang the header's checksum file stands for it (cmake/pch-sum.sh).
  # Paths below the source tree are hashed relative to it: a clone in another
  # folder finds the same entries.
  set(ZT_CCACHE_LAUNCHER env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_PCH_EXTSUM=true
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${ZT_CCACHE})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(PREPEND ZT_CCACHE_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/ccache-launch.sh)
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${ZT_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZT_CCACHE_LAUNCHER})
endif()

find_program(ZT_MOLD mold)
if(ZT_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Release compiles without debug info: much faster cold builds than -O3 -g.
# The ci preset builds at -O1, a quarter less compile time for code that is
# only tested there, and the application's screens and glue at -O0
# (ZT_LIGHT_OPTIMIZATION, cmake/Pch.cmake); the dev build (the one scripts/run starts and the
# benchmark measures) keeps -O2.
set(ZT_RELEASE_OPTIMIZATION "-O2" CACHE STRING "Optimisation level of Release builds")
set(CMAKE_C_FLAGS_RELEASE "${ZT_RELEASE_OPTIMIZATION} -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "${ZT_RELEASE_OPTIMIZATION} -DNDEBUG" CACHE STRING "" FORCE)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Sanitizer builds (presets asan and tsan): every target, tests included, with
# line tables for readable reports. The run-time options and suppressions are
# in the test presets (tests/sanitizers/). With debug information ccache
# hashes the build folder unless the debug paths are relative to the source
# tree: with them, a clone in another folder reuses the cache.
set(ZT_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(ZT_SANITIZE)
  add_compile_options(-fsanitize=${ZT_SANITIZE} -fno-omit-frame-pointer -g1
    -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
  add_link_options(-fsanitize=${ZT_SANITIZE})
endif()
