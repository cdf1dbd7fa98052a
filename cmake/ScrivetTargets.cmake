# Compiler settings and the helpers that declare the project's libraries and tests.

set(SCRIVET_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(SCRIVET_WERROR)
    list(APPEND SCRIVET_WARNINGS -Werror)
endif()

if(SCRIVET_SANITIZE)
    # Optimised (-O1) so that corpus and oracle tests run in reasonable time under the
    # sanitizers; frame pointers and line tables (-g1) keep the reports readable: a report
    # names function, file and line, and full debug information would cost a quarter of the
    # compile time. Configure with -DSCRIVET_DEBUG_INFO=-g to debug variables in this tree.
    set(SCRIVET_DEBUG_INFO -g1 CACHE STRING "Debug information of the sanitizer tree")
    add_compile_options(-O1 ${SCRIVET_DEBUG_INFO} -fsanitize=address,undefined,float-cast-overflow
                        -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
    # Test programs are started thousands of times by the corpus checks: a position-dependent
    # executable skips the half-million relative relocations of the sanitizer build at start.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(SCRIVET_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "SCRIVET_FUZZ needs clang (use the fuzz preset)")
    endif()
    # A finding stops the fuzzer (UBSan included, as in the test tree), so its input is kept.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(SCRIVET_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# The linker: the test trees link a dozen sanitized executables (test programs, the fuzz
# replay, the probe) against the same large static libraries; LLVM's lld links each in about
# half the default linker's time. Used when installed (scripts/deps.sh installs it for the
# test trees). Debian's mold (1.10) was tried first: it can lay the read-only-after-relocation
# segment over the thread-local one, so that a program fails to start, and it was seen
# spinning in its allocator for minutes on one link. The shipped program (release) is linked
# by the default linker.
find_program(SCRIVET_LLD ld.lld)
if(SCRIVET_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND (SCRIVET_SANITIZE OR SCRIVET_TSAN))
    add_link_options(-fuse-ld=lld)
endif()

# scrivet_library(<name> [BATCHES <n>] [ALONE <files...>] DIRS <folders...> DEPS <targets...>)
# One static library made of the .cpp and .h files directly inside the given
# folders under src/, compiled in BATCHES unity batches (see below; default one per file).
# ALONE names files (relative to src/) compiled on their own: a program takes objects from a
# static library one by one, so a file whose code needs a further shared library (Qt Gui,
# FreeType, Qt PrintSupport) stays out of the batches, and the light programs that never
# call it do not load that library. A library whose folders hold no source yet is an
# interface target, so that dependants can already name it.
function(scrivet_library name)
    cmake_parse_arguments(ARG "" "BATCHES" "DIRS;DEPS;ALONE" ${ARGN})
    set(sources)
    set(has_cpp FALSE)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c
             ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
        # A folder's main.cpp is an executable's entry point, not part of its library.
        list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
        list(APPEND sources ${found})
        if(found MATCHES "\\.(cpp|c)(;|$)")
            set(has_cpp TRUE)
        endif()
    endforeach()
    if(NOT has_cpp)
        add_library(scrivet_${name} INTERFACE)
        target_include_directories(scrivet_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(scrivet_${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    if(ARG_BATCHES)
        set(alone)
        foreach(file IN LISTS ARG_ALONE)
            list(APPEND alone ${CMAKE_SOURCE_DIR}/src/${file})
        endforeach()
        set(batched ${sources})
        if(alone)
            list(REMOVE_ITEM batched ${alone})
        endif()
        scrivet_unity_sources(batched scrivet_${name} ${ARG_BATCHES} ${CMAKE_SOURCE_DIR}/src
                              ${batched})
        set(sources ${batched} ${alone})
    endif()
    add_library(scrivet_${name} STATIC ${sources})
    target_include_directories(scrivet_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(scrivet_${name} PRIVATE ${SCRIVET_WARNINGS})
    target_link_libraries(scrivet_${name} PUBLIC ${ARG_DEPS})
    set_target_properties(scrivet_${name} PROPERTIES AUTOMOC ON)
    scrivet_plain_moc(scrivet_${name})
endfunction()

# The code moc generates (signal tables, argument casts) is compiled without the sanitizers'
# instrumentation in the sanitizer tree: it would take twice as long to compile and holds no
# logic of ours.
function(scrivet_plain_moc target)
    if(SCRIVET_SANITIZE)
        get_target_property(dir ${target} BINARY_DIR)
        set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
    endif()
endfunction()

# Unity builds. Most of a file's compile time is spent parsing the headers it includes
# (Qt, GoogleTest, the engine's), and the files of one library or test program include about
# the same ones, so they are compiled in batches: a generated file includes several source
# files and is compiled once, parsing the headers once. This halves the build of the test
# programs and cuts the libraries' by about a third. A batch is one translation unit, so two files of the same program must not
# define the same name at file scope: helpers in anonymous namespaces, static functions and
# file-level constants need names of their own (or one definition in a shared header), and a
# `using namespace` reaches the files after it in the batch. A collision fails the build
# loudly (a redefinition or an ambiguity), never silently; rename the helper in the new file.
# A program has a fixed number of batches (BATCHES of scrivet_test, about one per eight
# files), and which batch a file joins depends only on its path (a hash of it), so adding a
# file changes one batch and leaves the others in the compiler cache; a new file's name
# collision shows in the build of whoever adds it. Raise BATCHES when a program's batches
# grow past a dozen files (and fix the collisions the new grouping shows). The batch files
# include the sources by their path below the source folder, so clones in other folders
# still share cached objects. SCRIVET_UNITY_BUILD=OFF compiles every file on its own, which
# shows whether a single file includes everything it uses.
option(SCRIVET_UNITY_BUILD "Compile the libraries and test programs in batches of source files" ON)

# scrivet_unity_sources(<out-var> <target> <batches> <root> <sources...>)
# The sources to compile for <target>: the generated batch files plus the sources that are
# compiled on their own (those moc reads: a Q_OBJECT class or an included .moc file). Every
# source lies below <root>, which is an include directory of the target.
function(scrivet_unity_sources out target batches root)
    if(NOT SCRIVET_UNITY_BUILD)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(alone)
    set(pool)
    foreach(src IN LISTS ARGN)
        file(STRINGS ${src} qt REGEX "Q_OBJECT|Q_GADGET|\\.moc\"")
        if(qt OR NOT src MATCHES "\\.cpp$")
            list(APPEND alone ${src})
        else()
            list(APPEND pool ${src})
        endif()
    endforeach()
    list(LENGTH pool count)
    if(count LESS 2)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    foreach(i RANGE ${batches})
        set(batch_${i} "")
    endforeach()
    foreach(src IN LISTS pool)
        file(RELATIVE_PATH rel ${root} ${src})
        string(MD5 hash ${rel})
        string(SUBSTRING ${hash} 0 7 hash)
        math(EXPR i "0x${hash} % ${batches}")
        string(APPEND batch_${i} "#include \"${rel}\"\n")
    endforeach()
    set(generated)
    math(EXPR last "${batches} - 1")
    foreach(i RANGE ${last})
        if(batch_${i} STREQUAL "")
            continue()
        endif()
        # Written only when its content changes, so a configure run rebuilds nothing.
        set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${i}.cpp)
        file(CONFIGURE OUTPUT ${file}
             CONTENT "// Generated: source files compiled as one unit (see ScrivetTargets.cmake).\n${batch_${i}}" @ONLY)
        list(APPEND generated ${file})
    endforeach()
    set(${out} ${generated} ${alone} PARENT_SCOPE)
    # The test files are the main files of their batch, though the compiler sees them as
    # included ones: a test fixture in an anonymous namespace is fine there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
endfunction()

# scrivet_test(<library> [BATCHES <n>] DEPS <targets...>)
# One GoogleTest executable per library, made of every .cpp below tests/<library>/. Each test
# becomes one CTest entry whose labels and time limit come from the SCRIVET_TEST_KIND marker
# in its file (tests/support/TestSupport.h); the build asks the program for them. Programs
# holding a test labelled `threads` are also collected in the target scrivet_threads_tests,
# which the tsan tree builds.
function(scrivet_test lib)
    cmake_parse_arguments(ARG "" "BATCHES" "DEPS" ${ARGN})
    if(NOT ARG_BATCHES)
        set(ARG_BATCHES 1)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${lib}/*.cpp)
    if(SCRIVET_TSAN)
        # The ThreadSanitizer tree runs only the threading tests, so its programs are made of
        # the files holding such tests and the folder's helper files (those without tests);
        # a folder without threading tests has no program there.
        set(kept)
        set(threads FALSE)
        foreach(src IN LISTS sources)
            file(STRINGS ${src} marks REGEX "SCRIVET_TEST_KIND\\(.*\"[^\"]*threads[^\"]*\"")
            file(STRINGS ${src} tests REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
            if(marks)
                set(threads TRUE)
                list(APPEND kept ${src})
            elseif(NOT tests)
                list(APPEND kept ${src})
            endif()
        endforeach()
        if(NOT threads)
            return()
        endif()
        set(sources ${kept})
    endif()
    if(NOT sources)
        return()
    endif()
    set(exe test_${lib})
    scrivet_unity_sources(compiled ${exe} ${ARG_BATCHES} ${CMAKE_SOURCE_DIR}/tests ${sources})
    add_executable(${exe} ${compiled})
    target_compile_options(${exe} PRIVATE ${SCRIVET_WARNINGS})
    if(SCRIVET_SANITIZE)
        # The test programs' own code is assertions and set-up: it is compiled unoptimised and
        # without the sanitizers' instrumentation, which nearly triples the compile time of
        # a test file (GoogleTest's macros expand to much code) and finds little there. The
        # programs still link the sanitizer runtimes, and the libraries and probes they drive
        # stay instrumented: every fault of the engine reached by a test is still reported.
        target_compile_options(${exe} PRIVATE -O0 -g1 -fno-sanitize=all)
    elseif(SCRIVET_TSAN)
        # Still instrumented (a race between a test and the engine is a finding), but not
        # optimised: the libraries carry the work of the threading tests.
        target_compile_options(${exe} PRIVATE -O0)
    endif()
    target_link_libraries(${exe} PRIVATE scrivet_testsupport ${ARG_DEPS} GTest::gmock)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)

    # A smaller quarantine than ASan's 256 MB: many sanitized probes run side by side and
    # each would hold its freed blocks that long; use-after-free is still caught for the
    # last 32 MB of freed memory of each process. Allocation stacks of 10 frames, not 30:
    # recording them is a tenth of a sanitized run's time, and ten frames name the caller.
    # No session bus: without an address libdbus forks a helper to start one when the menu bar
    # asks whether the desktop shows menus, and a child forked while another thread is in the
    # sanitizer's allocator can hang there, and the program with it. An address of no known
    # kind makes the question fail at once; nothing the tests drive uses the bus.
    set(env "QT_QPA_PLATFORM=offscreen" "SCRIVET_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
            "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32:malloc_context_size=10"
            "DBUS_SESSION_BUS_ADDRESS=disabled:")
    if(SCRIVET_TSAN)
        # Qt's own threads are not instrumented; without this they are reported as races.
        list(APPEND env "TSAN_OPTIONS=ignore_noninstrumented_modules=1 halt_on_error=1 die_after_fork=0 suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
    endif()
    set(args_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_list_args.cmake)
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake)
    file(WRITE ${args_file} "set(TEST_ENV [==[${env}]==])\n"
                            "set(TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n")
    # The listing runs after each link; a change to the script that writes the entries
    # relinks the program, so that no tree keeps entries in an older layout.
    set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS
                 ${CMAKE_SOURCE_DIR}/cmake/ScrivetTestList.cmake)
    add_custom_command(TARGET ${exe} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D TEST_EXE=$<TARGET_FILE:${exe}> -D CTEST_FILE=${ctest_file}
                -D ARGS_FILE=${args_file} -P ${CMAKE_SOURCE_DIR}/cmake/ScrivetTestList.cmake
        BYPRODUCTS ${ctest_file} VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
    file(WRITE ${include_file} "if(EXISTS [==[${ctest_file}]==])\n"
                               "    include([==[${ctest_file}]==])\n"
                               "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})

    foreach(src IN LISTS sources)
        file(STRINGS ${src} marks REGEX "SCRIVET_TEST_KIND\\(.*\"[^\"]*threads[^\"]*\"")
        if(marks)
            set_property(GLOBAL APPEND PROPERTY SCRIVET_THREADS_TESTS ${exe})
            break()
        endif()
    endforeach()
endfunction()
