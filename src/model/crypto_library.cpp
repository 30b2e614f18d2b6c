/*
 * Sets OpenSSL up once per process, during the static's initialisation, which concurrent callers
 * wait for.
 */
#include "crypto_library.h"

#include <openssl/crypto.h>

namespace korvantis {

void initCryptoLibrary() {
  static const bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)done;
}

}  // namespace korvantis
