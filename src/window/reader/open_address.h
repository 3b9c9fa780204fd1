// The one way the program opens an address in the user's default handler (browser, mail).
//
// Addresses come from feeds and pages, so they decide nothing on their own: only absolute http
// and https addresses are opened, and mailto addresses only for links written in an article's
// text. Everything else (javascript:, file:, data:, smb:, custom schemes, relative or malformed
// addresses) is refused and nothing happens. Addresses are read with the WHATWG URL Standard's
// parser, and the handler gets the parser's serialisation, not the raw text.
//
// The handler is xdg-open when it is on PATH, started with the address as its one argument and
// watched until it ends (it is never waited for, and never killed: it may last as long as the
// browser it starts); otherwise Qt's QDesktopServices. An allowed address that the system cannot
// open (no handler could be started, or xdg-open ended with a failure or a signal) is told to
// OpenFailures, whose listener, the main window's Reader, says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>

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
// whether the system took it. False: refused (nothing happened), or allowed but no handler could
// be started, which OpenFailures::failed tells. An xdg-open that starts but then fails is told
// to OpenFailures::failed later, when it ends.
bool open_address(std::string_view address, AddressUse use = AddressUse::Web);

// Replaces what hands an allowed address to the system (xdg-open or QDesktopServices::openUrl
// by default), which answers whether the address was opened; an empty function restores the
// default. Returns the previous one. For tests.
using AddressOpener = std::function<bool(const QUrl&)>;
AddressOpener set_address_opener(AddressOpener opener);

// The application-wide teller of addresses that were allowed but could not be opened.
class OpenFailures : public QObject {
    Q_OBJECT

public:
    // Created on first use, as a child of the application object (which must exist).
    static OpenFailures& instance();

Q_SIGNALS:
    // The serialised address (an http, https or mailto one) that the system could not open.
    void failed(const QString& address);

private:
    using QObject::QObject;
};

}  // namespace vantrel
