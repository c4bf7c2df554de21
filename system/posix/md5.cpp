// md5_of (flash_verify.h) with OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "loader/flash_verify.h"

// EVP_Digest writes MD5's 16 bytes straight into the array, so Md5Digest must hold that many.
Md5Digest md5_of(const unsigned char* data, std::size_t size) {
    Md5Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}
