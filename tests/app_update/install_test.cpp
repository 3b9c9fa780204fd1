/*
 * Runs install_archive against bundles laid out in temporary folders and compares the result on
 * disk and the error text with what is expected. A test builds the old bundle with lay_out_bundle,
 * packs a list of TarEntry values with make_tar_gz, passes both to install_archive and then reads
 * files back. The program's tag tells the versions apart: "old" must stay after a refusal, "new"
 * must replace it after a success. Except for the damaged archive, refusals are compared by their
 * full message, so rewording an error in the installer means changing the tables here.
 */
#include "vantrel/app_update/install.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Gives bare names, hidden ones included, in whatever order the directory iterator yields,
    // which the standard leaves unspecified. A comparison with a single expected name needs no
    // sorting; one with several must sort first, as the staging-folder test does.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(Install, SwapsTheFolderForTheArchivesOne) {
    testing::TempDir dir;
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    // A file the archive lacks: if the install merged into the old folder instead of replacing it,
    // this one would survive and the check below would fail.
    std::ofstream(bundle / "Contents/old-only") << "x";

    auto done = install_archive(make_tar_gz(bundle_entries("new")), bundle);
    ASSERT_TRUE(done) << done.error().message;

    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("new"));
    // Reads through the link to version.txt, whose content is the tag, so this covers the link and
    // its target. The next check compares the stored link text instead, which must come out as it
    // was packed, still relative.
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

    // Each row adds one offending entry to a bundle that is otherwise complete, so a missing
    // program cannot be what causes the refusal. In "symlink out" the link sits in
    // Vantrel.app/Contents: the first ".." reaches Vantrel.app, the second its parent, the third
    // one level above that. The modes are octal, 04000 being the setuid bit and 02000 the setgid
    // bit.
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
        // The extra entry comes last, after the whole new bundle, so an installer that has already
        // unpacked the good part must still keep the old program and clear away what it unpacked.
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        auto done = install_archive(make_tar_gz(entries), bundle);
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().message, c.message) << c.what;
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old")) << c.what;
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"}) << c.what;
        // An absolute path would land outside the temporary folder, where folder_names cannot see
        // it. This path is shared by the whole machine, so a file of that name left there by
        // something else fails the check too.
        EXPECT_FALSE(fs::exists("/tmp/vantrel-escaped"));
        EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    }
}

TEST(Install, RefusesAnArchiveWithoutAUsableProgram) {
    // These lists are whole archives, not additions to bundle_entries, so what they lack is really
    // absent. In turn: no program, one without an execute bit, one without the ELF magic, a link
    // where the program belongs, and a link where the top folder belongs. The fourth is refused
    // although the link's target would pass by itself.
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
    // Bytes that are no archive at all. Only the start of the message is compared, which leaves
    // the rest of its wording free.
    auto damaged = install_archive("not an archive", bundle);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().message.starts_with("the archive")) << damaged.error().message;
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
}

TEST(Install, CapsTheSizeAndNumberOfEntriesTheArchiveUnpacksTo) {
    auto entries = bundle_entries("new");
    // Brings the archive to 9 entries and 2059 bytes of file content: 8 for the program (five
    // bytes before the tag, then "new"), 3 for version.txt and 2048 here.
    entries.push_back({"Vantrel.app/Contents/Resources/data", K::File, std::string(2048, 'x')});
    std::uint64_t bytes = 0;
    // Sums regular files only. If folders or link targets counted toward max_bytes, the first row
    // below, whose limit equals this sum, would be refused.
    for (const auto& e : entries)
        if (e.kind == K::File)
            bytes += e.content.size();
    const std::string archive = make_tar_gz(entries);

    struct Case {
        ArchiveLimits limits;
        std::string message;  // empty: installs
    };

    // The limits are inclusive: 9 entries and 2059 bytes pass under limits of 9 and 2059, and
    // lowering either by one refuses the archive. The two byte rows also pin the wording: 2058 is
    // spelled out in bytes, 2048 as 2 KiB.
    const Case cases[] = {
        {{.max_bytes = bytes, .max_entries = entries.size()}, ""},
        {{.max_bytes = bytes, .max_entries = entries.size() - 1},
         "the archive holds more than 8 entries"},
        {{.max_bytes = bytes - 1, .max_entries = entries.size()},
         "the archive unpacks to more than " + std::to_string(bytes - 1) + " bytes"},
        {{.max_bytes = 2048, .max_entries = entries.size()},
         "the archive unpacks to more than 2 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        testing::TempDir dir;
        auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
        auto done = install_archive(archive, bundle, c.limits);
        // Checked ahead of the branches because it must hold whether the install succeeds or is
        // refused.
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"});
        if (c.message.empty()) {
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("new"));
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message, c.message);
            EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
        }
    }
}

TEST(Install, FollowsEachLinkThroughTheOthers) {
    // A framework's links: a chain that stays inside installs, and reads through.
    {
        testing::TempDir dir;
        auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
        auto entries = bundle_entries("new");
        const std::string framework = "Vantrel.app/Contents/Frameworks/Kit.framework/";
        // No folder entries are added for Frameworks or below, so the installer has to create
        // those parents from the file paths. Contents/Info goes through Resources to
        // Versions/Current/Resources, then from Current to A, and ends at
        // Versions/A/Resources/info.
        entries.insert(entries.end(),
                       {{framework + "Versions/A/Kit", K::File, "kit"},
                        {framework + "Versions/A/Resources/info", K::File, "info"},
                        {framework + "Versions/Current", K::Symlink, "A"},
                        {framework + "Kit", K::Symlink, "Versions/Current/Kit"},
                        {framework + "Resources", K::Symlink, "Versions/Current/Resources"},
                        {"Vantrel.app/Contents/Info", K::Symlink,
                         "Frameworks/Kit.framework/Resources/./info"}});
        auto done = install_archive(make_tar_gz(entries), bundle);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(read_file(bundle / "Contents/Frameworks/Kit.framework/Kit"), "kit");
        EXPECT_EQ(read_file(bundle / "Contents/Info"), "info");
    }

    // Each text alone stays inside; followed through the links before or after it, it leaves.
    struct Case {
        const char* what;
        std::vector<TarEntry> links;
        const char* message;
    };

    // In the first row top is Vantrel.app itself, so top/../escaped reads like Contents/escaped
    // but leads beside Vantrel.app. The second row puts the links in reverse order and the error
    // still names out, so a link cannot be judged from the earlier entries alone. In the third, a
    // and b both lead to Vantrel.app and the final ".." of c steps out of it. The loop resolves to
    // no path and is reported under x, its first link.
    const Case cases[] = {
        {"through an earlier link to the top",
         {{"Vantrel.app/Contents/top", K::Symlink, ".."},
          {"Vantrel.app/Contents/out", K::Symlink, "top/../escaped"}},
         "the archive holds a link out of Vantrel.app: Vantrel.app/Contents/out"},
        {"through a later link to the top",
         {{"Vantrel.app/Contents/out", K::Symlink, "top/.."},
          {"Vantrel.app/Contents/top", K::Symlink, ".."}},
         "the archive holds a link out of Vantrel.app: Vantrel.app/Contents/out"},
        {"down a chain of three",
         {{"Vantrel.app/a", K::Symlink, "."},
          {"Vantrel.app/Contents/b", K::Symlink, "../a"},
          {"Vantrel.app/Contents/Resources/c", K::Symlink, "../b/.."}},
         "the archive holds a link out of Vantrel.app: Vantrel.app/Contents/Resources/c"},
        {"a loop",
         {{"Vantrel.app/Contents/x", K::Symlink, "y"}, {"Vantrel.app/Contents/y", K::Symlink, "x"}},
         "the archive holds a link out of Vantrel.app: Vantrel.app/Contents/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
        auto entries = bundle_entries("new");
        entries.insert(entries.end(), c.links.begin(), c.links.end());
        auto done = install_archive(make_tar_gz(entries), bundle);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, c.message);
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"});
    }
}

TEST(Install, RemovesTheStagingFoldersAKilledInstallLeftBehind) {
    testing::TempDir dir;
    // Both links below point here. It is a separate temporary folder, and its one file would be
    // lost if the cleanup followed either of them.
    testing::TempDir elsewhere;
    std::ofstream(elsewhere.path() / "keep") << "keep";
    fs::path apps = dir.path() / "apps";
    auto bundle = testing::lay_out_bundle(apps, fake_program("old"));

    // Left by a killed install, read-only in places and with a link out, which is not followed.
    fs::path stale = apps / ".vantrel-update-a1B2c3";
    fs::create_directories(stale / "Vantrel.app/Contents/MacOS");
    std::ofstream(stale / "Vantrel.app/Contents/MacOS/vantrel") << "half";
    fs::create_directory_symlink(elsewhere.path(), stale / "Vantrel.app/Contents/out");
    // Has to come after everything inside is created, since Contents takes no new names from here
    // on. An ordinary user cannot unlink its children either, so the cleanup must give back write
    // permission before it can delete them.
    fs::permissions(stale / "Vantrel.app/Contents", fs::perms::owner_read | fs::perms::owner_exec);
    // Held by an install under way.
    fs::path running = apps / ".vantrel-update-Zz9Yy8";
    fs::create_directory(running);
    // flock ties the lock to this open file description, so it conflicts with a second open of the
    // folder even within one process. That lets the test play the part of another install.
    int lock = open(running.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Not ours: other names, and a link with our name.
    fs::create_directory(apps / ".vantrel-update-abc");
    // The three plain folders miss the six letters or digits of a staging name: one has three
    // characters, one seven, one an underscore. LINK00 fits the name but is a link, not a folder.
    fs::create_directory(apps / ".vantrel-update-abcdefg");
    fs::create_directory(apps / ".vantrel-update-ab_def");
    fs::create_directory_symlink(elsewhere.path(), apps / ".vantrel-update-LINK00");

    auto done = install_archive(make_tar_gz(bundle_entries("new")), bundle);
    ASSERT_TRUE(done) << done.error().message;
    // Closing drops the lock, so it has to wait until the install has returned; any earlier and
    // the folder would look abandoned.
    close(lock);

    auto names = folder_names(apps);
    // The expected list is in byte order: "." comes before "V", capitals before "_", and "_"
    // before lower case, which puts ab_def ahead of abc.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".vantrel-update-LINK00", ".vantrel-update-Zz9Yy8",
                                               ".vantrel-update-ab_def", ".vantrel-update-abc",
                                               ".vantrel-update-abcdefg", "Vantrel.app"}));
    EXPECT_EQ(read_file(elsewhere.path() / "keep"), "keep");
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("new"));
}

TEST(Install, ACancelledInstallLeavesTheOldFolder) {
    testing::TempDir dir;
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    Cancel cancel;
    // Cancelled before the call, so the outcome does not hang on timing. The archive is a good
    // one, which leaves the cancellation as the reason for the refusal.
    cancel.cancel();
    auto done = install_archive(make_tar_gz(bundle_entries("new")), bundle, {}, &cancel);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, kCancelled);
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Vantrel.app"});
}

}  // namespace
}  // namespace vantrel::app_update
