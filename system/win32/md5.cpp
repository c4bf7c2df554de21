// md5_of (flash_verify.h) with the Windows CryptoAPI (advapi32), which every
// Windows has: the command line's .exe needs no library beside it.
#include <windows.h>
#include <wincrypt.h>

#include "loader/flash_verify.h"

Md5Digest md5_of(const unsigned char* data, std::size_t size) {
    Md5Digest digest{};
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return digest;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        bool hashed = true;
        // CryptHashData takes a DWORD length: feed large buffers in pieces.
        for (std::size_t done = 0; hashed && done < size;) {
            const DWORD piece = static_cast<DWORD>(size - done < 0x10000000 ? size - done : 0x10000000);
            hashed = CryptHashData(hash, data + done, piece, 0);
            done += piece;
        }
        DWORD length = static_cast<DWORD>(digest.size());
        if (hashed) CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0);
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return digest;
}
