#include "vantrel/app_update/install.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"
#include "update_testing.h"

namespace vantrel::app_update {
namespace {

namespace fs = std::filesystem;
using testing::bundle_entries;
using testing::fake_program;
using testing::make_tar_gz;
using testing::read_file;
using testing::TarEntry;
using K = TarEntry::Kind;

// Everything in the folder beside the bundle: nothing may be left there but the bundle.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(Install, SwapsTheFolderForTheArchivesOne) {
    testing::TempDir dir;
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    std::ofstream(bundle / "Contents/old-only") << "x";

    auto done = install_archive(make_tar_gz(bundle_entries("new")), bundle);
    ASSERT_TRUE(done) << done.error().message;

    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("new"));
    EXPECT_EQ(read_file(bundle / "Contents/Resources/current"), "new");
    EXPECT_EQ(fs::read_symlink(bundle / "Contents/Resources/program"), "../MacOS/vantrel");
    EXPECT_FALSE(fs::exists(bundle / "Contents/old-only"));
    auto perms = fs::status(bundle / "Contents/MacOS/vantrel").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"});
}

TEST(Install, RefusesUnsafeOrBrokenArchivesAndLeavesTheOldFolder) {
    struct Case {
        const char* what;
        std::vector<TarEntry> extra;
        const char* message;
    };

    const Case cases[] = {
        {"dot-dot",
         {{"Vantrel.app/../escaped", K::File, "x"}},
         "the archive holds a file outside Vantrel.app: Vantrel.app/../escaped"},
        {"absolute",
         {{"/tmp/vantrel-escaped", K::File, "x"}},
         "the archive holds a file outside Vantrel.app: /tmp/vantrel-escaped"},
        {"second top folder",
         {{"Other.app/x", K::File, "x"}},
         "the archive holds a file outside Vantrel.app: Other.app/x"},
        {"symlink out",
         {{"Vantrel.app/Contents/up", K::Symlink, "../../.."}},
         "the archive holds a link out of Vantrel.app: Vantrel.app/Contents/up"},
        {"absolute symlink",
         {{"Vantrel.app/etc", K::Symlink, "/etc"}},
         "the archive holds a link out of Vantrel.app: Vantrel.app/etc"},
        {"hard link",
         {{"Vantrel.app/passwd", K::HardLink, "/etc/passwd"}},
         "the archive holds a hard link: Vantrel.app/passwd"},
        {"fifo",
         {{"Vantrel.app/pipe", K::Fifo, ""}},
         "the archive holds a special file: Vantrel.app/pipe"},
        {"setuid",
         {{"Vantrel.app/Contents/MacOS/helper", K::File, "x", 04755}},
         "the archive holds a setuid or setgid file: Vantrel.app/Contents/MacOS/helper"},
        {"setgid",
         {{"Vantrel.app/Contents/MacOS/helper", K::File, "x", 02755}},
         "the archive holds a setuid or setgid file: Vantrel.app/Contents/MacOS/helper"},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
        auto entries = bundle_entries("new");
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        auto done = install_archive(make_tar_gz(entries), bundle);
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().message, c.message) << c.what;
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old")) << c.what;
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"}) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/vantrel-escaped"));
        EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    }
}

TEST(Install, RefusesAnArchiveWithoutAUsableProgram) {
    const std::pair<std::vector<TarEntry>, const char*> cases[] = {
        {{{"Vantrel.app/Contents/Resources/x", K::File, "x"}},
         "the new version has no program Contents/MacOS/vantrel"},
        {{{"Vantrel.app/Contents/MacOS/vantrel", K::File, fake_program("new"), 0644}},
         "the new version has no program Contents/MacOS/vantrel"},
        {{{"Vantrel.app/Contents/MacOS/vantrel", K::File, "#!/bin/sh\n", 0755}},
         "the new version's Contents/MacOS/vantrel is not a program"},
        {{{"Vantrel.app/Contents/MacOS/real", K::File, fake_program("new"), 0755},
          {"Vantrel.app/Contents/MacOS/vantrel", K::Symlink, "real"}},
         "the new version has no program Contents/MacOS/vantrel"},
        {{{"Vantrel.app", K::Symlink, "."}}, "Vantrel.app in the archive is not a folder"},
    };
    for (const auto& [entries, message] : cases) {
        testing::TempDir dir;
        auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
        auto done = install_archive(make_tar_gz(entries), bundle);
        ASSERT_FALSE(done) << message;
        EXPECT_EQ(done.error().message, message);
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"});
    }

    testing::TempDir dir;
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    auto damaged = install_archive("not an archive", bundle);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().message.starts_with("the archive")) << damaged.error().message;
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
}

}  // namespace
}  // namespace vantrel::app_update
