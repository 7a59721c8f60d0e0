# Files built into a program: a C++ source holding each file's bytes, made at
# build time and remade whenever one of the files changes. The program reads
# no file to use them.
#
#   greetcard_embed_files(TARGET NAMESPACE BASE_DIR FILE...)
#
# adds to TARGET a generated source that defines, in NAMESPACE,
#
#   extern const EmbeddedFile kEmbeddedFiles[];     // {path, bytes}, in the order given
#   extern const std::size_t kEmbeddedFileCount;
#
# with each path relative to BASE_DIR (a file outside it: its name). The struct EmbeddedFile comes from the
# header "embedded_files.h" that the target provides:
#
#   struct EmbeddedFile { std::string_view path; std::string_view bytes; };
#
# The bytes are written as character codes, so any file (text or binary, with any
# quotes or delimiters inside) is carried exactly.
#
# Run as a script (cmake -P) it writes the source: -DOUTPUT=... -DNAMESPACE=...
# -DBASE_DIR=... -DFILES=a;b;c.

if(CMAKE_SCRIPT_MODE_FILE)
  set(body "// Made by cmake/EmbedFiles.cmake from the files below; do not edit.\n")
  string(APPEND body "#include <cstddef>\n\n#include \"embedded_files.h\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
  set(table "")
  set(index 0)
  foreach(file IN LISTS FILES)
    file(READ ${file} hex HEX)
    file(SIZE ${file} size)
    # As character literals ('\xb4'), which a char holds whatever its sign.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    # Sixteen bytes a line keeps the source readable in a diff tool.
    string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n" bytes "${bytes}")
    file(RELATIVE_PATH path ${BASE_DIR} ${file})
    # A file from elsewhere (a build's output) is known by its name alone.
    if(path MATCHES "^\\.\\./")
      get_filename_component(path ${file} NAME)
    endif()
    # One byte more than the file, so that an empty file still makes an array.
    string(APPEND body "// ${path}\nconstexpr char file${index}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${path}\", {file${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND body "}  // namespace\n\nextern const EmbeddedFile kEmbeddedFiles[] = {\n${table}};\n")
  string(APPEND body "extern const std::size_t kEmbeddedFileCount = ${index};\n\n}  // namespace ${NAMESPACE}\n")
  file(WRITE ${OUTPUT} "${body}")
  return()
endif()

set(GREETCARD_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(greetcard_embed_files target namespace base_dir)
  set(files ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded_files.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DBASE_DIR=${base_dir}
            "-DFILES=${files}" -P ${GREETCARD_EMBED_SCRIPT}
    DEPENDS ${files} ${GREETCARD_EMBED_SCRIPT}
    COMMENT "Building ${target}'s files into the program"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
