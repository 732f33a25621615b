/* The bundled SQLCipher library: its amalgamation, compiled as this one unit,
 * followed by the page crypto provider it uses (see cipher_provider.h).
 *
 * Why: the stock OpenSSL provider fetches the HMAC method by name, makes and
 * frees an HMAC context and a cipher context, re-expands both keys and asks
 * the random generator for a fresh IV for every page it reads or writes; a
 * stored entry commits some twenty pages, so that set-up was about a sixth of
 * the store's instructions. This provider fetches the methods once
 * per process, keeps one keyed HMAC context and one keyed cipher context per
 * direction for each SQLCipher context (re-initialised without their keys
 * while the key stays the same), and draws page IVs from a per-context buffer
 * refilled from OpenSSL's random generator. Key derivation, names and sizes
 * stay the stock functions.
 *
 * Installed through SQLite's SQLITE_EXTRA_INIT hook, which runs once
 * sqlite3_initialize() has finished: it takes one lasting SQLCipher activation
 * (SQLCipher frees its registered provider when its last activation ends and
 * would then register the stock one again) and registers this provider with
 * SQLCipher's own sqlcipher_register_provider(). Each SQLCipher context copies
 * the registered provider when it is made, so a connection keeps the provider
 * it was opened with.
 *
 * Threads: SQLite serialises the use of one connection, so one context is never
 * used by two threads at once; the fetched methods are made once and kept until
 * the process ends.
 */
/* clang-format off: the amalgamation comes first, right after the hook's name. */
#define SQLITE_EXTRA_INIT bv_sqlcipher_install_page_crypto
#include "sqlite3.c"
/* clang-format on */

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "cipher_provider.h"

/* Keys up to this size are kept for comparison; SQLCipher's are 32 bytes. */
#define BV_KEPT_KEY_MAX 64
/* Random bytes drawn from OpenSSL at a time: 51 pages' reserve at 80 bytes each. */
#define BV_RANDOM_BUFFER 4096

typedef struct {
  EVP_CIPHER_CTX* ctx;
  int key_sz; /* -1: no key kept, the next use keys the context */
  unsigned char key[BV_KEPT_KEY_MAX];
} bv_kept_cipher;

typedef struct {
  EVP_MAC_CTX* mac;
  int mac_algorithm;
  int mac_key_sz; /* -1: no key kept */
  unsigned char mac_key[BV_KEPT_KEY_MAX];
  bv_kept_cipher cipher[2]; /* indexed by CIPHER_DECRYPT, CIPHER_ENCRYPT */
  pid_t random_pid;         /* the process the buffered bytes were drawn in */
  int random_used;          /* bytes of the buffer already handed out */
  unsigned char random[BV_RANDOM_BUFFER];
} bv_page_crypto;

static pthread_once_t bv_methods_once = PTHREAD_ONCE_INIT;
static EVP_MAC* bv_hmac_method;
static EVP_CIPHER* bv_aes_method;

static void bv_fetch_methods(void) {
  bv_hmac_method = EVP_MAC_fetch(NULL, "HMAC", NULL);
  bv_aes_method = EVP_CIPHER_fetch(NULL, "AES-256-CBC", NULL);
  if (bv_hmac_method == NULL || bv_aes_method == NULL) {
    sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_fetch_methods: fetching HMAC or AES-256-CBC failed");
    sqlcipher_openssl_log_errors();
  }
}

static int bv_methods_ready(void) {
  if (pthread_once(&bv_methods_once, bv_fetch_methods) != 0) return 0;
  return bv_hmac_method != NULL && bv_aes_method != NULL;
}

static const char* bv_digest_name(int algorithm) {
  switch (algorithm) {
    case SQLCIPHER_HMAC_SHA1:
      return "SHA1";
    case SQLCIPHER_HMAC_SHA256:
      return "SHA256";
    case SQLCIPHER_HMAC_SHA512:
      return "SHA512";
    default:
      return NULL;
  }
}

static int bv_key_is_kept(int kept_sz, const unsigned char* kept, const unsigned char* key,
                          int key_sz) {
  return kept_sz == key_sz && CRYPTO_memcmp(kept, key, (size_t)key_sz) == 0;
}

static void bv_keep_key(int* kept_sz, unsigned char* kept, const unsigned char* key, int key_sz) {
  if (key_sz <= BV_KEPT_KEY_MAX) {
    memcpy(kept, key, (size_t)key_sz);
    *kept_sz = key_sz;
  } else {
    *kept_sz = -1; /* too long to keep: keyed again on every use */
  }
}

static int bv_hmac(void* ctx, int algorithm, unsigned char* hmac_key, int key_sz, unsigned char* in,
                   int in_sz, unsigned char* in2, int in2_sz, unsigned char* out) {
  bv_page_crypto* c = (bv_page_crypto*)ctx;
  const char* digest = bv_digest_name(algorithm);
  size_t mac_sz = 0;
  size_t out_sz = 0;
  int ok;

  if (c == NULL || in == NULL || digest == NULL || key_sz < 0 || in_sz < 0 || in2_sz < 0) {
    sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_hmac: invalid arguments for algorithm %d", algorithm);
    return SQLITE_ERROR;
  }
  if (c->mac == NULL) {
    c->mac = EVP_MAC_CTX_new(bv_hmac_method);
    c->mac_key_sz = -1;
    if (c->mac == NULL) goto error;
  }

  if (c->mac_algorithm == algorithm &&
      bv_key_is_kept(c->mac_key_sz, c->mac_key, hmac_key, key_sz)) {
    /* Same key: restart from the keyed state without hashing the key again. */
    ok = EVP_MAC_init(c->mac, NULL, 0, NULL);
  } else {
    OSSL_PARAM params[2];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, (char*)digest, 0);
    params[1] = OSSL_PARAM_construct_end();
    c->mac_key_sz = -1;
    ok = EVP_MAC_init(c->mac, hmac_key, (size_t)key_sz, params);
    if (ok) {
      c->mac_algorithm = algorithm;
      bv_keep_key(&c->mac_key_sz, c->mac_key, hmac_key, key_sz);
    }
  }
  if (!ok) goto error;
  if (!EVP_MAC_update(c->mac, in, (size_t)in_sz)) goto error;
  if (in2 != NULL && !EVP_MAC_update(c->mac, in2, (size_t)in2_sz)) goto error;
  mac_sz = EVP_MAC_CTX_get_mac_size(c->mac);
  if (mac_sz == 0 || !EVP_MAC_final(c->mac, out, &out_sz, mac_sz) || out_sz != mac_sz) goto error;
  return SQLITE_OK;

error:
  sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_hmac: HMAC with algorithm %d failed", algorithm);
  sqlcipher_openssl_log_errors();
  c->mac_key_sz = -1; /* whatever state the context is in, key it afresh next time */
  return SQLITE_ERROR;
}

static int bv_cipher(void* ctx, int mode, unsigned char* key, int key_sz, unsigned char* iv,
                     unsigned char* in, int in_sz, unsigned char* out) {
  bv_page_crypto* c = (bv_page_crypto*)ctx;
  const int enc = mode == CIPHER_ENCRYPT ? 1 : 0;
  bv_kept_cipher* k;
  int ok;
  int out_sz = 0;
  int final_sz = 0;

  /* Unpadded CBC: the input is whole blocks and the output exactly as long. */
  if (c == NULL || (mode != CIPHER_ENCRYPT && mode != CIPHER_DECRYPT) || key_sz < 0 || in_sz < 0 ||
      in_sz % 16 != 0) {
    sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_cipher: invalid arguments, mode %d size %d", mode,
                  in_sz);
    return SQLITE_ERROR;
  }
  /* AES expands a key differently for the two directions: one context each. */
  k = &c->cipher[enc];
  if (k->ctx == NULL) {
    k->ctx = EVP_CIPHER_CTX_new();
    k->key_sz = -1;
    if (k->ctx == NULL) goto error;
  }

  if (bv_key_is_kept(k->key_sz, k->key, key, key_sz)) {
    /* Same key: only the IV changes; the expanded key stays. */
    ok = EVP_CipherInit_ex2(k->ctx, NULL, NULL, iv, enc, NULL);
  } else {
    k->key_sz = -1;
    ok = EVP_CipherInit_ex2(k->ctx, bv_aes_method, NULL, NULL, enc, NULL) &&
         EVP_CIPHER_CTX_get_key_length(k->ctx) == key_sz &&
         EVP_CipherInit_ex2(k->ctx, NULL, key, iv, enc, NULL);
    if (ok) bv_keep_key(&k->key_sz, k->key, key, key_sz);
  }
  /* Set on every page: a padded context would write a block past the page. */
  if (!ok || !EVP_CIPHER_CTX_set_padding(k->ctx, 0)) goto error;
  if (!EVP_CipherUpdate(k->ctx, out, &out_sz, in, in_sz)) goto error;
  if (!EVP_CipherFinal_ex(k->ctx, out + out_sz, &final_sz)) goto error;
  if (out_sz + final_sz != in_sz) goto error;
  return SQLITE_OK;

error:
  sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_cipher: AES-256-CBC mode %d failed", mode);
  sqlcipher_openssl_log_errors();
  k = &c->cipher[enc];
  k->key_sz = -1;
  return SQLITE_ERROR;
}

static int bv_random(void* ctx, void* buffer, int length) {
  bv_page_crypto* c = (bv_page_crypto*)ctx;
  const pid_t pid = getpid();

  if (c == NULL || buffer == NULL || length < 0) {
    sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_random: invalid arguments, length %d", length);
    return SQLITE_ERROR;
  }
  if (length > BV_RANDOM_BUFFER) {
    if (RAND_bytes((unsigned char*)buffer, length) != 1) goto error;
    return SQLITE_OK;
  }
  /* A forked child must not hand out the bytes its parent still holds. */
  if (c->random_pid != pid) {
    c->random_pid = pid;
    c->random_used = BV_RANDOM_BUFFER;
  }
  if (BV_RANDOM_BUFFER - c->random_used < length) {
    if (RAND_bytes(c->random, BV_RANDOM_BUFFER) != 1) {
      c->random_used = BV_RANDOM_BUFFER;
      goto error;
    }
    c->random_used = 0;
  }
  memcpy(buffer, c->random + c->random_used, (size_t)length);
  /* Each byte is handed out once; none stays behind once given. */
  OPENSSL_cleanse(c->random + c->random_used, (size_t)length);
  c->random_used += length;
  return SQLITE_OK;

error:
  sqlcipher_log(SQLCIPHER_LOG_ERROR, "bv_random: RAND_bytes failed for %d bytes", length);
  sqlcipher_openssl_log_errors();
  return SQLITE_ERROR;
}

static int bv_ctx_init(void** ctx) {
  bv_page_crypto* c;
  int rc = sqlcipher_openssl_ctx_init(ctx);
  if (rc != SQLITE_OK) return rc;
  if (!bv_methods_ready()) {
    sqlcipher_openssl_ctx_free(ctx);
    return SQLITE_ERROR;
  }
  c = (bv_page_crypto*)sqlcipher_malloc(sizeof(bv_page_crypto));
  if (c == NULL) {
    sqlcipher_openssl_ctx_free(ctx);
    return SQLITE_NOMEM;
  }
  c->mac_key_sz = -1;
  c->cipher[0].key_sz = -1;
  c->cipher[1].key_sz = -1;
  c->random_pid = getpid();
  c->random_used = BV_RANDOM_BUFFER; /* empty: the first use fills it */
  *ctx = c;
  return SQLITE_OK;
}

static int bv_ctx_free(void** ctx) {
  bv_page_crypto* c = (bv_page_crypto*)*ctx;
  if (c != NULL) {
    EVP_MAC_CTX_free(c->mac);
    EVP_CIPHER_CTX_free(c->cipher[0].ctx);
    EVP_CIPHER_CTX_free(c->cipher[1].ctx);
    /* Zeroes the kept keys and the unused random bytes before freeing. */
    sqlcipher_free(c, sizeof(bv_page_crypto));
    *ctx = NULL;
  }
  return sqlcipher_openssl_ctx_free(ctx);
}

/* A provider for sqlcipher_register_provider(), which takes ownership of it. */
static sqlcipher_provider* bv_new_provider(int stock) {
  sqlcipher_provider* p = (sqlcipher_provider*)sqlcipher_malloc(sizeof(sqlcipher_provider));
  if (p == NULL) return NULL;
  sqlcipher_openssl_setup(p);
  if (!stock) {
    p->hmac = bv_hmac;
    p->cipher = bv_cipher;
    p->random = bv_random;
    p->ctx_init = bv_ctx_init;
    p->ctx_free = bv_ctx_free;
  }
  return p;
}

static pthread_once_t bv_install_once = PTHREAD_ONCE_INIT;
static int bv_install_rc = SQLITE_OK;

static void bv_install(void) {
  sqlcipher_provider* p;
  sqlcipher_activate(); /* lasting: see the head comment */
  p = bv_new_provider(0);
  if (p == NULL) {
    bv_install_rc = SQLITE_NOMEM;
    return;
  }
  bv_install_rc = sqlcipher_register_provider(p);
}

int bv_sqlcipher_install_page_crypto(const char* unused) {
  (void)unused;
  if (pthread_once(&bv_install_once, bv_install) != 0) return SQLITE_ERROR;
  return bv_install_rc;
}

int bv_sqlcipher_use_stock_page_crypto(int stock) {
  sqlcipher_provider* p;
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) return rc;
  p = bv_new_provider(stock);
  if (p == NULL) return SQLITE_NOMEM;
  return sqlcipher_register_provider(p);
}
