// Keys, minisign signatures and tar.gz archives for the update tests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/http_server.h"
#include "vantrel/app_update/minisign.h"

namespace vantrel::testing {

struct KeyPair {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};
    std::string public_text;  // base64 of "Ed", the key id and the public key
};

// A fresh Ed25519 key pair with a random key id.
KeyPair make_key_pair();

// A minisign signature file over data, "ED" (prehashed) or "Ed".
std::string sign(const KeyPair& key, std::string_view data, std::string_view trusted_comment,
                 bool prehashed = true);

struct TarEntry {
    enum class Kind { File, Folder, Symlink, HardLink, Fifo };
    std::string name;
    Kind kind = Kind::File;
    std::string content;  // a file's bytes, or a link's target
    int mode = 0644;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);

// Bytes that pass for a program: the ELF magic and a tag.
std::string fake_program(std::string_view tag);

// The entries of a well-formed update whose program holds `tag`.
std::vector<TarEntry> bundle_entries(std::string_view tag);

// Lays out <folder>/Vantrel.app/Contents/MacOS/vantrel with the given bytes; returns the bundle.
std::filesystem::path lay_out_bundle(const std::filesystem::path& folder, std::string_view program);

std::string read_file(const std::filesystem::path& path);

// A route of a loopback server that answers at once, announcing 64 KiB, and then sends one byte
// every `every`: a server too slow to wait for. A response ends when its client goes, when
// `give_up` has passed (closing the connection early), or when the Trickle goes. Add it before
// the server's first request; destroy it before the server.
class Trickle {
public:
    Trickle(HttpServer& server, const std::string& path,
            std::chrono::milliseconds every = std::chrono::milliseconds(100),
            std::chrono::seconds give_up = std::chrono::seconds(15));
    ~Trickle();
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

    // The responses begun so far, and those of them whose client closed the connection.
    int requests() const { return state_->requests; }

    int abandoned() const { return state_->abandoned; }

private:
    struct State {
        std::atomic<int> requests = 0;
        std::atomic<int> abandoned = 0;
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;  // guarded by mutex
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantrel::testing
