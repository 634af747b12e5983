# Tests that need an X server, a session bus or a browser.
#
#   vorn_display_test(NAME name COMMAND program [args...]
#                     [WINDOW_MANAGERS none openbox] [PRIVATE_NETWORK]
#                     [TIMEOUT seconds] [LABELS label...] [RESOURCE_LOCK name...])
#
# Each runs through tests/support/under_xvfb: a display of its own (the X
# server picks a free number itself), a cookie, a private session bus and a
# home of its own. So display tests run side by side, and need no lock for
# the display. PRIVATE_NETWORK gives the test a network namespace (a loopback)
# of its own, for a program that binds a fixed port (the whole application's
# browser bridge); its X server runs in there with it, socket file and all.
# RESOURCE_LOCK is for anything else they truly share.
#
# WINDOW_MANAGERS (default: none) runs the same command once per mode: "none"
# is bare X, registered as NAME; "openbox" runs it under openbox, registered as
# NAME_openbox. A test opts into both modes with `WINDOW_MANAGERS none openbox`;
# it reads the mode from VORN_TEST_WM ("none" or "openbox"), to check what only
# a window manager does (stacking, workspaces, focus requests) or to skip what
# only bare X allows. Labels: `display` and `wm_none` or `wm_openbox`, so
# `ctest -L wm_openbox` runs what a window manager sees. Skipped (77) where
# the display stack, or openbox, is not installed.
#
# Each counts as one processor against `ctest -j`: an X server, the program and
# a web engine or a browser run beside it, but most of them spend most of the
# test waiting on windows, pages and the bus (seconds of processor time in a
# test of a minute), so counted as two each ran alone on a two-processor
# machine and left it mostly idle. Its TIMEOUT
# (default 600 s) only bounds a hung test: on a machine at load 60 a desktop
# test that takes a minute alone takes several.
set(VORN_UNDER_XVFB ${CMAKE_CURRENT_LIST_DIR}/../tests/support/under_xvfb)

function(vorn_display_test)
  cmake_parse_arguments(D "PRIVATE_NETWORK" "NAME;TIMEOUT" "COMMAND;WINDOW_MANAGERS;LABELS;RESOURCE_LOCK" ${ARGN})
  set(options)
  if(D_PRIVATE_NETWORK)
    set(options --private-network)
  endif()
  if(NOT D_WINDOW_MANAGERS)
    set(D_WINDOW_MANAGERS none)
  endif()
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 600)
  endif()
  foreach(wm IN LISTS D_WINDOW_MANAGERS)
    if(wm STREQUAL "none")
      set(test ${D_NAME})
    else()
      set(test ${D_NAME}_${wm})
    endif()
    add_test(NAME ${test} COMMAND ${VORN_UNDER_XVFB} --wm=${wm} ${options} ${D_COMMAND})
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${D_TIMEOUT} PROCESSORS 1
                                            LABELS "display;wm_${wm};${D_LABELS}")
    if(D_RESOURCE_LOCK)
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${D_RESOURCE_LOCK}")
    endif()
  endforeach()
endfunction()
