# GoogleTest for the Windows build, compiled from Debian's googletest
# sources with the cross compiler (Debian ships it built for Linux only).
# The suites then run under Wine: each test program's cases are listed and
# run through the toolchain's emulator.
set(VSTKLM_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH
    "GoogleTest sources to build for the Windows test programs")
if(NOT EXISTS ${VSTKLM_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VSTKLM_GOOGLETEST_SOURCE} "
                      "(Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${VSTKLM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# (It names its targets GTest::gtest and GTest::gtest_main itself.)
# Its own sources are not held to this project's warning flags.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

# Listing the cases needs Wine, which the build need not have: the cases are
# listed when the tests run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
