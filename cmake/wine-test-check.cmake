# Every test that starts a Windows program under Wine must run with Wine's heap checking (see
# mark_wine_tests): one without it reads a freed block as it was and passes by luck. Such a test is
# one whose command is an executable target of this build with an emulator (the Windows builds run
# theirs through wine-run.sh), or a Python script that imports the Wine fixture. Each test is held
# against the rule once its folder's CMakeLists.txt has been read and its properties are all set;
# one without the setting stops the configure step, naming it.
#
# The same goes for a test that holds a program's calls under Wine's relay trace (a Python script
# that imports relay): it must say which build it runs on, through mark_shipped_calls_tests(), so
# that a coverage build, whose programs make gcov's calls too, reports it skipped rather than
# failed.
include_guard(GLOBAL)

# add_test as CMake has it, and then the check scheduled for the end of the folder.
function(add_test)
  _add_test(${ARGV})
  cmake_parse_arguments(PARSE_ARGV 0 test "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY"
                        "COMMAND;CONFIGURATIONS")
  if(NOT test_NAME OR NOT test_COMMAND)
    return()
  endif()
  list(GET test_COMMAND 0 program)
  set(script "")
  list(LENGTH test_COMMAND words)
  if(words GREATER 1)
    list(GET test_COMMAND 1 script)
  endif()
  # Deferred calls see variables as they are when they run: the values go in as text now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL require_wine_heap_checking
                                          [==[${test_NAME}]==] [==[${program}]==]
                                          [==[${script}]==])")
endfunction()

function(require_wine_heap_checking name program script)
  require_shipped_calls_marked("${name}" "${script}")
  set(under_wine FALSE)
  if(TARGET "${program}")
    get_target_property(type "${program}" TYPE)
    get_target_property(imported "${program}" IMPORTED)
    get_target_property(emulator "${program}" CROSSCOMPILING_EMULATOR)
    if(type STREQUAL "EXECUTABLE" AND NOT imported AND emulator)
      set(under_wine TRUE)
    endif()
  elseif(script MATCHES "\\.py$" AND EXISTS "${script}")
    file(STRINGS "${script}" fixture REGEX "wine_fixture")
    if(fixture)
      set(under_wine TRUE)
    endif()
  endif()
  if(NOT under_wine)
    return()
  endif()
  get_test_property(${name} ENVIRONMENT environment)
  get_test_property(${name} ENVIRONMENT_MODIFICATION modification)
  if(NOT environment MATCHES "(^|;)WINEDEBUG=([^;]*,)?(warn)?\\+heap(,|;|$)"
     OR modification MATCHES "(^|;)WINEDEBUG=")
    message(FATAL_ERROR "test ${name} runs a Windows program under Wine without Wine's heap "
                        "checking (WINEDEBUG with warn+heap); mark it with mark_wine_tests()")
  endif()
endfunction()

function(require_shipped_calls_marked name script)
  if(NOT script MATCHES "\\.py$" OR NOT EXISTS "${script}")
    return()
  endif()
  file(STRINGS "${script}" traced REGEX "^(from relay import|import relay)")
  if(NOT traced)
    return()
  endif()
  get_test_property(${name} ENVIRONMENT_MODIFICATION modification)
  if(NOT modification MATCHES "(^|;)UNINSTALLER_SHIPPED_CALLS=set:")
    message(FATAL_ERROR "test ${name} holds a program's calls under the relay trace without saying "
                        "which build it runs on; mark it with mark_shipped_calls_tests()")
  endif()
endfunction()
