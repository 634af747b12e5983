# Writes the C++ source of the application's asset table from a folder of
# built pages: every file under INPUT_DIR becomes one record keyed by its path
# from that folder ("/index.html", "/assets/main-HASH.js").
#   cmake -DINPUT_DIR=dir -DOUTPUT=out.cc -DPLACEHOLDERS=ON|OFF -P make_asset_table.cmake
cmake_policy(VERSION 3.25)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${INPUT_DIR}" "${INPUT_DIR}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "make_asset_table: no files under ${INPUT_DIR}")
endif()
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "make_asset_table: ${INPUT_DIR} has no index.html")
endif()
set(arrays "")
set(records "")
set(n 0)
foreach(rel ${files})
  file(READ "${INPUT_DIR}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char asset_${n}[] = {\n${bytes}0x00};\n")
  string(APPEND records "      {\"/${rel}\", std::string_view(reinterpret_cast<const char*>(asset_${n}), ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(PLACEHOLDERS)
  set(flag true)
else()
  set(flag false)
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT_DIR} by shell/assets/make_asset_table.cmake; do not edit.\n"
  "#include <string_view>\n#include <vector>\n\n#include \"shell/assets/asset_table.h\"\n\n"
  "namespace vorn::shell {\nnamespace {\n${arrays}}  // namespace\n\n"
  "extern const bool kBuiltinAssetsArePlaceholders = ${flag};\n\n"
  "std::vector<Asset> builtin_asset_list() {\n  return {\n${records}  };\n}\n\n"
  "}  // namespace vorn::shell\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
