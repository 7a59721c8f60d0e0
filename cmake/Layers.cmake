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
  if(NOT layer STREQUAL "form")
    greetcard_toolkit_free(${target})
  endif()
endfunction()

# The layers below the window are free of any toolkit: no library of theirs,
# and none of the programs that paint cards without a window, links Qt. Each
# names itself (greetcard_layer for the libraries, greetcard_toolkit_free for
# the programs); once every target is known, their links are followed down
# and a Qt library among them stops the configuration.
function(greetcard_toolkit_free target)
  set_property(GLOBAL APPEND PROPERTY GREETCARD_TOOLKIT_FREE_TARGETS ${target})
endfunction()

# The Qt libraries `target` links, directly or through the libraries it links.
function(greetcard_qt_links target out)
  set(found)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        # $<LINK_ONLY:name> is how a static library keeps its private links.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(link MATCHES "^Qt[0-9]*::" OR link MATCHES "libQt[0-9]")
          list(APPEND found "${current} -> ${link}")
        elseif(TARGET ${link})
          list(APPEND pending ${link})
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(greetcard_check_toolkit_free)
  get_property(targets GLOBAL PROPERTY GREETCARD_TOOLKIT_FREE_TARGETS)
  foreach(target IN LISTS targets)
    greetcard_qt_links(${target} links)
    if(links)
      list(JOIN links ", " links)
      message(FATAL_ERROR "${target} must link no Qt (only the window's layer, form, uses Qt): ${links}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL greetcard_check_toolkit_free)
