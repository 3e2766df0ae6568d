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

# qst_front_code(TARGET): in the Windows tree, the flags of code that travels
# in front of every package (the bootstrap and the libraries only it, its
# tests and tools link): small (-Os), without exceptions (nothing there
# throws) and without unwind tables, so that --gc-sections drops each
# function nothing calls: on 32-bit Windows a function's .eh_frame entry
# would keep it alive. (Not -fdata-sections: it moves a zeroed static buffer
# from .bss into the file's .data.)
function(qst_front_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Os -ffunction-sections -fno-exceptions
                           -fno-asynchronous-unwind-tables -fno-unwind-tables>)
  endif()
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

# qst_add_gtest(NAME SOURCES ... LIBS ... [GUI] [PREFIX P]); PREFIX goes before
# each case's name, for a second program over the same cases.
# On Linux every test case becomes a ctest test. Under Wine one ctest test
# runs the whole program: starting Wine once per case would cost seconds each.
function(qst_add_gtest name)
  cmake_parse_arguments(T "GUI" "PREFIX" "SOURCES;LIBS" ${ARGN})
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
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_PREFIX}")
  endif()
endfunction()

# qst_export_folders(TARGET PATH...): the users of TARGET may include
# "PATH/name.h" (PATH a folder, or one header, below the source root) and
# nothing else of the tree through it: a folder of links in the build tree,
# not the source root, goes on their include path.
function(qst_export_folders target)
  set(exports ${CMAKE_BINARY_DIR}/exports/${target})
  foreach(path ${ARGN})
    get_filename_component(parent ${exports}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${exports}/${path})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${exports}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${exports})
endfunction()

# The folder rules, checked once every target exists: no target hands the
# whole source tree to its users as an include path (a target may use it
# for itself), so a folder reaches only the folders its libraries export.
function(qst_check_folder_rules)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
      if(NOT exported)
        continue()
      endif()
      foreach(path ${exported})
        string(REGEX REPLACE "/$" "" path "${path}")
        if(path STREQUAL PROJECT_SOURCE_DIR)
          message(FATAL_ERROR "${target} exports the source root as an include path; "
                              "use qst_export_folders for the folders its users need")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
