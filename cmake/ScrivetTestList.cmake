# Run after a test program is built: asks it for its tests, each with the labels and the time
# limit of its SCRIVET_TEST_KIND marker, and writes the CTest entries for them. The limit is
# also the entry's COST: a parallel CTest run without timings of an earlier run in the tree
# starts the costliest tests first, so that no long test is left to run alone at the end
# (limits are set at about three times a test's run time, so they order tests well enough).
# Inputs: TEST_EXE, CTEST_FILE, ARGS_FILE (sets TEST_ENV and TEST_DIR).
include(${ARGS_FILE})
set(ENV{ASAN_OPTIONS} detect_leaks=0)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${TEST_EXE} --scrivet_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT 120)
if(NOT result EQUAL 0)
    file(REMOVE ${CTEST_FILE})
    message(FATAL_ERROR "${TEST_EXE} could not list its tests (${result}):\n${errors}")
endif()

# Short tests of one suite with the same labels share an entry (and a process) in groups of up
# to eight: starting a sanitized test program costs about as much as a short test itself. The
# entry's limit is the sum of its tests' limits; its name lists them, so that -R finds each.
set(script "")
set(group_names "")
set(group_key "")
set(group_labels "")
set(group_timeout 0)
macro(scrivet_flush_group)
    if(group_names)
        list(JOIN group_names ":" filter)
        string(APPEND script
               "add_test([==[${filter}]==] [==[${TEST_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
               "set_tests_properties([==[${filter}]==] PROPERTIES LABELS [==[${group_labels}]==] "
               "TIMEOUT ${group_timeout} COST ${group_timeout} ENVIRONMENT [==[${TEST_ENV}]==] "
               "WORKING_DIRECTORY [==[${TEST_DIR}]==])\n")
    endif()
    set(group_names "")
    set(group_key "")
    set(group_timeout 0)
endmacro()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
        message(FATAL_ERROR "${TEST_EXE}: unexpected test line \"${line}\"")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 labels)
    list(GET fields 2 timeout)
    string(REPLACE " " ";" labels "${labels}")
    string(REGEX REPLACE "\\..*" "" suite "${name}")
    if(timeout LESS_EQUAL 120 AND NOT name MATCHES "/")
        set(key "${suite}|${labels}")
        list(LENGTH group_names size)
        if(NOT key STREQUAL group_key OR size GREATER_EQUAL 8)
            scrivet_flush_group()
        endif()
        set(group_key "${key}")
        set(group_labels "${labels}")
        list(APPEND group_names "${name}")
        math(EXPR group_timeout "${group_timeout} + ${timeout}")
        continue()
    endif()
    scrivet_flush_group()
    string(APPEND script
           "add_test([==[${name}]==] [==[${TEST_EXE}]==] [==[--gtest_filter=${name}]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==] "
           "TIMEOUT ${timeout} COST ${timeout} ENVIRONMENT [==[${TEST_ENV}]==] "
           "WORKING_DIRECTORY [==[${TEST_DIR}]==] "
           "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
endforeach()
scrivet_flush_group()
file(WRITE ${CTEST_FILE}.new "${script}")
file(COPY_FILE ${CTEST_FILE}.new ${CTEST_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${CTEST_FILE}.new)
