# Shared build settings: warnings on our own code, sanitizers, zlib, and the
# helper that turns a GoogleTest program into ctest tests on both platforms.

if(QST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# One version number for every product of the tree, set in project(): the
# tool's --version, the SDK's pkg-config file and CMake package, and the
# version records of the programs.
configure_file(${CMAKE_CURRENT_LIST_DIR}/qst_version.h.in ${CMAKE_BINARY_DIR}/generated/qst_version.h @ONLY)
add_library(qst_version INTERFACE)
target_include_directories(qst_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Warnings as errors on our code only (GoogleTest and zlib keep their own).
function(qst_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

if(WIN32)
  # Static zlib from libz-mingw-w64-dev.
  find_library(QST_ZLIB_A NAMES libz.a REQUIRED)
  find_path(QST_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(qst_zlib STATIC IMPORTED GLOBAL)
  set_target_properties(qst_zlib PROPERTIES IMPORTED_LOCATION ${QST_ZLIB_A}
                        INTERFACE_INCLUDE_DIRECTORIES ${QST_ZLIB_INCLUDE})
  add_library(ZLIB::ZLIB ALIAS qst_zlib)
else()
  find_package(ZLIB REQUIRED)
endif()

# GoogleTest from Debian's sources, built inside this tree for either platform.
set(QST_GTEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(EXISTS ${QST_GTEST_DIR}/CMakeLists.txt AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QST_GTEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

include(GoogleTest)

# qst_add_gtest(NAME SOURCES ... LIBS ... [GUI])
# On Linux every test case becomes a ctest test. Under Wine one ctest test
# runs the whole program: starting Wine once per case would cost seconds each.
function(qst_add_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  qst_warnings(${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set(labels wine)
    if(T_GUI)
      list(APPEND labels gui)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
