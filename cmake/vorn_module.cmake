# vorn_module(NAME [DEPS modules...] [LIBS libs...] [TEST_LIBS libs...])
#
# One folder, one static library: every .cc in the calling folder is part of
# NAME, every tests/*_test.cc part of the test program NAME_tests (without the
# "vorn_" prefix). DEPS are the modules this folder builds on; they are linked
# and they are also the only folders (with their own DEPS, transitively) whose
# headers this folder may include: check_layers enforces that at every build.
function(vorn_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_LIBS})
  vorn_register_layer(${name} DEPS ${M_DEPS})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  if(tests)
    string(REGEX REPLACE "^vorn_" "" test_name "${name}_tests")
    vorn_test(${test_name} SOURCES ${tests} LIBS ${name} ${M_TEST_LIBS})
    set(VORN_MODULE_TESTS ${test_name} PARENT_SCOPE)
  endif()
endfunction()

# Records the calling folder as the layer of target NAME, building on DEPS
# (targets registered the same way). Used by vorn_module and by programs.
function(vorn_register_layer name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VORN_LAYERS ${name})
  set_property(GLOBAL PROPERTY VORN_LAYER_DIR_${name} ${dir})
  set_property(GLOBAL PROPERTY VORN_LAYER_DEPS_${name} ${M_DEPS})
endfunction()

# Writes one line per layer, "dir=allowed;allowed;…" (the folders of its DEPS,
# transitively), and adds the build step that checks every include against it.
function(vorn_check_layers)
  get_property(layers GLOBAL PROPERTY VORN_LAYERS)
  set(lines "")
  foreach(layer ${layers})
    set(seen "")
    set(todo ${layer})
    while(todo)
      list(POP_FRONT todo current)
      get_property(deps GLOBAL PROPERTY VORN_LAYER_DEPS_${current})
      foreach(dep ${deps})
        if(NOT dep IN_LIST seen)
          list(APPEND seen ${dep})
          list(APPEND todo ${dep})
        endif()
      endforeach()
    endwhile()
    set(allowed "")
    foreach(dep ${seen})
      get_property(dep_dir GLOBAL PROPERTY VORN_LAYER_DIR_${dep})
      list(APPEND allowed ${dep_dir})
    endforeach()
    get_property(dir GLOBAL PROPERTY VORN_LAYER_DIR_${layer})
    string(APPEND lines "${dir}=${allowed}\n")
  endforeach()
  set(layers_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(WRITE ${layers_file} "${lines}")
  add_custom_target(check_layers ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DLAYERS=${layers_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every folder includes only the folders it builds on")
  # The check itself: a tree whose lower folder includes a higher one must fail.
  add_test(NAME check_layers_refuses_upward_include
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/cmake/tests/upward_include
                   -DLAYERS=${PROJECT_SOURCE_DIR}/cmake/tests/upward_include/layers.txt
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  set_tests_properties(check_layers_refuses_upward_include PROPERTIES
                       PASS_REGULAR_EXPRESSION "low/a.h includes \"high/b.h\"")
  add_test(NAME check_layers_refuses_toolkit_below_shell
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/cmake/tests/toolkit_include
                   -DLAYERS=${PROJECT_SOURCE_DIR}/cmake/tests/toolkit_include/layers.txt
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  set_tests_properties(check_layers_refuses_toolkit_below_shell PROPERTIES
                       PASS_REGULAR_EXPRESSION "index/a.h includes <gtk/gtk.h>: only shell/")
endfunction()
