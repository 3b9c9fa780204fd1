// Keys, minisign signatures and tar.gz archives for the update tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vantrel::testing
