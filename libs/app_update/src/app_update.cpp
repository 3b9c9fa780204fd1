/*
 * Turns a release manifest into an update and carries the install through. check() validates the
 * running version, the endpoint and the key before it touches the network, then packs what the
 * manifest says into an Available, so installing does not read the manifest again. install_to()
 * depends on its order: download, verify the signature over the whole archive, compare the signed
 * comment with the manifest's claims, and only then extract.
 */
#include "vantrel/app_update/app_update.h"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "vantrel/app_update/download.h"
#include "vantrel/app_update/install.h"
#include "vantrel/url/url.h"

namespace vantrel::app_update {
namespace fs = std::filesystem;

namespace {

// Serves the manifest as overall limit and as stall limit, which is also the connect timeout.
constexpr std::chrono::seconds kTimeout{30};

// An empty string counts as blank, so notes missing from the manifest stay unset.
bool is_blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The value of "key:value" among the trusted comment's white-space separated fields.
std::optional<std::string_view> comment_field(std::string_view comment, std::string_view key) {
    while (!comment.empty()) {
        auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        comment.remove_prefix(start);
        auto end = comment.find_first_of(" \t");
        std::string_view field = comment.substr(0, end);
        // The colon must follow the key directly: for key "file", "file:a.tar.gz" gives "a.tar.gz"
        // but "files:x" does not match. The size test keeps field[key.size()] in range. The first
        // match wins, and "file:" gives an empty value, not none.
        if (field.size() > key.size() && field.starts_with(key) && field[key.size()] == ':')
            return field.substr(key.size() + 1);
        if (end == std::string_view::npos)
            break;
        comment.remove_prefix(end);
    }
    return std::nullopt;
}

Result<void> check_signed_release(const Available& available, std::string_view comment) {
    auto version = comment_field(comment, "version");
    if (!version)
        return fail("the signature names no version");
    // Compares text, not precedence: "1.2.0+a" and "1.2.0" rank equal but are refused here as
    // different.
    if (*version != available.version)
        return fail("the signature is for version " + std::string(*version) + ", not " +
                    available.version);
    auto file = comment_field(comment, "file");
    if (!file || *file != available.update.file_name)
        return fail("the signature is for another file");
    // Repeats the comparison from check() on the signed text, so going forward rests on the
    // signature and not on the manifest alone. An equal version fails too.
    auto parsed = parse_version(*version);
    if (!parsed || precedence(*parsed, available.update.current) != std::strong_ordering::greater)
        return fail("the signed version " + std::string(*version) + " is not newer");
    return {};
}

// A missing or non-string member becomes an empty string; the type test matters because get()
// would throw on another type.
std::string string_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

}  // namespace

// Fixed when compiled: a 32-bit x86 build reports "linux-i686" even on a 64-bit machine.
std::string_view platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#else
    return "linux-unknown";
#endif
}

std::optional<fs::path> bundle_of(const fs::path& executable) {
    fs::path macos = executable.parent_path();
    fs::path contents = macos.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents")
        return std::nullopt;
    fs::path bundle = contents.parent_path();
    std::string name = bundle.filename().string();
    // The length test refuses a folder named just ".app", which has no name before the extension.
    if (name.size() <= 4 || !name.ends_with(".app"))
        return std::nullopt;
    // With the error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(bundle, ec))
        return std::nullopt;
    return bundle;
}

std::optional<fs::path> running_bundle() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return bundle_of(exe);
}

Result<std::optional<Available>> check(std::string_view endpoint, std::string_view public_key,
                                       std::string_view current, Cancel* cancel) {
    auto current_version = parse_version(current);
    if (!current_version)
        return fail("bad version " + std::string(current) + ": " + current_version.error().message);
    auto address = url::parse(endpoint);
    if (!address)
        return fail("bad update URL: " + std::string(url::describe(address.error())));
    if (address->scheme() != "http" && address->scheme() != "https")
        return fail("the update URL must use http or https");
    auto key = parse_public_key(public_key);
    if (!key)
        return tl::unexpected(key.error());

    auto body = download(std::string(address->href()),
                         {.max_bytes = kMaxManifestBytes, .total = kTimeout, .stalled = kTimeout},
                         "the release manifest is larger than 1 MiB", cancel);
    if (!body)
        return tl::unexpected(body.error());
    // The false argument turns a syntax error into a discarded value instead of an exception.
    auto json = nlohmann::json::parse(*body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail("the release manifest is not valid JSON");
    std::string version_text = string_field(json, "version");
    auto version = parse_version(version_text);
    if (!version)
        return fail("the release manifest's version " + version_text +
                    " is not valid: " + version.error().message);
    // An equal or older release is a success without a value. This comes before the platform
    // lookup, so a manifest lacking this platform is an error only when its release is newer.
    if (precedence(*version, *current_version) != std::strong_ordering::greater)
        return std::optional<Available>();

    // contains() runs before operator[], which would insert a null entry for a missing key in this
    // non-const object.
    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object() ||
        !platforms->contains(std::string(platform())) ||
        !(*platforms)[std::string(platform())].is_object())
        return fail("the release " + version_text + " has no download for " +
                    std::string(platform()));
    const auto& entry = (*platforms)[std::string(platform())];

    Available available;
    available.version = version_text;
    std::string notes = string_field(json, "notes");
    if (!is_blank(notes))
        available.notes = std::move(notes);
    Update& update = available.update;
    update.format = string_field(entry, "format");
    if (update.format != "tar.gz")
        return fail("the release's archive format \"" + update.format + "\" is not supported");
    // A relative address resolves against the manifest's: with the manifest at /a/latest.json,
    // "x.tar.gz" becomes /a/x.tar.gz. An absolute one can bring its own scheme, hence the second
    // scheme test.
    auto archive = url::parse(string_field(entry, "url"), &*address);
    if (!archive || (archive->scheme() != "http" && archive->scheme() != "https"))
        return fail("the release's download address is not an http or https address");
    update.url = std::string(archive->href());
    // The path leaves out query and fragment, so "/a/x.tar.gz?k=1" still gives "x.tar.gz", the
    // name the signed comment must carry.
    std::string_view path = archive->path();
    update.file_name = std::string(path.substr(path.rfind('/') + 1));
    auto signature = parse_signature(string_field(entry, "signature"));
    if (!signature)
        return tl::unexpected(signature.error());
    update.signature = std::move(*signature);
    update.key = *key;
    update.current = std::move(*current_version);
    return std::optional<Available>(std::move(available));
}

Result<void> Available::install() const {
    auto bundle = running_bundle();
    if (!bundle)
        return fail("couldn't install the update: this copy of Vantrel is not installed");
    return install_to(*bundle);
}

Result<void> Available::install_to(const fs::path& bundle, const InstallOptions& options) const {
    auto data =
        download(update.url, options.download, "the update is larger than 256 MiB", options.cancel);
    if (!data)
        return fail("couldn't download the update: " + data.error().message);
    // Signature failures share the download prefix, so the install prefix means that the bundle
    // was not found or install_archive() failed.
    auto comment = verify(update.key, update.signature, *data);
    if (!comment)
        return fail("couldn't download the update: " + comment.error().message);
    if (auto release = check_signed_release(*this, *comment); !release)
        return fail("couldn't download the update: " + release.error().message);
    if (auto installed = install_archive(*data, bundle, options.archive, options.cancel);
        !installed)
        return fail("couldn't install the update: " + installed.error().message);
    return {};
}

}  // namespace vantrel::app_update
