# The version of both programs, kept in one place: the file VERSION at the top of the tree, one line
# of four numbers (major.minor.patch.build, each 0 to 65535, the range of a version block's words).
# Both resource scripts take it from version.h, written here into the build folder:
#   UNINSTALLER_VERSION_NUMBERS  1,0,0,0    for FILEVERSION and PRODUCTVERSION
#   UNINSTALLER_VERSION_TEXT     "1.0.0.0"  for the "FileVersion" and "ProductVersion" strings
# The release reads the same file (scripts/uninstaller_tools/release.py). A line of another form
# stops the configure step, naming it.
include_guard(GLOBAL)

set(UNINSTALLER_VERSION_FILE ${CMAKE_CURRENT_LIST_DIR}/../VERSION)
cmake_path(NORMAL_PATH UNINSTALLER_VERSION_FILE)
file(READ ${UNINSTALLER_VERSION_FILE} version_text)
string(REGEX REPLACE "\r?\n$" "" version_text "${version_text}")
if(NOT version_text MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "${UNINSTALLER_VERSION_FILE} must hold one line of four numbers, such as "
                      "1.0.0.0; it holds \"${version_text}\"")
endif()
set(version_numbers "")
foreach(part IN ITEMS ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  if(part GREATER 65535 OR part MATCHES "^0[0-9]")
    message(FATAL_ERROR "${UNINSTALLER_VERSION_FILE}: ${version_text}: each number is 0 to 65535, "
                        "written without leading zeros")
  endif()
  list(APPEND version_numbers ${part})
endforeach()
set(UNINSTALLER_VERSION "${version_text}")
list(JOIN version_numbers "," version_commas)
# A change of VERSION configures the build again, and file(CONFIGURE) rewrites the header only when
# its text changes, so the resource scripts are compiled again exactly then.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UNINSTALLER_VERSION_FILE})
set(UNINSTALLER_VERSION_INCLUDE ${CMAKE_BINARY_DIR}/version)
set(UNINSTALLER_VERSION_HEADER ${UNINSTALLER_VERSION_INCLUDE}/version.h)
file(CONFIGURE OUTPUT ${UNINSTALLER_VERSION_HEADER} CONTENT
"// Written by cmake/version.cmake from VERSION; edit that file, not this one.
#define UNINSTALLER_VERSION_NUMBERS ${version_commas}
#define UNINSTALLER_VERSION_TEXT \"${version_text}\"
")

# version_resource(SCRIPT): the resource script SCRIPT (in the current folder) includes version.h.
function(version_resource script)
  set_property(SOURCE ${script} APPEND PROPERTY INCLUDE_DIRECTORIES ${UNINSTALLER_VERSION_INCLUDE})
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${UNINSTALLER_VERSION_HEADER})
endfunction()
