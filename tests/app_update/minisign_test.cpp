/*
 * Signs short strings with throwaway keys and passes the resulting text through parse_public_key,
 * parse_signature and verify. The refusal tests change the data, the key, the key id or the
 * trusted comment, and the message shows which check rejected it.
 */
#include "vantrel/app_update/minisign.h"

#include <gtest/gtest.h>

#include "update_testing.h"

namespace vantrel::app_update {
namespace {

using testing::make_key_pair;
using testing::sign;

TEST(Minisign, VerifiesBothSignatureKindsAndGivesTheTrustedComment) {
    auto pair = make_key_pair();
    auto key = parse_public_key("  " + pair.public_text + "\n");
    ASSERT_TRUE(key) << key.error().message;
    for (bool prehashed : {true, false}) {
        auto sig =
            parse_signature(sign(pair, "archive bytes", "version:0.1.5 file:a.tar.gz", prehashed));
        ASSERT_TRUE(sig) << sig.error().message;
        EXPECT_EQ(sig->prehashed, prehashed);
        auto comment = verify(*key, *sig, "archive bytes");
        ASSERT_TRUE(comment) << comment.error().message;
        EXPECT_EQ(*comment, "version:0.1.5 file:a.tar.gz");
        // Same length with the last byte changed, so comparing lengths would not notice.
        auto tampered = verify(*key, *sig, "archive bytez");
        ASSERT_FALSE(tampered);
        EXPECT_EQ(tampered.error().message, "the signature does not match the file");
    }
}

TEST(Minisign, RefusesAnotherKeyAndAForgedComment) {
    auto pair = make_key_pair();
    auto other = make_key_pair();
    auto key = parse_public_key(pair.public_text);
    ASSERT_TRUE(key);

    auto foreign = parse_signature(sign(other, "data", "version:0.1.5"));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(verify(*key, *foreign, "data").error().message,
              "the signature was made with another key");

    // The same key id on a different key: the signature itself fails.
    other.key_id = pair.key_id;
    // sign takes the id and the secret key from the pair, not from public_text, so the changed id
    // takes effect here.
    auto impostor = parse_signature(sign(other, "data", "version:0.1.5"));
    ASSERT_TRUE(impostor);
    EXPECT_EQ(verify(*key, *impostor, "data").error().message,
              "the signature does not match the file");

    auto sig = parse_signature(sign(pair, "data", "version:0.1.3"));
    ASSERT_TRUE(sig);
    // Changed after parsing: the signature over the data still holds, and the one covering the
    // comment has to fail.
    sig->trusted_comment = "version:0.1.5";
    EXPECT_EQ(verify(*key, *sig, "data").error().message,
              "the signature's trusted comment does not match its signature");
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
    EXPECT_FALSE(parse_public_key(""));
    EXPECT_FALSE(parse_public_key("not base64 at all"));
    auto pair = make_key_pair();
    // Dropping 4 base64 characters removes 3 whole bytes. The remaining 39 of 42 are still valid
    // base64, so the decoded key itself must be checked.
    EXPECT_FALSE(parse_public_key(pair.public_text.substr(4)));
    std::string good = sign(pair, "data", "c");
    EXPECT_TRUE(parse_signature(good));
    EXPECT_FALSE(parse_signature(""));
    EXPECT_FALSE(parse_signature(good.substr(good.find('\n') + 1)));  // no untrusted comment
    std::string unknown = good;
    // The first character carries the top six bits, so 'E' (0x45) becomes 0x01 while the text
    // keeps its length and stays valid base64.
    unknown[good.find('\n') + 1] = 'A';  // the algorithm's first byte changes
    EXPECT_FALSE(parse_signature(unknown));
}

}  // namespace
}  // namespace vantrel::app_update
