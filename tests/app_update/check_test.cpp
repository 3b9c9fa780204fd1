/*
 * Exercises the update check and the install against local HTTP servers. A test serves a manifest
 * and often an archive signed with a freshly made key, calls check() to get an optional Available,
 * then calls install_to() on a bundle laid out in a temporary folder. The tests show which faults
 * the check reports and which surface only at install, and failed installs are followed by a look
 * at the old program where a bundle could have changed. Slow and cancelled transfers are timed
 * against a server that trickles its answer.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "update_testing.h"
#include "vantrel/app_update/app_update.h"

namespace vantrel::app_update {
namespace {

namespace fs = std::filesystem;
using testing::fake_program;
using testing::read_file;

constexpr const char* kArchiveName = "Vantrel-0.1.5.tar.gz";

// GoogleTest builds a new fixture for each test, so the key, the server and the folder are not
// shared between tests.
class Check : public ::testing::Test {
protected:
    // Serves a manifest for `version` whose archive (at /dl/<kArchiveName>) is `archive`
    // with `signature`.
    void publish(const std::string& version, std::string notes, std::string archive,
                 std::string signature) {
        // The archive's address is given as a path, so the client has to resolve it against the
        // manifest's own address.
        nlohmann::json manifest = {{"version", version},
                                   {"notes", notes},
                                   {"platforms",
                                    {{std::string(platform()),
                                      {{"url", std::string("/dl/") + kArchiveName},
                                       {"signature", signature},
                                       {"format", "tar.gz"}}}}}};
        server.serve("/releases/latest.json", manifest.dump(), "application/json");
        server.serve(std::string("/dl/") + kArchiveName, std::move(archive), "application/gzip");
    }

    // The comment names the file and the version, and the install compares both with what the
    // manifest offered. Passing a version other than the published one therefore makes a signature
    // that is genuine but does not fit the release.
    std::string signed_for(const std::string& archive, const std::string& version) {
        return testing::sign(
            key, archive,
            "timestamp:1700000000\tfile:" + std::string(kArchiveName) + "\tversion:" + version);
    }

    Result<std::optional<Available>> run_check(std::string_view current = "0.1.4") {
        return check(server.url("/releases/latest.json"), key.public_text, current);
    }

    testing::KeyPair key = testing::make_key_pair();
    testing::HttpServer server;
    testing::TempDir dir;
};

TEST_F(Check, OffersOnlyAStrictlyNewerVersion) {
    // The running version is 0.1.4. Build metadata does not count in the ordering, so
    // 0.1.4+rebuild is equal and not offered, while 0.1.5-rc.1 comes before 0.1.5 but after 0.1.4
    // and is offered.
    const std::pair<const char*, bool> cases[] = {
        {"0.1.3", false},     {"0.1.4", false}, {"0.1.4+rebuild", false},
        {"0.1.5-rc.1", true}, {"0.1.5", true},  {"1.0.0", true},
    };
    for (auto [version, newer] : cases) {
        testing::HttpServer fresh;
        // The archive is not served, and the signature names a different file than a.tar.gz. The
        // check still succeeds, because it neither downloads the archive nor compares the
        // signature's file name.
        nlohmann::json manifest = {{"version", version},
                                   {"platforms",
                                    {{std::string(platform()),
                                      {{"url", "a.tar.gz"},
                                       {"signature", signed_for("x", version)},
                                       {"format", "tar.gz"}}}}}};
        fresh.serve("/m.json", manifest.dump());
        auto found = check(fresh.url("/m.json"), key.public_text, "0.1.4");
        // The result has two layers: the outer one fails on an error, while the inner optional is
        // empty when there is nothing newer. An older release must therefore succeed with an empty
        // optional.
        ASSERT_TRUE(found) << version << ": " << found.error().message;
        EXPECT_EQ(found->has_value(), newer) << version;
        if (newer) {
            EXPECT_EQ((*found)->version, version);
            EXPECT_EQ((*found)->update.url, fresh.url("/a.tar.gz"));
            EXPECT_EQ((*found)->update.file_name, "a.tar.gz");
        }
    }
}

TEST_F(Check, KeepsOnlyNotesThatAreNotBlank) {
    // Notes made of whitespace alone come back as no notes. The second half shows that other notes
    // keep their surrounding spaces, so blankness is tested without trimming the text.
    publish("0.1.5", " \n\t", "x", signed_for("x", "0.1.5"));
    auto blank = run_check();
    ASSERT_TRUE(blank && *blank);
    EXPECT_FALSE((*blank)->notes);

    testing::HttpServer other;
    nlohmann::json manifest = {
        {"version", "0.1.5"},
        {"notes", " Faster. "},
        {"platforms",
         {{std::string(platform()),
           {{"url", "a.tar.gz"}, {"signature", signed_for("x", "0.1.5")}, {"format", "tar.gz"}}}}}};
    other.serve("/m.json", manifest.dump());
    auto found = check(other.url("/m.json"), key.public_text, "0.1.4");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->notes, " Faster. ");
}

TEST_F(Check, ReportsBadInputAndBadAnswers) {
    // These faults lie in the caller's arguments: the current version, the manifest address and
    // the public key. The file address is refused by its scheme.
    EXPECT_EQ(run_check("0.1").error().message, "bad version 0.1: missing patch version");
    EXPECT_EQ(check("not a url", key.public_text, "0.1.4").error().message,
              "bad update URL: relative URL without a base");
    EXPECT_EQ(check("http://[::1", key.public_text, "0.1.4").error().message,
              "bad update URL: invalid IPv6 address");
    EXPECT_EQ(check("file:///etc/passwd", key.public_text, "0.1.4").error().message,
              "the update URL must use http or https");
    EXPECT_FALSE(check(server.url("/x"), "", "0.1.4"));

    // (1 << 20) + 1 is 1,048,577 bytes, one more than the 1 MiB limit, so the size error has to
    // come before any complaint about the JSON.
    server.serve("/big.json", std::string((1 << 20) + 1, ' '));
    server.serve("/garbage.json", "{not json");
    server.redirect("/to-file.json", "file:///etc/passwd");
    // The version is newer than 0.1.4, so the missing platform entry is an error here and not the
    // same as having no update.
    server.serve("/no-platform.json", R"({"version": "0.1.5", "platforms": {}})");
    // The manifest itself arrives over http; it is the archive's absolute address that has the
    // refused scheme, and the check already reports it before any install.
    server.serve("/ftp.json", nlohmann::json({{"version", "0.1.5"},
                                              {"platforms",
                                               {{std::string(platform()),
                                                 {{"url", "ftp://example.com/a.tar.gz"},
                                                  {"signature", signed_for("x", "0.1.5")},
                                                  {"format", "tar.gz"}}}}}})
                                  .dump());
    const std::pair<const char*, std::string> cases[] = {
        {"/missing.json", "the server answered 404"},
        {"/big.json", "the release manifest is larger than 1 MiB"},
        {"/garbage.json", "the release manifest is not valid JSON"},
        {"/no-platform.json", "the release 0.1.5 has no download for " + std::string(platform())},
        {"/ftp.json", "the release's download address is not an http or https address"},
    };
    for (const auto& [path, message] : cases) {
        auto result = check(server.url(path), key.public_text, "0.1.4");
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().message, message) << path;
    }
    // libcurl refuses to follow a redirect to another scheme.
    auto redirected = check(server.url("/to-file.json"), key.public_text, "0.1.4");
    ASSERT_FALSE(redirected);
    // The test looks for the scheme's name alone, so it does not depend on the exact wording of
    // the error.
    EXPECT_NE(redirected.error().message.find("file"), std::string::npos)
        << redirected.error().message;
}

TEST_F(Check, InstallsAGoodArchiveOverTheFolder) {
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    std::string archive = testing::make_tar_gz(testing::bundle_entries("0.1.5"));
    // The signature covers these exact archive bytes, so the same string has to be both signed and
    // published.
    publish("0.1.5", "", archive, signed_for(archive, "0.1.5"));
    auto found = run_check();
    ASSERT_TRUE(found && *found);
    auto installed = (*found)->install_to(bundle);
    ASSERT_TRUE(installed) << installed.error().message;
    // The program file differs between the old bundle and the archive, so its content tells which
    // of the two is in place.
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("0.1.5"));
}

TEST_F(Check, RefusesArchivesThatAreNotTheSignedNewerRelease) {
    std::string good = testing::make_tar_gz(testing::bundle_entries("0.1.5"));
    std::string older = testing::make_tar_gz(testing::bundle_entries("0.1.3"));
    std::string unsafe_archive = [] {
        auto entries = testing::bundle_entries("0.1.5");
        // Joined to the folder that holds the bundle, this path climbs out of Vantrel.app and then
        // out of that folder, so it would end up in the folder's parent.
        entries.push_back({"Vantrel.app/../../evil", testing::TarEntry::Kind::File, "x"});
        return testing::make_tar_gz(entries);
    }();
    auto other_key = testing::make_key_pair();
    std::string forged = signed_for(good, "0.1.3");
    // The comment stands as plain text in the signature, so the version can be swapped in place.
    // Both strings are 13 characters long and the rest of the signature stays as it was, which
    // leaves a comment that its own signature no longer covers.
    forged.replace(forged.find("version:0.1.3"), 13, "version:0.1.5");
    std::string tampered = good;
    // Flips a single bit in the middle and keeps the length, so size alone cannot give the change
    // away.
    tampered[tampered.size() / 2] ^= 0x01;

    struct Case {
        const char* what;
        std::string archive;
        std::string signature;
        std::string message;
    };

    // The first five cases fail while the download is verified, and the older release fails
    // although its signature is genuine, because the signed version is not the offered one. The
    // last archive is correctly signed for 0.1.5, so it passes verification and is stopped at the
    // install step, as the different message prefix shows.
    const Case cases[] = {
        {"tampered", tampered, signed_for(good, "0.1.5"),
         "couldn't download the update: the signature does not match the file"},
        {"another key", good,
         testing::sign(other_key, good, "file:Vantrel-0.1.5.tar.gz version:0.1.5"),
         "couldn't download the update: the signature was made with another key"},
        {"forged comment", good, forged,
         "couldn't download the update: the signature's trusted comment does not match its "
         "signature"},
        {"older release offered as newer", older, signed_for(older, "0.1.3"),
         "couldn't download the update: the signature is for version 0.1.3, not 0.1.5"},
        {"another file", good, testing::sign(key, good, "file:other.tar.gz version:0.1.5"),
         "couldn't download the update: the signature is for another file"},
        {"unsafe entry", unsafe_archive, signed_for(unsafe_archive, "0.1.5"),
         "couldn't install the update: the archive holds a file outside Vantrel.app: "
         "Vantrel.app/../../evil"},
    };
    for (const auto& c : cases) {
        testing::HttpServer fresh;
        testing::TempDir folder;
        auto bundle = testing::lay_out_bundle(folder.path(), fake_program("old"));
        nlohmann::json manifest = {{"version", "0.1.5"},
                                   {"platforms",
                                    {{std::string(platform()),
                                      {{"url", std::string("/dl/") + kArchiveName},
                                       {"signature", c.signature},
                                       {"format", "tar.gz"}}}}}};
        fresh.serve("/m.json", manifest.dump());
        fresh.serve(std::string("/dl/") + kArchiveName, c.archive, "application/gzip");
        auto found = check(fresh.url("/m.json"), key.public_text, "0.1.4");
        // The check has to succeed in each case, since the manifest is well formed and the faults
        // concern the archive or its signature.
        ASSERT_TRUE(found && *found) << c.what;
        auto installed = (*found)->install_to(bundle);
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.error().message, c.message) << c.what;
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old")) << c.what;
        // This is where the entry with the climbing path would have landed had it been unpacked.
        EXPECT_FALSE(fs::exists(folder.path().parent_path() / "evil"));
    }
}

TEST_F(Check, RefusesADownloadOverTheCap) {
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    // The published archive is empty and not fetched: the test needs an accepted manifest first
    // and then points the result at the oversized download.
    publish("0.1.5", "", "", signed_for("", "0.1.5"));
    // Announces a body one byte over the cap; the client stops at the header.
    server.server().Get("/huge.tar.gz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kMaxArchiveBytes + 1, "application/gzip",
                                 [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                     // Blocks of at most 64 KiB are made on demand, so the server
                                     // does not hold a body of more than 256 MiB in memory.
                                     std::string zeros(std::min<std::size_t>(length, 65536), '\0');
                                     return sink.write(zeros.data(), zeros.size());
                                 });
    });
    auto found = run_check();
    ASSERT_TRUE(found && *found);
    // A copy is taken so that the address can be changed while the rest of the offer stays as the
    // check returned it.
    Available available = **found;
    available.update.url = server.url("/huge.tar.gz");
    auto installed = available.install_to(bundle);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message,
              "couldn't download the update: the update is larger than 256 MiB");
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
}

// Polls until `done` holds, for at most five seconds.
template <typename Done>
bool wait_for(Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more after the loop, so a condition that becomes true right at the deadline still
    // counts.
    return done();
}

// A server that sends a byte every tenth of a second never falls under one byte a second. The
// archive's speed rule (over a shorter window here) and its overall cap each end the download,
// and the old folder stays.
TEST_F(Check, ADownloadTooSlowForTheArchivesLimitsFails) {
    testing::Trickle slow(server, "/slow/" + std::string(kArchiveName));
    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    publish("0.1.5", "", "", signed_for("", "0.1.5"));
    auto found = run_check();
    ASSERT_TRUE(found && *found);
    Available available = **found;
    // The last part of the path stays the archive's name, so the address differs from the
    // published one only in the folder.
    available.update.url = server.url("/slow/" + std::string(kArchiveName));

    // Each set of options shortens one limit and leaves the other at its default, so the error
    // message tells which limit ended the transfer.
    InstallOptions speed;
    speed.download.stalled = std::chrono::seconds(1);
    InstallOptions overall;
    overall.download.total = std::chrono::seconds(1);
    const std::pair<InstallOptions, const char*> cases[] = {
        {speed, "Operation too slow"},
        {overall, "Operation timed out"},
    };
    int round = 0;
    for (const auto& [options, message] : cases) {
        auto installed = available.install_to(bundle, options);
        ASSERT_FALSE(installed) << message;
        EXPECT_TRUE(installed.error().message.starts_with("couldn't download the update: " +
                                                          std::string(message)))
            << installed.error().message;
        // The client hung up, not the server.
        EXPECT_TRUE(wait_for([&] { return slow.abandoned() == round + 1; })) << message;
        ++round;
    }
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
}

TEST_F(Check, ACancelStopsTheTransferUnderWayAndEveryOneAfter) {
    testing::Trickle slow(server, "/slow.json");
    Cancel cancel;
    Result<std::optional<Available>> result;
    // The check blocks, so it runs on its own thread while this one cancels it. The result is read
    // only after join(), which makes the worker's write visible here.
    std::thread worker(
        [&] { result = check(server.url("/slow.json"), key.public_text, "0.1.4", &cancel); });
    // Waiting for the request to arrive makes sure the cancel hits a transfer under way and not
    // one still to be started.
    ASSERT_TRUE(wait_for([&] { return slow.requests() == 1; }));
    cancel.cancel();
    worker.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kCancelled);
    EXPECT_TRUE(wait_for([&] { return slow.abandoned() == 1; }));

    auto bundle = testing::lay_out_bundle(dir.path(), fake_program("old"));
    // Built by hand without a signature. The install must report the cancel, so it has to stop
    // before the lack of a signature matters.
    Available available;
    available.version = "0.1.5";
    available.update.url = server.url("/slow.json");
    InstallOptions options;
    // The same Cancel is reused without a reset: once set it stays set, and it also ends calls
    // that begin later.
    options.cancel = &cancel;
    auto installed = available.install_to(bundle, options);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "couldn't download the update: cancelled");
    EXPECT_FALSE(check(server.url("/slow.json"), key.public_text, "0.1.4", &cancel));
    // The count is still 1 from the first check, so neither the install nor the second check sent
    // a request.
    EXPECT_EQ(slow.requests(), 1);
}

}  // namespace
}  // namespace vantrel::app_update
