# The layers of the source, enforced by the build. Each library sees the
# headers of its own folder and of the layers below it, and no others: its
# include root is a folder of the build tree that holds links to just those
# source folders (build/<preset>/layers/<layer>/...). An #include of a layer
# above fails to compile ("No such file or directory"); tests/layers checks
# that it does.
#
# From the bottom up:
#   platform  src/core/platform
#   seeding   src/core/seeding
#   synth     src/core/synth
#   text      src/core/text
#   card      src/card
#   form      src/form
set(GREETCARD_LAYERS platform seeding synth text card form)
set(GREETCARD_LAYER_FOLDERS core/platform core/seeding core/synth core/text card form)
set(GREETCARD_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)

# Makes the include root of every layer: the layer's folder and those below.
function(greetcard_make_layer_roots)
  set(below)
  foreach(layer folder IN ZIP_LISTS GREETCARD_LAYERS GREETCARD_LAYER_FOLDERS)
    list(APPEND below ${folder})
    set(root ${GREETCARD_LAYERS_DIR}/${layer})
    file(REMOVE_RECURSE ${root})
    foreach(seen IN LISTS below)
      get_filename_component(parent ${root}/${seen} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${seen} ${root}/${seen} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()
greetcard_make_layer_roots()

# Gives `target` the include root of `layer`, for itself and for whoever
# links it.
function(greetcard_layer target layer)
  if(NOT layer IN_LIST GREETCARD_LAYERS)
    message(FATAL_ERROR "unknown layer ${layer}")
  endif()
  target_include_directories(${target} PUBLIC ${GREETCARD_LAYERS_DIR}/${layer})
endfunction()
