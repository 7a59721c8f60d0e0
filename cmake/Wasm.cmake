# The WebAssembly build (the `wasm` preset: Debian's emscripten with
# GREETCARD_CORE_ONLY): the toolkit-free core as the page's painter module,
# and the picture check as a program for Node.
#
# Objects are compiled at -O3 like every release build; programs are linked
# at -O1, because emscripten 3.1.6's JavaScript optimizer (run when linking
# at -O2 and above) does not start under Node 20. The floating-point rules of
# cmake/FloatingPoint.cmake hold here as everywhere: WebAssembly has no fused
# multiply-add and rounds every operation on its own.
add_link_options(-O1)

# Node runs the programs (the picture check) with the machine's real files,
# not a virtual file system.
set(GREETCARD_NODE_PROGRAM_LINK_OPTIONS -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node)

# The font table the greeting is printed from is made by a native build (its
# maker reads the font with Qt and FreeType): the release build's, when it is
# there and no other is named. Without one the module prints no greeting.
set(_greetcard_native_table ${PROJECT_SOURCE_DIR}/build/release/src/core/text/glyph_table.cpp)
if(NOT GREETCARD_GLYPH_TABLE AND EXISTS ${_greetcard_native_table})
  set(GREETCARD_GLYPH_TABLE ${_greetcard_native_table} CACHE FILEPATH
      "A font table made by a native build (core-only builds)" FORCE)
endif()
