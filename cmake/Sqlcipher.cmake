# The SQLCipher amalgamation as one static library, compiled once per build tree.
# Its sqlite3_* symbols are hidden: WebKitGTK loads the system libsqlite3 into the
# same process, and the two must never resolve to each other.
# The library's one source includes the amalgamation and then defines the page
# crypto provider it installs (src/platform/sqlite/sqlcipher/cipher_provider.c).
add_library(sqlcipher STATIC "${CMAKE_SOURCE_DIR}/src/platform/sqlite/sqlcipher/cipher_provider.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${BRISVALE_DEPS_DIR}/sqlcipher")
target_compile_definitions(sqlcipher
  PUBLIC
    SQLITE_HAS_CODEC
  PRIVATE
    "SQLITE_API=__attribute__((visibility(\"hidden\")))"
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_TEMP_STORE=2
    SQLITE_THREADSAFE=1
    SQLITE_ENABLE_FTS3
    SQLITE_ENABLE_FTS3_PARENTHESIS
    SQLITE_ENABLE_FTS4
    SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_RTREE
    SQLITE_ENABLE_DBSTAT_VTAB
    SQLITE_ENABLE_JSON1
    SQLITE_DEFAULT_FOREIGN_KEYS=1
    SQLITE_OMIT_DEPRECATED
    # The busy handler sleeps 1 ms, 2 ms, 5 ms ... between its tries; without
    # usleep() it sleeps a whole second each time, so a write that meets another
    # connection's commit would wait a second for a lock held a few milliseconds.
    HAVE_USLEEP=1)
# Third-party code: optimised even in debug trees, and its warnings are not ours.
# Debug trees keep its line tables only (-g1: backtraces through it still name
# files and lines): tracking its variables through -O2 code was a third of the
# amalgamation's compile, the longest single step of a build.
target_compile_options(sqlcipher PRIVATE -O2 -w -fvisibility=hidden $<$<CONFIG:Debug>:-g1>)
set_target_properties(sqlcipher PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
