# Build speed: ccache and mold when present, Ninja from the presets.
find_program(ZT_CCACHE ccache)
if(ZT_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${ZT_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${ZT_CCACHE}")
endif()

find_program(ZT_MOLD mold)
if(ZT_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Release compiles at -O2 without debug info: much faster cold builds than -O3 -g.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
