# Writes a C++ source that carries a file as a byte array:
#   cmake -DINPUT=file -DOUTPUT=out.cc -DSYMBOL=name -P embed_file.cmake
# The source defines `extern const unsigned char SYMBOL[]` and
# `extern const unsigned long SYMBOL_size` in namespace vorn (the array has one
# zero byte after the data, so the data can also be read as a C string).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# About 20 bytes a line keeps the generated file readable in an editor.
string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/embed_file.cmake; do not edit.\n"
  "namespace vorn {\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const unsigned long ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "const unsigned long ${SYMBOL}_size = ${size};\n"
  "}  // namespace vorn\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
