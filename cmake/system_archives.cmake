# A program whose start is part of what it is timed by (vorn-mcp, started
# for every prompt by the hook) links some system libraries whole, from their
# static archives, instead of loading them as shared libraries: loading and
# relocating a shared library costs each start a few milliseconds the program
# does not otherwise spend. The other programs (and the tests, whose SQLite
# calls a preloaded library may intercept) keep the shared libraries.
#
# vorn_system_archives(TARGET ARCHIVES... [WITH libs...]): the imported target
# TARGET (a library found by pkg-config) stands for the archives (file names
# found in the system's library folders) and WITH, what they need beside them,
# in programs that set the property VORN_LINK_SYSTEM_ARCHIVES, and for its
# shared libraries in all others. Where an archive is missing, every program
# keeps the shared libraries.
function(vorn_system_archives target)
  cmake_parse_arguments(A "" "" "WITH" ${ARGN})
  set(archives "")
  foreach(name ${A_UNPARSED_ARGUMENTS})
    string(MAKE_C_IDENTIFIER "VORN_ARCHIVE_${name}" var)
    find_library(${var} NAMES ${name})
    if(NOT ${var})
      message(STATUS "${name} not found: every program loads ${target}'s shared libraries")
      return()
    endif()
    list(APPEND archives ${${var}})
  endforeach()
  list(APPEND archives ${A_WITH})
  get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
  # Evaluated for the program being linked, whichever library of ours brought
  # TARGET in.
  set(whole "$<BOOL:$<TARGET_PROPERTY:VORN_LINK_SYSTEM_ARCHIVES>>")
  set(links "")
  foreach(lib ${archives})
    list(APPEND links "$<${whole}:${lib}>")
  endforeach()
  foreach(lib ${shared})
    list(APPEND links "$<$<NOT:${whole}>:${lib}>")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${links})
endfunction()
