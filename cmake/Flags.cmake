# Compiler settings shared by every target of the project.

# Arithmetic as written: no contraction into fused operations and no
# reassociation, for every target (the engine's results are exact to the
# bit on every build).
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-semantic-interposition)
endif()

# The warnings every target of the project's own compiles with, from this
# one target (vstklm_apply_warnings links it into each). -Werror only where
# asked for: the project's test command turns it on; a user's build with a
# newer compiler, which may warn about more, still builds.
option(VSTKLM_WERROR "Treat compiler warnings as errors" OFF)
add_library(vstklm_warnings INTERFACE)
target_compile_options(vstklm_warnings INTERFACE -Wall -Wextra)
if(VSTKLM_WERROR)
  target_compile_options(vstklm_warnings INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O3 reports overlapping copies inside libstdc++'s own string
  # concatenation that cannot happen (GCC bug 105329); the check is off so
  # those false reports do not fail the build.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(vstklm_warnings INTERFACE -Wno-restrict)
  endif()
endif()

if(VSTKLM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VSTKLM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VSTKLM_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Links vstklm_warnings into every compiled target defined in `dir` and the
# folders below it that belong to the project (sources built from elsewhere,
# such as GoogleTest for the Windows build, keep their own flags).
function(vstklm_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE vstklm_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${sub}" NORMALIZE inside)
    if(inside)
      vstklm_apply_warnings(${sub})
    endif()
  endforeach()
endfunction()
