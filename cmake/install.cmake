# What `cmake --install` puts under the prefix: the programs, their manual pages, the
# reference manual and the example machine's profile with its programs.
include(GNUInstallDirs)

install(TARGETS kelm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/kelm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The inspector is built only when its sources are in the tree.
if(TARGET kelmdump)
  install(TARGETS kelmdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/kelmdump.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The example machine, likewise.
if(TARGET kelmvm)
  install(TARGETS kelmvm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/kelmvm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The examples are installed as a whole folder, so that a new example needs no rule here;
# what a run leaves in a working copy (images, listings, objects, the symbol file) stays out.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kelm/examples
        PATTERN "*.BIN" EXCLUDE
        PATTERN "*.LST" EXCLUDE
        PATTERN "*.OBJ" EXCLUDE
        PATTERN "kelmsym.sym" EXCLUDE)
