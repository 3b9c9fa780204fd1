// libFuzzer target for the HTML5 tokenizer. The first byte picks the initial state and whether
// the sink switches states after start tags (as a tree builder would); the rest is the document.
// Besides crashes, hangs and over-reads, it traps when the tokenizer breaks its contract: text
// that is empty or not valid UTF-8, upper-case or repeated attribute names, a token after the
// end of the input, or no end of the input at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vantrel/base/utf8.h"
#include "vantrel/html/tokenizer.h"

namespace {

using vantrel::html::Next;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

bool lower_case(std::string_view s) {
    for (char c : s) {
        if (c >= 'A' && c <= 'Z')
            return false;
    }
    return true;
}

class CheckingSink : public vantrel::html::Sink {
public:
    explicit CheckingSink(bool switching) : switching_(switching) {}

    Next tag(const vantrel::html::Tag& tag) override {
        require(!ended);
        require(!tag.name.empty() && lower_case(tag.name) && vantrel::utf8::is_valid(tag.name));
        for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
            const auto& a = tag.attributes[i];
            require(lower_case(a.name) && vantrel::utf8::is_valid(a.name));
            require(vantrel::utf8::is_valid(a.value));
            for (std::size_t j = 0; j < i; ++j)
                require(tag.attributes[j].name != a.name);
        }
        if (tag.end || !switching_)
            return Next::Continue;
        const std::string_view n = tag.name;
        if (n == "title" || n == "textarea")
            return Next::Rcdata;
        if (n == "style" || n == "xmp" || n == "iframe" || n == "noembed")
            return Next::Rawtext;
        if (n == "script")
            return Next::ScriptData;
        if (n == "plaintext")
            return Next::Plaintext;
        return Next::Continue;
    }

    void characters(std::string_view text) override {
        require(!ended);
        require(!text.empty() && vantrel::utf8::is_valid(text));
    }

    void null_character() override { require(!ended); }

    void comment(std::string_view data) override {
        require(!ended);
        require(vantrel::utf8::is_valid(data));
    }

    void doctype(const vantrel::html::Doctype& d) override {
        require(!ended);
        require(!d.name || (lower_case(*d.name) && vantrel::utf8::is_valid(*d.name)));
    }

    void parse_error(vantrel::html::ParseError) override { require(!ended); }

    void end_of_file() override {
        require(!ended);
        ended = true;
    }

    bool ended = false;

private:
    bool switching_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    using vantrel::html::State;
    constexpr State kStates[] = {State::Data,       State::Rcdata,    State::Rawtext,
                                 State::ScriptData, State::Plaintext, State::CdataSection};
    const std::uint8_t control = data[0];
    vantrel::html::Options options;
    options.initial = kStates[(control & 0x7) % 6];
    options.last_start_tag = (control & 0x10) ? "script" : (control & 0x20) ? "title" : "";
    options.skip_byte_order_mark = (control & 0x40) == 0;
    CheckingSink sink((control & 0x8) != 0);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    vantrel::html::tokenize(input, sink, options);
    require(sink.ended);
    return 0;
}
