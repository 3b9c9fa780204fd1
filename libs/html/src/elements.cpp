// The element stream: the HTML Standard's tree construction stage (section 13.2.6) without the
// tree. Each insertion mode that matters for structure is followed; where a rule would insert a
// node, the stream pushes an entry on its own stack of open elements and tells the consumer.
//
// Left out on purpose:
// - the list of active formatting elements, the adoption agency and the reconstruction of
//   formatting elements: they move formatting elements around inline content and never change
//   which block an element or a piece of text belongs to. Formatting tags pass through;
// - foster parenting moves content in front of a table; here it stays where it is (`fostered_`
//   records that it happened);
// - template contents are read with the rules of the body (a td inside a template is ignored
//   rather than opening a cell); what matters, where the template ends, is the same;
// - searches of the stack that do not pop stop `kSearch` entries below the top.
//
// Notes on the state:
// - `mode_` is the insertion mode. AfterBody and AfterAfterBody are not kept: every token they
//   handle goes on as in the body, and the body stays open until the end of the input.
// - `raw_` is the "text" insertion mode: inside title, textarea, style, xmp, iframe, noembed,
//   noframes, script or plaintext the tokenizer gives only text and the element's end tag;
//   `raw_return_` is the mode to go back to.
// - `counts_` holds how many HTML elements of each kind are open (a form taken off the stack
//   no longer counts), so most scope checks end at once.
#include "vantrel/html/elements.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace vantrel::html {
namespace {

// Past this many entries below the top, searches of the stack give up.
constexpr std::size_t kSearch = 512;

// Gives the array subscript of an element kind. kFlags and kNameOf hold kElementCount entries and
// are read without a range check, so the Element values have to run from 0 upward without gaps.
constexpr std::size_t index(Element e) {
    return static_cast<std::size_t>(e);
}

// The lookup structures below are all built from this table at compile time: kMultiplier and
// kSlots lead from a name to its kind, kNameOf leads back. Names are compared byte for byte, so
// they stand here in lower case and element_of does not know DIV. A name of at most eight bytes
// entered twice would clash with itself under every multiplier, and the search for kMultiplier
// could not end.
constexpr std::pair<std::string_view, Element> kNames[] = {
    {"a", Element::A},
    {"address", Element::Address},
    {"annotation-xml", Element::AnnotationXml},
    {"applet", Element::Applet},
    {"area", Element::Area},
    {"article", Element::Article},
    {"aside", Element::Aside},
    {"audio", Element::Audio},
    {"b", Element::B},
    {"base", Element::Base},
    {"basefont", Element::Basefont},
    {"bgsound", Element::Bgsound},
    {"big", Element::Big},
    {"blockquote", Element::Blockquote},
    {"body", Element::Body},
    {"br", Element::Br},
    {"button", Element::Button},
    {"caption", Element::Caption},
    {"center", Element::Center},
    {"cite", Element::Cite},
    {"code", Element::Code},
    {"col", Element::Col},
    {"colgroup", Element::Colgroup},
    {"dd", Element::Dd},
    {"desc", Element::Desc},
    {"details", Element::Details},
    {"dialog", Element::Dialog},
    {"dir", Element::Dir},
    {"div", Element::Div},
    {"dl", Element::Dl},
    {"dt", Element::Dt},
    {"em", Element::Em},
    {"embed", Element::Embed},
    {"fieldset", Element::Fieldset},
    {"figcaption", Element::Figcaption},
    {"figure", Element::Figure},
    {"font", Element::Font},
    {"footer", Element::Footer},
    {"foreignobject", Element::ForeignObject},
    {"form", Element::Form},
    {"frame", Element::Frame},
    {"frameset", Element::Frameset},
    {"h1", Element::H1},
    {"h2", Element::H2},
    {"h3", Element::H3},
    {"h4", Element::H4},
    {"h5", Element::H5},
    {"h6", Element::H6},
    {"head", Element::Head},
    {"header", Element::Header},
    {"hgroup", Element::Hgroup},
    {"hr", Element::Hr},
    {"html", Element::Html},
    {"i", Element::I},
    {"iframe", Element::Iframe},
    {"image", Element::Image},
    {"img", Element::Img},
    {"input", Element::Input},
    {"kbd", Element::Kbd},
    {"keygen", Element::Keygen},
    {"legend", Element::Legend},
    {"li", Element::Li},
    {"link", Element::Link},
    {"listing", Element::Listing},
    {"main", Element::Main},
    {"malignmark", Element::Malignmark},
    {"marquee", Element::Marquee},
    {"math", Element::Math},
    {"menu", Element::Menu},
    {"meta", Element::Meta},
    {"mglyph", Element::Mglyph},
    {"mi", Element::Mi},
    {"mn", Element::Mn},
    {"mo", Element::Mo},
    {"ms", Element::Ms},
    {"mtext", Element::Mtext},
    {"nav", Element::Nav},
    {"nobr", Element::Nobr},
    {"noembed", Element::Noembed},
    {"noframes", Element::Noframes},
    {"noscript", Element::Noscript},
    {"object", Element::Object},
    {"ol", Element::Ol},
    {"optgroup", Element::Optgroup},
    {"option", Element::Option},
    {"p", Element::P},
    {"param", Element::Param},
    {"plaintext", Element::Plaintext},
    {"pre", Element::Pre},
    {"rb", Element::Rb},
    {"rp", Element::Rp},
    {"rt", Element::Rt},
    {"rtc", Element::Rtc},
    {"ruby", Element::Ruby},
    {"s", Element::S},
    {"samp", Element::Samp},
    {"script", Element::Script},
    {"section", Element::Section},
    {"select", Element::Select},
    {"small", Element::Small},
    {"source", Element::Source},
    {"span", Element::Span},
    {"strike", Element::Strike},
    {"strong", Element::Strong},
    {"style", Element::Style},
    {"summary", Element::Summary},
    {"svg", Element::Svg},
    {"table", Element::Table},
    {"tbody", Element::Tbody},
    {"td", Element::Td},
    {"template", Element::Template},
    {"textarea", Element::Textarea},
    {"tfoot", Element::Tfoot},
    {"th", Element::Th},
    {"thead", Element::Thead},
    {"title", Element::Title},
    {"tr", Element::Tr},
    {"track", Element::Track},
    {"tt", Element::Tt},
    {"u", Element::U},
    {"ul", Element::Ul},
    {"video", Element::Video},
    {"wbr", Element::Wbr},
    {"xmp", Element::Xmp},
};

// Element::Other has no name, hence the one less. The check is on the count alone: it catches a
// kind added without a name, but not a kind listed twice while another is left out.
static_assert(std::size(kNames) == kElementCount - 1);

// Names of at most eight bytes are packed into an integer (first byte highest) and found in a
// collision-free hash table; the longer ones are compared one by one.
constexpr std::uint64_t pack(std::string_view name) {
    // Short names are filled up with zero bytes on the right: tr becomes 0x7472000000000000.
    // element_of builds the same value in its own way, and the two have to agree or lookups would
    // miss. Bytes after the eighth are not read, so longer names must not come here.
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    return key;
}

// The table has 2 to this power slots, so 2048. More bits make a multiplier without clashes easier
// to find and kSlots larger; fewer bits do the reverse.
constexpr int kSlotBits = 11;

// The product wraps modulo 2 to the 64, and a shift by 53 keeps its top 11 bits, a slot from 0 to
// 2047. The low bits would not do: a short name ends in zero bytes, so the low bits of its product
// are zero whatever its letters are.
constexpr std::uint64_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return (key * multiplier) >> (64 - kSlotBits);
}

// Tries one multiplier after another until the names of at most eight bytes all fall on different
// slots. The candidates come in a fixed sequence and the search runs in the compiler, so the same
// names give the same table in each build, and adding a name may change the multiplier but costs
// nothing at run time.
constexpr std::uint64_t kMultiplier = [] {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (;;) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        // The lowest bit is set to make the candidate odd. Multiplying by an odd number modulo 2
        // to the 64 gives different products for different keys, so two names can agree in the top
        // bits but not in the whole product, and a better candidate can part them.
        const std::uint64_t candidate = (z ^ (z >> 31)) | 1;
        std::array<bool, (1 << kSlotBits)> used{};
        bool clash = false;
        for (const auto& [name, element] : kNames) {
            // Longer names would be cut by pack. They take no part in the table, and element_of
            // compares them directly.
            if (name.size() > 8)
                continue;
            const std::uint64_t slot = slot_of(pack(name), candidate);
            // The slot is read before it is marked, so the second name that lands on it is the one
            // that reports the clash.
            clash = clash || used[slot];
            used[slot] = true;
        }
        if (!clash)
            return candidate;
    }
}();

// A slot that no name has taken keeps key 0 and Element::Other. No listed name packs to 0, so an
// unknown name that falls on an empty slot comes out as Other.
struct Slot {
    std::uint64_t key = 0;
    Element element = Element::Other;
};

// No entry overwrites another, because kMultiplier was picked to keep these names apart. The key
// is stored beside the element since a name outside the table may fall on a taken slot, and
// element_of has to tell the two apart.
constexpr auto kSlots = [] {
    std::array<Slot, (1 << kSlotBits)> slots{};
    for (const auto& [name, element] : kNames) {
        if (name.size() <= 8)
            slots[slot_of(pack(name), kMultiplier)] = Slot{pack(name), element};
    }
    return slots;
}();

// Element::Other is not in kNames, so its entry stays an empty view. The name of such an element
// has to come from its tag, which is why push stores it in names_.
constexpr auto kNameOf = [] {
    std::array<std::string_view, kElementCount> names{};
    for (const auto& [name, element] : kNames)
        names[index(element)] = name;
    return names;
}();

// Per element kind: the HTML Standard's categories.
enum : std::uint8_t {
    kSpecial = 1,       // "special" in the HTML namespace
    kFormatting = 2,    // a formatting element
    kImplied = 4,       // closed by "generate implied end tags"
    kThorough = 8,      // closed by "generate all implied end tags thoroughly" as well
    kBoundary = 16,     // bounds "has an element in scope" in the HTML namespace
    kClosesP = 32,      // a block whose start tag closes an open p
    kClosedByEnd = 64,  // a block whose end tag closes it in scope, whatever is inside
};

// The sets are joined with a bitwise or, so a kind may stand in several of them: P is in the
// special, implied, thorough and closes-p sets and ends up with 1 + 4 + 8 + 32 = 45. A kind in
// none of them, such as Span or Other, keeps 0, and the functions that ask for a flag then treat
// it as ordinary.
constexpr auto kFlags = [] {
    std::array<std::uint8_t, kElementCount> flags{};
    const auto set = [&](std::initializer_list<Element> elements, std::uint8_t flag) {
        for (Element e : elements)
            flags[index(e)] |= flag;
    };
    using E = Element;
    set({E::Address,    E::Applet,   E::Area,       E::Article,  E::Aside,  E::Base,
         E::Basefont,   E::Bgsound,  E::Blockquote, E::Body,     E::Br,     E::Button,
         E::Caption,    E::Center,   E::Col,        E::Colgroup, E::Dd,     E::Details,
         E::Dir,        E::Div,      E::Dl,         E::Dt,       E::Embed,  E::Fieldset,
         E::Figcaption, E::Figure,   E::Footer,     E::Form,     E::Frame,  E::Frameset,
         E::H1,         E::H2,       E::H3,         E::H4,       E::H5,     E::H6,
         E::Head,       E::Header,   E::Hgroup,     E::Hr,       E::Html,   E::Iframe,
         E::Img,        E::Input,    E::Keygen,     E::Li,       E::Link,   E::Listing,
         E::Main,       E::Marquee,  E::Menu,       E::Meta,     E::Nav,    E::Noembed,
         E::Noframes,   E::Noscript, E::Object,     E::Ol,       E::P,      E::Param,
         E::Plaintext,  E::Pre,      E::Script,     E::Section,  E::Select, E::Source,
         E::Style,      E::Summary,  E::Table,      E::Tbody,    E::Td,     E::Template,
         E::Textarea,   E::Tfoot,    E::Th,         E::Thead,    E::Title,  E::Tr,
         E::Track,      E::Ul,       E::Wbr,        E::Xmp},
        kSpecial);
    set({E::A, E::B, E::Big, E::Code, E::Em, E::Font, E::I, E::Nobr, E::S, E::Small, E::Strike,
         E::Strong, E::Tt, E::U},
        kFormatting);
    set({E::Dd, E::Dt, E::Li, E::Optgroup, E::Option, E::P, E::Rb, E::Rp, E::Rt, E::Rtc},
        kImplied | kThorough);
    set({E::Caption, E::Colgroup, E::Tbody, E::Td, E::Tfoot, E::Th, E::Thead, E::Tr}, kThorough);
    set({E::Applet, E::Caption, E::Html, E::Table, E::Td, E::Th, E::Marquee, E::Object,
         E::Template},
        kBoundary);
    set({E::Address, E::Article, E::Aside,  E::Blockquote, E::Center,   E::Details,
         E::Dialog,  E::Dir,     E::Div,    E::Dl,         E::Fieldset, E::Figcaption,
         E::Figure,  E::Footer,  E::Header, E::Hgroup,     E::Main,     E::Menu,
         E::Nav,     E::Ol,      E::P,      E::Section,    E::Summary,  E::Ul},
        kClosesP);
    set({E::Address, E::Article, E::Aside,   E::Blockquote, E::Button,   E::Center,     E::Details,
         E::Dialog,  E::Dir,     E::Div,     E::Dl,         E::Fieldset, E::Figcaption, E::Figure,
         E::Footer,  E::Header,  E::Hgroup,  E::Listing,    E::Main,     E::Menu,       E::Nav,
         E::Ol,      E::Pre,     E::Section, E::Summary,    E::Ul},
        kClosedByEnd);
    return flags;
}();

// With several bits in flag the answer is yes as soon as one of them is set.
bool has(Element e, std::uint8_t flag) {
    return (kFlags[index(e)] & flag) != 0;
}

// Compares by order, so H1 to H6 must stay next to each other in Element, with no other kind
// between them.
bool is_heading(Element e) {
    return e >= Element::H1 && e <= Element::H6;
}

bool is_one_of(Element e, std::initializer_list<Element> elements) {
    return std::find(elements.begin(), elements.end(), e) != elements.end();
}

// Judges the kind alone. Callers first make sure that the entry is in the MathML namespace, since
// an Element value says nothing about its namespace.
bool is_mathml_text_integration(Element e) {
    return is_one_of(e, {Element::Mi, Element::Mo, Element::Mn, Element::Ms, Element::Mtext});
}

// ASCII white space as the tree builder sees it.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Counts the white space at the front, up to the whole size of the text. The characters method
// uses the count to split a run of text at the point where it forces the next insertion mode.
std::size_t leading_space(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_space(text[n]))
        ++n;
    return n;
}

// Empty text counts as all space, so it does not clear frameset_ok_ or set fostered_.
bool all_space(std::string_view text) {
    return leading_space(text) == text.size();
}

// Changes only the letters A to Z, whose lower case lies 32 higher; bytes of other characters pass
// through as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // Equal sizes are needed before the loop, which reads b at the positions of a.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Returns the first attribute with exactly this name, so a repeated one has no effect. An
// attribute that is present but empty gives an empty view, while a missing one gives nullopt; the
// font rule in foreign content and the encoding test in push depend on that difference. Names are
// compared with case, so callers pass lower case.
std::optional<std::string_view> attribute(const Tag& tag, std::string_view name) {
    for (const Attribute& a : tag.attributes) {
        if (a.name == name)
            return a.value;
    }
    return std::nullopt;
}

// The public identifiers whose DOCTYPE puts a document in quirks mode (the HTML Standard's
// list, matched as prefixes without regard to ASCII case).
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Decides whether the document is in quirks mode. Here this changes one thing: in quirks mode a
// table start tag leaves an open p open, so the table ends up inside it.
bool is_quirks(const Doctype& doctype) {
    // A DOCTYPE with a name other than html is enough, whatever its identifiers say.
    if (doctype.force_quirks || doctype.name != "html")
        return true;
    // A missing public identifier is read as an empty one. None of the strings or prefixes
    // compared below matches empty text, so a plain html DOCTYPE without identifiers runs through
    // to the end and gives false.
    const std::string_view public_id = doctype.public_id.value_or("");
    if (equals_ignoring_case(public_id, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        equals_ignoring_case(public_id, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        equals_ignoring_case(public_id, "HTML") ||
        equals_ignoring_case(doctype.system_id.value_or(""),
                             "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return true;
    for (std::string_view prefix : kQuirksPublicPrefixes) {
        if (starts_with_ignoring_case(public_id, prefix))
            return true;
    }
    // These two prefixes count only without a system identifier. Since system_id is optional, one
    // that is present but empty already prevents quirks mode here.
    return !doctype.system_id &&
           (starts_with_ignoring_case(public_id, "-//W3C//DTD HTML 4.01 Frameset//") ||
            starts_with_ignoring_case(public_id, "-//W3C//DTD HTML 4.01 Transitional//"));
}

// A start tag of its own name, without attributes, for an element the tree builder makes.
Tag implied_tag(Element e) {
    return Tag{false, kNameOf[index(e)], false, {}};
}

}  // namespace

// Maps a tag name to its kind, or to Other when it is not in kNames. Names of at most eight bytes
// take one multiplication and one comparison. Longer ones are compared here one by one, so a new
// name of nine bytes or more has to be added to this chain as well as to kNames; the static_assert
// does not notice if it is forgotten.
Element element_of(std::string_view name) {
    if (name.size() > 8) {
        if (name == "blockquote")
            return Element::Blockquote;
        if (name == "figcaption")
            return Element::Figcaption;
        if (name == "plaintext")
            return Element::Plaintext;
        if (name == "annotation-xml")
            return Element::AnnotationXml;
        if (name == "foreignobject")
            return Element::ForeignObject;
        if (name == "malignmark")
            return Element::Malignmark;
        return Element::Other;
    }
    // Without this test the shift below would be by 64 bits, which is undefined for a 64-bit
    // integer.
    if (name.empty())
        return Element::Other;
    std::uint64_t key = 0;
    for (const char c : name)
        key = (key << 8) | static_cast<unsigned char>(c);
    // Moves the bytes to the top, as pack does: for tr the loop leaves 0x7472 and the shift by 8 *
    // (8 - 2) = 48 bits gives 0x7472000000000000.
    key <<= 8 * (8 - name.size());
    const Slot& slot = kSlots[slot_of(key, kMultiplier)];
    // An unknown name may hash to a taken slot, so the whole key has to match before the element
    // is believed.
    return slot.key == key ? slot.element : Element::Other;
}

// Gives an empty view for Element::Other. For an open element of that kind the actual name is
// found through name_at.
std::string_view name_of(Element element) {
    return kNameOf[index(element)];
}

ElementSink::~ElementSink() = default;

ElementStream::ElementStream(ElementSink& out) : out_(out) {}

ElementStream::~ElementStream() = default;

// ---- the stack of open elements ------------------------------------------------------------

std::size_t ElementStream::lowest() const {
    // The index at which a walk from the top of the stack stops. With 600 entries open it is 88,
    // so loops that run while i is greater than this look at entries 599 down to 88, which is 512
    // of them. It keeps the cost of one tag bounded on deeply nested input; whatever lies lower
    // counts as not found.
    return open_.size() > kSearch ? open_.size() - kSearch : 0;
}

// Gives the tag name of entry i, which must be a valid index. For an Other element the view points
// into names_, so it lasts only until names_ changes, that is until the next push or pop of such
// an element.
std::string_view ElementStream::name_at(std::size_t i) const {
    const Open& o = open_[i];
    if (o.element != Element::Other)
        return kNameOf[index(o.element)];
    return std::string_view(names_).substr(o.name, o.name_length);
}

// Opens an element: it goes on the stack, into the counts and, for some kinds, into the active
// list as a marker, and then the sink hears of it. The caller sets mode_ itself and has already
// closed what the new element must not be inside.
void ElementStream::push(Element element, Namespace space, const Tag& tag, bool implied) {
    // The entry records where names_ ends now. names_ grows and shrinks along with the stack, so
    // for an Other element this is the start of its own name, and pop cuts back to exactly here.
    Open open{element, space, false, false, false, static_cast<std::uint32_t>(names_.size()), 0};
    if (element == Element::Other) {
        names_.append(tag.name);
        open.name_length = static_cast<std::uint32_t>(tag.name.size());
    }
    if (space == Namespace::Html) {
        // Foreign elements are not counted, so an svg title does not make an HTML title look open.
        // pop and take_off_ordinary lower the count under the same condition; if they differed,
        // find_in_scope would give up early or search for nothing.
        ++counts_[index(element)];
    } else if (space == Namespace::Svg) {
        // Inside these svg elements the content is read by HTML rules again. The flag is settled
        // once at the start tag and stays with the entry.
        open.integration =
            is_one_of(element, {Element::ForeignObject, Element::Desc, Element::Title});
    } else if (element == Element::AnnotationXml) {
        const auto encoding = attribute(tag, "encoding");
        // Whether an annotation-xml holds HTML depends on an attribute, and attributes are not
        // kept on the stack, so the answer has to be worked out now. Without an encoding attribute
        // it is no.
        open.integration = encoding && (equals_ignoring_case(*encoding, "text/html") ||
                                        equals_ignoring_case(*encoding, "application/xhtml+xml"));
    }
    open_.push_back(open);
    // These kinds shut off the formatting elements opened before them. Their marker is an active
    // entry with Element::Other, and its depth is the stack size including the new element: a td
    // at index 5 gets a marker of depth 6. after_pop finds the marker again by that number, so
    // this has to come after the push_back.
    if (space == Namespace::Html &&
        is_one_of(element, {Element::Td, Element::Th, Element::Caption, Element::Applet,
                            Element::Marquee, Element::Object, Element::Template}))
        active_.push_back(Active{Element::Other, false, static_cast<std::uint32_t>(open_.size())});
    out_.start(element, space, tag, implied);
}

// Opens an element for which the input had no start tag. The sink gets a tag without attributes
// and with implied set, so it can tell the two apart.
void ElementStream::push_implied(Element element) {
    push(element, Namespace::Html, implied_tag(element), true);
}

// For elements that cannot have content. Nothing goes on the stack, so the sink gets a start with
// no matching end.
void ElementStream::void_element(Element element, const Tag& tag) {
    out_.start(element, Namespace::Html, tag, false);
}

// Closes the top entry, and with it any entries marked removed that come to the top this way, so
// the top of the stack is never a removed one. own_end says that the element's own end tag is the
// cause; otherwise the sink is told that the end is implied. The stack must not be empty. Since
// one call may take off several entries, callers that need a certain size check it again.
void ElementStream::pop(bool own_end) {
    do {
        // A copy, because the entry is still needed for after_pop once it has left the stack.
        const Open o = open_.back();
        // The count of a removed form was already lowered when its end tag came; lowering it again
        // here would make it wrong.
        if (o.space == Namespace::Html && !o.removed)
            --counts_[index(o.element)];
        // For an Other element this view points into names_, so the sink has to be called before
        // names_ is cut back.
        const std::string_view name = o.element == Element::Other
                                          ? std::string_view(names_).substr(o.name, o.name_length)
                                          : kNameOf[index(o.element)];
        // A form taken off the stack by its end tag ends later, after what it holds.
        out_.end(o.element, o.space, name, !own_end && !o.removed);
        if (o.element == Element::Other)
            names_.resize(o.name);
        open_.pop_back();
        // Has to run after the pop_back, since it compares the depths in the active list with the
        // new stack size.
        after_pop(o);
        // The end tag belongs to the first entry alone. The further ones are removed forms, which
        // are reported as not implied because of their own flag.
        own_end = false;
    } while (!open_.empty() && open_.back().removed);
}

// Closes entries from the top until at most index of them are left. Only the entry at index itself
// can be reported as ended by its own tag; whatever lies above it ends by implication. The stack
// may end up shorter than index when removed forms lie directly below.
void ElementStream::pop_until(std::size_t index, bool own_end) {
    while (open_.size() > index)
        pop(own_end && open_.size() == index + 1);
}

// Closes everything down to and including the innermost HTML element of this kind. If none were
// open the loop would empty the whole stack, html included, so the element must be known to be
// open, from a scope check, a count or the insertion mode.
void ElementStream::pop_until_element(Element element, bool own_end) {
    while (!open_.empty()) {
        const Open o = open_.back();
        const bool last = o.space == Namespace::Html && o.element == element && !o.removed;
        pop(own_end && last);
        if (last)
            return;
    }
}

// Stops at a heading of whatever level, so an h2 end tag closes an open h3. As with
// pop_until_element, a heading has to be open, which heading_in_scope settles beforehand.
void ElementStream::pop_until_heading(bool own_end) {
    while (!open_.empty()) {
        const Open o = open_.back();
        const bool last = o.space == Namespace::Html && is_heading(o.element);
        pop(own_end && last);
        if (last)
            return;
    }
}

// Other stands for three cases here: an empty stack, a foreign element on top and an HTML element
// without a kind of its own. Comparing the result with a named kind is therefore sound, comparing
// it with Other is not.
Element ElementStream::current() const {
    if (open_.empty() || open_.back().space != Namespace::Html)
        return Element::Other;
    return open_.back().element;
}

// Asking for Other gives false, since two unknown elements need not have the same name.
bool ElementStream::is_current(Element element) const {
    return !open_.empty() && open_.back().space == Namespace::Html &&
           open_.back().element == element && element != Element::Other;
}

// Closes the run of elements on top whose end tags may be left out and stops at the first other
// one. With li and p on top, a call with except set to Li closes the p and leaves the li for the
// caller to end. Passing Other as the exception excludes nothing, as Other has no flags and ends
// the run by itself.
void ElementStream::generate_implied_end_tags(Element except, bool thoroughly) {
    const std::uint8_t flag = thoroughly ? kThorough : kImplied;
    while (!open_.empty()) {
        const Open& o = open_.back();
        if (o.space != Namespace::Html || !has(o.element, flag) || o.element == except)
            return;
        pop();
    }
}

// Walks down from the top and returns the index of the innermost matching element, or the largest
// size_t when a boundary of the scope comes first, when nothing matches or when the search limit
// is reached. The match is tested before the boundary, so a table is found in table scope although
// tables bound that scope.
std::size_t ElementStream::find_in_scope(Element element, Scope scope) const {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Most questions concern elements that are not open at all, and the count answers those
    // without a walk.
    if (counts_[index(element)] == 0)
        return kNone;
    for (std::size_t i = open_.size(); i > lowest(); --i) {
        const Open& o = open_[i - 1];
        // A form whose end tag has come is out of the stack as far as scopes go; it waits here
        // only for its content to end.
        if (o.removed)
            continue;
        if (o.space == Namespace::Html && o.element == element)
            return i - 1;
        bool boundary = false;
        switch (scope) {
            case Scope::Table:
                // Table scope looks through everything but these three, foreign elements included,
                // so a tr is found from deep inside a cell.
                boundary = o.space == Namespace::Html &&
                           is_one_of(o.element, {Element::Html, Element::Table, Element::Template});
                break;
            case Scope::Select:
                // Select scope works the other way round: only optgroup and option may lie in
                // between, and any other entry ends the search.
                boundary = !(o.space == Namespace::Html &&
                             is_one_of(o.element, {Element::Optgroup, Element::Option}));
                break;
            default:
                if (o.space == Namespace::Html) {
                    // The other scopes share the common boundaries and add their own: lists for
                    // list items, button for button scope. That is why an li end tag inside a
                    // nested ul does not reach the li outside it.
                    boundary = has(o.element, kBoundary) ||
                               (scope == Scope::ListItem &&
                                (o.element == Element::Ol || o.element == Element::Ul)) ||
                               (scope == Scope::Button && o.element == Element::Button);
                } else if (o.space == Namespace::MathMl) {
                    boundary = is_mathml_text_integration(o.element) ||
                               o.element == Element::AnnotationXml;
                } else {
                    boundary = is_one_of(o.element,
                                         {Element::ForeignObject, Element::Desc, Element::Title});
                }
                break;
        }
        if (boundary)
            return kNone;
    }
    return kNone;
}

bool ElementStream::in_scope(Element element, Scope scope) const {
    return find_in_scope(element, scope) != static_cast<std::size_t>(-1);
}

// An end tag of one level may close a heading of another, so all six are asked about. Levels with
// none open cost just a look at counts_.
bool ElementStream::heading_in_scope() const {
    for (Element h : {Element::H1, Element::H2, Element::H3, Element::H4, Element::H5, Element::H6})
        if (in_scope(h, Scope::Default))
            return true;
    return false;
}

// Ends an open p before a block starts. It does nothing when no p is open or when a button or
// another boundary lies between, so a block inside a button leaves the p around the button alone.
// Elements still open inside the p close with it.
void ElementStream::close_p() {
    if (!in_scope(Element::P, Scope::Button))
        return;
    generate_implied_end_tags(Element::P);
    pop_until_element(Element::P);
}

// Closes what is open above the nearest table part named in context, so that the next part starts
// at the right level. The contexts passed in all contain Html and Template: html keeps the stack
// from being emptied, and template keeps table parts inside it from closing a table outside.
void ElementStream::clear_to_table_context(std::initializer_list<Element> context) {
    while (!open_.empty() &&
           !(open_.back().space == Namespace::Html && is_one_of(open_.back().element, context)))
        pop();
}

// Ends the innermost td or th, whichever it is, with everything in it, and goes back to the row.
// It is called when a tag shows that the cell is over without its own end tag, so the ends are
// reported as implied. A cell has to be open.
void ElementStream::close_cell() {
    generate_implied_end_tags();
    while (!open_.empty()) {
        const Open o = open_.back();
        pop();
        if (o.space == Namespace::Html && (o.element == Element::Td || o.element == Element::Th))
            break;
    }
    mode_ = Mode::InRow;
}

// Works out the insertion mode from the stack after a select, table or template has closed, as
// mode_ keeps no history. The innermost HTML element that decides a mode wins: with html, body,
// table, tbody, tr and td open the answer is InCell. Callers pop first and call this afterwards,
// since it would otherwise find the element that is about to go.
void ElementStream::reset_insertion_mode() {
    for (std::size_t i = open_.size(); i > lowest(); --i) {
        const Open& o = open_[i - 1];
        if (o.space != Namespace::Html || o.removed)
            continue;
        const bool last = i == 1;
        switch (o.element) {
            case Element::Select:
                // A select behaves differently when a table surrounds it, because table tags then
                // close it. A template in between cuts that link, so the walk ends there and plain
                // InSelect results.
                for (std::size_t j = i - 1; j > lowest(); --j) {
                    const Open& a = open_[j - 1];
                    if (a.space != Namespace::Html)
                        continue;
                    if (a.element == Element::Template)
                        break;
                    if (a.element == Element::Table) {
                        mode_ = Mode::InSelectInTable;
                        return;
                    }
                }
                mode_ = Mode::InSelect;
                return;
            case Element::Td:
            case Element::Th:
                // The bottom entry of the stack does not decide as a cell; the same holds for head
                // below.
                if (!last) {
                    mode_ = Mode::InCell;
                    return;
                }
                break;
            case Element::Tr:
                mode_ = Mode::InRow;
                return;
            case Element::Tbody:
            case Element::Thead:
            case Element::Tfoot:
                mode_ = Mode::InTableBody;
                return;
            case Element::Caption:
                mode_ = Mode::InCaption;
                return;
            case Element::Colgroup:
                mode_ = Mode::InColumnGroup;
                return;
            case Element::Table:
                mode_ = Mode::InTable;
                return;
            case Element::Template:
                mode_ = Mode::InTemplate;
                return;
            case Element::Head:
                if (!last) {
                    mode_ = Mode::InHead;
                    return;
                }
                break;
            case Element::Body:
                mode_ = Mode::InBody;
                return;
            case Element::Frameset:
                mode_ = Mode::InFrameset;
                return;
            case Element::Html:
                // Directly under html, with neither head nor body open, the head is either still
                // to come or already closed, and head_made_ tells which. This case comes up when a
                // template placed after the head ends.
                mode_ = head_made_ ? Mode::AfterHead : Mode::BeforeHead;
                return;
            default:
                break;
        }
    }
    // Reached when no entry within the search limit decides the mode, as deep inside more than 512
    // ordinary elements.
    mode_ = Mode::InBody;
}

// ---- foreign content ------------------------------------------------------------------------

bool ElementStream::in_foreign_content() const {
    // Asks about the top entry only. An HTML element opened inside an integration point makes the
    // answer no again, until it closes.
    return !open_.empty() && open_.back().space != Namespace::Html;
}

// Tells whether a start tag inside svg or math ends the foreign part because it is evidently meant
// as HTML. A font tag does so only with a color, face or size attribute, as svg has a font element
// too. sub, sup and var have no kind of their own, hence the comparison by name.
bool ElementStream::breaks_out_of_foreign_content(const Tag& tag, Element e) const {
    if (e == Element::Font)
        return attribute(tag, "color") || attribute(tag, "face") || attribute(tag, "size");
    return is_heading(e) ||
           is_one_of(e, {Element::B,     Element::Big,    Element::Blockquote, Element::Body,
                         Element::Br,    Element::Center, Element::Code,       Element::Dd,
                         Element::Div,   Element::Dl,     Element::Dt,         Element::Em,
                         Element::Embed, Element::Head,   Element::Hr,         Element::I,
                         Element::Img,   Element::Li,     Element::Listing,    Element::Menu,
                         Element::Meta,  Element::Nobr,   Element::Ol,         Element::P,
                         Element::Pre,   Element::Ruby,   Element::S,          Element::Small,
                         Element::Span,  Element::Strong, Element::Strike,     Element::Tt,
                         Element::Table, Element::U,      Element::Ul}) ||
           tag.name == "sub" || tag.name == "sup" || tag.name == "var";
}

void ElementStream::foreign_end(const Tag& tag, Element e) {
    // From the current node down: an element of the tag's name closes with everything inside
    // it; an HTML element first reached takes the tag by the rules of the insertion mode.
    for (std::size_t i = open_.size(); i > std::max<std::size_t>(lowest(), 1); --i) {
        const Open& o = open_[i - 1];
        if (o.space == Namespace::Html && !o.removed) {
            // Skips end_tag on purpose: its test for foreign content would still be true for the
            // top of the stack and lead straight back here.
            end_tag_in_mode(tag, e);
            return;
        }
        // Compared by name rather than by kind, because elements such as g and path all have the
        // kind Other.
        if (o.space != Namespace::Html && name_at(i - 1) == tag.name) {
            pop_until(i - 1, true);
            return;
        }
    }
}

// ---- tokens -----------------------------------------------------------------------------------

Next ElementStream::tag(const Tag& tag) {
    // The line feed to be dropped has to follow the start tag directly, so each tag cancels it.
    // That must come first, because start_tag sets it again for pre, listing and textarea.
    skip_line_feed_ = false;
    const Element e = element_of(tag.name);
    if (tag.end) {
        // Inside raw text the element is on top of the stack, as nothing can open within it, so a
        // single pop closes it. The name in the tag is not compared; this relies on the tokenizer
        // giving no other end tag in that state.
        if (raw_) {
            // Only the element's own end tag leaves raw text.
            raw_ = false;
            pop(true);
            mode_ = raw_return_;
            return Next::Continue;
        }
        end_tag(tag, e);
        return Next::Continue;
    }
    const Next next = start_tag(tag, e);
    // The sink is asked after each start tag whether it has seen enough. Stop then replaces the
    // answer that would have told the tokenizer how to read the element's content. End tags do not
    // ask, so stopping may wait until the next start tag.
    return out_.finished() ? Next::Stop : next;
}

// Called as the last step of opening a raw text element, after push. It passes the tokenizer state
// through, so that a caller can return it in one expression. Until the end tag comes, characters
// sends text straight to the sink without looking at mode_.
Next ElementStream::raw(Next next) {
    raw_ = true;
    raw_return_ = mode_;
    return next;
}

// Gets the stream past the point where html is open, opening it by implication if needed. In later
// modes it changes nothing, so it can be called without a test.
void ElementStream::ensure_html() {
    if (mode_ == Mode::Initial)
        mode_ = Mode::BeforeHtml;
    if (mode_ == Mode::BeforeHtml) {
        push_implied(Element::Html);
        mode_ = Mode::BeforeHead;
    }
}

// Opens or closes whatever still stands before the body. The steps are in document order and each
// leaves the mode that a later one tests, so a call in Initial runs through html and head to the
// body, while one in AfterHead only opens the body. From InBody onward nothing happens.
void ElementStream::ensure_body() {
    ensure_html();
    if (mode_ == Mode::BeforeHead) {
        push_implied(Element::Head);
        head_made_ = true;
        mode_ = Mode::InHead;
    }
    if (mode_ == Mode::InHeadNoscript) {
        pop();
        mode_ = Mode::InHead;
    }
    if (mode_ == Mode::InHead) {
        pop();
        mode_ = Mode::AfterHead;
    }
    if (mode_ == Mode::AfterHead) {
        push_implied(Element::Body);
        mode_ = Mode::InBody;
    }
}

// Handles a start tag by the current mode. A rule that first has to close or open something does
// that, changes mode_ or the stack, and goes round again with the same tag; since each repetition
// makes such a step, the loop ends. For example, a td directly in a table first opens a tbody,
// then a tr, and is itself opened in the third round.
Next ElementStream::start_tag(const Tag& tag, Element e) {
    for (;;) {
        if (in_foreign_content()) {
            const Open& o = open_.back();
            // Inside a foreign element the tag is read as HTML when the element is an integration
            // point. MathML text elements are such points except for mglyph and malignmark, which
            // stay MathML, and an annotation-xml lets an svg start in its own namespace even
            // without a suitable encoding.
            const bool html_rules =
                (o.space == Namespace::MathMl && is_mathml_text_integration(o.element) &&
                 e != Element::Mglyph && e != Element::Malignmark) ||
                (o.space == Namespace::MathMl && o.element == Element::AnnotationXml &&
                 e == Element::Svg) ||
                o.integration;
            if (!html_rules) {
                if (!breaks_out_of_foreign_content(tag, e)) {
                    // The child takes the namespace of its parent. Only foreign elements honour
                    // the closing slash: a self-closed path ends at once, while a self-closed div
                    // stays open.
                    push(e, o.space, tag);
                    if (tag.self_closing)
                        pop();
                    return Next::Continue;
                }
                // Closes foreign elements until an HTML element or an integration point is on top,
                // and the tag then goes on to the rules of the mode below. With html, body, svg
                // and g open, a div closes g and svg and is opened in the body.
                while (in_foreign_content() &&
                       !(open_.back().space == Namespace::MathMl &&
                         is_mathml_text_integration(open_.back().element)) &&
                       !open_.back().integration)
                    pop();
            }
        }
        switch (mode_) {
            case Mode::Initial:
            case Mode::BeforeHtml:
                if (e == Element::Html) {
                    mode_ = Mode::BeforeHead;
                    push(Element::Html, Namespace::Html, tag);
                    return Next::Continue;
                }
                // A tag other than html opens html by implication and is then read again in
                // BeforeHead.
                ensure_html();
                continue;
            case Mode::BeforeHead:
                if (e == Element::Html)
                    return Next::Continue;
                // Set whether the head's own tag opened it or not. reset_insertion_mode depends on
                // it to tell the time before the head from the time after.
                head_made_ = true;
                mode_ = Mode::InHead;
                if (e == Element::Head) {
                    push(Element::Head, Namespace::Html, tag);
                    return Next::Continue;
                }
                push_implied(Element::Head);
                continue;
            case Mode::InHead:
                if (auto next = in_head_start(tag, e))
                    return *next;
                // A tag that does not belong in the head ends it, even without a head end tag, and
                // is tried again after the head.
                pop();
                mode_ = Mode::AfterHead;
                continue;
            case Mode::InHeadNoscript:
                if (e == Element::Html || e == Element::Head || e == Element::Noscript)
                    return Next::Continue;
                if (is_one_of(e, {Element::Basefont, Element::Bgsound, Element::Link, Element::Meta,
                                  Element::Noframes, Element::Style}))
                    return *in_head_start(tag, e);
                // Here the noscript ends and the tag is read in the head. If it does not belong
                // there either, the next round closes the head as well, so a div inside a head
                // noscript lands in the body.
                pop();
                mode_ = Mode::InHead;
                continue;
            case Mode::AfterHead:
                if (e == Element::Html || e == Element::Head)
                    return Next::Continue;
                if (e == Element::Body) {
                    push(Element::Body, Namespace::Html, tag);
                    // Once the body has its own start tag, a frameset can no longer take its
                    // place.
                    frameset_ok_ = false;
                    mode_ = Mode::InBody;
                    return Next::Continue;
                }
                if (e == Element::Frameset) {
                    push(Element::Frameset, Namespace::Html, tag);
                    mode_ = Mode::InFrameset;
                    return Next::Continue;
                }
                // Head elements that come late do not reopen the head; they open directly under
                // html and mode_ stays AfterHead. For these kinds in_head_start has an answer in
                // each case, so its result can be read without a check.
                if (is_one_of(e, {Element::Base, Element::Basefont, Element::Bgsound, Element::Link,
                                  Element::Meta, Element::Noframes, Element::Script, Element::Style,
                                  Element::Template, Element::Title}))
                    return *in_head_start(tag, e);
                // The first tag that belongs to neither head nor frameset opens the body by
                // implication.
                push_implied(Element::Body);
                mode_ = Mode::InBody;
                continue;
            case Mode::InBody:
            case Mode::InTemplate:
                return in_body_start(tag, e);
            case Mode::InTable:
            case Mode::InTableBody:
            case Mode::InRow:
                if (auto next = in_table_start(tag, e))
                    return *next;
                continue;
            case Mode::InCaption:
                if (is_one_of(e, {Element::Caption, Element::Col, Element::Colgroup, Element::Tbody,
                                  Element::Td, Element::Tfoot, Element::Th, Element::Thead,
                                  Element::Tr})) {
                    // A caption that is not in table scope means there is nothing for the tag to
                    // end, and it is ignored. Otherwise the caption closes and the tag is read
                    // again in the table.
                    if (!in_scope(Element::Caption, Scope::Table))
                        return Next::Continue;
                    generate_implied_end_tags();
                    pop_until_element(Element::Caption);
                    mode_ = Mode::InTable;
                    continue;
                }
                return in_body_start(tag, e);
            case Mode::InColumnGroup:
                if (e == Element::Html)
                    return Next::Continue;
                if (e == Element::Col) {
                    void_element(e, tag);
                    return Next::Continue;
                }
                if (e == Element::Template)
                    return *in_head_start(tag, e);
                // Without a colgroup on top there is nothing to leave, so the tag is dropped.
                if (!is_current(Element::Colgroup))
                    return Next::Continue;
                pop();
                mode_ = Mode::InTable;
                continue;
            case Mode::InCell:
                if (is_one_of(e, {Element::Caption, Element::Col, Element::Colgroup, Element::Tbody,
                                  Element::Td, Element::Tfoot, Element::Th, Element::Thead,
                                  Element::Tr})) {
                    if (!in_scope(Element::Td, Scope::Table) &&
                        !in_scope(Element::Th, Scope::Table))
                        return Next::Continue;
                    // A table part inside a cell ends the cell and is read again in the row. For a
                    // td after an unclosed td this gives two neighbours instead of one inside the
                    // other.
                    close_cell();
                    continue;
                }
                return in_body_start(tag, e);
            case Mode::InSelect:
            case Mode::InSelectInTable:
                if (mode_ == Mode::InSelectInTable &&
                    is_one_of(e, {Element::Caption, Element::Table, Element::Tbody, Element::Tfoot,
                                  Element::Thead, Element::Tr, Element::Td, Element::Th})) {
                    // Table tags end a select that sits in a table, so a select left open does not
                    // swallow the rows that follow. The mode is then taken from the stack, usually
                    // that of the cell around the select, and the tag is read again there.
                    pop_until_element(Element::Select);
                    reset_insertion_mode();
                    continue;
                }
                if (is_one_of(e, {Element::Input, Element::Keygen, Element::Textarea})) {
                    // A form control cannot be in a select, so it closes the select and is read
                    // again outside. If no select is in scope, the tag is ignored.
                    if (!in_scope(Element::Select, Scope::Select))
                        return Next::Continue;
                    pop_until_element(Element::Select);
                    reset_insertion_mode();
                    continue;
                }
                return in_select_start(tag, e);
            case Mode::InFrameset:
                if (e == Element::Frameset)
                    push(e, Namespace::Html, tag);
                else if (e == Element::Frame)
                    void_element(e, tag);
                else if (e == Element::Noframes)
                    return *in_head_start(tag, e);
                return Next::Continue;
            case Mode::AfterFrameset:
                if (e == Element::Noframes)
                    return *in_head_start(tag, e);
                return Next::Continue;
        }
        return Next::Continue;
    }
}

// Handles the tags that belong in the head, for the head itself and for the other modes that
// accept some of them. nullopt means that the tag is not one of these and nothing has been done,
// which leaves the next step to the caller.
std::optional<Next> ElementStream::in_head_start(const Tag& tag, Element e) {
    switch (e) {
        case Element::Html:
        case Element::Head:
            return Next::Continue;
        case Element::Base:
        case Element::Basefont:
        case Element::Bgsound:
        case Element::Link:
        case Element::Meta:
            void_element(e, tag);
            return Next::Continue;
        case Element::Title:
            push(e, Namespace::Html, tag);
            return raw(Next::Rcdata);
        case Element::Noscript:
            // In the head a noscript is read as with scripting turned off: its content is markup,
            // and mode_ keeps track of what is allowed in it. In the body a noscript takes the
            // path of ordinary elements.
            if (mode_ != Mode::InHead)
                return std::nullopt;
            push(e, Namespace::Html, tag);
            mode_ = Mode::InHeadNoscript;
            return Next::Continue;
        case Element::Noframes:
        case Element::Style:
            push(e, Namespace::Html, tag);
            return raw(Next::Rawtext);
        case Element::Script:
            push(e, Namespace::Html, tag);
            return raw(Next::ScriptData);
        case Element::Template:
            // The push also puts a marker on the active list, so formatting elements from outside
            // do not reach into the template. template_end undoes both and finds the mode again
            // from the stack.
            push(e, Namespace::Html, tag);
            frameset_ok_ = false;
            mode_ = Mode::InTemplate;
            return Next::Continue;
        default:
            return std::nullopt;
    }
}

// The rules for start tags in the body. Cells, captions and templates come here too, and so do the
// table modes for tags they do not handle, so mode_ need not be InBody. The groups decided by
// flags come first; the switch holds the kinds with a rule of their own.
Next ElementStream::in_body_start(const Tag& tag, Element e) {
    if (e == Element::Image) {
        // An image start tag is read as img (outside foreign content, where svg has an image).
        const Tag img{false, "img", tag.self_closing, tag.attributes};
        return in_body_start(img, Element::Img);
    }
    if (has(e, kClosesP)) {
        // P itself is in this set, so a p start tag ends the p before it. The open p has to close
        // before the push, or the new block would be opened inside it.
        close_p();
        push(e, Namespace::Html, tag);
        return Next::Continue;
    }
    if (is_heading(e)) {
        close_p();
        // Headings do not nest directly: with an h1 on top, an h2 ends it. A heading with another
        // element open inside it stays open, as just the top entry is looked at.
        if (!open_.empty() && open_.back().space == Namespace::Html &&
            is_heading(open_.back().element))
            pop();
        push(e, Namespace::Html, tag);
        return Next::Continue;
    }
    switch (e) {
        // Table parts have no meaning outside the table modes, and html, head and frame cannot
        // appear again here, so the tag is ignored. Text inside it still arrives.
        case Element::Html:
        case Element::Head:
        case Element::Caption:
        case Element::Col:
        case Element::Colgroup:
        case Element::Frame:
        case Element::Tbody:
        case Element::Td:
        case Element::Tfoot:
        case Element::Th:
        case Element::Thead:
        case Element::Tr:
            return Next::Continue;
        case Element::Base:
        case Element::Basefont:
        case Element::Bgsound:
        case Element::Link:
        case Element::Meta:
        case Element::Noframes:
        case Element::Script:
        case Element::Style:
        case Element::Template:
        case Element::Title:
            return *in_head_start(tag, e);
        case Element::Body:
            frameset_ok_ = false;
            return Next::Continue;
        case Element::Frameset:
            // A frameset may replace the body only while the body is the second entry and nothing
            // has cleared frameset_ok_. Content such as visible text, an image or a table clears
            // it.
            if (!frameset_ok_ || open_.size() < 2 || open_[1].element != Element::Body)
                return Next::Continue;
            // The body and what it holds (no text: that would have cleared frameset-ok) go.
            pop_until(1);
            push(e, Namespace::Html, tag);
            mode_ = Mode::InFrameset;
            return Next::Continue;
        case Element::Pre:
        case Element::Listing:
            close_p();
            push(e, Namespace::Html, tag);
            // A line feed right after the start tag is layout of the source and not content.
            // characters drops it when it is the very next token.
            skip_line_feed_ = true;
            frameset_ok_ = false;
            return Next::Continue;
        case Element::Form:
            // Forms do not nest: while form_pointer_ is set, a second form is ignored, but its
            // content still arrives. The pointer is cleared by a form end tag and not by the form
            // being closed from outside, so it can outlast the form. Inside a template none of
            // this applies.
            if (form_pointer_ && counts_[index(Element::Template)] == 0)
                return Next::Continue;
            close_p();
            push(e, Namespace::Html, tag);
            if (counts_[index(Element::Template)] == 0) {
                form_pointer_ = true;
                // Marks the entry that form_pointer_ stands for, so that the end tag finds this
                // form wherever it lies on the stack.
                open_.back().form = true;
            }
            return Next::Continue;
        case Element::Li:
        case Element::Dd:
        case Element::Dt:
            frameset_ok_ = false;
            // Looks for an open item that the new one ends. With html, body, ul, li and p open, an
            // li passes the p, finds the li, closes both and opens beside it in the ul. In a
            // nested list the inner ul stops the walk, so the outer li stays open. For dd and dt
            // either kind ends the other.
            for (std::size_t i = open_.size(); i > lowest(); --i) {
                const Open& o = open_[i - 1];
                if (o.removed)
                    continue;
                const bool html = o.space == Namespace::Html;
                if (html &&
                    (e == Element::Li ? o.element == Element::Li
                                      : o.element == Element::Dd || o.element == Element::Dt)) {
                    // Copied before the pops, since the entry that o refers to is about to leave
                    // the stack.
                    const Element found = o.element;
                    generate_implied_end_tags(found);
                    pop_until_element(found);
                    break;
                }
                const bool special = html ? has(o.element, kSpecial)
                                     : o.space == Namespace::MathMl
                                         ? is_mathml_text_integration(o.element) ||
                                               o.element == Element::AnnotationXml
                                         : is_one_of(o.element, {Element::ForeignObject,
                                                                 Element::Desc, Element::Title});
                // Special elements stop the search, apart from address, div and p: an li inside a
                // div inside an li still ends the outer li.
                if (special && !(html && (o.element == Element::Address ||
                                          o.element == Element::Div || o.element == Element::P)))
                    break;
            }
            close_p();
            push(e, Namespace::Html, tag);
            return Next::Continue;
        case Element::Plaintext:
            close_p();
            push(e, Namespace::Html, tag);
            return raw(Next::Plaintext);
        case Element::Button:
            // Buttons do not nest either, so an open one in scope ends first, with everything in
            // it.
            if (in_scope(Element::Button, Scope::Default)) {
                generate_implied_end_tags();
                pop_until_element(Element::Button);
            }
            reconstruct();
            push(e, Namespace::Html, tag);
            frameset_ok_ = false;
            return Next::Continue;
        case Element::A:
        case Element::B:
        case Element::Big:
        case Element::Code:
        case Element::Em:
        case Element::Font:
        case Element::I:
        case Element::Nobr:
        case Element::S:
        case Element::Small:
        case Element::Strike:
        case Element::Strong:
        case Element::Tt:
        case Element::U:
            formatting_start(tag, e);
            return Next::Continue;
        case Element::Applet:
        case Element::Marquee:
        case Element::Object:
            // Must come before the push, which adds a marker for these kinds: reconstruct does not
            // look past the last marker and would leave the outer entries dangling.
            reconstruct();
            push(e, Namespace::Html, tag);
            frameset_ok_ = false;
            return Next::Continue;
        case Element::Table:
            // The one use of quirks_. Outside quirks mode a table ends the p before it.
            if (!quirks_)
                close_p();
            push(e, Namespace::Html, tag);
            frameset_ok_ = false;
            mode_ = Mode::InTable;
            return Next::Continue;
        case Element::Area:
        case Element::Br:
        case Element::Embed:
        case Element::Img:
        case Element::Keygen:
        case Element::Wbr:
            // Formatting that was left open has to surround this content as well, so its entries
            // are brought back before the element is reported.
            reconstruct();
            void_element(e, tag);
            frameset_ok_ = false;
            return Next::Continue;
        case Element::Input:
            reconstruct();
            void_element(e, tag);
            // A hidden input shows nothing, so it does not prevent a later frameset. A missing
            // type is read as empty text and does prevent it.
            if (!equals_ignoring_case(attribute(tag, "type").value_or(""), "hidden"))
                frameset_ok_ = false;
            return Next::Continue;
        case Element::Param:
        case Element::Source:
        case Element::Track:
            void_element(e, tag);
            return Next::Continue;
        case Element::Hr:
            close_p();
            void_element(e, tag);
            frameset_ok_ = false;
            return Next::Continue;
        case Element::Textarea:
            push(e, Namespace::Html, tag);
            skip_line_feed_ = true;
            frameset_ok_ = false;
            return raw(Next::Rcdata);
        case Element::Xmp:
            close_p();
            reconstruct();
            frameset_ok_ = false;
            push(e, Namespace::Html, tag);
            return raw(Next::Rawtext);
        case Element::Iframe:
            frameset_ok_ = false;
            push(e, Namespace::Html, tag);
            return raw(Next::Rawtext);
        case Element::Noembed:
            push(e, Namespace::Html, tag);
            return raw(Next::Rawtext);
        case Element::Select:
            reconstruct();
            push(e, Namespace::Html, tag);
            frameset_ok_ = false;
            // Evaluated before the assignment, so mode_ still names the mode that passed the tag
            // on. If that is a table mode, the select has to watch for table tags.
            mode_ = mode_ == Mode::InTable || mode_ == Mode::InCaption ||
                            mode_ == Mode::InTableBody || mode_ == Mode::InRow ||
                            mode_ == Mode::InCell
                        ? Mode::InSelectInTable
                        : Mode::InSelect;
            return Next::Continue;
        case Element::Optgroup:
        case Element::Option:
            // A list of options outside a select works as well: the option before ends when the
            // next option or optgroup begins.
            if (is_current(Element::Option))
                pop();
            reconstruct();
            push(e, Namespace::Html, tag);
            return Next::Continue;
        case Element::Rb:
        case Element::Rtc:
            // Inside a ruby the annotation before ends by itself, so rb, rt and the like may leave
            // out their end tags. Without a ruby in scope nothing is closed.
            if (in_scope(Element::Ruby, Scope::Default))
                generate_implied_end_tags();
            push(e, Namespace::Html, tag);
            return Next::Continue;
        case Element::Rp:
        case Element::Rt:
            // An open rtc is spared, because rt and rp may stand inside it.
            if (in_scope(Element::Ruby, Scope::Default))
                generate_implied_end_tags(Element::Rtc);
            push(e, Namespace::Html, tag);
            return Next::Continue;
        case Element::Math:
        case Element::Svg:
            reconstruct();
            // From here until it closes, tags are read by the foreign rules. A self-closed svg or
            // math has no content and goes off the stack at once.
            push(e, e == Element::Math ? Namespace::MathMl : Namespace::Svg, tag);
            if (tag.self_closing)
                pop();
            return Next::Continue;
        default:
            // Ordinary elements such as span, and names without a kind of their own, are just
            // opened. They get no flags and can be closed only by their own end tag or by
            // something around them.
            reconstruct();
            push(e, Namespace::Html, tag);
            return Next::Continue;
    }
}

// Covers the modes InTable, InTableBody and InRow. nullopt means that a level was opened or closed
// and the tag has to be read again by start_tag in the new mode. Tags that a row or a row group
// has no rule for fall through to the rules of the table.
std::optional<Next> ElementStream::in_table_start(const Tag& tag, Element e) {
    if (mode_ == Mode::InRow) {
        if (e == Element::Td || e == Element::Th) {
            clear_to_table_context({Element::Tr, Element::Template, Element::Html});
            push(e, Namespace::Html, tag);
            mode_ = Mode::InCell;
            return Next::Continue;
        }
        if (is_one_of(e, {Element::Caption, Element::Col, Element::Colgroup, Element::Tbody,
                          Element::Tfoot, Element::Thead, Element::Tr})) {
            // A tr start tag in a row takes this path: it closes the open row, steps out to the
            // row group and is then opened there. Without a row in table scope, as inside a
            // template, the tag is ignored.
            if (!in_scope(Element::Tr, Scope::Table))
                return Next::Continue;
            clear_to_table_context({Element::Tr, Element::Template, Element::Html});
            pop();
            mode_ = Mode::InTableBody;
            return std::nullopt;
        }
    } else if (mode_ == Mode::InTableBody) {
        if (e == Element::Tr || e == Element::Td || e == Element::Th) {
            clear_to_table_context(
                {Element::Tbody, Element::Tfoot, Element::Thead, Element::Template, Element::Html});
            // A td directly in a row group gets an implied tr and is read again in the row; a tr
            // is opened as it stands.
            mode_ = Mode::InRow;
            if (e == Element::Tr) {
                push(e, Namespace::Html, tag);
                return Next::Continue;
            }
            push_implied(Element::Tr);
            return std::nullopt;
        }
        if (is_one_of(e, {Element::Caption, Element::Col, Element::Colgroup, Element::Tbody,
                          Element::Tfoot, Element::Thead})) {
            // One of the three row groups has to be open, or there would be nothing for the pop
            // below to close.
            if (!in_scope(Element::Tbody, Scope::Table) &&
                !in_scope(Element::Thead, Scope::Table) && !in_scope(Element::Tfoot, Scope::Table))
                return Next::Continue;
            clear_to_table_context(
                {Element::Tbody, Element::Tfoot, Element::Thead, Element::Template, Element::Html});
            pop();
            mode_ = Mode::InTable;
            return std::nullopt;
        }
    }
    // In table.
    const std::initializer_list<Element> table_context = {Element::Table, Element::Template,
                                                          Element::Html};
    switch (e) {
        case Element::Caption:
            clear_to_table_context(table_context);
            push(e, Namespace::Html, tag);
            mode_ = Mode::InCaption;
            return Next::Continue;
        case Element::Colgroup:
            clear_to_table_context(table_context);
            push(e, Namespace::Html, tag);
            mode_ = Mode::InColumnGroup;
            return Next::Continue;
        case Element::Col:
            clear_to_table_context(table_context);
            // A col outside a colgroup gets one by implication. The second round then reports the
            // col in InColumnGroup.
            push_implied(Element::Colgroup);
            mode_ = Mode::InColumnGroup;
            return std::nullopt;
        case Element::Tbody:
        case Element::Tfoot:
        case Element::Thead:
            clear_to_table_context(table_context);
            push(e, Namespace::Html, tag);
            mode_ = Mode::InTableBody;
            return Next::Continue;
        case Element::Td:
        case Element::Th:
        case Element::Tr:
            clear_to_table_context(table_context);
            // Rows and cells directly in a table get an implied tbody first. A td needs one more
            // round for its tr.
            push_implied(Element::Tbody);
            mode_ = Mode::InTableBody;
            return std::nullopt;
        case Element::Table:
            // A table start tag between the parts of a table ends that table and begins a new one
            // beside it. A table inside a cell does not come here, since the cell's mode reads it
            // as in the body.
            if (!in_scope(Element::Table, Scope::Table))
                return Next::Continue;
            pop_until_element(Element::Table);
            reset_insertion_mode();
            return std::nullopt;
        case Element::Style:
        case Element::Script:
        case Element::Template:
            return in_head_start(tag, e);
        case Element::Input:
            // A hidden input may stay between the table parts, as it shows nothing. Other inputs
            // go on as misplaced content.
            if (equals_ignoring_case(attribute(tag, "type").value_or(""), "hidden")) {
                void_element(e, tag);
                return Next::Continue;
            }
            break;
        case Element::Form:
            if (counts_[index(Element::Template)] > 0 || form_pointer_)
                return Next::Continue;
            // A form directly in a table is opened and closed at once and so holds nothing.
            // form_pointer_ stays set, which keeps further forms out until a form end tag comes.
            push(e, Namespace::Html, tag);
            form_pointer_ = true;
            pop();
            return Next::Continue;
        default:
            break;
    }
    // Anything else goes in front of the table when the table itself would receive it.
    if (is_one_of(current(),
                  {Element::Table, Element::Tbody, Element::Tfoot, Element::Thead, Element::Tr}))
        fostered_ = true;
    // The content is opened where it stands, inside the table, and for most tags mode_ stays a
    // table mode. The next row or cell tag is therefore recognised, and clear_to_table_context
    // closes whatever was opened here.
    return in_body_start(tag, e);
}

// Inside a select only options, groups, script and template have an effect; other start tags are
// dropped while their text still arrives. The controls and table tags that end a select are caught
// by start_tag before this.
Next ElementStream::in_select_start(const Tag& tag, Element e) {
    switch (e) {
        case Element::Option:
            if (is_current(Element::Option))
                pop();
            push(e, Namespace::Html, tag);
            return Next::Continue;
        case Element::Optgroup:
            // The option goes first, since it may lie inside the optgroup that the next test wants
            // to see on top.
            if (is_current(Element::Option))
                pop();
            if (is_current(Element::Optgroup))
                pop();
            push(e, Namespace::Html, tag);
            return Next::Continue;
        case Element::Select:
            // A second select start tag acts like an end tag: it closes the open select and opens
            // none.
            if (in_scope(Element::Select, Scope::Select)) {
                pop_until_element(Element::Select);
                reset_insertion_mode();
            }
            return Next::Continue;
        case Element::Script:
        case Element::Template:
            return *in_head_start(tag, e);
        default:
            return Next::Continue;
    }
}

// Ends the innermost template with everything left open in it. The thorough form of implied end
// tags is needed because table parts may be open inside. The pop also clears the active list back
// to the template's marker, and the mode then follows from the stack. Without an open template the
// tag is ignored.
void ElementStream::template_end() {
    if (counts_[index(Element::Template)] == 0)
        return;
    generate_implied_end_tags(Element::Other, true);
    pop_until_element(Element::Template, true);
    reset_insertion_mode();
}

void ElementStream::end_tag(const Tag& tag, Element e) {
    if (in_foreign_content()) {
        // Newer versions of the standard let </br> and </p> break out too; the parsers
        // readers meet do not, so they close by name like any other.
        foreign_end(tag, e);
        return;
    }
    end_tag_in_mode(tag, e);
}

// The counterpart of start_tag: a tag that ends more than its own element closes one level,
// changes the mode and goes round again. foreign_end calls it directly as soon as it reaches an
// HTML element.
void ElementStream::end_tag_in_mode(const Tag& tag, Element e) {
    for (;;) {
        switch (mode_) {
            case Mode::Initial:
            case Mode::BeforeHtml:
                // Before the body just a few end tags count; they open what is missing and go on.
                // Others are ignored and leave the mode as it is, so a stray div end tag does not
                // start a document.
                if (!is_one_of(e, {Element::Head, Element::Body, Element::Html, Element::Br}))
                    return;
                ensure_html();
                continue;
            case Mode::BeforeHead:
                if (!is_one_of(e, {Element::Head, Element::Body, Element::Html, Element::Br}))
                    return;
                push_implied(Element::Head);
                head_made_ = true;
                mode_ = Mode::InHead;
                continue;
            case Mode::InHead:
                if (e == Element::Template) {
                    template_end();
                    return;
                }
                if (e == Element::Head) {
                    // The head is on top in this mode, and its own tag ends it, hence true. The
                    // pop further down, for body, html and br, reports the same head as ended by
                    // implication.
                    pop(true);
                    mode_ = Mode::AfterHead;
                    return;
                }
                if (!is_one_of(e, {Element::Body, Element::Html, Element::Br}))
                    return;
                pop();
                mode_ = Mode::AfterHead;
                continue;
            case Mode::InHeadNoscript:
                if (e == Element::Noscript) {
                    pop(true);
                    mode_ = Mode::InHead;
                    return;
                }
                // Of the other end tags only br has an effect: it leaves the noscript and then the
                // head, and gives a line break in the body.
                if (e != Element::Br)
                    return;
                pop();
                mode_ = Mode::InHead;
                continue;
            case Mode::AfterHead:
                if (e == Element::Template) {
                    template_end();
                    return;
                }
                if (!is_one_of(e, {Element::Body, Element::Html, Element::Br}))
                    return;
                push_implied(Element::Body);
                mode_ = Mode::InBody;
                continue;
            case Mode::InBody:
            case Mode::InTemplate:
                in_body_end(tag, e);
                return;
            case Mode::InTable:
            case Mode::InTableBody:
            case Mode::InRow:
                if (in_table_end(tag, e))
                    return;
                continue;
            case Mode::InCaption:
                if (e == Element::Caption || e == Element::Table) {
                    if (!in_scope(Element::Caption, Scope::Table))
                        return;
                    generate_implied_end_tags();
                    // The last argument tells the sink what ended the caption: its own tag, or the
                    // end of the table, which is then read again in InTable.
                    pop_until_element(Element::Caption, e == Element::Caption);
                    mode_ = Mode::InTable;
                    if (e == Element::Caption)
                        return;
                    continue;
                }
                if (is_one_of(e, {Element::Body, Element::Col, Element::Colgroup, Element::Html,
                                  Element::Tbody, Element::Td, Element::Tfoot, Element::Th,
                                  Element::Thead, Element::Tr}))
                    return;
                in_body_end(tag, e);
                return;
            case Mode::InColumnGroup:
                if (e == Element::Template) {
                    template_end();
                    return;
                }
                if (e == Element::Col || !is_current(Element::Colgroup))
                    return;
                // Ended by its own tag the colgroup is done. Another end tag closes it by
                // implication and is read again in the table.
                pop(e == Element::Colgroup);
                mode_ = Mode::InTable;
                if (e == Element::Colgroup)
                    return;
                continue;
            case Mode::InCell:
                if (e == Element::Td || e == Element::Th) {
                    // Asks for the very kind in the tag, so a td end tag inside a th is ignored.
                    if (!in_scope(e, Scope::Table))
                        return;
                    generate_implied_end_tags();
                    pop_until_element(e, true);
                    mode_ = Mode::InRow;
                    return;
                }
                if (is_one_of(e, {Element::Body, Element::Caption, Element::Col, Element::Colgroup,
                                  Element::Html}))
                    return;
                if (is_one_of(e, {Element::Table, Element::Tbody, Element::Tfoot, Element::Thead,
                                  Element::Tr})) {
                    // The row, group or table named in the tag has to be open outside the cell.
                    // Otherwise a stray end tag would close the cell for nothing.
                    if (!in_scope(e, Scope::Table))
                        return;
                    close_cell();
                    continue;
                }
                in_body_end(tag, e);
                return;
            case Mode::InSelectInTable:
                if (is_one_of(e, {Element::Caption, Element::Table, Element::Tbody, Element::Tfoot,
                                  Element::Thead, Element::Tr, Element::Td, Element::Th})) {
                    // Checks that the table part named by the tag is open around the select; table
                    // scope looks past the select itself. If it is not, the select stays open.
                    if (!in_scope(e, Scope::Table))
                        return;
                    pop_until_element(Element::Select);
                    reset_insertion_mode();
                    continue;
                }
                in_select_end(tag, e);
                return;
            case Mode::InSelect:
                in_select_end(tag, e);
                return;
            case Mode::InFrameset:
                // html must not be closed by a frameset end tag. After an inner frameset the mode
                // stays, as another frameset is then on top; after the outermost one it becomes
                // AfterFrameset.
                if (e == Element::Frameset && !is_current(Element::Html) && !open_.empty()) {
                    pop(true);
                    if (!is_current(Element::Frameset))
                        mode_ = Mode::AfterFrameset;
                }
                return;
            case Mode::AfterFrameset:
                return;
        }
        return;
    }
}

// Returns true when the tag is dealt with or ignored, and false when one level was closed and the
// tag has to be read again. A table end tag in a row takes three rounds: the tr closes, then the
// tbody, both by implication, and the third round closes the table as ended by its own tag.
bool ElementStream::in_table_end(const Tag& tag, Element e) {
    if (mode_ == Mode::InRow) {
        if (e == Element::Tr) {
            if (!in_scope(Element::Tr, Scope::Table))
                return true;
            clear_to_table_context({Element::Tr, Element::Template, Element::Html});
            pop(true);
            mode_ = Mode::InTableBody;
            return true;
        }
        if (is_one_of(e, {Element::Table, Element::Tbody, Element::Tfoot, Element::Thead})) {
            // For a row group end tag both the group and the row must be open. For the table end
            // tag the row is enough here, as the table itself is looked for in the last round.
            if (e != Element::Table && !in_scope(e, Scope::Table))
                return true;
            if (!in_scope(Element::Tr, Scope::Table))
                return true;
            clear_to_table_context({Element::Tr, Element::Template, Element::Html});
            pop();
            mode_ = Mode::InTableBody;
            return false;
        }
        if (is_one_of(e, {Element::Body, Element::Caption, Element::Col, Element::Colgroup,
                          Element::Html, Element::Td, Element::Th}))
            return true;
    } else if (mode_ == Mode::InTableBody) {
        if (e == Element::Tbody || e == Element::Tfoot || e == Element::Thead) {
            if (!in_scope(e, Scope::Table))
                return true;
            clear_to_table_context(
                {Element::Tbody, Element::Tfoot, Element::Thead, Element::Template, Element::Html});
            pop(true);
            mode_ = Mode::InTable;
            return true;
        }
        if (e == Element::Table) {
            if (!in_scope(Element::Tbody, Scope::Table) &&
                !in_scope(Element::Thead, Scope::Table) && !in_scope(Element::Tfoot, Scope::Table))
                return true;
            clear_to_table_context(
                {Element::Tbody, Element::Tfoot, Element::Thead, Element::Template, Element::Html});
            pop();
            mode_ = Mode::InTable;
            return false;
        }
        if (is_one_of(e, {Element::Body, Element::Caption, Element::Col, Element::Colgroup,
                          Element::Html, Element::Td, Element::Th, Element::Tr}))
            return true;
    }
    // In table.
    switch (e) {
        case Element::Table:
            // The mode after an inner table comes from what surrounds it: InCell for a table in a
            // cell, InBody for one in the body.
            if (in_scope(Element::Table, Scope::Table)) {
                pop_until_element(Element::Table, true);
                reset_insertion_mode();
            }
            return true;
        case Element::Body:
        case Element::Caption:
        case Element::Col:
        case Element::Colgroup:
        case Element::Html:
        case Element::Tbody:
        case Element::Td:
        case Element::Tfoot:
        case Element::Th:
        case Element::Thead:
        case Element::Tr:
            return true;
        case Element::Template:
            template_end();
            return true;
        default:
            // A </br> gives a br, which goes in front of the table.
            if (e == Element::Br &&
                is_one_of(current(), {Element::Table, Element::Tbody, Element::Tfoot,
                                      Element::Thead, Element::Tr}))
                fostered_ = true;
            in_body_end(tag, e);
            return true;
    }
}

void ElementStream::in_select_end(const Tag& tag, Element e) {
    (void)tag;
    switch (e) {
        case Element::Optgroup:
            // An optgroup end tag may also end the option in it, but only when the option lies
            // directly in the group. Elsewhere the option stays on top and the second test fails,
            // so nothing closes. The size test keeps the index of the second entry from the top
            // valid.
            if (is_current(Element::Option) && open_.size() >= 2 &&
                open_[open_.size() - 2].space == Namespace::Html &&
                open_[open_.size() - 2].element == Element::Optgroup)
                pop();
            if (is_current(Element::Optgroup))
                pop(true);
            return;
        case Element::Option:
            if (is_current(Element::Option))
                pop(true);
            return;
        case Element::Select:
            // A select that is not in select scope leaves the tag without effect, as
            // pop_until_element needs something to stop at.
            if (in_scope(Element::Select, Scope::Select)) {
                pop_until_element(Element::Select, true);
                reset_insertion_mode();
            }
            return;
        case Element::Template:
            template_end();
            return;
        default:
            return;
    }
}

// The rules for end tags in the body, used by cells, captions and table modes as well. The common
// pattern is to ask for the element in its scope, close the implied end tags, and pop down to it
// with true, so that only the named element counts as ended by its own tag.
void ElementStream::in_body_end(const Tag& tag, Element e) {
    if (has(e, kClosedByEnd)) {
        if (!in_scope(e, Scope::Default))
            return;
        generate_implied_end_tags();
        pop_until_element(e, true);
        return;
    }
    if (is_heading(e)) {
        if (!heading_in_scope())
            return;
        // Any open heading in scope answers to the end tag of any level, so a mistyped level still
        // ends the heading.
        generate_implied_end_tags();
        pop_until_heading(true);
        return;
    }
    switch (e) {
        case Element::Template:
            template_end();
            return;
        case Element::Body:
        case Element::Html:
            // The body stays open: what follows its end tag goes into it all the same.
            return;
        case Element::Form:
            // Inside a template forms have no pointer, so the form is ended like other blocks.
            if (counts_[index(Element::Template)] > 0) {
                if (!in_scope(Element::Form, Scope::Default))
                    return;
                generate_implied_end_tags();
                pop_until_element(Element::Form, true);
                return;
            }
            // Cleared even if no form is found below, so that the next form start tag is accepted
            // again.
            form_pointer_ = false;
            for (std::size_t i = open_.size(); i > lowest(); --i) {
                Open& o = open_[i - 1];
                if (o.removed)
                    continue;
                if (o.form) {
                    generate_implied_end_tags();
                    if (i - 1 == open_.size() - 1) {
                        pop(true);
                    } else {
                        // The form alone leaves the stack; it ends after what it holds.
                        Open& form = open_[i - 1];
                        // With html, body, form and div open, a form end tag leaves the div open
                        // and only marks the form. Text that follows still goes into the div; when
                        // the div closes, pop takes the marked form with it and reports its end.
                        // Scope checks ignore it from now on.
                        form.removed = true;
                        form.form = false;
                        --counts_[index(Element::Form)];
                    }
                    return;
                }
                // A boundary lies between, so the form is out of reach from here and stays open.
                if (o.space == Namespace::Html ? has(o.element, kBoundary)
                    : o.space == Namespace::MathMl
                        ? is_mathml_text_integration(o.element) ||
                              o.element == Element::AnnotationXml
                        : is_one_of(o.element,
                                    {Element::ForeignObject, Element::Desc, Element::Title}))
                    return;
            }
            return;
        case Element::P:
            if (!in_scope(Element::P, Scope::Button)) {
                // A p end tag without an open p gives an empty p: an implied start and at once its
                // end.
                push_implied(Element::P);
                pop(true);
                return;
            }
            generate_implied_end_tags(Element::P);
            pop_until_element(Element::P, true);
            return;
        case Element::Li:
            // List scope, so an li end tag inside a nested ul or ol does not close the item around
            // that list.
            if (!in_scope(Element::Li, Scope::ListItem))
                return;
            generate_implied_end_tags(Element::Li);
            pop_until_element(Element::Li, true);
            return;
        case Element::Dd:
        case Element::Dt:
            if (!in_scope(e, Scope::Default))
                return;
            generate_implied_end_tags(e);
            pop_until_element(e, true);
            return;
        case Element::A:
        case Element::B:
        case Element::Big:
        case Element::Code:
        case Element::Em:
        case Element::Font:
        case Element::I:
        case Element::Nobr:
        case Element::S:
        case Element::Small:
        case Element::Strike:
        case Element::Strong:
        case Element::Tt:
        case Element::U:
            formatting_end(tag, e, false);
            return;
        case Element::Applet:
        case Element::Marquee:
        case Element::Object:
            if (!in_scope(e, Scope::Default))
                return;
            generate_implied_end_tags();
            pop_until_element(e, true);
            return;
        case Element::Br: {
            // An end tag br is read as a start tag. Attributes on it are dropped.
            const Tag br{false, "br", false, {}};
            void_element(Element::Br, br);
            frameset_ok_ = false;
            return;
        }
        default:
            any_other_end_tag(tag, e);
            return;
    }
}

// For end tags without a rule of their own. It walks down to the nearest element of the same name
// and closes everything above it by implication: with span and an unknown foo inside it, a span
// end tag closes both. A special element met first stops the walk, so a stray span end tag in a
// div does not reach a span outside the div.
void ElementStream::any_other_end_tag(const Tag& tag, Element e) {
    for (std::size_t i = open_.size(); i > lowest(); --i) {
        const Open& o = open_[i - 1];
        if (o.removed)
            continue;
        const bool html = o.space == Namespace::Html;
        // Unknown elements share the kind Other, so for them the names have to be equal as well.
        if (html && o.element == e && (e != Element::Other || name_at(i - 1) == tag.name)) {
            if (e != Element::Other)
                generate_implied_end_tags(e);
            else
                generate_implied_end_tags();
            // The index still holds after the implied end tags, since those closed entries above
            // it and stopped at the matching element at the latest.
            pop_until(i - 1, true);
            return;
        }
        const bool special =
            html ? has(o.element, kSpecial)
            : o.space == Namespace::MathMl
                ? is_mathml_text_integration(o.element) || o.element == Element::AnnotationXml
                : is_one_of(o.element, {Element::ForeignObject, Element::Desc, Element::Title});
        if (special)
            return;
    }
}

// ---- formatting elements ------------------------------------------------------------------

bool ElementStream::is_special(const Open& o) const {
    if (o.space == Namespace::Html)
        return has(o.element, kSpecial);
    if (o.space == Namespace::MathMl)
        return is_mathml_text_integration(o.element) || o.element == Element::AnnotationXml;
    return is_one_of(o.element, {Element::ForeignObject, Element::Desc, Element::Title});
}

// The last entry for the element after the last marker, or none.
std::size_t ElementStream::find_active(Element element) const {
    // Entry kind Other marks a marker here, as formatting_start adds only named kinds. What lies
    // before the marker belongs to the content outside a cell, caption, template or the like and
    // is out of reach. The largest size_t stands for none.
    for (std::size_t i = active_.size(); i > 0; --i) {
        if (active_[i - 1].element == Element::Other)
            break;
        if (active_[i - 1].element == element)
            return i - 1;
    }
    return static_cast<std::size_t>(-1);
}

void ElementStream::formatting_start(const Tag& tag, Element e) {
    // An a inside an a, or a nobr inside a nobr: the adoption agency ends the outer one first.
    if (e == Element::A || e == Element::Nobr) {
        const std::size_t i = find_active(e);
        // An a is ended even when it dangles, that is when the block it was opened in has closed
        // before it. A dangling nobr is no longer open around this point and is left alone.
        if (i != static_cast<std::size_t>(-1) && (e == Element::A || !active_[i].dangling)) {
            adopt(i);
            out_.end(e, Namespace::Html, name_of(e), true);
        }
    }
    reconstruct();
    // The list stays short: real markup keeps a handful open, and a page of misnested tags
    // must not make every later text reopen thousands.
    constexpr std::size_t kMaxActive = 64;
    // When the list is full, the oldest entry that is no marker is forgotten, and the sink is not
    // told. Markers have to stay, since after_pop looks for them when their elements close. The
    // loop ends right after the erase, which makes its iterator invalid.
    if (active_.size() >= kMaxActive) {
        for (auto it = active_.begin(); it != active_.end(); ++it) {
            if (it->element != Element::Other) {
                if (it->dangling)
                    --dangling_;
                active_.erase(it);
                break;
            }
        }
    }
    // Formatting elements do not go on the stack. The depth records how many entries were open
    // around the start tag: directly in a p under html and body it is 3. When the stack becomes
    // shorter than that, the entry dangles.
    const auto depth = static_cast<std::uint32_t>(open_.size());
    active_.push_back(Active{e, false, depth});
    active_depth_ = std::max(active_depth_, depth);
    out_.start(e, Namespace::Html, tag, false);
}

void ElementStream::formatting_end(const Tag& tag, Element e, bool implied) {
    // The sink gets the end whether or not an entry was found; the list and the stack change only
    // if one was.
    if (const std::size_t i = find_active(e); i != static_cast<std::size_t>(-1))
        adopt(i);
    out_.end(e, Namespace::Html, tag.name, implied);
}

// The adoption agency, for the entry's element. With only ordinary elements opened inside it,
// they close with it. With blocks inside it, each of its rounds (eight at most) moves it into
// the next block and takes the ordinary elements between off the stack (the block moves out of
// them, with its content so far), and the round after the innermost block closes the ordinary
// elements inside that. The blocks stay open. An element that dangles is only forgotten.
void ElementStream::adopt(std::size_t entry) {
    // Copied and erased first. The pops below run after_pop, which changes the list, so neither
    // the index nor a reference would stay valid.
    const Active active = active_[entry];
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(entry));
    if (active.dangling) {
        --dangling_;
        return;
    }
    // An entry that lies deeper than the search limit is merely forgotten, and the stack stays as
    // it is.
    if (active.depth > open_.size() || active.depth < lowest())
        return;
    std::size_t blocks = 0;
    std::size_t innermost = open_.size();
    // The entries from active.depth upward were opened inside the formatting element. The walk
    // counts the special ones among them and remembers the last.
    for (std::size_t i = active.depth; i < open_.size(); ++i) {
        if (!open_[i].removed && is_special(open_[i])) {
            ++blocks;
            innermost = i;
        }
    }
    if (blocks == 0) {
        // A span left open inside a b closes together with the b, as no block holds it open.
        pop_until(active.depth);
        return;
    }
    constexpr std::size_t kRounds = 8;
    if (blocks >= kRounds)
        return;
    // The order matters: first the ordinary elements inside the innermost block close from the
    // top, which leaves that block on top, and then those between the blocks are taken out. The
    // indexes passed on are below the top and stay correct through the first step.
    pop_until(innermost + 1);
    take_off_ordinary(active.depth, innermost);
}

// Takes the ordinary elements in open_[from, to) off the stack, innermost first; each ends now,
// though blocks opened inside it stay open.
void ElementStream::take_off_ordinary(std::size_t from, std::size_t to) {
    // Filled from the top down, so the sink hears the ends from the inside out. Blocks and removed
    // forms are skipped and keep their order.
    std::vector<std::size_t> taken;
    for (std::size_t i = to; i > from; --i) {
        const Open& o = open_[i - 1];
        if (o.removed || is_special(o))
            continue;
        taken.push_back(i - 1);
        if (o.space == Namespace::Html)
            --counts_[index(o.element)];
        out_.end(o.element, o.space, name_at(i - 1), true);
    }
    if (taken.empty())
        return;
    // The rest move down; an Other element's name stays in `names_` until those below it go.
    std::size_t out = from;
    // Closes the gaps by moving the remaining entries down. The end of an entry taken out here is
    // already reported, so it must not go through pop as well.
    for (std::size_t i = from; i < open_.size(); ++i) {
        if (std::find(taken.begin(), taken.end(), i) == taken.end())
            open_[out++] = open_[i];
    }
    open_.resize(out);
    // Places in the list of active formatting elements move down with them.
    for (Active& a : active_) {
        std::uint32_t below = 0;
        for (std::size_t t : taken)
            below += t < a.depth ? 1 : 0;
        // An entry's depth falls by the number of elements taken from below it. With indexes 3 and
        // 5 taken, a depth of 5 covers entries 0 to 4, of which one is gone, and becomes 4.
        // Markers are moved in the same way, or after_pop would no longer recognise them.
        a.depth -= below;
    }
    // Worked out anew since the depths have changed. It must not be lower than the depth of a live
    // entry, or after_pop would return early and miss one that should dangle.
    active_depth_ = 0;
    for (const Active& a : active_) {
        if (a.element != Element::Other && !a.dangling)
            active_depth_ = std::max(active_depth_, a.depth);
    }
}

// Reopens the dangling entries after the last marker where the next inline content goes.
void ElementStream::reconstruct() {
    // dangling_ counts the whole list, also in front of markers. Zero is the usual case and makes
    // the call cheap enough to be made for each piece of text.
    if (dangling_ == 0)
        return;
    const auto depth = static_cast<std::uint32_t>(open_.size());
    for (std::size_t i = active_.size(); i > 0; --i) {
        Active& a = active_[i - 1];
        if (a.element == Element::Other)
            break;
        if (a.dangling) {
            // The entry now counts as opened at the current level, so it dangles again when this
            // level closes. The sink is not called: for it the element has not ended yet.
            a.dangling = false;
            a.depth = depth;
            --dangling_;
        }
    }
    active_depth_ = std::max(active_depth_, depth);
}

// Keeps the list in step with the stack: a marker's element takes the entries after the
// marker with it, and entries whose place closed dangle.
void ElementStream::after_pop(const Open& popped) {
    // The stack size without the popped element. An entry with a greater depth was opened inside
    // that element.
    const auto size = static_cast<std::uint32_t>(open_.size());
    if (popped.space == Namespace::Html &&
        is_one_of(popped.element, {Element::Td, Element::Th, Element::Caption, Element::Applet,
                                   Element::Marquee, Element::Object, Element::Template})) {
        while (!active_.empty()) {
            const Active a = active_.back();
            active_.pop_back();
            if (a.dangling)
                --dangling_;
            // Stops after the marker of the popped element itself. A td at index 5 has a marker of
            // depth 6, and 6 is greater than the size 5 that remains.
            if (a.element == Element::Other && a.depth > size)
                break;
        }
    }
    // active_depth_ is an upper bound for the depth of entries that do not dangle. As long as the
    // stack is at least that tall, none of them has lost its place, and most pops end here without
    // a walk over the list.
    if (size >= active_depth_)
        return;
    std::uint32_t deepest = 0;
    for (Active& a : active_) {
        if (a.element == Element::Other || a.dangling)
            continue;
        if (a.depth > size) {
            // The formatting element lost the block it was opened in but not its effect: a b
            // opened in a p dangles when the p closes, and reconstruct brings it back for the next
            // inline content.
            a.dangling = true;
            ++dangling_;
        } else {
            deepest = std::max(deepest, a.depth);
        }
    }
    // The exact maximum replaces the bound, so the next pops can leave early again.
    active_depth_ = deepest;
}

// ---- text and the rest ------------------------------------------------------------------------

void ElementStream::body_text(std::string_view text) {
    // Text other than white space rules out a later frameset. The flag is tested first, so long
    // documents do not scan their text again once it is cleared.
    if (frameset_ok_ && !all_space(text))
        frameset_ok_ = false;
    out_.text(text);
}

// Sends text to the sink and makes the steps that text forces on the way. One run may fall into
// parts: in AfterHead its leading white space is sent on at once, and the rest opens the body and
// follows there.
void ElementStream::characters(std::string_view text) {
    if (skip_line_feed_) {
        skip_line_feed_ = false;
        // Reads the first byte without a check, so the text must not be empty. Just one line feed
        // is dropped; a second one is content.
        if (text.front() == '\n') {
            text.remove_prefix(1);
            if (text.empty())
                return;
        }
    }
    // Raw text goes out as it is, white space included. frameset_ok_ and mode_ are not touched.
    if (raw_) {
        out_.text(text);
        return;
    }
    while (!text.empty()) {
        if (in_foreign_content()) {
            const Open& o = open_.back();
            // Plain foreign content takes its text directly. At an integration point the text goes
            // on to the rules of the insertion mode, as in HTML.
            if (!(o.space == Namespace::MathMl && is_mathml_text_integration(o.element)) &&
                !o.integration) {
                body_text(text);
                return;
            }
        }
        switch (mode_) {
            case Mode::Initial:
            case Mode::BeforeHtml:
            case Mode::BeforeHead: {
                // White space before the head is dropped and opens nothing. Whatever is left makes
                // html and head, and is read again in InHead.
                text.remove_prefix(leading_space(text));
                if (text.empty())
                    return;
                ensure_html();
                if (mode_ == Mode::BeforeHead) {
                    push_implied(Element::Head);
                    head_made_ = true;
                    mode_ = Mode::InHead;
                }
                continue;
            }
            case Mode::InHead:
            case Mode::InHeadNoscript:
            case Mode::AfterHead: {
                const std::size_t space = leading_space(text);
                if (space > 0) {
                    // White space at this point belongs to the place where it stands and is passed
                    // on before anything closes.
                    out_.text(text.substr(0, space));
                    text.remove_prefix(space);
                    if (text.empty())
                        return;
                }
                // The noscript, the head and the start of the body follow from one another: each
                // test looks at the mode the step before has left, so text in a head noscript ends
                // both and opens the body.
                if (mode_ == Mode::InHeadNoscript) {
                    pop();
                    mode_ = Mode::InHead;
                }
                if (mode_ == Mode::InHead) {
                    pop();
                    mode_ = Mode::AfterHead;
                }
                push_implied(Element::Body);
                mode_ = Mode::InBody;
                continue;
            }
            case Mode::InTable:
            case Mode::InTableBody:
            case Mode::InRow:
                // White space between rows and cells is normal and is not recorded as misplaced.
                // Other text is sent from where it stands, so the sink gets it inside the table.
                if (!all_space(text) &&
                    is_one_of(current(), {Element::Table, Element::Tbody, Element::Template,
                                          Element::Tfoot, Element::Thead, Element::Tr}))
                    fostered_ = true;
                body_text(text);
                return;
            case Mode::InColumnGroup: {
                const std::size_t space = leading_space(text);
                if (space > 0) {
                    out_.text(text.substr(0, space));
                    text.remove_prefix(space);
                    if (text.empty())
                        return;
                }
                // Text ends the colgroup and is read again in the table. If another element is on
                // top, the text is dropped.
                if (!is_current(Element::Colgroup))
                    return;
                pop();
                mode_ = Mode::InTable;
                continue;
            }
            case Mode::InFrameset:
            case Mode::AfterFrameset:
                // Framesets hold no text, so it is dropped, white space included.
                return;
            case Mode::InSelect:
            case Mode::InSelectInTable:
                body_text(text);
                return;
            default:
                // Done before the text goes out, so that formatting left open by a closed block
                // counts as open around this text as well.
                reconstruct();
                body_text(text);
                return;
        }
    }
}

// Handles a NUL from the input, which the tokenizer reports apart from other text. In foreign
// content the sink gets the replacement character in its place.
void ElementStream::null_character() {
    skip_line_feed_ = false;
    if (in_foreign_content()) {
        const Open& o = open_.back();
        if (!(o.space == Namespace::MathMl && is_mathml_text_integration(o.element)) &&
            !o.integration) {
            out_.text("\uFFFD");
            return;
        }
    }
    // Elsewhere the character is dropped, but like any other it ends what comes before the body.
    if (mode_ == Mode::Initial || mode_ == Mode::BeforeHtml || mode_ == Mode::BeforeHead ||
        mode_ == Mode::InHead || mode_ == Mode::InHeadNoscript || mode_ == Mode::AfterHead)
        ensure_body();
}

void ElementStream::comment(std::string_view) {
    // A comment between a pre start tag and a line feed means the line feed no longer follows the
    // tag directly, so it is kept.
    skip_line_feed_ = false;
}

void ElementStream::doctype(const Doctype& doctype) {
    skip_line_feed_ = false;
    // A DOCTYPE counts only before everything else. A later one is ignored and leaves quirks_ as
    // it is.
    if (mode_ != Mode::Initial)
        return;
    quirks_ = is_quirks(doctype);
    mode_ = Mode::BeforeHtml;
}

void ElementStream::end_of_file() {
    // The input may end inside raw text, for example in a script without an end tag. The element
    // is then closed like the others in the loop below.
    raw_ = false;
    // Whatever is still open ends here from the inside out, reported as implied apart from forms
    // whose end tag has already come. No html or body is made up at this point, so empty input
    // gives just the final call.
    while (!open_.empty())
        pop();
    out_.end_of_file();
}

}  // namespace vantrel::html
