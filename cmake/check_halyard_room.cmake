# Fails the build when a file of one of halyard's rooms includes a header of
# a room that is not below it (or one of the exit's own folders: the agent
# and the exit share only the agent interface). Run by the build for each
# room as its files change:
#   cmake -DROOMS=<a,b> -DBELOW=<c,d> -DALL_ROOMS=<every room> -DFILES=<x,y>
#         -DSTAMP=<file> -P ...
# (lists separated by commas, which survive the command line). ALL_ROOMS
# is what the halyard_room() calls declared, so that a room added there is
# checked without a second list to keep.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" halyard_rooms "${ALL_ROOMS}")
if(NOT halyard_rooms)
  message(FATAL_ERROR "check_halyard_room: ALL_ROOMS is empty")
endif()
set(exit_folders exit mq tracing diag util)
string(REPLACE "," ";" ROOMS "${ROOMS}")
string(REPLACE "," ";" BELOW "${BELOW}")
string(REPLACE "," ";" FILES "${FILES}")
set(problems "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${line}")
    if(folder IN_LIST ROOMS OR folder IN_LIST BELOW)
      continue()
    endif()
    if(folder IN_LIST halyard_rooms OR folder IN_LIST exit_folders)
      string(APPEND problems "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "halyard/${ROOMS} may include only its own headers and those of "
                      "the rooms below it (${BELOW}):${problems}")
endif()
file(TOUCH "${STAMP}")
