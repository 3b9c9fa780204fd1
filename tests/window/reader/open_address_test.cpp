/*
 * Checks which addresses are handed to the system and in what form, without opening anything. The
 * fixture swaps the process-wide opener for one that records each URL, so a test can compare the
 * result of open_address with what reached the opener. Refused addresses must leave the record
 * empty. An accepted address whose opener reports failure is announced through the OpenFailures
 * signal instead, which a refusal does not trigger.
 */
#include "window/reader/open_address.h"

#include <vector>

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace vantrel {
namespace {

class OpenAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installing an opener returns the one before it. The lambda points at this fixture, so
        // the old opener has to be back before the fixture is destroyed.
        previous_ = set_address_opener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }

    void TearDown() override { set_address_opener(std::move(previous_)); }

    std::vector<QUrl> opened;

private:
    AddressOpener previous_;
};

TEST_F(OpenAddressTest, OnlyAbsoluteWebAddressesReachTheHandler) {
    struct Case {
        std::string_view address;
        AddressUse use;
        const char* opens;  // the address handed on, or nullptr: refused
    };

    // Accepted addresses arrive normalised: outer blanks cut, scheme and host in lower case, a
    // space as %20 and a non-ASCII host in its xn-- form. The use matters too, since mailto passes
    // for ArticleLink and is refused for Web.
    const Case cases[] = {
        {"https://example.com/a b?q=1#f", AddressUse::Web, "https://example.com/a%20b?q=1#f"},
        {"  HTTP://Example.COM", AddressUse::Web, "http://example.com/"},
        {"https://bücher.example/", AddressUse::Web, "https://xn--bcher-kva.example/"},
        {"mailto:editor@example.com", AddressUse::ArticleLink, "mailto:editor@example.com"},
        {"https://example.com/", AddressUse::ArticleLink, "https://example.com/"},
        {"mailto:editor@example.com", AddressUse::Web, nullptr},
        {"javascript:alert(1)", AddressUse::ArticleLink, nullptr},
        {"java\tscript:alert(1)", AddressUse::Web, nullptr},
        {"file:///etc/passwd", AddressUse::Web, nullptr},
        {"data:text/html,<script>alert(1)</script>", AddressUse::Web, nullptr},
        {"smb://server/share", AddressUse::Web, nullptr},
        {"ftp://example.com/file", AddressUse::Web, nullptr},
        {"x-custom-handler:open", AddressUse::ArticleLink, nullptr},
        {"/relative/path", AddressUse::Web, nullptr},
        {"//example.com/no-scheme", AddressUse::Web, nullptr},
        {"example.com", AddressUse::Web, nullptr},
        {"", AddressUse::Web, nullptr},
        {"http://", AddressUse::Web, nullptr},
        {"https://exa mple.com/", AddressUse::Web, nullptr},
        {"http://[::1/", AddressUse::Web, nullptr},
        {"https://example.com:99999/", AddressUse::Web, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        const bool handed_on = open_address(c.address, c.use);
        EXPECT_EQ(handed_on, c.opens != nullptr);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QString::fromUtf8(c.opens));
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(OpenAddressTest, AnAllowedAddressTheSystemCannotOpenIsTold) {
    // The returned recorder is dropped on purpose: previous_ still holds the opener from before
    // the test, and TearDown restores that one.
    set_address_opener([this](const QUrl& url) {
        opened.push_back(url);
        return false;
    });
    // Serves as the connection's context. OpenFailures is shared by the whole process, so the
    // connection must end with this object, or a later failure would write to a list that no
    // longer exists.
    QObject listener;
    QStringList told;
    QObject::connect(&OpenFailures::instance(), &OpenFailures::failed, &listener,
                     [&](const QString& address) { told << address; });
    EXPECT_FALSE(open_address("HTTPS://Example.com/a b"));
    EXPECT_FALSE(open_address("mailto:editor@example.com", AddressUse::ArticleLink));
    EXPECT_FALSE(open_address("javascript:alert(1)"));  // refused: never tried, nothing told
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(told, (QStringList{"https://example.com/a%20b", "mailto:editor@example.com"}));
}

}  // namespace
}  // namespace vantrel
