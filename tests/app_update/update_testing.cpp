/*
 * Builds the inputs of the update tests with libsodium and libarchive: key pairs, signature text,
 * archives, bundle folders and a deliberately slow HTTP route. Keys come first, since
 * make_key_pair starts libsodium and sign relies on that. Archives start as a list of TarEntry
 * values, often from bundle_entries with extra ones appended, which make_tar_gz packs without
 * judging them, so malformed bundles can be made too. Trickle shares its state with the route it
 * registers, so responses still running can outlive the object.
 */
#include "update_testing.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

namespace vantrel::testing {
namespace fs = std::filesystem;

namespace {

// The length macro counts the terminating NUL that libsodium writes: 42 bytes give 57, trimmed to
// 56 characters.
std::string base64(const std::uint8_t* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

KeyPair make_key_pair() {
    // Returns 1 when the library is already running, so repeated calls are fine and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    KeyPair pair;
    crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
    randombytes_buf(pair.key_id.data(), pair.key_id.size());
    // Layout of the public key: 2 bytes of algorithm, 8 of key id from offset 2, 32 of key from
    // offset 10, 42 in all.
    std::array<std::uint8_t, 42> raw{'E', 'd'};
    std::copy(pair.key_id.begin(), pair.key_id.end(), raw.begin() + 2);
    std::copy(pair.public_key.begin(), pair.public_key.end(), raw.begin() + 10);
    pair.public_text = base64(raw.data(), raw.size());
    return pair;
}

std::string sign(const KeyPair& key, std::string_view data, std::string_view trusted_comment,
                 bool prehashed) {
    // Same head as the public key, then a 64-byte Ed25519 signature from offset 10, 74 bytes in
    // all. The second letter must agree with the branch taken below, because it tells the reader
    // whether the data or its hash was signed.
    std::array<std::uint8_t, 74> sig{'E', prehashed ? std::uint8_t('D') : std::uint8_t('d')};
    std::copy(key.key_id.begin(), key.key_id.end(), sig.begin() + 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (prehashed) {
        // An unkeyed BLAKE2b hash at its full 64 bytes. The size is part of what gets signed, so a
        // shorter hash would give a signature that does not verify.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
        crypto_sign_detached(sig.data() + 10, nullptr, hash, sizeof hash, key.secret_key.data());
    } else {
        crypto_sign_detached(sig.data() + 10, nullptr, bytes, data.size(), key.secret_key.data());
    }
    // The second signature covers the 64 raw signature bytes followed by the comment, without the
    // "trusted comment: " label. This ties the comment to one signature, so it cannot be changed
    // or moved to another file.
    std::string global(reinterpret_cast<const char*>(sig.data() + 10), 64);
    global += trusted_comment;
    std::array<std::uint8_t, 64> global_sig{};
    crypto_sign_detached(global_sig.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                         key.secret_key.data());
    return "untrusted comment: signature from a test key\n" + base64(sig.data(), sig.size()) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           base64(global_sig.data(), global_sig.size()) + "\n";
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(),
                                                                archive_write_free);
    archive_write_add_filter_gzip(out.get());
    archive_write_set_format_pax_restricted(out.get());
    // Fixed room of 4 MiB for the compressed archive; it does not grow, so test content has to
    // stay well below that.
    std::vector<char> buffer(4 << 20);
    std::size_t used = 0;
    archive_write_open_memory(out.get(), buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        // The name goes in as given, "..", leading slash and all, because the refusal tests need
        // such entries to reach the installer.
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.mode));
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
            case TarEntry::Kind::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // The tar header carries the size and is written ahead of the content, so it has
                // to be known here.
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Kind::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case TarEntry::Kind::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.content.c_str());
                break;
            case TarEntry::Kind::HardLink:
                // A hard link is a regular file entry that names another path as its target; it
                // gets no size and no data.
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.content.c_str());
                break;
            case TarEntry::Kind::Fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
        }
        // Anything but ARCHIVE_OK throws, warnings included, so a test does not go on with an
        // entry that was altered or dropped.
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(out.get()));
        if (e.kind == TarEntry::Kind::File && !e.content.empty())
            archive_write_data(out.get(), e.content.data(), e.content.size());
    }
    // Closing flushes the gzip filter and the end of the archive into the buffer, so `used` is
    // complete only after this.
    archive_write_close(out.get());
    return std::string(buffer.data(), used);
}

std::string fake_program(std::string_view tag) {
    // The literal is split because E is a hex digit: written as one, "\x7fE" would be read as a
    // single, longer escape.
    return "\x7f"
           "ELF " +
           std::string(tag);
}

std::vector<TarEntry> bundle_entries(std::string_view tag) {
    using K = TarEntry::Kind;
    // Folders come before what they hold. The size limit test names this list's count of 8 in an
    // expected message, so adding an entry here changes that text.
    return {
        {"Vantrel.app/", K::Folder, "", 0755},
        {"Vantrel.app/Contents/", K::Folder, "", 0755},
        {"Vantrel.app/Contents/MacOS/", K::Folder, "", 0755},
        {"Vantrel.app/Contents/MacOS/vantrel", K::File, fake_program(tag), 0755},
        {"Vantrel.app/Contents/Resources/", K::Folder, "", 0755},
        {"Vantrel.app/Contents/Resources/version.txt", K::File, std::string(tag), 0644},
        {"Vantrel.app/Contents/Resources/current", K::Symlink, "version.txt", 0777},
        {"Vantrel.app/Contents/Resources/program", K::Symlink, "../MacOS/vantrel", 0777},
    };
}

fs::path lay_out_bundle(const fs::path& folder, std::string_view program) {
    fs::path bundle = folder / "Vantrel.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::path exe = bundle / "Contents/MacOS/vantrel";
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // permissions change.
    std::ofstream(exe, std::ios::binary) << program;
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return bundle;
}

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // mismatch against the expected bytes.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Trickle::Trickle(HttpServer& server, const std::string& path, std::chrono::milliseconds every,
                 std::chrono::seconds give_up) {
    // The handler copies the shared pointer, not `this`, because the route stays in the server
    // after the Trickle is gone. The 64 KiB announced below would take 65536 calls, nearly two
    // hours at 100 ms a byte, so `give_up` normally comes first.
    server.server().Get(path, [state = state_, every, give_up](const httplib::Request&,
                                                               httplib::Response& res) {
        ++state->requests;
        auto until = std::chrono::steady_clock::now() + give_up;
        // Set when this side ends the response; otherwise an unfinished response is the client's
        // doing.
        auto ended_here = std::make_shared<std::atomic_bool>(false);
        res.set_content_provider(
            64 << 10, "application/gzip",
            [state, every, until, ended_here](std::size_t, std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(state->mutex);
                // Waits up to `every` between bytes but wakes at once when the Trickle goes.
                // Returning false ends the response short of its announced length.
                if (state->wake.wait_for(lock, every, [&] { return state->stopped; }) ||
                    std::chrono::steady_clock::now() > until) {
                    *ended_here = true;
                    return false;
                }
                // Unlocked before writing, so that a write blocked on a slow client holds up
                // neither the destructor nor other responses.
                lock.unlock();
                return sink.write("x", 1);
            },
            [state, ended_here](bool success) {
                if (!success && !*ended_here)
                    ++state->abandoned;
            });
    });
}

Trickle::~Trickle() {
    // The flag is set under the mutex so that a provider about to sleep cannot miss the wake-up.
    // Nothing is joined here; the shared state stays alive for handlers still finishing.
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->wake.notify_all();
}

}  // namespace vantrel::testing
