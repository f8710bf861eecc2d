# How the shipped exe is linked, once, for every program that must link the same way: the exe,
# the footprint checks' fixtures, the bench's yardsticks and any companion program shipped beside
# the exe. What is measured or checked on one of them then holds for the exe.
#
# link_like_shipped_exe(TARGET ENTRY name [CONSOLE])
#
#   TARGET   an executable target. Its own sources are compiled with the product's options
#            (PRODUCT_COMPILE_OPTIONS), as the exe's are.
#   ENTRY    the C name of the program's entry point: `extern "C" void WINAPI name()`, taking
#            nothing and never returning (it ends the process with ExitProcess). The program is
#            entered there without the C runtime's start-up code, so nothing runs static
#            constructors, sets up thread-local data or parses the command line for it. Windows
#            enters with the stack aligned to 4 bytes only: give the entry
#            __attribute__((force_align_arg_pointer)). The 32-bit decoration (_name@0) is added
#            here; a wrong name would be only a warning to the linker, and every linker warning
#            fails the build instead.
#   CONSOLE  a console program (console subsystem); without it a GUI program that has no console,
#            as the exe is. Either way for Windows 5.01 (XP SP3) and later.
#
# Statically linked, stripped, without timestamp or build id (two builds give the same bytes),
# and with every section nothing refers to left out.
#
# Each carries the load configuration of cmake/load_config.cpp, which has Windows resolve its
# imports from the system folder only. GNU ld keeps the structure (asked to: nothing refers to
# it) but leaves the optional header's load configuration directory empty; a step after the
# link fills it in, from where the link's map says the structure went
# (scripts/uninstaller_tools/load_config.py).
function(link_like_shipped_exe target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CONSOLE" "ENTRY" "")
  if(NOT arg_ENTRY OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: link_like_shipped_exe(TARGET ENTRY name [CONSOLE])")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(entry _${arg_ENTRY}@0)
    set(load_config __load_config_used)
  else()
    set(entry ${arg_ENTRY})
    set(load_config _load_config_used)
  endif()
  if(arg_CONSOLE)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE OFF)
    set(subsystem -mconsole)
  else()
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    set(subsystem -mwindows)
  endif()
  set(start -Wl,--entry,${entry})
  if(UNINSTALLER_COVERAGE)
    # gcov's start-up comes first, and atexit is its own: cmake/coverage_counts.cpp.
    set(start -Wl,--entry,CoverageEntry -Wl,--defsym,CoverageProgramEntry=${entry}
              -Wl,--defsym,atexit=CoverageAtExit)
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/load_config.cpp)
  target_compile_options(${target} PRIVATE ${PRODUCT_COMPILE_OPTIONS})
  set(link_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE
                      -static ${subsystem}
                      -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1
                      -Wl,--major-os-version,5 -Wl,--minor-os-version,1
                      -Wl,--no-insert-timestamp -Wl,--build-id=none -Wl,--gc-sections
                      -s -nostartfiles ${start} -Wl,--fatal-warnings
                      -Wl,--require-defined,${load_config} -Wl,-Map,${link_map})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/scripts
                             ${DEBIAN_PYTHON3} -m uninstaller_tools.load_config
                             $<TARGET_FILE:${target}> ${link_map}
                     VERBATIM)
endfunction()
