# The library as installed: every folder's archive with the inspector's and the machine's,
# the public headers of include/kelm (the assembler, kelmdump, kelmvm), and the package that
# find_package(kelm) reads, whose target kelm::kelm links them all.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(kelm_library INTERFACE)
set_target_properties(kelm_library PROPERTIES EXPORT_NAME kelm)
target_link_libraries(kelm_library INTERFACE kelm_api)

set(kelm_archives)
foreach(dir base platform reader profile state diag listing symbols expr macros output
        statements driver api)
  list(APPEND kelm_archives kelm_${dir})
endforeach()
list(APPEND kelm_archives kelm_lineedit kelmdumpcore kelmvmcore)
install(TARGETS ${kelm_archives} kelm_library EXPORT kelmTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/kelm/kelm.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/kelm/dump.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/kelm/vm.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
install(EXPORT kelmTargets NAMESPACE kelm:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kelm)

set(kelm_config ${CMAKE_CURRENT_BINARY_DIR}/kelmConfig.cmake)
# the machine's protocol reader runs on a thread of its own
file(WRITE ${kelm_config} "include(CMakeFindDependencyMacro)\nfind_dependency(Threads)\n"
                          "include(\"\${CMAKE_CURRENT_LIST_DIR}/kelmTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kelmConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${kelm_config} ${CMAKE_CURRENT_BINARY_DIR}/kelmConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kelm)
