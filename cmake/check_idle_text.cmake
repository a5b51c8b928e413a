# Every function picker/idle_text.ld names must be in the program: the
# layout names them by their mangled symbols, so a rename or a change of a
# parameter's type drops that function from the layout without a word (it
# links and runs the same, only the idle node touches more pages again).
#   cmake -DBIN=<selvane> -DLAYOUT=<idle_text.ld> -P check_idle_text.cmake
execute_process(COMMAND nm ${BIN} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${BIN}")
endif()
file(STRINGS ${LAYOUT} lines REGEX "\\*\\(\\.text\\.[^)]+\\)")
set(missing "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".*\\*\\(\\.text\\.([^)]+)\\).*" "\\1" name "${line}")
  if(name MATCHES "\\*")
    continue()  # a pattern of sections the code names itself, not a function
  endif()
  if(NOT symbols MATCHES " [tTW] ${name}\n")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " shown)
  execute_process(COMMAND c++filt ${missing} OUTPUT_VARIABLE demangled)
  message(FATAL_ERROR "picker/idle_text.ld names functions the program no longer has:\n  ${shown}\n"
    "(that is:\n${demangled})\nThey were renamed, changed or removed.  Write the layout again from a "
    "build of the program as it is now:\n  python3 bench/tools/idle_text.py build/default\n"
    "and commit picker/idle_text.ld with the change.")
endif()
