#include "vantrel/base/siphash.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The key 00 01 .. 0f and messages 00 01 .. (n-1) of the SipHash paper's test vectors.
SipKey paper_key() {
    return {0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
}

std::string message(std::size_t n) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i)
        m.push_back(static_cast<char>(i));
    return m;
}

TEST(SipHash, MatchesReferenceVectorsFor24) {
    // First entries of vectors.h (vectors_sip64) from the reference implementation, read as
    // little-endian 64-bit values.
    const std::uint64_t expected[] = {
        0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
        0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
        0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
        0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
        0x3f2acc7f57c29bdbULL};
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(siphash(message(n), paper_key()), expected[n]);
    }
    // The paper's worked example: 15 bytes.
    EXPECT_EQ(siphash(message(15), paper_key()), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, IncrementalWritesMatchOneShot) {
    const std::string m = message(63);
    for (std::size_t split = 0; split <= m.size(); split += 7) {
        SipHasher h(paper_key(), 2, 4);
        h.write(std::string_view(m).substr(0, split));
        h.write(std::string_view(m).substr(split));
        EXPECT_EQ(h.finish(), siphash(m, paper_key()));
    }
}

TEST(SipHash, OneThreeWithZeroKeysOnSixteenZeroBytes) {
    // The identifier of an entry with no title and no date: two zero little-endian words.
    SipHasher h({}, 1, 3);
    h.write_u64_le(0);
    h.write_u64_le(0);
    EXPECT_EQ(hex16(h.finish()), "76be999e3e25b2a0");
    EXPECT_EQ(hex16(0xAB), "00000000000000ab");
}

}  // namespace
}  // namespace vantrel
