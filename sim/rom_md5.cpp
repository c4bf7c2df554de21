/*
 * Computes MD5 for a simulated program with OpenSSL, keeping the real state in hashes_ under the
 * context's RAM address. init() fills the context with a mark, and update() and final() go through
 * checkContext(), which demands that mark unchanged before the hash is touched. final() ends the
 * entry, so the address needs a new init() before further use.
 */
#include "sim/rom_md5.h"

#include <openssl/evp.h>

#include <cstdio>

namespace sim {

namespace {

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

struct RomMd5::Hash {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::vector<uint8_t> mark;  // what the context's bytes hold while it is in use
    ~Hash() { EVP_MD_CTX_free(context); }
};

RomMd5::RomMd5(Ram& ram) : ram_(ram) {}
// Defined here because destroying the map's unique_ptr entries needs the complete Hash.
RomMd5::~RomMd5() = default;

bool RomMd5::byteAccessible(uint32_t address, uint64_t length) const {
    return ram_.contains(address, length) && !ram_.executable(address, length);
}

std::string RomMd5::init(uint32_t context) {
    if (!byteAccessible(context, kContextSize))
        return "MD5Init: the context at " + hex8(context) + " is not in data RAM";
    auto hash = std::make_unique<Hash>();
    if (!hash->context || !EVP_DigestInit_ex(hash->context, EVP_md5(), nullptr)) return "MD5Init: no MD5 at hand";
    // The mark differs from one set-up to the next, so a stale copy shows.
    ++setups_;
    hash->mark.resize(kContextSize);
    // The first set-up writes 31, 32 and so on up to 118, the second starts at 62; the low byte
    // repeats only after 256 set-ups.
    for (uint32_t i = 0; i < kContextSize; ++i) hash->mark[i] = static_cast<uint8_t>(setups_ * 31 + i);
    ram_.write(context, hash->mark);
    // Stored only once everything has succeeded; a repeated init() at the same address frees the
    // earlier hash.
    hashes_[context] = std::move(hash);
    return {};
}

// Sets hash only on success; the map keeps ownership, so the pointer ends with the entry.
std::string RomMd5::checkContext(uint32_t context, Hash*& hash) {
    auto it = hashes_.find(context);
    if (it == hashes_.end()) return "the context at " + hex8(context) + " was not set up by MD5Init";
    std::vector<uint8_t> now;
    if (!ram_.read(context, kContextSize, now) || now != it->second->mark)
        return "the context at " + hex8(context) + " was overwritten by the program";
    hash = it->second.get();
    return {};
}

std::string RomMd5::update(uint32_t context, uint32_t data, uint32_t length) {
    Hash* hash = nullptr;
    if (std::string error = checkContext(context, hash); !error.empty()) return "MD5Update: " + error;
    if (!byteAccessible(data, length))
        return "MD5Update: " + std::to_string(length) + " bytes at " + hex8(data) + " are not in data RAM";
    std::vector<uint8_t> bytes;
    ram_.read(data, length, bytes);
    EVP_DigestUpdate(hash->context, bytes.data(), bytes.size());
    return {};
}

std::string RomMd5::final(uint32_t digest, uint32_t context) {
    Hash* hash = nullptr;
    if (std::string error = checkContext(context, hash); !error.empty()) return "MD5Final: " + error;
    if (!byteAccessible(digest, 16)) return "MD5Final: the digest at " + hex8(digest) + " is not in data RAM";
    // Room for the largest digest OpenSSL may write; the resize then cuts it to MD5's 16 bytes,
    // the length checked above.
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_DigestFinal_ex(hash->context, out.data(), &size);
    out.resize(size);
    ram_.write(digest, out);
    // The ROM clears the context after the final step.
    ram_.write(context, std::vector<uint8_t>(kContextSize, 0));
    hashes_.erase(context);
    return {};
}

}  // namespace sim
