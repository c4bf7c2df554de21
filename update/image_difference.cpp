#include "update/image_difference.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

using Bytes = std::vector<unsigned char>;
using Span = std::span<const unsigned char>;

constexpr size_t kRecord = 12;

// The suffixes of `s` in order, by doubling the sorted prefix length: each
// round sorts by (rank of the first half, rank of the second) with two
// counting sorts, so the whole is O(n log n) in time and 3n words of memory.
std::vector<int32_t> suffixArray(Span s) {
    const auto n = static_cast<int32_t>(s.size());
    std::vector<int32_t> sa(s.size()), rank(s.size()), next(s.size());
    if (n == 0) return sa;
    std::vector<int32_t> count(std::max<size_t>(256, s.size()) + 1);
    for (int32_t i = 0; i < n; ++i) ++count[rank[i] = s[i]];
    std::partial_sum(count.begin(), count.end(), count.begin());
    for (int32_t i = n; i-- > 0;) sa[--count[rank[i]]] = i;
    int32_t classes = 256;
    for (int32_t k = 1;; k <<= 1) {
        // By the second half: those without one first, then in the order found.
        int32_t p = 0;
        for (int32_t i = n - k; i < n; ++i)
            if (i >= 0) next[p++] = i;
        for (int32_t j = 0; j < n; ++j)
            if (sa[j] >= k) next[p++] = sa[j] - k;
        // Stable by the first half.
        std::fill(count.begin(), count.begin() + classes + 1, 0);
        for (int32_t i = 0; i < n; ++i) ++count[rank[i]];
        std::partial_sum(count.begin(), count.begin() + classes + 1, count.begin());
        for (int32_t i = n; i-- > 0;) sa[--count[rank[next[i]]]] = next[i];
        const auto second = [&](int32_t i) { return i + k < n ? rank[i + k] : -1; };
        next[sa[0]] = 0;
        int32_t c = 1;
        for (int32_t i = 1; i < n; ++i) {
            const int32_t a = sa[i - 1], b = sa[i];
            next[b] = rank[a] == rank[b] && second(a) == second(b) ? c - 1 : c++;
        }
        rank.swap(next);
        classes = c;
        if (classes == n || k > n) break;
    }
    return sa;
}

size_t commonLength(Span a, Span b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The longest prefix of `wanted` that occurs in `old`: its length, and where.
std::pair<size_t, size_t> longestMatch(const std::vector<int32_t>& sa, Span old, Span wanted) {
    size_t low = 0, high = sa.size();
    // Narrow to two neighbours in the sorted order between which `wanted` lies.
    while (high - low > 2) {
        const size_t mid = low + (high - low) / 2;
        const Span suffix = old.subspan(static_cast<size_t>(sa[mid]));
        const size_t n = std::min(suffix.size(), wanted.size());
        if (std::memcmp(suffix.data(), wanted.data(), n) < 0) low = mid;
        else high = mid;
    }
    std::pair<size_t, size_t> best{0, 0};
    for (size_t i = low; i < high; ++i) {
        const size_t length = commonLength(old.subspan(static_cast<size_t>(sa[i])), wanted);
        if (length > best.first) best = {length, static_cast<size_t>(sa[i])};
    }
    return best;
}

void putLe32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

Bytes make_difference(Span old_image, Span new_image) {
    const std::vector<int32_t> sa = suffixArray(old_image);
    const auto old_size = static_cast<int64_t>(old_image.size());
    const auto new_size = static_cast<int64_t>(new_image.size());
    const auto same = [&](int64_t old_at, int64_t new_at) {
        return old_at >= 0 && old_at < old_size && new_at < new_size && old_image[old_at] == new_image[new_at];
    };
    Bytes out;
    // The stretch [last_scan, scan) of the new image is still to be said;
    // last_pos is where its alignment with the old image begins.
    int64_t scan = 0, length = 0, last_scan = 0, last_pos = 0, last_offset = 0, pos = 0;
    while (scan < new_size) {
        int64_t old_score = 0;
        int64_t scored = scan += length;
        // Look for an exact match that beats going on with the last
        // alignment by more than a few bytes.
        for (; scan < new_size; ++scan) {
            const auto [found, at] =
                old_image.empty() ? std::pair<size_t, size_t>{0, 0} : longestMatch(sa, old_image, new_image.subspan(scan));
            length = static_cast<int64_t>(found);
            pos = static_cast<int64_t>(at);
            for (; scored < scan + length; ++scored)
                if (same(scored + last_offset, scored)) ++old_score;
            if ((length == old_score && length != 0) || length > old_score + 8) break;
            if (same(scan + last_offset, scan)) --old_score;
        }
        if (length == old_score && scan != new_size) continue;
        // Extend the last alignment forward while it agrees more than not ...
        int64_t forward = 0;
        for (int64_t i = 0, agreed = 0, best = 0; last_scan + i < scan && last_pos + i < old_size;) {
            if (old_image[last_pos + i] == new_image[last_scan + i]) ++agreed;
            ++i;
            if (agreed * 2 - i > best * 2 - forward) {
                best = agreed;
                forward = i;
            }
        }
        // ... and the new match backward likewise.
        int64_t backward = 0;
        if (scan < new_size) {
            for (int64_t i = 1, agreed = 0, best = 0; scan >= last_scan + i && pos >= i; ++i) {
                if (old_image[pos - i] == new_image[scan - i]) ++agreed;
                if (agreed * 2 - i > best * 2 - backward) {
                    best = agreed;
                    backward = i;
                }
            }
        }
        // Where the two overlap, split them where the first agrees best.
        if (last_scan + forward > scan - backward) {
            const int64_t overlap = last_scan + forward - (scan - backward);
            int64_t score = 0, best = 0, split = 0;
            for (int64_t i = 0; i < overlap; ++i) {
                if (new_image[last_scan + forward - overlap + i] == old_image[last_pos + forward - overlap + i]) ++score;
                if (new_image[scan - backward + i] == old_image[pos - backward + i]) --score;
                if (score > best) {
                    best = score;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }
        const int64_t extra = scan - backward - (last_scan + forward);
        putLe32(out, static_cast<uint32_t>(forward));
        putLe32(out, static_cast<uint32_t>(extra));
        putLe32(out, static_cast<uint32_t>((pos - backward) - (last_pos + forward)));
        for (int64_t i = 0; i < forward; ++i)
            out.push_back(static_cast<unsigned char>(new_image[last_scan + i] - old_image[last_pos + i]));
        out.insert(out.end(), new_image.begin() + last_scan + forward, new_image.begin() + last_scan + forward + extra);
        last_scan = scan - backward;
        last_pos = pos - backward;
        last_offset = pos - scan;
    }
    return out;
}

std::optional<Bytes> apply_difference(Span old_image, Span difference) {
    Bytes out;
    uint64_t old_at = 0;
    for (size_t at = 0; at < difference.size();) {
        if (difference.size() - at < kRecord) return std::nullopt;
        const uint32_t add = le32(&difference[at]), extra = le32(&difference[at + 4]), seek = le32(&difference[at + 8]);
        at += kRecord;
        if (difference.size() - at < uint64_t{add} + extra) return std::nullopt;
        for (uint32_t i = 0; i < add; ++i, ++old_at) {
            if (old_at >= old_image.size()) return std::nullopt;
            out.push_back(static_cast<unsigned char>(old_image[old_at] + difference[at + i]));
        }
        at += add;
        out.insert(out.end(), difference.begin() + static_cast<long>(at), difference.begin() + static_cast<long>(at + extra));
        at += extra;
        old_at = (old_at + seek) & 0xFFFFFFFFu;  // as the module counts: 32 bits, wrapping
    }
    return out;
}
