// SipHash-c-d (Aumasson and Bernstein, 2012) with a 128-bit key and the round counts as
// parameters. Stored identifiers are built with SipHash-1-3, so the output must never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// An incremental SipHash: write bytes in any pieces, then `finish` (which may be called once).
class SipHasher {
public:
    explicit SipHasher(SipKey key = {}, int c_rounds = 1, int d_rounds = 3);

    void write(std::string_view bytes);
    void write_u64_le(std::uint64_t value);
    void write_u8(std::uint8_t value);
    std::uint64_t finish();

private:
    void compress(std::uint64_t m);
    void rounds(int n);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // bytes not yet compressed, little-endian
    unsigned tail_len_ = 0;     // 0..7
    std::uint64_t length_ = 0;  // total bytes written
    int c_rounds_, d_rounds_;
};

// A 64-bit value as 16 lower-case hexadecimal digits, zero-padded: the text form of a hash.
std::string hex16(std::uint64_t value);

// SipHash of one piece of input.
std::uint64_t siphash(std::string_view bytes, SipKey key = {}, int c_rounds = 2, int d_rounds = 4);

}  // namespace vantrel
