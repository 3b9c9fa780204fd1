// The one way the program opens an address in the user's default handler (browser, mail).
//
// Addresses come from feeds and pages, so they decide nothing on their own: only absolute http
// and https addresses are opened, and mailto addresses only for links written in an article's
// text. Everything else (javascript:, file:, data:, smb:, custom schemes, relative or malformed
// addresses) is refused and nothing happens. Addresses are read with the WHATWG URL Standard's
// parser, and the handler gets the parser's serialisation, not the raw text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QUrl;

namespace vantrel {

enum class AddressUse : std::uint8_t {
    Web,          // items, sites, images, embeds and post cards: http and https only
    ArticleLink,  // a link in an article's text: http, https and mailto
};

// The serialised address that `open_address` would hand on, or nothing when it refuses it.
std::optional<std::string> openable_address(std::string_view address,
                                            AddressUse use = AddressUse::Web);

// Opens the address with the system's default handler when it is allowed for that use; returns
// whether it was handed on (false: refused, nothing happened).
bool open_address(std::string_view address, AddressUse use = AddressUse::Web);

// Replaces what hands an allowed address to the system (QDesktopServices::openUrl by default);
// an empty function restores the default. Returns the previous one. For tests.
using AddressOpener = std::function<void(const QUrl&)>;
AddressOpener set_address_opener(AddressOpener opener);

}  // namespace vantrel
