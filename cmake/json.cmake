# JSON through the header-only nlohmann-json (Debian's nlohmann-json3-dev), for the source map
# that kelm writes and the machine reads. A cross build (Windows, WebAssembly) takes the
# host's header, but not the host's include folder, which would bring the host's C library
# along: the JSON folder alone is linked into an include folder of the build's own.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 REQUIRED)
else()
  find_path(KELM_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json)
  file(CREATE_LINK ${KELM_JSON_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/json/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/json
                        INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/json)
endif()
