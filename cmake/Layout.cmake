# How a library states the headers it offers.
#
# Headers are included by their path from the project's root
# ("synth/SynthEngine.h"). A library offers the headers of its own folders
# and no others: its include root in the build tree holds a link to each of
# its folders and nothing else, so a target compiles against the headers of
# the libraries it links and a use of any other folder fails to build.

# vstklm_library_headers(<target> <folder>...): `target` offers the headers of
# each folder (a path from the project's root, which must exist).
function(vstklm_library_headers target)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "${target}: no folder ${folder} in ${PROJECT_SOURCE_DIR}")
    endif()
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
