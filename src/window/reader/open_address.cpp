#include "window/reader/open_address.h"

#include <utility>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "vantrel/url/url.h"

namespace vantrel {

namespace {

AddressOpener& current_opener() {
    static AddressOpener opener;
    return opener;
}

}  // namespace

std::optional<std::string> openable_address(std::string_view address, AddressUse use) {
    // No base: a relative reference is an error here, never resolved against anything.
    auto parsed = url::parse(address);
    if (!parsed)
        return std::nullopt;
    const std::string_view scheme = parsed->scheme();
    const bool web = (scheme == "http" || scheme == "https") && !parsed->host().empty();
    const bool mail = use == AddressUse::ArticleLink && scheme == "mailto";
    if (!web && !mail)
        return std::nullopt;
    return std::move(*parsed).take_href();
}

bool open_address(std::string_view address, AddressUse use) {
    const std::optional<std::string> href = openable_address(address, use);
    if (!href)
        return false;
    // The serialisation is ASCII (hosts in punycode, the rest percent-encoded).
    const QUrl url(QString::fromStdString(*href), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const AddressOpener& opener = current_opener();
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Q_EMIT OpenFailures::instance().failed(QString::fromStdString(*href));
    return opened;
}

OpenFailures& OpenFailures::instance() {
    static QPointer<OpenFailures> instance;
    if (!instance) {
        Q_ASSERT(QCoreApplication::instance() != nullptr);
        instance = new OpenFailures(QCoreApplication::instance());
    }
    return *instance;
}

AddressOpener set_address_opener(AddressOpener opener) {
    return std::exchange(current_opener(), std::move(opener));
}

}  // namespace vantrel
