/*
 * Checks a minisign signature over data held in memory, using libsodium. The key and the signature
 * text are each parsed into fixed-size fields first, and parsing proves only their layout.
 * Verification then takes both parsed values with the data, and hands back the trusted comment
 * once the data and that comment have each passed an Ed25519 check. Failures come back as error
 * results with a message.
 */
#include "vantrel/app_update/minisign.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace vantrel::app_update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
    const char* space = " \t\r\n\f\v";
    auto b = s.find_first_not_of(space);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// The static runs sodium_init once, even with several threads calling. It returns 1 when the
// library was already initialised, so anything from 0 up counts as ready.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Decodes standard base64 that must give exactly `size` bytes.
bool decode(std::string_view text, std::uint8_t* out, std::size_t size) {
    std::vector<std::uint8_t> buffer(size + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Given an end pointer, libsodium stops at the first character that isn't base64 and still
    // reports success, so trailing junk shows up only here. The three spare bytes in the buffer
    // let slightly overlong input decode and fail on its length.
    if (end != text.data() + text.size() || length != size)
        return false;
    std::memcpy(out, buffer.data(), size);
    return true;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64) {
    // Two algorithm bytes, an 8-byte key id and the 32-byte Ed25519 key: 2 + 8 + 32 = 42.
    std::uint8_t raw[42];
    if (!decode(trim(base64), raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd')
        return fail("the public key is not a minisign Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw + 2, 8);
    std::memcpy(key.key.data(), raw + 10, 32);
    return key;
}

Result<Signature> parse_signature(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    // A newline ending the fourth line adds no fifth, since the loop stops on empty text, but a
    // blank line after it does and is refused.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return fail("the signature is not a minisign signature");
    std::uint8_t raw[74];
    if (!decode(trim(lines[1]), raw, sizeof raw))
        return fail("the signature is not a minisign signature");
    Signature sig;
    if (raw[0] == 'E' && raw[1] == 'd')
        sig.prehashed = false;
    else if (raw[0] == 'E' && raw[1] == 'D')
        sig.prehashed = true;
    else
        return fail("the signature uses an unknown algorithm");
    std::memcpy(sig.key_id.data(), raw + 2, 8);
    std::memcpy(sig.signature.data(), raw + 10, 64);
    // Kept untrimmed, because the global signature covers these exact bytes.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    if (!decode(trim(lines[3]), sig.global_signature.data(), sig.global_signature.size()))
        return fail("the signature is not a minisign signature");
    return sig;
}

Result<std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
    if (!sodium_ready())
        return fail("the signature library could not start");
    if (sig.key_id != key.key_id)
        return fail("the signature was made with another key");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int verified;
    if (sig.prehashed) {
        // In the "ED" form the signature is over the 64-byte BLAKE2b hash, not the data itself.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
        verified =
            crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
    } else {
        verified =
            crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
    }
    if (verified != 0)
        return fail("the signature does not match the file");
    // The global signature covers the 64 signature bytes followed by the comment, which ties the
    // comment to this one signature.
    std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return fail("the signature's trusted comment does not match its signature");
    return sig.trusted_comment;
}

}  // namespace vantrel::app_update
