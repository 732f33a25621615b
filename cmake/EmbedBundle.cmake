# The embedded interface bundle. Three build steps, each re-run only when its
# inputs change:
#   1. the interface build (tools/ui.sh build -> ui/dist), when a file of ui/src,
#      ui/public, index.html, the package files or the Vite/TypeScript config changes;
#   2. tools/embed_bundle (a host tool built here): one Brotli stream per file of
#      ui/dist, the script digests and a sorted constexpr path table; streams are
#      cached by content digest, so only changed files are compressed again;
#   3. src/app_context/detail/bundle_blob.S pulls the streams into .rodata with
#      .incbin, so no large array literal is ever compiled.
# Several build trees share ui/dist, so steps 1 and 2 hold a lock on the ui folder.
#
# brisvale_embed_bundle(<target>) adds the generated sources to <target> and puts
# "app_context/bundle_table.inc" on its include path.

enable_language(ASM)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BV_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BV_BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_program(BV_FLOCK flock REQUIRED)

set(BRISVALE_BUNDLE_QUALITY 11 CACHE STRING "Brotli quality (0-11) of the embedded interface files")
set(BRISVALE_BUNDLE_JOBS 0 CACHE STRING "Compression threads of the bundle step (0: cores, at most 4)")

add_executable(bv_embed_bundle "${CMAKE_SOURCE_DIR}/tools/embed_bundle/embed_bundle.cpp")
target_link_libraries(bv_embed_bundle PRIVATE PkgConfig::BV_BROTLI_ENC OpenSSL::Crypto
                      Threads::Threads)
brisvale_warnings(bv_embed_bundle)

function(brisvale_embed_bundle target)
  set(ui "${CMAKE_SOURCE_DIR}/ui")
  set(out "${CMAKE_BINARY_DIR}/embedded_bundle")

  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS "${ui}/src/*" "${ui}/public/*")
  # Unit tests of the interface are not part of its build output.
  list(FILTER ui_inputs EXCLUDE REGEX "\\.test\\.(ts|tsx)$")
  file(GLOB ui_config CONFIGURE_DEPENDS
       "${ui}/index.html" "${ui}/*.html" "${ui}/package.json" "${ui}/package-lock.json"
       "${ui}/vite.config.*" "${ui}/tsconfig*.json")
  list(APPEND ui_inputs ${ui_config})

  add_custom_command(
    OUTPUT "${out}/ui_build.stamp"
    COMMAND "${BV_FLOCK}" "${ui}" bash "${CMAKE_SOURCE_DIR}/tools/ui.sh" build
    COMMAND "${CMAKE_COMMAND}" -E touch "${out}/ui_build.stamp"
    DEPENDS ${ui_inputs} "${CMAKE_SOURCE_DIR}/tools/ui.sh"
    COMMENT "Building the interface (ui/dist)"
    USES_TERMINAL
    VERBATIM)

  add_custom_command(
    OUTPUT "${out}/bundle.bin" "${out}/app_context/bundle_table.inc"
    COMMAND "${BV_FLOCK}" "${ui}" "$<TARGET_FILE:bv_embed_bundle>"
            --dist "${ui}/dist" --out "${out}"
            --quality "${BRISVALE_BUNDLE_QUALITY}" --jobs "${BRISVALE_BUNDLE_JOBS}"
    DEPENDS "${out}/ui_build.stamp" bv_embed_bundle
    COMMENT "Compressing and tabling the interface bundle"
    VERBATIM)
  # A target of its own, so that neither step waits for the libraries <target>
  # links against.
  add_custom_target(${target}_bundle
    DEPENDS "${out}/bundle.bin" "${out}/app_context/bundle_table.inc")
  add_dependencies(${target} ${target}_bundle)

  set(blob_source "${CMAKE_SOURCE_DIR}/src/app_context/detail/bundle_blob.S")
  set_source_files_properties("${blob_source}" PROPERTIES
    LANGUAGE ASM
    COMPILE_DEFINITIONS "BV_BUNDLE_BLOB=\"${out}/bundle.bin\""
    OBJECT_DEPENDS "${out}/bundle.bin")
  target_sources(${target} PRIVATE "${blob_source}")
  target_include_directories(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE PkgConfig::BV_BROTLI_DEC)
endfunction()
