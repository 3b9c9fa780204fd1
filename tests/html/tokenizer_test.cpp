// The tokenizer's own contract beyond the html5lib suite: the sink's state switches, input
// preprocessing of raw bytes, attributes in document order, and character runs that are views
// of the input.
#include "vantrel/html/tokenizer.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "token_collector.h"

namespace vantrel::html {
namespace {

using Answers = std::map<std::string, Next, std::less<>>;

std::string tokens_of(std::string_view html, Answers answers = {}, const Options& options = {}) {
    testing::TokenCollector collector(std::move(answers));
    tokenize(html, collector, options);
    EXPECT_TRUE(collector.ended);
    return collector.tokens.dump();
}

// The expected tokens in the same serialisation (so "\u00e9" and "é" compare equal).
std::string json_tokens(std::string_view expected) {
    return nlohmann::json::parse(expected).dump();
}

struct SwitchCase {
    std::string_view html;
    Answers answers;
    std::string_view expected;  // html5lib JSON tokens
};

TEST(Tokenizer, SinkSwitchesStateAfterStartTag) {
    const Answers tree_builder = {{"title", Next::Rcdata},      {"textarea", Next::Rcdata},
                                  {"style", Next::Rawtext},     {"iframe", Next::Rawtext},
                                  {"script", Next::ScriptData}, {"plaintext", Next::Plaintext}};
    const SwitchCase cases[] = {
        // RCDATA: references are decoded, tags are text, a decoded "<" never starts a tag.
        {"<title><b>&amp;&lt;/title></b></title>x", tree_builder,
         R"([["StartTag","title",{}],["Character","<b>&</title></b>"],["EndTag","title"],)"
         R"(["Character","x"]])"},
        // RAWTEXT: references stay as written.
        {"<style>a &amp; <b></style>", tree_builder,
         R"([["StartTag","style",{}],["Character","a &amp; <b>"],["EndTag","style"]])"},
        // Only the name of the last start tag ends the element, in any case, before
        // whitespace, "/" or ">".
        {"<textarea></textareas></TEXTAREA >z", tree_builder,
         R"([["StartTag","textarea",{}],["Character","</textareas>"],["EndTag","textarea"],)"
         R"(["Character","z"]])"},
        // Script data: "</script>" inside "<!--<script>" does not end the script.
        {"<script>a<b; <!--<script></script>--></script>c", tree_builder,
         R"([["StartTag","script",{}],["Character","a<b; <!--<script></script>-->"],)"
         R"(["EndTag","script"],["Character","c"]])"},
        // PLAINTEXT: nothing ends it.
        {"<plaintext></plaintext><b>", tree_builder,
         R"([["StartTag","plaintext",{}],["Character","</plaintext><b>"]])"},
        // Without an answer the same markup is tokenized as ordinary tags.
        {"<title><b>&amp;</title>",
         {},
         R"([["StartTag","title",{}],["StartTag","b",{}],["Character","&"],["EndTag","title"]])"},
        // The switch holds for the element just opened: a later tag of the same name inside
        // the content is text, and the end tag brings back the data state.
        {"<iframe><iframe></iframe><i>", tree_builder,
         R"([["StartTag","iframe",{}],["Character","<iframe>"],["EndTag","iframe"],)"
         R"(["StartTag","i",{}]])"},
        // Stop: nothing after the tag is read, however it goes on; the end of file still comes.
        {"<p>a<b>x&amp;</b><!--c--><i>",
         {{"b", Next::Stop}},
         R"([["StartTag","p",{}],["Character","a"],["StartTag","b",{}]])"},
        {"<br/><img src=x>",
         {{"img", Next::Stop}},
         R"([["StartTag","br",{},true],["StartTag","img",{"src":"x"}]])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(tokens_of(c.html, c.answers), json_tokens(c.expected));
    }
}

TEST(Tokenizer, PreprocessesRawBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        // One leading byte-order mark is skipped, a second one is text.
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         R"([["Character","\ufeffa"]])"},
        // CR LF and lone CR become LF, in text and in attribute values.
        {"a\r\nb\rc", R"([["Character","a\nb\nc"]])"},
        {"<p title='x\r\ny\r'>", R"([["StartTag","p",{"title":"x\ny\n"}]])"},
        // Ill-formed UTF-8 becomes U+FFFD per maximal subpart, also inside tags.
        {"a\xFF"
         "b\xE2\x82",
         R"([["Character","a\ufffdb\ufffd"]])"},
        {"<p \xC3=\"\xF0\x9F\x98\">", R"([["StartTag","p",{"\ufffd":"\ufffd"}]])"},
        // A reference to CR is decoded after preprocessing, so it stays a CR.
        {"&#13;\r", R"([["Character","\r\n"]])"},
    };
    for (const auto& [html, expected] : cases) {
        SCOPED_TRACE(html);
        EXPECT_EQ(tokens_of(html), json_tokens(expected));
    }
    Options keep_bom;
    keep_bom.skip_byte_order_mark = false;
    EXPECT_EQ(tokens_of("\xEF\xBB\xBF"
                        "a",
                        {}, keep_bom),
              json_tokens(R"([["Character","\ufeffa"]])"));
}

// Records each start tag's attributes as (name, value) pairs, in the order given, and the parse
// errors.
class AttributeSink : public Sink {
public:
    Next tag(const Tag& tag) override {
        auto& list = tags.emplace_back();
        for (const Attribute& a : tag.attributes)
            list.emplace_back(a.name, a.value);
        return Next::Continue;
    }

    void parse_error(ParseError error) override { errors.push_back(error); }

    std::vector<std::vector<std::pair<std::string, std::string>>> tags;
    std::vector<ParseError> errors;
};

TEST(Tokenizer, AttributesInDocumentOrderWithoutRepeats) {
    AttributeSink sink;
    tokenize(R"(<img SRC="a.png" alt=b&amp;c data-X='c' src=d>)", sink);
    ASSERT_EQ(sink.tags.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"src", "a.png"}, {"alt", "b&c"}, {"data-x", "c"}};
    EXPECT_EQ(sink.tags[0], expected);
}

TEST(Tokenizer, RepeatedAttributeDroppedAmongMany) {
    // Many attributes, with repeats both early and late, keep the first of each name.
    std::string html = "<p";
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 40; ++i) {
        html += " a" + std::to_string(i) + "=" + std::to_string(i);
        expected.emplace_back("a" + std::to_string(i), std::to_string(i));
    }
    html += " a3=x A30=y a0 a39=z>";
    AttributeSink sink;
    tokenize(html, sink);
    ASSERT_EQ(sink.tags.size(), 1u);
    EXPECT_EQ(sink.tags[0], expected);
}

TEST(Tokenizer, RepeatedAttributesDroppedInTagsOfAnySize) {
    // Two tags of n names each, the second with the first's names (a new tag starts with none).
    // After every third name comes a repeat of one given before (or of itself), in capitals and
    // with another value; every other repeat follows a quoted value without white space, so its
    // error comes after the missing-white-space one.
    for (const std::size_t n : {1, 15, 16, 17, 18, 40, 1000, 30000}) {
        SCOPED_TRACE(n);
        std::string html;
        std::vector<std::pair<std::string, std::string>> expected;
        std::vector<ParseError> errors;
        for (int tag = 0; tag < 2; ++tag) {
            html += "<x";
            std::size_t repeats = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::string index = std::to_string(i);
                html += " a" + index + "=\"v" + index + "\"";
                if (tag == 0)
                    expected.emplace_back("a" + index, "v" + index);
                if (i % 3 != 0)
                    continue;
                if (repeats++ % 2 == 0) {
                    html += ' ';
                } else {
                    errors.push_back(ParseError::MissingWhitespaceBetweenAttributes);
                }
                html += "A" + std::to_string(i * 7 % (i + 1)) + "=repeat";
                errors.push_back(ParseError::DuplicateAttribute);
            }
            html += ">";
        }
        AttributeSink sink;
        tokenize(html, sink);
        ASSERT_EQ(sink.tags.size(), 2u);
        EXPECT_EQ(sink.tags[0], expected);
        EXPECT_EQ(sink.tags[1], expected);
        EXPECT_EQ(sink.errors, errors);
    }
}

// Collects the character runs as views.
class ViewSink : public Sink {
public:
    Next tag(const Tag&) override { return Next::Continue; }

    void characters(std::string_view text) override { runs.push_back(text); }

    std::vector<std::string_view> runs;
};

TEST(Tokenizer, PlainTextRunsAreViewsOfTheInput) {
    const std::string html = "<p>Some text, <b>bold</b> and a < sign</p> tail";
    ViewSink sink;
    tokenize(html, sink);
    std::string joined;
    for (std::string_view run : sink.runs) {
        EXPECT_GE(run.data(), html.data());
        EXPECT_LE(run.data() + run.size(), html.data() + html.size());
        joined += run;
    }
    EXPECT_EQ(joined, "Some text, bold and a < sign tail");
}

}  // namespace
}  // namespace vantrel::html
