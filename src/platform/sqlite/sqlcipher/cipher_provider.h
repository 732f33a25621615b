/* Page crypto of the bundled SQLCipher library.
 *
 * The library is built from its amalgamation by cipher_provider.c, which also
 * installs a crypto provider of its own when SQLite initialises: the same
 * algorithms, parameters and file format as the library's stock OpenSSL
 * provider (AES-256-CBC pages, HMAC-SHA1/256/512 as the file asks, PBKDF2, IVs
 * from OpenSSL's random generator), with the OpenSSL objects kept between
 * pages instead of made again for each one.
 *
 * The one call here is a test seam: it chooses which provider connections
 * opened afterwards use, so tests can check that files written by either are
 * read by the other. Connections already open keep theirs. It re-registers the
 * provider, which SQLCipher frees and replaces: call it only while no other
 * thread opens a connection.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero: the library's stock OpenSSL provider; zero: the kept-objects one
 * (the default). Returns an SQLite result code. */
int bv_sqlcipher_use_stock_page_crypto(int stock);

#ifdef __cplusplus
}
#endif
