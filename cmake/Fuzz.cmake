# Fuzz targets: libFuzzer's driver (Debian's libfuzzer-14-dev) linked into
# programs built by g++ with AddressSanitizer and UBSan (a finding aborts, and
# libFuzzer's signal handler leaves the input as a crash file: g++'s UBSan runtime
# does not share ASan's death callback, so UBSan is told to abort), comparison tracing and edge coverage through
# tests/support/fuzz/pc_counters.cpp. Each target has its own folder with its
# kept seed corpus in corpus/, and runs for a bounded time in the test suite; the
# inputs it finds go to a scratch folder in the build tree.
#
#   brisvale_fuzz_target(json_reader_fuzz
#     SOURCES json_reader_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/core/json_parse.cpp
#     LIBS bv_core MAX_LEN 2048 SECONDS 15)
#
# SOURCES are compiled into the target, instrumented: the driver and the code
# under test. LIBS are linked as they are (not instrumented).

find_library(BRISVALE_LIBFUZZER NAMES Fuzzer PATHS /usr/lib/llvm-14/lib NO_DEFAULT_PATH)
if(BRISVALE_LIBFUZZER AND CMAKE_OBJCOPY)
  set(brisvale_fuzzer_driver "${CMAKE_BINARY_DIR}/fuzz/libFuzzer-weak-trace-pc.a")
  add_custom_command(
    OUTPUT "${brisvale_fuzzer_driver}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/fuzz"
    COMMAND "${CMAKE_OBJCOPY}" --weaken-symbol=__sanitizer_cov_trace_pc "${BRISVALE_LIBFUZZER}"
            "${brisvale_fuzzer_driver}"
    DEPENDS "${BRISVALE_LIBFUZZER}"
    VERBATIM)
  add_custom_target(bv_fuzzer_driver DEPENDS "${brisvale_fuzzer_driver}")
  add_library(bv_fuzz_coverage OBJECT "${CMAKE_SOURCE_DIR}/tests/support/fuzz/pc_counters.cpp")
  brisvale_warnings(bv_fuzz_coverage)

  # The instrumentation every fuzzed source is compiled with.
  add_library(bv_fuzz_flags INTERFACE)
  set(brisvale_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_compile_options(bv_fuzz_flags INTERFACE ${brisvale_sanitizers}
                         -fsanitize-coverage=trace-pc,trace-cmp -fno-omit-frame-pointer)
  target_link_options(bv_fuzz_flags INTERFACE ${brisvale_sanitizers})

  # The fuzz targets' precompiled header: the module libraries' headers
  # (cmake/Precompiled.cmake) built with the instrumentation, which a precompiled
  # header must share with its users. Each fuzz target compiles a few module sources
  # of its own, and parsing these headers was most of each one's time.
  add_library(bv_fuzz_pch OBJECT "${brisvale_pch_holder}")
  target_link_libraries(bv_fuzz_pch PRIVATE bv_pch_usage bv_fuzz_flags)
  target_precompile_headers(bv_fuzz_pch PRIVATE ${brisvale_pch_headers})
  brisvale_warnings(bv_fuzz_pch)
  brisvale_line_debug_info(bv_fuzz_pch)
  set_target_properties(bv_fuzz_pch PROPERTIES CXX_COMPILER_LAUNCHER
    "sh;${CMAKE_SOURCE_DIR}/cmake/fresh_output.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
else()
  message(WARNING "libFuzzer or objcopy not found: the fuzz targets are not built")
endif()

function(brisvale_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "MAX_LEN;SECONDS" "SOURCES;LIBS" ${ARGN})
  # The module sources compiled here are linked in place of the library's copies,
  # which must then be units of their own, not members of a unity batch that would
  # bring them along (brisvale_unity_batches). Recorded whether or not the targets
  # are built, so the libraries are the same on every machine.
  foreach(source IN LISTS FUZZ_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY BRISVALE_SOURCES_BUILT_ALONE "${path}")
  endforeach()
  if(NOT TARGET bv_fuzz_coverage)
    return()
  endif()
  add_executable(${name} ${FUZZ_SOURCES} $<TARGET_OBJECTS:bv_fuzz_coverage>)
  add_dependencies(${name} bv_fuzzer_driver)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBS} "${brisvale_fuzzer_driver}" Threads::Threads
                                        bv_fuzz_flags bv_pch_usage)
  target_precompile_headers(${name} REUSE_FROM bv_fuzz_pch)
  brisvale_warnings(${name})
  brisvale_line_debug_info(${name})
  # A finding's report names files and lines: the program keeps its debug
  # information even where the test programs around it do not.
  brisvale_keep_symbols(${name})

  set(scratch "${CMAKE_CURRENT_BINARY_DIR}/corpus")
  file(MAKE_DIRECTORY "${scratch}")
  add_test(NAME ${name}
           COMMAND $<TARGET_FILE:${name}> -max_total_time=${FUZZ_SECONDS} -use_value_profile=1
                   -max_len=${FUZZ_MAX_LEN} -timeout=5 -print_final_stats=1
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ "${scratch}"
                   "${CMAKE_CURRENT_SOURCE_DIR}/corpus"
           WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 180 COST ${FUZZ_SECONDS}
                       ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1")
endfunction()
