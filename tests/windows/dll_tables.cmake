cmake_minimum_required(VERSION 3.20)
# A DLL exports what its .def file names and nothing else (corvane.dll:
# EntryPoint; halyard.dll: the agent's functions), and imports only DLLs
# that come with Windows itself: the C and C++ runtimes are linked in.
#   cmake -DDLL=... -DDEF=... -DOBJDUMP=... -P dll_tables.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE tables RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc})")
endif()

# The export names: the lines after the name table's heading, up to the
# first empty line.
string(FIND "${tables}" "[Ordinal/Name Pointer] Table\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export table")
endif()
string(SUBSTRING "${tables}" ${start} -1 export_block)
string(FIND "${export_block}" "\n\n" end)
string(SUBSTRING "${export_block}" 0 ${end} export_block)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9@]+" exports "${export_block}")
list(TRANSFORM exports REPLACE "\\[ *[0-9]+\\] " "")
file(STRINGS ${DEF} expected REGEX "^    [A-Za-z_0-9]+$")
list(TRANSFORM expected STRIP)
list(SORT expected)
list(SORT exports)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports: '${exports}', expected '${expected}'")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${tables}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
set(windows_own KERNEL32.dll msvcrt.dll bcrypt.dll ADVAPI32.dll WINHTTP.dll)
foreach(import IN LISTS imports)
  if(NOT import IN_LIST windows_own)
    message(FATAL_ERROR "imports ${import}, which Windows does not bring: ${imports}")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
