// SipHash-c-d as in "SipHash: a fast short-input PRF" (Aumasson, Bernstein, 2012): the state is
// initialised from the key, each 8-byte little-endian word m is absorbed by v3 ^= m, c rounds,
// v0 ^= m; the last word carries the length modulo 256 in its top byte; finalisation is
// v2 ^= 0xff and d rounds, and the output is v0 ^ v1 ^ v2 ^ v3.
#include "vantrel/base/siphash.h"

#include <bit>

namespace vantrel {

SipHasher::SipHasher(SipKey key, int c_rounds, int d_rounds)
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL),
      c_rounds_(c_rounds),
      d_rounds_(d_rounds) {}

void SipHasher::rounds(int n) {
    for (int i = 0; i < n; ++i) {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }
}

void SipHasher::compress(std::uint64_t m) {
    v3_ ^= m;
    rounds(c_rounds_);
    v0_ ^= m;
}

void SipHasher::write_u8(std::uint8_t value) {
    tail_ |= static_cast<std::uint64_t>(value) << (8 * tail_len_);
    ++length_;
    if (++tail_len_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_len_ = 0;
    }
}

void SipHasher::write(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && tail_len_ != 0)
        write_u8(static_cast<std::uint8_t>(bytes[i++]));
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m = 0;
        for (int b = 7; b >= 0; --b)
            m = (m << 8) | static_cast<std::uint8_t>(bytes[i + b]);
        compress(m);
        length_ += 8;
    }
    while (i < bytes.size())
        write_u8(static_cast<std::uint8_t>(bytes[i++]));
}

void SipHasher::write_u64_le(std::uint64_t value) {
    for (int b = 0; b < 8; ++b)
        write_u8(static_cast<std::uint8_t>(value >> (8 * b)));
}

std::uint64_t SipHasher::finish() {
    compress(tail_ | (length_ << 56));
    v2_ ^= 0xff;
    rounds(d_rounds_);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
}

std::string hex16(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 16; i-- > 0;) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}

std::uint64_t siphash(std::string_view bytes, SipKey key, int c_rounds, int d_rounds) {
    SipHasher hasher(key, c_rounds, d_rounds);
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace vantrel
