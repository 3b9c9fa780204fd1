// Runs the html5lib tokenizer conformance suite: every .test file in the test data, every
// initial state a test names, with its last start tag and its double-escaped input. Tokens must
// match exactly; parse error codes must match in order (positions are not compared).
//
// Two adaptations, both because the suite feeds code points while we read UTF-8 bytes:
// - A lone surrogate (only in double-escaped tests) cannot be written in UTF-8. The input gets
//   the surrogate's generalized-UTF-8 bytes instead (ED A0..BF xx), which are ill-formed, and the
//   expected output gets what the WHATWG UTF-8 decoder makes of them: ED is ill-formed at the
//   second byte, so each of the three bytes becomes one U+FFFD. The suite's
//   surrogate-in-input-stream error is then not expected.
// - Errors about the input stream (control characters, noncharacters, surrogates) are not
//   reported by the tokenizer, so they are dropped from the expected lists.
// xmlViolation.test expects the output coerced to an XML infoset (HTML Standard 13.2.9); that
// coercion is applied to our tokens for that file only.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "token_collector.h"
#include "vantrel/base/utf8.h"
#include "vantrel/html/tokenizer.h"

namespace vantrel::html {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kSuite = fs::path(VANTREL_TESTDATA_DIR) / "html5lib-tokenizer";

// Undoes the second level of escaping of a double-escaped test: each \uHHHH becomes that code
// point (a surrogate pair one character). A lone surrogate becomes its three generalized-UTF-8
// bytes in an input, or three U+FFFD in an expected output (see the file comment).
std::string unescape(std::string_view s, bool input) {
    auto hex4 = [&](std::size_t at, char32_t& out) {
        if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u')
            return false;
        out = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = s[i];
            const int d = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0)
                return false;
            out = out * 16 + static_cast<char32_t>(d);
        }
        return true;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        if (!hex4(i, c)) {
            out += s[i++];
            continue;
        }
        i += 6;
        char32_t low;
        if (c >= 0xD800 && c <= 0xDBFF && hex4(i, low) && low >= 0xDC00 && low <= 0xDFFF) {
            utf8::append(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
            i += 6;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (input) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += "\uFFFD\uFFFD\uFFFD";
            }
        } else {
            utf8::append(out, c);
        }
    }
    return out;
}

json unescape_all(const json& j) {
    if (j.is_string())
        return unescape(j.get<std::string>(), false);
    if (j.is_array()) {
        json out = json::array();
        for (const auto& e : j)
            out.push_back(unescape_all(e));
        return out;
    }
    if (j.is_object()) {
        json out = json::object();
        for (const auto& [k, v] : j.items())
            out[unescape(k, false)] = unescape_all(v);
        return out;
    }
    return j;
}

// HTML Standard 13.2.9 "Coercing an HTML DOM into an infoset", the parts the suite exercises:
// characters that are not XML Chars become U+FFFD, U+000C in text becomes a space, and "--"
// inside a comment gets a space in between.
std::string coerce_text(std::string_view text, bool is_text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::next(text, pos);
        const bool xml_char = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                              (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (is_text && c == 0xC) {
            out += ' ';
        } else {
            utf8::append(out, xml_char ? c : utf8::kReplacement);
        }
    }
    return out;
}

json coerce_to_infoset(const json& tokens) {
    json out = json::array();
    for (json token : tokens) {
        if (token[0] == "Character") {
            token[1] = coerce_text(token[1].get<std::string>(), true);
        } else if (token[0] == "Comment") {
            std::string data = coerce_text(token[1].get<std::string>(), false);
            for (std::size_t at; (at = data.find("--")) != std::string::npos;) {
                data.insert(at + 1, " ");
            }
            token[1] = data;
        }
        out.push_back(std::move(token));
    }
    return out;
}

State state_named(const std::string& name) {
    if (name == "Data state")
        return State::Data;
    if (name == "PLAINTEXT state")
        return State::Plaintext;
    if (name == "RCDATA state")
        return State::Rcdata;
    if (name == "RAWTEXT state")
        return State::Rawtext;
    if (name == "Script data state")
        return State::ScriptData;
    if (name == "CDATA section state")
        return State::CdataSection;
    ADD_FAILURE() << "unknown initial state " << name;
    return State::Data;
}

json read_json(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return json::parse(buffer.str(), nullptr, false);
}

std::vector<std::string> suite_files() {
    std::vector<std::string> names;
    if (!fs::is_directory(kSuite))
        return names;
    for (const auto& entry : fs::directory_iterator(kSuite)) {
        if (entry.path().extension() == ".test")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Html5libTokenizer : public ::testing::TestWithParam<std::string> {};

TEST_P(Html5libTokenizer, TokensMatch) {
    const json file = read_json(kSuite / GetParam());
    ASSERT_FALSE(file.is_discarded()) << "cannot read " << GetParam();
    const bool xml_violation = file.contains("xmlViolationTests");
    const json& tests = xml_violation ? file["xmlViolationTests"] : file["tests"];
    ASSERT_TRUE(tests.is_array());

    for (const json& test : tests) {
        const bool double_escaped = test.value("doubleEscaped", false);
        std::string input = test["input"].get<std::string>();
        json expected = test["output"];
        if (double_escaped) {
            input = unescape(input, true);
            expected = unescape_all(expected);
        }
        std::vector<std::string> expected_errors;
        for (const json& e : test.value("errors", json::array())) {
            const std::string code = e["code"].get<std::string>();
            if (code != "control-character-in-input-stream" &&
                code != "noncharacter-in-input-stream" && code != "surrogate-in-input-stream") {
                expected_errors.push_back(code);
            }
        }
        const std::string last_start_tag = test.value("lastStartTag", "");
        const json states = test.value("initialStates", json::array({"Data state"}));
        for (const json& state : states) {
            SCOPED_TRACE(test["description"].get<std::string>() + " [" + state.get<std::string>() +
                         "] input " + json(test["input"]).dump());
            // An exact-size copy, so that AddressSanitizer catches reads past the end.
            std::vector<char> bytes(input.begin(), input.end());
            Options options;
            options.initial = state_named(state.get<std::string>());
            options.last_start_tag = last_start_tag;
            options.skip_byte_order_mark = false;  // the suite's inputs are already decoded
            testing::TokenCollector collector;
            tokenize(std::string_view(bytes.data(), bytes.size()), collector, options);
            EXPECT_TRUE(collector.ended);
            const json actual =
                xml_violation ? coerce_to_infoset(collector.tokens) : collector.tokens;
            EXPECT_EQ(actual.dump(), expected.dump());
            EXPECT_EQ(json(collector.errors).dump(), json(expected_errors).dump());
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Suite, Html5libTokenizer, ::testing::ValuesIn(suite_files()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Html5libTokenizer);

// The suite must be there: an empty folder would otherwise pass silently.
TEST(Html5libTokenizerSuite, IsPresent) {
    EXPECT_FALSE(suite_files().empty()) << kSuite;
}

}  // namespace
}  // namespace vantrel::html
