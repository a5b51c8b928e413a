# What ships beside the programs, and the .deb that holds it all: the manual
# pages, the copyright and the changelog as Debian expects them, the example
# files and the editor the example configuration names.  Included after
# every program's own install rule.

# The release: the version is the project's, the date the changelog's top
# entry's (a test checks that entry names the same version).  The manual
# pages carry both, so a page never tells of another release.
set(SELVANE_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SELVANE_CHANGELOG})
file(STRINGS ${SELVANE_CHANGELOG} changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_trailer MATCHES ",  *([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the top entry has no \" -- name  date\" line")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month EQUAL -1)
  message(FATAL_ERROR "packaging/changelog: no month is called ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${CMAKE_MATCH_1}" day_digits)
set(day ${CMAKE_MATCH_1})
if(day_digits EQUAL 1)
  set(day 0${day})
endif()
if(month LESS 10)
  set(month 0${month})
endif()
set(SELVANE_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})

# Debian wants manual pages and changelogs compressed at the highest level,
# without the file's name and time in the header, so a rebuild is the same.
find_program(SELVANE_GZIP gzip REQUIRED)
function(selvane_gzip input output)
  execute_process(COMMAND ${SELVANE_GZIP} -9 -n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${input}: ${failed}")
  endif()
endfunction()

set(SELVANE_PROGRAMS selvane vantrel lumbrel kavrel-monitor)
# Each program's manual page goes with the program, so an install never
# documents a program it does not hold.
foreach(program ${SELVANE_PROGRAMS})
  if(TARGET ${program} AND EXISTS ${CMAKE_SOURCE_DIR}/man/${program}.1.in)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    configure_file(man/${program}.1.in ${page} @ONLY)
    selvane_gzip(${page} ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
selvane_gzip(${SELVANE_CHANGELOG} ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# The README holds every host's recipe, and the examples each host's files.
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The README's pictures, where its links find them beside it.
install(DIRECTORY docs/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/pictures)
# The editor the example configurations offer as slot 1.
install(PROGRAMS packaging/editors/nano.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/selvane/editors)

# strip keeps the compiler's .comment section; Debian's own packages drop it.
if(CMAKE_OBJCOPY)
  foreach(program ${SELVANE_PROGRAMS})
    if(TARGET ${program})
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
endif()")
    endif()
  endforeach()
endif()

# The build flags Debian gives its own packages: the GOT read-only once the
# programs are loaded, and the C library's checked string and memory calls
# (they need the optimiser, so only in the optimised builds, never with the sanitizers).
if(NOT SELVANE_SANITIZE AND NOT SELVANE_FUZZ)
  get_property(shipped_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${shipped_targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL STATIC_LIBRARY OR type STREQUAL EXECUTABLE)
      target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
    if(type STREQUAL EXECUTABLE)
      target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now)
    endif()
  endforeach()
endif()

set(CPACK_PACKAGE_NAME selvane)
set(CPACK_PACKAGE_CONTACT "Selvane developers <dev@selvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that lets each caller pick a message editor")
# One line each, as the control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A door for Linux BBS hosts: when a caller is about to write a message,"
  "it shows a menu of up to five message editors and runs the chosen one"
  "with the node number.  It reads DOOR.SYS, DOOR32.SYS and DORINFO drop"
  "files and reaches the caller on stdio, a serial port, an inherited"
  "socket, telnet or TCP, and watches carrier, time and inactivity."
  "With it come vantrel (DOOR.SYS to DORINFO1.DEF), lumbrel (MSGINFO to"
  "MSGINF) and kavrel-monitor, the sysop's seat at any running node.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtelnet2")
# What the shipped editor runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nano")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
