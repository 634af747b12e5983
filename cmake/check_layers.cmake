# Checks that each folder includes only its own headers and those of the
# folders it builds on:
#   cmake -DSOURCE_DIR=<tree> -DLAYERS=<file> -P check_layers.cmake
# LAYERS holds one line per folder, "dir=allowed;allowed;…". An include names a
# folder when it begins with that folder's path (the longest one wins); includes
# of anything else (tests/support, system and third-party headers) are not
# judged. A folder's tests/ may include what the folder may. Only folders under
# shell/ may include the desktop toolkit's headers (GTK, GDK, X11, WebKit).
cmake_policy(VERSION 3.25)
file(STRINGS "${LAYERS}" lines)
set(dirs "")
foreach(line ${lines})
  string(FIND "${line}" "=" eq)
  string(SUBSTRING "${line}" 0 ${eq} dir)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${line}" ${start} -1 allowed)
  list(APPEND dirs ${dir})
  string(REPLACE "/" "_" key "${dir}")
  set(ALLOWED_${key} ${allowed})
endforeach()

set(errors 0)
foreach(dir ${dirs})
  string(REPLACE "/" "_" key "${dir}")
  file(GLOB files ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cc
                  ${SOURCE_DIR}/${dir}/tests/*.h ${SOURCE_DIR}/${dir}/tests/*.cc)
  foreach(file ${files})
    # The desktop toolkit (GTK, GDK, X11, WebKit) belongs to shell/ alone.
    if(NOT dir MATCHES "^shell(/|$)")
      file(STRINGS ${file} toolkit REGEX "^#include <(gtk|gdk|X11|webkit2|webkit|jsc|JavaScriptCore|libayatana-appindicator|keybinder)[/.]")
      foreach(include ${toolkit})
        string(REGEX REPLACE "^#include <([^>]+)>.*" "\\1" path "${include}")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        message("${rel} includes <${path}>: only shell/ may use the desktop toolkit")
        math(EXPR errors "${errors} + 1")
      endforeach()
    endif()
    file(STRINGS ${file} includes REGEX "^#include \"[^\"]+\"")
    foreach(include ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" path "${include}")
      # The folder the include names: the longest registered prefix.
      set(owner "")
      foreach(candidate ${dirs})
        string(LENGTH "${candidate}" len)
        string(LENGTH "${owner}" best)
        if(path MATCHES "^${candidate}/" AND len GREATER best)
          set(owner ${candidate})
        endif()
      endforeach()
      if(owner STREQUAL "" OR owner STREQUAL dir OR owner IN_LIST ALLOWED_${key})
        continue()
      endif()
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
      message("${rel} includes \"${path}\": ${dir}/ does not build on ${owner}/")
      math(EXPR errors "${errors} + 1")
    endforeach()
  endforeach()
endforeach()
if(errors GREATER 0)
  message(FATAL_ERROR "${errors} include(s) point the wrong way (see the folders' DEPS in their CMakeLists.txt)")
endif()
