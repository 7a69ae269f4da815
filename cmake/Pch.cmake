# Precompiled headers shared between targets.
#
# A few donor targets each precompile one header set; every other C++ target
# that uses Qt reuses one of them (REUSE_FROM) instead of precompiling its own:
#   zt_pch_test     test code (links zt_test_support): GoogleTest, Qt Test and
#                   Widgets, JSON; test code is compiled at -O0
#   zt_pch_widgets  other code that links Qt Widgets
#   zt_pch_core     other code that links Qt Core
#   zt_pch_widgets_light, zt_pch_core_light  the same for light targets, when
#                   ZT_LIGHT_OPTIMIZATION gives them other options (below)
# GCC and clang use a precompiled header only when it was built with the same code
# generation flags as the file that includes it, so each donor is built like its
# users, and a header that does not fit fails the build (-Werror=invalid-pch)
# instead of silently parsing everything again. Every target of the tree is
# visited once configuration is done; a target keeps out with
#   set_target_properties(<target> PROPERTIES ZT_SHARED_PCH OFF)
option(ZT_SHARED_PCH "Reuse a few shared precompiled headers in every target" ON)

set(ZT_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory>
  <mutex> <optional> <string> <utility> <vector>)
set(ZT_PCH_CORE ${ZT_PCH_STD} <QByteArray> <QDateTime> <QObject> <QPointer> <QString>
  <QStringList> <QVariant> <nlohmann/json.hpp>)
set(ZT_PCH_WIDGETS ${ZT_PCH_CORE} <QWidget> <QLabel> <QPainter>)
set(ZT_PCH_TEST ${ZT_PCH_STD} <thread> <gtest/gtest.h> <nlohmann/json.hpp> <QString>
  <QObject> <QCoreApplication> <QTest> <QWidget>)

# Test code needs no optimisation: -O0 halves its compile time.
set(ZT_TEST_COMPILE_OPTIONS -O0 $<$<CONFIG:Release>:-g0>)

# The application's screens and glue, only tested in the ci preset, may be
# compiled with less optimisation there (-O0 takes about half the time of
# -O1); code that touches every picture or sound sample keeps the build's
# level. A target under app/ is light unless it says
#   set_target_properties(<target> PROPERTIES ZT_OPTIMIZE full)
# and a target elsewhere is full unless it says light.
set(ZT_LIGHT_OPTIMIZATION "" CACHE STRING
  "Compile options of light targets (the application's screens and glue); empty: as the others")

# zt_optimized_sources(<source>...)
#   Sources of a light target in this folder that touch every sample or
#   pixel: compiled on their own, without the shared header, at the build's
#   level.
function(zt_optimized_sources)
  if(ZT_LIGHT_OPTIMIZATION STREQUAL "")
    return()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
    COMPILE_OPTIONS "$<IF:$<CONFIG:Release>,${ZT_RELEASE_OPTIMIZATION},-O2>")
endfunction()

function(zt_is_light target out)
  get_target_property(kind ${target} ZT_OPTIMIZE)
  if(NOT kind)
    get_target_property(dir ${target} SOURCE_DIR)
    string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/app/" at)
    if(at EQUAL 0)
      set(kind light)
    endif()
  endif()
  if(kind STREQUAL "light" AND NOT ZT_LIGHT_OPTIMIZATION STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(zt_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/donor.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF ZT_SHARED_PCH OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  # Clang's header carries the folder it was built in; a checksum file beside
  # it (cmake/pch-sum.sh) lets ccache find the files that use it from any folder.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${PROJECT_SOURCE_DIR}/cmake/pch-sum.sh;${PROJECT_SOURCE_DIR}")
  endif()
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# True in `out` when `target` gets the usage requirements (compile definitions,
# include folders) of `wanted`: it links it, or links a target that passes it on.
function(zt_uses_transitively target wanted out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    # The target's own links count whole; further down only what is passed on
    # (a private link appears as $<LINK_ONLY:...> and passes nothing on).
    if(t STREQUAL target)
      get_target_property(libs ${t} LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(lib ${libs})
      if(TARGET ${lib})
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(zt_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zt_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zt_apply_shared_pch)
  zt_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(wanted ${t} ZT_SHARED_PCH)
    # Qt's resource objects stay as they are: generated data, no headers.
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$"
       OR (NOT wanted AND NOT wanted STREQUAL "wanted-NOTFOUND"))
      continue()
    endif()
    # Clang refuses a precompiled header built with another default visibility.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(visibility AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      continue()
    endif()
    zt_uses_transitively(${t} zt_test_support is_test)
    if(is_test)
      target_compile_options(${t} PRIVATE ${ZT_TEST_COMPILE_OPTIONS})
      set(donor zt_pch_test)
    else()
      zt_is_light(${t} light)
      set(suffix "")
      if(light)
        target_compile_options(${t} PRIVATE ${ZT_LIGHT_OPTIMIZATION})
        set(suffix _light)
      endif()
      zt_uses_transitively(${t} Qt6::Widgets widgets)
      zt_uses_transitively(${t} Qt6::Core core)
      if(widgets)
        set(donor zt_pch_widgets${suffix})
      elseif(core)
        set(donor zt_pch_core${suffix})
      else()
        continue()
      endif()
    endif()
    if(ZT_SHARED_PCH)
      target_precompile_headers(${t} REUSE_FROM ${donor})
      target_compile_options(${t} PRIVATE -Werror=invalid-pch)
      # AUTOMOC's collected file is empty in most targets: without the header
      # it costs nothing, with it a whole precompiled header's worth of work.
      # Where it holds the code of headers with Qt's object macros, the header
      # saves most of its time.
      zt_moc_inputs(${t} moc_headers moc_any)
      if(NOT moc_headers)
        get_target_property(bin ${t} BINARY_DIR)
        set_source_files_properties(${bin}/${t}_autogen/mocs_compilation.cpp
          TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

if(ZT_SHARED_PCH)
  # Every file compiles as the threaded ones (GStreamer's, PulseAudio's) do:
  # the standard headers look at _REENTRANT, which -pthread defines.
  add_compile_options(-pthread)
  # Qt Test names each target's own folders for QFINDTESTDATA, which no test
  # uses; with one pair for all, one precompiled <QTest> fits every target.
  if(TARGET Qt6::Test)
    set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB
      "QT_TESTCASE_BUILDDIR=\".\"" "QT_TESTCASE_SOURCEDIR=\".\"")
  endif()
  zt_pch_donor(zt_pch_core HEADERS ${ZT_PCH_CORE} LIBS Qt6::Core nlohmann_json::nlohmann_json)
  zt_pch_donor(zt_pch_widgets HEADERS ${ZT_PCH_WIDGETS}
    LIBS Qt6::Core Qt6::Gui Qt6::Widgets nlohmann_json::nlohmann_json)
  if(NOT ZT_LIGHT_OPTIMIZATION STREQUAL "")
    zt_pch_donor(zt_pch_core_light HEADERS ${ZT_PCH_CORE} LIBS Qt6::Core nlohmann_json::nlohmann_json
      OPTIONS ${ZT_LIGHT_OPTIMIZATION})
    zt_pch_donor(zt_pch_widgets_light HEADERS ${ZT_PCH_WIDGETS}
      LIBS Qt6::Core Qt6::Gui Qt6::Widgets nlohmann_json::nlohmann_json OPTIONS ${ZT_LIGHT_OPTIMIZATION})
  endif()
endif()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zt_apply_shared_pch)
