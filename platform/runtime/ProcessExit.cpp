#include "runtime/ProcessExit.h"

#include <openssl/crypto.h>

namespace rt {

void keepTlsStateAtExit()
{
    // Honoured only by the first initialisation of the library.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace rt
