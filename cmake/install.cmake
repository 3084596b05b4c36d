# What `cmake --install` puts under the prefix: the programs, their manual pages, the
# reference manual (Markdown, and HTML where pandoc is found) and the example machine's
# profile with its programs. On Windows everything lies in one folder: the programs at its
# top, the examples in a folder of their own.
include(GNUInstallDirs)

option(KELM_PACKAGE
       "Lay the files out as a Debian package wants them: compressed manual pages, copyright, changelog"
       OFF)

if(WIN32)
  set(kelm_bindir .)
  set(kelm_docdir .)
  set(kelm_exampledir examples)
else()
  set(kelm_bindir ${CMAKE_INSTALL_BINDIR})
  set(kelm_docdir ${CMAKE_INSTALL_DOCDIR})
  set(kelm_exampledir ${CMAKE_INSTALL_DATADIR}/kelm/examples)
endif()
# the same modes whatever the umask of the one who installs, for packages of the same bytes
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A manual page as installed: as it stands, or compressed for a package (gzip -n, so that
# the archive holds no name or time of its own).
function(kelm_manpage name)
  set(page ${CMAKE_CURRENT_SOURCE_DIR}/docs/${name}.1)
  if(WIN32)
    return()
  endif()
  if(KELM_PACKAGE)
    set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1.gz)
    add_custom_command(OUTPUT ${gz}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                       COMMAND sh -c "gzip -9nc '${page}' > '${gz}'"
                       DEPENDS ${page} VERBATIM)
    add_custom_target(man-${name} ALL DEPENDS ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

install(TARGETS kelm RUNTIME DESTINATION ${kelm_bindir})
kelm_manpage(kelm)

# The inspector is built only when its sources are in the tree.
if(TARGET kelmdump)
  install(TARGETS kelmdump RUNTIME DESTINATION ${kelm_bindir})
  kelm_manpage(kelmdump)
endif()

# The example machine, likewise.
if(TARGET kelmvm)
  install(TARGETS kelmvm RUNTIME DESTINATION ${kelm_bindir})
  kelm_manpage(kelmvm)
endif()

# The language server, built where JSON is found.
if(TARGET kelmls)
  install(TARGETS kelmls RUNTIME DESTINATION ${kelm_bindir})
  kelm_manpage(kelmls)
endif()

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md DESTINATION ${kelm_docdir})
# the source map's schema, beside the manual that describes the format
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/kelm-map.schema.json DESTINATION ${kelm_docdir})

# The manual as one HTML page, its table of contents the manual's own: the headings get the
# identifiers that its links name, and its first heading becomes the page's title.
find_program(KELM_PANDOC pandoc)
if(KELM_PANDOC)
  set(html ${CMAKE_CURRENT_BINARY_DIR}/manual.html)
  add_custom_command(OUTPUT ${html}
                     COMMAND ${KELM_PANDOC} --standalone --from=markdown+gfm_auto_identifiers
                             --shift-heading-level-by=-1 --metadata lang=en
                             --output=${html} ${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md VERBATIM)
  add_custom_target(manual-html ALL DEPENDS ${html})
  install(FILES ${html} DESTINATION ${kelm_docdir})
endif()

if(WIN32)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
elseif(KELM_PACKAGE)
  # what Debian wants of every package: the copyright file, and the changelog compressed
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND sh -c "gzip -9nc '${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog' > '${changelog}'"
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # the manual registered with doc-base, which names it by its installed place
  if(KELM_PANDOC)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/kelm-manual.doc-base
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base RENAME kelm-manual)
  endif()
else()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The examples are installed as a whole folder, so that a new example needs no rule here;
# what a run leaves in a working copy (images, listings, objects, the symbol file) stays out.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/
        DESTINATION ${kelm_exampledir}
        PATTERN "*.BIN" EXCLUDE
        PATTERN "*.LST" EXCLUDE
        PATTERN "*.OBJ" EXCLUDE
        PATTERN "kelmsym.sym" EXCLUDE)
