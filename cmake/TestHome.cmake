# kvx7_tests_use_build_home(<test program>...): every test gtest_discover_tests
# found in those programs runs with HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
# XDG_CACHE_HOME in <build>/test-home, so a test that forgets to make a home of
# its own still never reads or writes the user's preferences or presets.
# Call it in the folder that discovered the tests, after the discovery calls:
# CTest reads the names each program lists before this folder's script.
function(kvx7_tests_use_build_home)
  set(home "${CMAKE_BINARY_DIR}/test-home")
  file(MAKE_DIRECTORY "${home}")
  set(environment
    "HOME=set:${home}" "XDG_CONFIG_HOME=set:${home}/.config" "XDG_DATA_HOME=set:${home}/.local/share"
    "XDG_CACHE_HOME=set:${home}/.cache")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/kvx7_test_home.cmake")
  file(WRITE "${script}" "foreach(program IN ITEMS ${ARGN})\n"
    "  foreach(test IN LISTS \${program}_TESTS)\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT_MODIFICATION [==[${environment}]==])\n"
    "  endforeach()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
