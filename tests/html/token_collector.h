// A sink that records tokens in the html5lib test format, for the tokenizer's tests.
//
// Tokens become JSON arrays: ["StartTag", name, {attributes}(, true when self-closing)],
// ["EndTag", name], ["Character", data], ["Comment", data], ["DOCTYPE", name, public id,
// system id, correctness]. Adjacent character data (a U+0000 included) is coalesced, as the
// html5lib format wants. The sink can be told to switch the tokenizer after given start tags.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantrel/html/tokenizer.h"

namespace vantrel::html::testing {

class TokenCollector : public Sink {
public:
    // After a start tag named in `answers`, the tokenizer is switched as given.
    explicit TokenCollector(std::map<std::string, Next, std::less<>> answers = {})
        : answers_(std::move(answers)) {}

    Next tag(const Tag& tag) override {
        check_open();
        flush();
        if (tag.end) {
            EXPECT_TRUE(tag.attributes.empty());
            EXPECT_FALSE(tag.self_closing);
            tokens.push_back({"EndTag", std::string(tag.name)});
            return Next::Continue;
        }
        auto attributes = nlohmann::json::object();
        for (const Attribute& a : tag.attributes) {
            EXPECT_FALSE(attributes.contains(a.name)) << "duplicate attribute " << a.name;
            attributes[a.name] = a.value;
        }
        nlohmann::json token = {"StartTag", std::string(tag.name), attributes};
        if (tag.self_closing)
            token.push_back(true);
        tokens.push_back(std::move(token));
        const auto it = answers_.find(tag.name);
        return it == answers_.end() ? Next::Continue : it->second;
    }

    void characters(std::string_view utf8) override {
        check_open();
        EXPECT_FALSE(utf8.empty());
        characters_ += utf8;
    }

    void null_character() override {
        check_open();
        characters_ += '\0';
    }

    void comment(std::string_view data) override {
        check_open();
        flush();
        tokens.push_back({"Comment", std::string(data)});
    }

    void doctype(const Doctype& d) override {
        check_open();
        flush();
        auto optional = [](const std::optional<std::string_view>& s) {
            return s ? nlohmann::json(std::string(*s)) : nlohmann::json(nullptr);
        };
        tokens.push_back({"DOCTYPE", optional(d.name), optional(d.public_id), optional(d.system_id),
                          !d.force_quirks});
    }

    void parse_error(ParseError e) override {
        check_open();
        errors.emplace_back(to_string(e));
    }

    void end_of_file() override {
        check_open();
        flush();
        ended = true;
    }

    nlohmann::json tokens = nlohmann::json::array();
    std::vector<std::string> errors;
    bool ended = false;

private:
    void check_open() const { EXPECT_FALSE(ended) << "a token after the end of the input"; }

    void flush() {
        if (!characters_.empty())
            tokens.push_back({"Character", characters_});
        characters_.clear();
    }

    std::map<std::string, Next, std::less<>> answers_;
    std::string characters_;
};

}  // namespace vantrel::html::testing
