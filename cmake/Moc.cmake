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
