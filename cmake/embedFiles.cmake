# Run as a script (cmake -P) at build time: writes OUTPUT, a C++ source that
# holds the files named in INPUTS as byte arrays, in order, as the array
# NAME of EmbeddedFile (embeddedFile.h) with NAME_COUNT beside it.
set(body "")
set(entries "")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char file${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "    {file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Made at build time by cmake/embedFiles.cmake; not to be edited.\n\n"
"#include \"window/embeddedFile.h\"\n\nnamespace {\n\n${body}\n} // namespace\n\n"
"extern const EmbeddedFile ${NAME}[] = {\n${entries}};\n"
"extern const std::size_t ${NAME}_COUNT = ${index};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
