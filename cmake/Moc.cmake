# moc learns macros by reading every header it finds through the include
# folders it is given, and AUTOMOC gives it the compiler's and Qt's: each run
# then parses most of Qt and the standard library again (a second or more per
# header). Our classes are declared in our own headers, so a small launcher
# passes moc only the folders of this source and build tree.
option(ZT_LEAN_MOC "Run moc with the project's own include folders only" ON)

if(ZT_LEAN_MOC AND TARGET Qt6::moc)
  get_target_property(ZT_REAL_MOC Qt6::moc IMPORTED_LOCATION)
  if(NOT ZT_REAL_MOC)
    get_target_property(ZT_REAL_MOC Qt6::moc LOCATION)
  endif()
  set(ZT_LEAN_MOC_LAUNCHER ${PROJECT_BINARY_DIR}/moc-lean)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc-lean.sh.in ${ZT_LEAN_MOC_LAUNCHER}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  function(zt_apply_lean_moc)
    zt_collect_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(t ${targets})
      get_target_property(automoc ${t} AUTOMOC)
      if(automoc)
        set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${ZT_LEAN_MOC_LAUNCHER})
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zt_apply_lean_moc)
endif()

# AUTOMOC costs every target a moc run and a compiled file even when it finds
# nothing; a target none of whose sources (nor the headers beside them) use
# Qt's object macros or include a moc file goes without it.
option(ZT_TRIM_AUTOMOC "Leave AUTOMOC off in targets that have nothing for moc" ON)

# What moc finds in <target>: <headers> whether a header beside one of its
# sources (or among them) uses Q_OBJECT, Q_GADGET or Q_NAMESPACE (AUTOMOC
# collects their code into one file), <any> whether that or a source does or
# includes a moc file (true too for sources the build makes).
function(zt_moc_inputs target headers any)
  set(${headers} FALSE PARENT_SCOPE)
  set(${any} FALSE PARENT_SCOPE)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(sources ${target} SOURCES)
  if(NOT automoc OR NOT sources)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  set(macros "Q_(OBJECT|GADGET|NAMESPACE)")
  set(found_any FALSE)
  foreach(s ${sources})
    if(s MATCHES "\\$<")
      set(found_any TRUE)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    if(NOT abs MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
      continue()
    endif()
    # Our own unity batches only include the sources looked at here.
    cmake_path(IS_PREFIX bin ${abs} NORMALIZE generated)
    if(generated AND abs MATCHES "_unity/unity_[0-9]+\\.cxx$")
      continue()
    endif()
    # moc never reads a source kept from it (rcc's output). One the build
    # makes counts as needing moc whether or not an earlier build made it
    # already: the answer, and with it every compile line of the target, is
    # the same at every configure.
    get_source_file_property(skip_moc ${abs} TARGET_DIRECTORY ${target} SKIP_AUTOMOC)
    get_source_file_property(skip_gen ${abs} TARGET_DIRECTORY ${target} SKIP_AUTOGEN)
    if(skip_moc OR skip_gen)
      continue()
    endif()
    get_source_file_property(made ${abs} TARGET_DIRECTORY ${target} GENERATED)
    if(made OR NOT EXISTS ${abs})
      set(found_any TRUE)
      continue()
    endif()
    cmake_path(REPLACE_EXTENSION abs LAST_ONLY .h OUTPUT_VARIABLE header)
    if(EXISTS ${header})
      file(STRINGS ${header} hits REGEX "^[ \t]*${macros}" LIMIT_COUNT 1)
      if(hits)
        set(${headers} TRUE PARENT_SCOPE)
        set(${any} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
    if(NOT found_any AND NOT header STREQUAL abs)
      file(STRINGS ${abs} hits REGEX "${macros}|#[ \t]*include[ \t]*[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]"
           LIMIT_COUNT 1)
      if(hits)
        set(found_any TRUE)
      endif()
    endif()
  endforeach()
  set(${any} ${found_any} PARENT_SCOPE)
endfunction()

if(ZT_TRIM_AUTOMOC)
  function(zt_trim_automoc)
    zt_collect_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(t ${targets})
      get_target_property(automoc ${t} AUTOMOC)
      get_target_property(type ${t} TYPE)
      if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      zt_moc_inputs(${t} headers needed)
      if(NOT needed)
        set_target_properties(${t} PROPERTIES AUTOMOC OFF)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zt_trim_automoc)
endif()
