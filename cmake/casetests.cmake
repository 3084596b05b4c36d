# End-to-end cases are folders: each folder under a suite that holds an args file is one test.
# The folders are listed when ctest reads its test files, not when CMake configures, so that a
# case folder added or removed is a test or no test at the next ctest, with no re-run of CMake
# and no build in between.

# kelm_case_tests(PREFIX GLOB [UNLESS FILE] COMMAND...): one test named PREFIX<folder> for
# every folder that GLOB matches and that holds an args file (and no FILE, when UNLESS names
# one), running COMMAND with the folder as its last argument. COMMAND may hold generator
# expressions (the programs under test).
function(kelm_case_tests prefix pattern)
  cmake_parse_arguments(PARSE_ARGV 2 opt "" "UNLESS" "")
  string(MAKE_C_IDENTIFIER "${prefix}" id)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/cases_${id}.cmake")
  set(command)
  foreach(word ${opt_UNPARSED_ARGUMENTS})
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(unless "")
  if(opt_UNLESS)
    set(unless " AND NOT EXISTS \"\${case}/${opt_UNLESS}\"")
  endif()
  file(GENERATE OUTPUT "${script}" CONTENT
"file(GLOB cases LIST_DIRECTORIES true [==[${pattern}]==])
foreach(case IN LISTS cases)
  if(EXISTS \"\${case}/args\"${unless})
    get_filename_component(name \"\${case}\" NAME)
    add_test(\"${prefix}\${name}\"${command} \"\${case}\")
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
