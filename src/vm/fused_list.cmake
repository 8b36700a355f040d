# Makes the list of fused instructions, MORLAC_FUSED (vm/fused.h), out of the
# rows of their homes file, in the order they stand there:
#   cmake -DFORMS=<vm/fused_forms.inc> -DLIST=<vm/fused_list.h> -P fused_list.cmake
# A row is a line that opens with FUSED_FORM( and runs to the first ")" (it
# may go on over several lines). The list is written only when it changes, so
# that editing a handler recompiles the run loop alone.
file(READ "${FORMS}" forms)
string(REGEX MATCHALL "\n[ \t]*FUSED_FORM\\([^)]*\\)" rows "${forms}")
if(NOT rows)
  message(FATAL_ERROR "${FORMS} holds no FUSED_FORM rows")
endif()

set(list "// Made by src/vm/fused_list.cmake out of the rows of src/vm/fused_forms.inc.\n")
string(APPEND list "#pragma once\n\n#define MORLAC_FUSED(X) \\\n")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n[ \t]*FUSED_FORM\\(" "" row "${row}")
  string(REGEX REPLACE "\\)$" "" row "${row}")
  string(REGEX REPLACE "[ \t\n]+" " " row "${row}")
  string(APPEND list "    X(${row}) \\\n")
endforeach()
string(APPEND list "\n")

set(old "")
if(EXISTS "${LIST}")
  file(READ "${LIST}" old)
endif()
if(NOT old STREQUAL list)
  file(WRITE "${LIST}" "${list}")
endif()
