// The module's inflater: any bytes as a raw deflate stream, fed in pieces
// whose size the first byte picks (1 to 256), as frames would bring it.
//
// Properties: every piece handed to the sink lies inside the state's window
// and is a whole sector but for the last; and the inflater agrees with
// zlib: a stream one of them unpacks to its end, the other unpacks to the
// same bytes; a stream one refuses, the other does not finish either.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "inflate.h"

namespace {

struct Output {
    const inflate_state* state = nullptr;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> pieces;
};

int Collect(void* context, const uint8_t* bytes, uint32_t length) {
    auto* output = static_cast<Output*>(context);
    const uint8_t* window = output->state->window;
    FUZZ_CHECK(length > 0 && length <= INFLATE_SECTOR);
    FUZZ_CHECK(bytes >= window && bytes + length <= window + INFLATE_WINDOW);
    output->pieces.push_back(length);
    output->bytes.insert(output->bytes.end(), bytes, bytes + length);
    return 0;
}

// zlib's result: whether it reached the stream's end, and what it unpacked.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    std::vector<uint8_t> buffer(65536);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    int status;
    do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (status == Z_OK);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = static_cast<size_t>(data[0]) + 1;
    ++data;
    --size;

    auto state = std::make_unique<inflate_state>();
    Output output;
    output.state = state.get();
    inflate_init(state.get(), Collect, &output);
    for (size_t at = 0; at < size; at += piece) {
        const size_t length = std::min(piece, size - at);
        if (inflate_feed(state.get(), data + at, static_cast<uint32_t>(length)) != INFLATE_MORE) break;
    }
    const int32_t status = inflate_finish(state.get());
    FUZZ_CHECK(status == INFLATE_DONE || (status < 0 && status >= INFLATE_ERROR_TRUNCATED));
    FUZZ_CHECK(state->position < INFLATE_WINDOW);
    for (size_t i = 0; i + 1 < output.pieces.size(); ++i) FUZZ_CHECK(output.pieces[i] == INFLATE_SECTOR);

    std::vector<uint8_t> expected;
    const bool zlib_ended = ZlibInflate(data, size, expected);
    FUZZ_CHECK(zlib_ended == (status == INFLATE_DONE));
    if (zlib_ended) FUZZ_CHECK(output.bytes == expected);
    return 0;
}
