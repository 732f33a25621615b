# One static library per module folder, a parse-only check of its headers, and one
# test program per test folder whose cases CTest lists at test time.
#
# Build time: the libraries and test programs use the shared precompiled headers
# (cmake/Precompiled.cmake); their sources are compiled in unity batches
# (brisvale_unity_batches); the header checks only parse (-fsyntax-only), one unit
# per module, without a precompiled header (brisvale_header_check says what that
# gives up).

set(BRISVALE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
# g++ 12's -O3 value propagation reports false positives inside the standard
# headers (string copies "overlapping" or "exceeding" impossible sizes, moved-from
# std::expected values "maybe uninitialized", a std::async result's vector "freed
# off the heap"); the debug build, which every test runs, keeps these checks.
list(APPEND BRISVALE_WARNINGS
     $<$<CONFIG:Release>:-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overread
     -Wno-stringop-overflow -Wno-array-bounds -Wno-free-nonheap-object>)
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

# A test program, host or bench that needs its full symbol table or debug
# information (a sanitizer's report, a check of its own symbols) is linked
# without the debug build's stripping of them (the top CMakeLists.txt).
function(brisvale_keep_symbols target)
  get_target_property(link_options ${target} LINK_OPTIONS)
  if(link_options)
    list(REMOVE_ITEM link_options "${brisvale_strip_test_debug}")
    set_target_properties(${target} PROPERTIES LINK_OPTIONS "${link_options}")
  endif()
endfunction()

# brisvale_module(<name> [DEPS <public libs>...] [PRIVATE_DEPS <libs>...])
# Builds src/<this folder>/*.cpp and detail/*.cpp into bv_<name>, in unity batches
# (brisvale_unity_batches; the folder may set the target property
# BRISVALE_UNITY_BATCH, 1 for none). Headers directly in the folder are the public
# surface; they and the header beside each batched source are parsed in the
# module's header checks (brisvale_header_check).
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
  set_property(TARGET bv_${name} PROPERTY BRISVALE_CHECKED_HEADERS ${headers})
  brisvale_unity_batches(bv_${name} src ${BRISVALE_SOURCE_UNITY_BATCH})
  brisvale_header_check(bv_${name}_header_check bv_${name})
endfunction()

# brisvale_header_check(<target> <library>): two generated units, each including its
# headers once, sorted by their path below src/ (so the units are the same in every
# clone), with nothing before the first: no precompiled header, no unity batch.
#   <target>           the library's public headers (BRISVALE_CHECKED_HEADERS), with
#                      only what the library gives its users, as a user sees them;
#   <target>_internal  the header beside each source that brisvale_unity_batches put
#                      in a batch (BRISVALE_INTERNAL_HEADERS), which the source's first
#                      include no longer proves alone, with the library's own flags.
# Both are parsed through the compiler cache with -fsyntax-only, which skips code
# generation and debug information, most of the cost of a unit that only declares;
# cmake/syntax_only.sh then creates the empty object file the build expects. The
# units are written when the whole tree is configured.
#
# One unit per module instead of one per header saves parsing the standard library
# and Boost again for every header (about two thirds of the checks' time). What it
# gives up: a header that lacks an include is only caught when no header sorted
# before it in the same unit brings that include along (the first header is still
# checked alone; the module's sources, compiled with the precompiled header, do not
# catch it either). Its users in other modules, which include it first, often do.
function(brisvale_header_check target library)
  set(public_unit "${CMAKE_BINARY_DIR}/header_check/${target}.cpp")
  set(internal_unit "${CMAKE_BINARY_DIR}/header_check/${target}_internal.cpp")
  add_library(${target} OBJECT "${public_unit}")
  target_link_libraries(${target} PRIVATE ${library})
  add_library(${target}_internal OBJECT "${internal_unit}")
  target_link_libraries(${target}_internal PRIVATE ${library})
  target_compile_definitions(${target}_internal PRIVATE
                             $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  foreach(check ${target} ${target}_internal)
    brisvale_warnings(${check})
    target_compile_options(${check} PRIVATE -fsyntax-only)
    set_target_properties(${check} PROPERTIES
      DISABLE_PRECOMPILE_HEADERS ON UNITY_BUILD OFF
      CXX_COMPILER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/cmake/syntax_only.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL
                 _brisvale_write_header_check [[${library}]] BRISVALE_CHECKED_HEADERS
                 [[${public_unit}]])")
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL
                 _brisvale_write_header_check [[${library}]] BRISVALE_INTERNAL_HEADERS
                 [[${internal_unit}]])")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL
                 _brisvale_link_like [[${target}_internal]] [[${library}]])")
endfunction()

# Gives <check> every library <library> links to, private ones included (run when
# the library's folder is configured, where its imported targets are seen), so it compiles with the include folders the library's
# own sources see, system ones still marked as such.
function(_brisvale_link_like check library)
  get_target_property(libs ${library} LINK_LIBRARIES)
  if(libs)
    target_link_libraries(${check} PRIVATE ${libs})
  endif()
  # The library's own include folders: those outside the checkout are third-party.
  get_target_property(dirs ${library} INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    string(FIND "${dir}" "${CMAKE_SOURCE_DIR}/" at)
    if(at EQUAL 0)
      target_include_directories(${check} PRIVATE "${dir}")
    else()
      target_include_directories(${check} SYSTEM PRIVATE "${dir}")
    endif()
  endforeach()
endfunction()

function(_brisvale_write_header_check library property unit)
  get_target_property(headers ${library} ${property})
  if(NOT headers)
    set(headers)
  endif()
  set(rels)
  foreach(h IN LISTS headers)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${h}")
    list(APPEND rels "${rel}")
  endforeach()
  list(REMOVE_DUPLICATES rels)
  list(SORT rels)
  set(text "// Generated: headers of ${library}, each parsed once.\n")
  foreach(rel IN LISTS rels)
    string(APPEND text "#include \"${rel}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}")
endfunction()

# brisvale_localize_definitions(<target>): moves the target's compile definitions
# whose value holds a path (of this checkout, the build tree or a built file) onto
# the sources that use the macro (and drops it when none does). The other units'
# command lines then hold no path of this checkout, so a clone in another folder
# hits their cache entries. A source uses the macro when it names it or includes,
# directly or through other headers, a header of src/ or tests/ that names it
# (_brisvale_headers_naming). In a library with header checks, a definition that a
# header names stays on the target, where the checks see it. Runs when the whole
# tree is configured, after the folders' own target_compile_definitions.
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
    _brisvale_headers_naming(${macro} naming)
    get_target_property(checked ${target} BRISVALE_CHECKED_HEADERS)
    if(naming AND checked)
      list(APPEND kept "${definition}")
      continue()
    endif()
    # Sources that use the macro get it; when none does, nothing uses it.
    set(users)
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      if(path MATCHES "\\.(cpp|cc)$" AND EXISTS "${path}")
        file(STRINGS "${path}" hits REGEX "${macro}")
        if(NOT hits AND naming)
          _brisvale_includes_any("${path}" "${naming}" hits)
        endif()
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

# _brisvale_headers_naming(<macro> <out>): the headers of src/ and tests/ that name
# <macro>, and those that include one of them, directly or through others (computed
# once per macro and configure run).
function(_brisvale_headers_naming macro out)
  get_property(known GLOBAL PROPERTY _BRISVALE_NAMING_${macro} SET)
  if(known)
    get_property(naming GLOBAL PROPERTY _BRISVALE_NAMING_${macro})
    set(${out} "${naming}" PARENT_SCOPE)
    return()
  endif()
  get_property(headers GLOBAL PROPERTY _BRISVALE_ALL_HEADER_PATHS)
  if(NOT headers)
    file(GLOB_RECURSE headers "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/tests/*.h")
    set_property(GLOBAL PROPERTY _BRISVALE_ALL_HEADER_PATHS "${headers}")
  endif()
  # One grep over all headers (a macro is a plain name: a fixed-string search).
  execute_process(COMMAND grep -lF -e "${macro}" -- ${headers} OUTPUT_VARIABLE listed
                  RESULT_VARIABLE status)
  if(NOT status MATCHES "^[01]$")
    message(FATAL_ERROR "searching the headers for ${macro} failed: ${status}")
  endif()
  string(REGEX REPLACE "\n$" "" listed "${listed}")
  string(REPLACE "\n" ";" naming "${listed}")
  set(rest "${headers}")
  if(naming)
    list(REMOVE_ITEM rest ${naming})
  endif()
  # The headers that include one of them, until no more are found.
  set(grown "${naming}")
  while(grown AND rest)
    set(grown)
    set(still)
    foreach(header IN LISTS rest)
      _brisvale_includes_any("${header}" "${naming}" hit)
      if(hit)
        list(APPEND grown "${header}")
      else()
        list(APPEND still "${header}")
      endif()
    endforeach()
    list(APPEND naming ${grown})
    set(rest "${still}")
  endwhile()
  set_property(GLOBAL PROPERTY _BRISVALE_NAMING_${macro} "${naming}")
  set(${out} "${naming}" PARENT_SCOPE)
endfunction()

# _brisvale_file_includes(<file> <out>): the files that <file> names in an
# #include "...", found as the compiler finds them: beside <file>, then below src/ or
# tests/ (the include folders of every module and test program). Read once per file
# and configure run.
function(_brisvale_file_includes file out)
  get_property(known GLOBAL PROPERTY "_BRISVALE_INCLUDES_${file}" SET)
  if(known)
    get_property(found_all GLOBAL PROPERTY "_BRISVALE_INCLUDES_${file}")
    set(${out} "${found_all}" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(dir "${file}" DIRECTORY)
  set(found_all)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    foreach(base "${dir}" "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
      if(EXISTS "${base}/${name}")
        get_filename_component(found "${base}/${name}" ABSOLUTE)
        list(APPEND found_all "${found}")
        break()
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY "_BRISVALE_INCLUDES_${file}" "${found_all}")
  set(${out} "${found_all}" PARENT_SCOPE)
endfunction()

# _brisvale_includes_any(<file> <headers> <out>): whether <file> includes one of
# <headers> directly (_brisvale_file_includes).
function(_brisvale_includes_any file headers out)
  _brisvale_file_includes("${file}" includes)
  foreach(found IN LISTS includes)
    if(found IN_LIST headers)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Sources per unity batch: large enough to share the parsing of the headers and the
# instantiations at the end of a unit, small enough that a two-core build still runs
# batches side by side and an edit recompiles few neighbours.
set(BRISVALE_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit")
set(BRISVALE_SOURCE_UNITY_BATCH 8 CACHE STRING "Module sources compiled together in one unit")

# brisvale_unity_batches(<target> <folder> <size>): compiles the target's sources
# below <folder> (src or tests, an include folder of the target) in batches of
# <size>, one generated unit per batch that includes them in the target's source
# order (the folders' sorted globs, then the sources added by name). CMake's own
# unity build names the sources by absolute path, which would make every batch a
# cache miss in a clone in another folder; these units name them relative to
# <folder>. A source stays alone when it has compile definitions of its own
# (brisvale_localize_definitions), options, include folders, skips the precompiled
# header or sets SKIP_UNITY_BUILD_INCLUSION (for one that cannot share a unit), and
# when a fuzz target compiles it too (cmake/Fuzz.cmake).
# Sources in one batch share one unit: names at file scope (anonymous namespaces,
# static functions, macros, using-directives) must differ between the files of a
# batch. Runs after brisvale_localize_definitions, when the whole tree is configured.
function(brisvale_unity_batches target folder size)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL
                 _brisvale_unity_batches [[${target}]] [[${folder}]] [[${size}]])")
endfunction()

function(_brisvale_unity_batches target folder size)
  get_target_property(own_size ${target} BRISVALE_UNITY_BATCH)
  if(own_size)
    set(size ${own_size})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_property(alone GLOBAL PROPERTY BRISVALE_SOURCES_BUILT_ALONE)
  set(kept)
  set(batch)
  set(batches 0)
  set(base "${CMAKE_SOURCE_DIR}/${folder}/")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    set(own)
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES
                     SKIP_PRECOMPILE_HEADERS SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(path IN_LIST alone)
      set(own TRUE)
    endif()
    string(FIND "${path}" "${base}" at)
    if(NOT path MATCHES "\\.cpp$" OR NOT at EQUAL 0 OR own)
      list(APPEND kept "${source}")
      continue()
    endif()
    file(RELATIVE_PATH rel "${base}" "${path}")
    list(APPEND batch "${rel}")
    # A source's own header, which its first include no longer proves alone, is
    # checked with the target's headers (when it has a check and it is not public).
    string(REGEX REPLACE "\\.cpp$" ".h" companion "${path}")
    get_target_property(public ${target} BRISVALE_CHECKED_HEADERS)
    if(EXISTS "${companion}" AND NOT companion IN_LIST public)
      set_property(TARGET ${target} APPEND PROPERTY BRISVALE_INTERNAL_HEADERS "${companion}")
    endif()
    list(LENGTH batch count)
    if(count EQUAL size)
      _brisvale_write_batch(${target} ${folder} ${batches} "${batch}" unit)
      list(APPEND kept "${unit}")
      math(EXPR batches "${batches} + 1")
      set(batch)
    endif()
  endforeach()
  if(batch)
    _brisvale_write_batch(${target} ${folder} ${batches} "${batch}" unit)
    list(APPEND kept "${unit}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

function(_brisvale_write_batch target folder index rels out)
  list(LENGTH rels count)
  if(count EQUAL 1)
    set(${out} "${CMAKE_SOURCE_DIR}/${folder}/${rels}" PARENT_SCOPE)
    return()
  endif()
  set(text "// Generated: a unity batch of ${target}.\n")
  foreach(rel IN LISTS rels)
    string(APPEND text "#include \"${rel}\"\n")
  endforeach()
  set(unit "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}")
  # The sources are included, so g++ takes them for headers and warns about their
  # anonymous-namespace types in fields as if they could be defined twice.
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
  # Every program runs with a scratch home (tests/support/scratch_home.cpp).
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} bv_test_support bv_test_scratch_home
                        GTest::gmock GTest::gtest_main)
  # The folders are named through variables (tests/support/build_paths.h, in the
  # test precompiled header): a path in the command line would make every unit
  # that uses them miss the compiler cache in a clone in another folder.
  target_compile_definitions(test_${name} PRIVATE
    BRISVALE_SOURCE_DIR=test_support::source_dir BRISVALE_BINARY_DIR=test_support::binary_dir)
  brisvale_warnings(test_${name})
  brisvale_line_debug_info(test_${name})
  brisvale_use_pch(test_${name} TESTS)
  brisvale_localize_definitions(test_${name})
  brisvale_unity_batches(test_${name} tests ${BRISVALE_TEST_UNITY_BATCH})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # The cases are listed when ctest starts; a program that must first be paged in
  # from disk (a build that just wrote gigabytes) may take longer than the default
  # five seconds to answer.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL ${serial})
endfunction()

# brisvale_tree_path(<target> <name> <path>): defines <name> in a test program's
# units as the std::filesystem::path of <path>, a file or folder of the checkout
# or of the build tree, named through test_support::source_dir or binary_dir
# (tests/support/build_paths.h, in the tests' precompiled header) rather than
# spelled out: a unit whose command line holds a path of the checkout misses the
# compiler cache in a clone in another folder (CI's).
function(brisvale_tree_path target name path)
  set(root)
  foreach(candidate binary source)
    string(TOUPPER "CMAKE_${candidate}_DIR" variable)
    string(FIND "${path}/" "${${variable}}/" at)
    if(at EQUAL 0 AND NOT root)
      set(root ${candidate})
      file(RELATIVE_PATH rel "${${variable}}" "${path}")
    endif()
  endforeach()
  if(NOT root)
    message(FATAL_ERROR "brisvale_tree_path: ${path} is outside the checkout and the build tree")
  endif()
  target_compile_definitions(${target} PRIVATE
    "${name}=(::std::filesystem::path(::test_support::${root}_dir)/\"${rel}\")")
endfunction()
