// minisign signatures (Ed25519 through libsodium).
//
// A public key is the base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature
// file has four lines:
//     untrusted comment: <text>
//     base64("Ed" or "ED", the key id, the 64-byte signature)
//     trusted comment: <text>
//     base64(the 64-byte global signature)
// "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. The global signature covers the
// signature bytes followed by the trusted comment, so the comment cannot be changed either.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/base/result.h"

namespace vantrel::app_update {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 hash of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The key from its base64 line (white space around it is ignored).
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view base64);

// The four lines of a signature file (a final newline and CR LF line ends are accepted).
[[nodiscard]] Result<Signature> parse_signature(std::string_view text);

// Checks that the signature was made by this key over these bytes and that the trusted comment
// is the signed one; gives the trusted comment.
[[nodiscard]] Result<std::string> verify(const PublicKey& key, const Signature& signature,
                                         std::string_view data);

}  // namespace vantrel::app_update
