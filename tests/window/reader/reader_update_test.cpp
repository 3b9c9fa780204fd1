/*
 * Tests how a Reader checks for, offers and installs an update of its own program, using a
 * loopback server, an archive and a manifest signed with a key made for the test. The fixture
 * publishes version 0.1.5, and installed() gives a Reader that points at that server and at a fake
 * application folder. A test starts a check or an install, waits until the state settles, and then
 * looks at the state, the notice, the requests served and the program on disk. The manifest and
 * the archive are read at each request, so a test can replace them before it starts a check. The
 * last test runs the relaunch command by itself, with real processes.
 */
#include "window/reader/reader_update.h"

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "reader_testing.h"
#include "settings/preferences.h"
#include "testing/http_server.h"
#include "update_testing.h"
#include "vantrel/app_update/app_update.h"
#include "window/look/app_preferences.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateState::Kind;

class ReaderUpdate : public ReaderTest {
protected:
    ReaderUpdate() {
        server.server().Get("/releases/latest.json",
                            [this](const httplib::Request&, httplib::Response& res) {
                                ++requests;
                                res.set_content(manifest, "application/json");
                            });
        server.server().Get("/dl/Vantrel-0.1.5.tar.gz",
                            [this](const httplib::Request&, httplib::Response& res) {
                                res.set_content(archive, "application/gzip");
                            });
        // The archive has to exist before publish() signs it.
        archive = make_tar_gz(bundle_entries("0.1.5"));
        publish("0.1.5", archive);
    }

    // Only the version and the signature change; the address keeps the 0.1.5 file name whatever
    // version is given. It has no host, so it is resolved against the address of the manifest. The
    // signature covers the archive passed in, which need not be the one the server hands out.
    void publish(const std::string& version, const std::string& signed_archive) {
        manifest =
            nlohmann::json({{"version", version},
                            {"platforms",
                             {{std::string(app_update::platform()),
                               {{"url", "/dl/Vantrel-0.1.5.tar.gz"},
                                {"signature", sign(key, signed_archive,
                                                   "file:Vantrel-0.1.5.tar.gz version:" + version)},
                                {"format", "tar.gz"}}}}}})
                .dump();
    }

    // A Reader that runs from an application folder in the test's folder, with the test's key
    // and the loopback manifest; its relaunch only counts.
    std::unique_ptr<Reader> installed() {
        auto reader = open();
        bundle = lay_out_bundle(dir_.path(), fake_program("old"));
        reader->update_bundle = bundle;
        reader->update_key = key.public_text;
        reader->update_endpoint = server.url("/releases/latest.json");
        // Replaces the real relaunch, so that an install in a test starts no program. It captures
        // the fixture, so the Reader must not outlive the test.
        reader->relaunch = [this] {
            ++relaunches;
        };
        return reader;
    }

    // Runs the event loop while it waits, and returns false if the time runs out. Idle counts as
    // settled, so it is of use only after a call that has already set Checking or Installing;
    // check_for_updates() and install_update() do so before they return.
    static bool settled(const Reader& reader) {
        return QTest::qWaitFor([&] {
            return reader.update.kind != Kind::Checking && reader.update.kind != Kind::Installing;
        });
    }

    KeyPair key = make_key_pair();
    HttpServer server;
    std::string manifest;
    std::string archive;
    // Atomic because the server's handlers run on threads of its own while the test reads the
    // count.
    std::atomic<int> requests = 0;
    fs::path bundle;
    int relaunches = 0;
};

// The argument tells a check the user asked for (true) from an automatic one (false): the first
// explains why it cannot go on, the second stays silent. The two obstacles, no application folder
// and no key, are tried one at a time, and neither may lead to a request.
TEST_F(ReaderUpdate, ManualChecksExplainWhyThisCopyCannotUpdate) {
    auto reader = open();
    reader->update_bundle.reset();  // the test program is a bare executable
    reader->update_key = key.public_text;
    reader->check_for_updates(false);
    EXPECT_FALSE(reader->notice);
    reader->check_for_updates(true);
    EXPECT_EQ(reader->notice, Notice::info("Only an installed copy of Vantrel can update itself."));

    reader->update_bundle = lay_out_bundle(dir_.path(), fake_program("old"));
    reader->update_key.clear();
    reader->notice.reset();
    reader->check_for_updates(false);
    EXPECT_FALSE(reader->notice);
    reader->check_for_updates(true);
    EXPECT_EQ(reader->notice, Notice::info("This build of Vantrel can't update itself."));
    EXPECT_EQ(reader->update.kind, Kind::Idle);
    EXPECT_EQ(requests, 0);
}

TEST_F(ReaderUpdate, TheRunningProgramIsNotAnInstalledCopy) {
    auto reader = open();
    EXPECT_FALSE(reader->update_bundle);
}

TEST_F(ReaderUpdate, AManualCheckReportsTheLatestVersionOrABadAddress) {
    // The tests rely on 0.1.4 not being newer than the running program and on 0.1.5 being newer,
    // so the program's own version matters to both numbers.
    publish("0.1.4", archive);
    auto reader = installed();
    reader->check_for_updates(true);
    EXPECT_EQ(reader->update.kind, Kind::Checking);
    ASSERT_TRUE(settled(*reader));
    EXPECT_EQ(reader->update.kind, Kind::Idle);
    EXPECT_EQ(reader->notice, Notice::info("Vantrel 0.1.4 is the latest version."));

    reader->notice.reset();
    reader->update_endpoint = "not a url";
    reader->check_for_updates(true);
    ASSERT_TRUE(settled(*reader));
    EXPECT_EQ(reader->notice, Notice::error("Couldn't check for updates: bad update URL: "
                                            "relative URL without a base"));
    reader->notice.reset();
    // The address is still the bad one, but an automatic check keeps its failure to itself.
    reader->check_for_updates(false);
    ASSERT_TRUE(settled(*reader));
    EXPECT_FALSE(reader->notice);
}

TEST_F(ReaderUpdate, ANewerVersionOffersTheBannerUntilLater) {
    auto reader = installed();
    reader->check_for_updates(false);
    ASSERT_TRUE(settled(*reader));
    ASSERT_EQ(reader->update.kind, Kind::Available);
    ASSERT_TRUE(reader->update.available);
    EXPECT_EQ(reader->update.available->version, "0.1.5");
    EXPECT_FALSE(reader->notice);

    // While the banner shows, a manual check does nothing at all.
    reader->check_for_updates(true);
    EXPECT_EQ(reader->update.kind, Kind::Available);
    // Gives a request that should not have been sent time to arrive. The one counted is from the
    // first check.
    QTest::qWait(100);
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(reader->notice);

    // Counting starts only here, so the signals of the check are left out and dismissing must
    // account for exactly one.
    int changes = 0;
    QObject::connect(reader.get(), &Reader::changed, [&] { ++changes; });
    reader->dismiss_update();
    EXPECT_EQ(reader->update.kind, Kind::Idle);
    EXPECT_EQ(changes, 1);
}

TEST_F(ReaderUpdate, InstallSwapsTheFolderAndRelaunches) {
    auto reader = installed();
    reader->check_for_updates(true);
    ASSERT_TRUE(settled(*reader));
    ASSERT_EQ(reader->update.kind, Kind::Available);
    reader->install_update();
    EXPECT_EQ(reader->update.kind, Kind::Installing);
    EXPECT_EQ(reader->update.version, "0.1.5");
    // Waits for the relaunch and not for settled(), since the new program must be in place by the
    // time the relaunch is asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relaunches == 1; }));
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("0.1.5"));
}

TEST_F(ReaderUpdate, AFailedInstallReturnsToIdleWithTheError) {
    std::string tampered = archive;
    // Flips a single bit and leaves the length as it was, so the size gives nothing away.
    tampered[tampered.size() / 2] ^= 0x01;
    archive = tampered;  // served; the manifest still signs the good one
    auto reader = installed();
    reader->check_for_updates(true);
    ASSERT_TRUE(settled(*reader));
    ASSERT_EQ(reader->update.kind, Kind::Available);
    reader->install_update();
    ASSERT_TRUE(settled(*reader));
    EXPECT_EQ(reader->update.kind, Kind::Idle);
    EXPECT_EQ(reader->notice,
              Notice::error("couldn't download the update: the signature does not match the file"));
    EXPECT_EQ(relaunches, 0);
    // The refused archive has not touched the installed program.
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
}

TEST_F(ReaderUpdate, TheTimerChecksOnlyWhenDailyChecksAreOn) {
    auto reader = installed();
    Preferences prefs = AppPreferences::instance().value();
    prefs.check_updates = false;
    AppPreferences::instance().replace(prefs);
    ASSERT_TRUE(reader->update_timer);
    EXPECT_EQ(reader->update_timer->interval(), 10'000);
    // start() with a time also changes the timer's interval to 20 ms. The interval found after the
    // wait was therefore set by the Reader when the timer fired.
    reader->update_timer->start(20);  // as if ten seconds had passed
    QTest::qWait(300);
    EXPECT_EQ(requests, 0);
    // One day in milliseconds: 24 * 60 * 60 * 1000. The timer goes on even while checks are off,
    // so switching them on later takes effect without a new start.
    EXPECT_EQ(reader->update_timer->interval(), 86'400'000);
    EXPECT_TRUE(reader->update_timer->isActive());

    prefs.check_updates = true;
    AppPreferences::instance().replace(prefs);
    reader->update_timer->start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->update.kind == Kind::Available; }));
    EXPECT_EQ(requests, 1);
}

// Closing the window or quitting while a check or an install waits on a server that sends a
// byte now and then: the Reader goes within a couple of seconds, and the transfer ends with it.
TEST_F(ReaderUpdate, TheReaderGoingEndsAnUpdateTransferUnderWay) {
    Trickle slow_manifest(server, "/slow/latest.json");
    Trickle slow_archive(server, "/slow/Vantrel-0.1.5.tar.gz");
    // Only the download address is changed. The signature can stay, because it is made over the
    // archive and not over the manifest.
    auto offered = nlohmann::json::parse(manifest);
    offered["platforms"][std::string(app_update::platform())]["url"] = "/slow/Vantrel-0.1.5.tar.gz";
    manifest = offered.dump();

    for (bool installing : {false, true}) {
        SCOPED_TRACE(installing ? "install" : "check");
        Trickle& slow = installing ? slow_archive : slow_manifest;
        // Each pass gets a new Reader and lays out the application folder again. When installing,
        // the quick manifest is used for the check and only the archive is slow; otherwise the
        // manifest itself is the slow one.
        auto reader = installed();
        if (installing) {
            reader->check_for_updates(true);
            ASSERT_TRUE(settled(*reader));
            ASSERT_EQ(reader->update.kind, Kind::Available);
            reader->install_update();
        } else {
            reader->update_endpoint = server.url("/slow/latest.json");
            reader->check_for_updates(true);
        }
        // The transfer must have reached the server before the Reader goes; otherwise the test
        // could pass without anything to break off.
        ASSERT_TRUE(QTest::qWaitFor([&] { return slow.requests() == 1; }));

        QElapsedTimer going;
        going.start();
        // Runs the destructor here, so the time measured includes any waiting it does for the
        // transfer.
        reader.reset();
        EXPECT_LT(going.elapsed(), 3000);
        // Seen from the server: the connection was dropped, so the transfer did not live on after
        // the Reader.
        EXPECT_TRUE(QTest::qWaitFor([&] { return slow.abandoned() == 1; }, 3000));
        EXPECT_EQ(relaunches, 0);
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/vantrel"), fake_program("old"));
    }
}

TEST(Relaunch, TheShellStartsTheProgramOnceTheOldProcessHasEnded) {
    TempDir dir;
    fs::path marker = dir.file("started");
    // The program leaves a file behind when it runs, so the file's existence tells whether it has
    // been started.
    fs::path program = dir.write("program", "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    QProcess old_process;
    // Plays the old process. It lives for 500 ms and the test looks after about 250 ms, while it
    // should still be running.
    old_process.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
    ASSERT_TRUE(old_process.waitForStarted());
    auto arguments = update::relaunch_arguments(old_process.processId(), program.string());
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[1].size(), 60);
    QProcess shell;
    shell.start(QStringLiteral("/bin/bash"), arguments);
    ASSERT_TRUE(shell.waitForStarted());
    QTest::qWait(250);
    EXPECT_FALSE(fs::exists(marker));  // the old process still runs
    // An ended child keeps its process id until its parent collects it. Waiting here does that, so
    // the id is gone before the shell is given its five seconds to finish.
    ASSERT_TRUE(old_process.waitForFinished());
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace vantrel::testing
