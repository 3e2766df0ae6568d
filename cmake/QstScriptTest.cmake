# The shell tests' registration: a script of the calling folder that drives
# the tree's built programs, under Wine in the Windows tree and directly in
# the Linux one.

# qst_script_test(NAME SCRIPT WORK TIMEOUT seconds [GUI] [ALONE]
#                 [ARGS args...] [PROPERTIES name value...])
# Registers the test NAME: bash <this source folder>/SCRIPT
# <this build folder>/WORK EMULATOR ARGS..., where EMULATOR is the Windows
# tree's (scripts/wine-run) or "-" in the Linux tree (the script then runs
# the programs itself). Labelled wine in the Windows tree, tool in the Linux
# one, and gui too with GUI (it shows windows). ALONE runs it with no other
# test beside it (it changes the prefix's shared state: registry, Start
# menu, locale). PROPERTIES are further test properties, as
# set_tests_properties takes them.
function(qst_script_test name script work)
  cmake_parse_arguments(PARSE_ARGV 3 T "GUI;ALONE" "TIMEOUT" "ARGS;PROPERTIES")
  if(NOT T_TIMEOUT)
    message(FATAL_ERROR "qst_script_test(${name}): TIMEOUT is required")
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(labels wine)
  else()
    set(emulator -)
    set(labels tool)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${CMAKE_CURRENT_BINARY_DIR}/${work} ${emulator}
                   ${T_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}" ${T_PROPERTIES})
  if(T_ALONE)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
