# nlohmann_json::nlohmann_json for an Emscripten build. The library is
# headers alone, but the system's include folder, where Debian puts them,
# must not stand before Emscripten's own C library: the nlohmann folder
# alone is copied into the build tree and used from there.
find_path(LOSSLESS_JOIN_NLOHMANN_INCLUDE nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT LOSSLESS_JOIN_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json not found (Debian: apt-get install nlohmann-json3-dev)")
endif()
file(COPY "${LOSSLESS_JOIN_NLOHMANN_INCLUDE}/nlohmann"
     DESTINATION "${CMAKE_BINARY_DIR}/nlohmann-include")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/nlohmann-include")
