# One static library per module folder, a one-line translation unit per public
# header (so every header is proven to compile alone), and one test program per
# test folder whose cases CTest lists at test time.
#
# Build time: the libraries and test programs use the shared precompiled headers
# (cmake/Precompiled.cmake); a test program's sources are compiled in unity batches
# (brisvale_unity_batches);
# the header checks only parse (-fsyntax-only) and stay one unit per header, without
# a precompiled header, since anything compiled before a header would hide an
# include it lacks.

set(BRISVALE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
# g++ 12's -O3 value propagation reports false positives inside the standard
# headers (string copies "overlapping" or "exceeding" impossible sizes, moved-from
# std::expected values "maybe uninitialized"); the debug build, which every test
# runs, keeps these checks.
list(APPEND BRISVALE_WARNINGS
     $<$<CONFIG:Release>:-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overread
     -Wno-stringop-overflow -Wno-array-bounds>)
if(BRISVALE_WERROR)
  list(APPEND BRISVALE_WARNINGS -Werror)
endif()

function(brisvale_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${BRISVALE_WARNINGS}>)
endfunction()

# brisvale_line_debug_info(<target>): the debug build's test, benchmark and fuzz
# programs carry line tables only (-g1): backtraces, sanitizer reports and
# breakpoints by file and line work, but the debugger shows no local variables or
# parameters in their own frames (the libraries under test keep full -g). Writing
# the full debug information of a test unit's gtest and gmock instantiations is
# about a tenth of its compile time.
function(brisvale_line_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
endfunction()

# brisvale_module(<name> [DEPS <public libs>...] [PRIVATE_DEPS <libs>...])
# Builds src/<this folder>/*.cpp and detail/*.cpp into bv_<name>. Headers directly in
# the folder are the public surface; each gets a generated translation unit.
function(brisvale_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT sources)
    set(sources "${CMAKE_BINARY_DIR}/empty_module_${name}.cpp")
    file(CONFIGURE OUTPUT "${sources}" CONTENT "// module ${name} has no sources yet\n")
  endif()
  add_library(bv_${name} STATIC ${sources})
  target_include_directories(bv_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(bv_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  brisvale_warnings(bv_${name})
  brisvale_use_pch(bv_${name})
  brisvale_localize_definitions(bv_${name})

  set(header_tus)
  foreach(h ${headers})
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${h}")
    string(MAKE_C_IDENTIFIER "${rel}" id)
    set(tu "${CMAKE_BINARY_DIR}/header_check/${id}.cpp")
    file(CONFIGURE OUTPUT "${tu}" CONTENT "#include \"${rel}\"\n")
    list(APPEND header_tus "${tu}")
  endforeach()
  if(header_tus)
    brisvale_header_check(bv_${name}_header_check bv_${name} ${header_tus})
  endif()
endfunction()

# brisvale_header_check(<target> <library> <units>...): each unit (one #include) is
# parsed on its own with the library's flags, through the compiler cache, with
# nothing before it: no precompiled header, no unity batch. -fsyntax-only skips code
# generation and debug information, most of the cost of a unit that only declares;
# cmake/syntax_only.sh then creates the empty object file the build expects.
function(brisvale_header_check target library)
  add_library(${target} OBJECT ${ARGN})
  target_link_libraries(${target} PRIVATE ${library})
  brisvale_warnings(${target})
  target_compile_options(${target} PRIVATE -fsyntax-only)
  set_target_properties(${target} PROPERTIES
    DISABLE_PRECOMPILE_HEADERS ON UNITY_BUILD OFF
    CXX_COMPILER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/cmake/syntax_only.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
endfunction()

# brisvale_localize_definitions(<target>): moves the target's compile definitions
# whose value holds a path (of this checkout, the build tree or a built file) onto
# the sources that name the macro (and drops it when none does). The other units'
# command lines then hold no path of this checkout, so a clone in another folder
# hits their cache entries, and they stay in unity batches (a source with
# definitions of its own is compiled alone). A definition that a header of src/ or
# tests/ names stays on the target. Runs when the whole tree is configured, after
# the folders' own target_compile_definitions.
function(brisvale_localize_definitions target)
  # A deferred call reads its arguments when it runs: pass the values, not variables.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL
                 _brisvale_localize_definitions [[${target}]] [[${CMAKE_CURRENT_SOURCE_DIR}]])")
endfunction()

function(_brisvale_localize_definitions target folder)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if(NOT definitions)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(kept)
  foreach(definition IN LISTS definitions)
    set(macro)
    if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
      set(macro "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      if(NOT value MATCHES "/" AND NOT value MATCHES "\\$<")
        set(macro)
      endif()
    endif()
    if(NOT macro)
      list(APPEND kept "${definition}")
      continue()
    endif()
    _brisvale_named_in_headers(${macro} named_in_header)
    if(named_in_header)
      list(APPEND kept "${definition}")
      continue()
    endif()
    # Sources that name the macro get it; when none does, nothing uses it.
    set(users)
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      if(path MATCHES "\\.(cpp|cc)$" AND EXISTS "${path}")
        file(STRINGS "${path}" hits REGEX "${macro}")
        if(hits)
          list(APPEND users "${path}")
        endif()
      endif()
    endforeach()
    if(users)
      set_property(SOURCE ${users} TARGET_DIRECTORY ${target}
                   APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${kept}")
endfunction()

# Whether any header of src/ or tests/ names <macro> (read once per configure run).
function(_brisvale_named_in_headers macro out)
  get_property(text GLOBAL PROPERTY _BRISVALE_ALL_HEADERS)
  get_property(read GLOBAL PROPERTY _BRISVALE_ALL_HEADERS_READ)
  if(NOT read)
    file(GLOB_RECURSE headers "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/tests/*.h")
    set(text)
    foreach(header IN LISTS headers)
      file(READ "${header}" content)
      string(APPEND text "${content}")
    endforeach()
    set_property(GLOBAL PROPERTY _BRISVALE_ALL_HEADERS "${text}")
    set_property(GLOBAL PROPERTY _BRISVALE_ALL_HEADERS_READ TRUE)
  endif()
  string(FIND "${text}" "${macro}" at)
  if(at EQUAL -1)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Test sources per unity batch: large enough to share the parsing of the headers,
# small enough that a two-core build still runs batches side by side.
set(BRISVALE_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit")

# brisvale_unity_batches(<target>): compiles the target's sources below tests/ in
# batches of BRISVALE_TEST_UNITY_BATCH, one generated unit per batch that includes
# them in order. CMake's own unity build names the sources by absolute path, which
# would make every batch a cache miss in a clone in another folder; these units name
# them relative to tests/ (an include folder of every test program). Sources with
# compile definitions of their own (brisvale_localize_definitions) stay alone.
# Sources in one batch share one unit: names at file scope (anonymous namespaces,
# static functions, macros) must differ between the test files of a program.
# Runs after brisvale_localize_definitions, when the whole tree is configured.
function(brisvale_unity_batches target)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL
                 _brisvale_unity_batches [[${target}]])")
endfunction()

function(_brisvale_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(kept)
  set(batch)
  set(batches 0)
  set(tests_dir "${CMAKE_SOURCE_DIR}/tests/")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(own ${path} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    string(FIND "${path}" "${tests_dir}" at)
    if(NOT path MATCHES "\\.cpp$" OR NOT at EQUAL 0 OR own)
      list(APPEND kept "${source}")
      continue()
    endif()
    file(RELATIVE_PATH rel "${tests_dir}" "${path}")
    list(APPEND batch "${rel}")
    list(LENGTH batch size)
    if(size EQUAL BRISVALE_TEST_UNITY_BATCH)
      _brisvale_write_batch(${target} ${batches} "${batch}" unit)
      list(APPEND kept "${unit}")
      math(EXPR batches "${batches} + 1")
      set(batch)
    endif()
  endforeach()
  if(batch)
    _brisvale_write_batch(${target} ${batches} "${batch}" unit)
    list(APPEND kept "${unit}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

function(_brisvale_write_batch target index rels out)
  list(LENGTH rels size)
  if(size EQUAL 1)
    set(${out} "${CMAKE_SOURCE_DIR}/tests/${rels}" PARENT_SCOPE)
    return()
  endif()
  set(text "// Generated: a unity batch of ${target}.\n")
  foreach(rel IN LISTS rels)
    string(APPEND text "#include \"${rel}\"\n")
  endforeach()
  set(unit "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}")
  # The test files are included, so g++ takes them for headers and warns about
  # their anonymous-namespace types in fields as if they could be defined twice.
  set_property(SOURCE "${unit}" TARGET_DIRECTORY ${target}
               APPEND PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

# brisvale_tests(<name> LIBS <libs>... [LABELS <labels>...] [SOURCES <files>...] [SERIAL])
# Without SOURCES, builds every *_test.cpp of the folder into test_<name>.
# SERIAL: the cases run alone (tests that time a whole X session and its window
# manager, which a fully loaded machine slows past their deadlines).
function(brisvale_tests name)
  cmake_parse_arguments(ARG "SERIAL" "" "LIBS;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} bv_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    BRISVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRISVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  brisvale_warnings(test_${name})
  brisvale_line_debug_info(test_${name})
  brisvale_use_pch(test_${name} TESTS)
  brisvale_localize_definitions(test_${name})
  brisvale_unity_batches(test_${name})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL ${serial})
endfunction()
