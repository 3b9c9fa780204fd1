// The installed program updates itself: a copy of the probe program runs from an application
// folder in a temporary folder and replaces that folder with the one the loopback server offers.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "update_testing.h"
#include "vantrel/app_update/app_update.h"

namespace vantrel::app_update {
namespace {

namespace fs = std::filesystem;

// Runs the program with the update settings in its environment; gives its exit code.
int run(const fs::path& program, const std::string& url, const std::string& key) {
    std::string command = "VANTREL_UPDATE_URL='" + url + "' VANTREL_UPDATE_KEY='" + key + "' '" +
                          program.string() + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path install_probe(const fs::path& bundle) {
    fs::path exe = bundle / "Contents/MacOS/vantrel";
    fs::create_directories(exe.parent_path());
    fs::copy_file(VANTREL_UPDATE_PROBE, exe);
    return exe;
}

TEST(EndToEnd, AnInstalledCopyReplacesItsOwnFolder) {
    auto key = testing::make_key_pair();
    testing::HttpServer server;
    testing::TempDir dir;
    fs::path bundle = dir.path() / "Vantrel.app";
    fs::path exe = install_probe(bundle);

    std::string archive = testing::make_tar_gz(testing::bundle_entries("0.1.5"));
    nlohmann::json manifest = {
        {"version", "0.1.5"},
        {"platforms",
         {{std::string(platform()),
           {{"url", "/dl/Vantrel-0.1.5.tar.gz"},
            {"signature", testing::sign(key, archive, "file:Vantrel-0.1.5.tar.gz version:0.1.5")},
            {"format", "tar.gz"}}}}}};
    server.serve("/releases/latest.json", manifest.dump());
    server.serve("/dl/Vantrel-0.1.5.tar.gz", archive);

    ASSERT_EQ(run(exe, server.url("/releases/latest.json"), key.public_text), 0);
    EXPECT_EQ(testing::read_file(exe), testing::fake_program("0.1.5"));
    EXPECT_EQ(testing::read_file(bundle / "Contents/Resources/version.txt"), "0.1.5");
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
        left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{bundle});
}

TEST(EndToEnd, OnlyAProgramInsideAnAppFolderIsInstalled) {
    testing::TempDir dir;
    // The bare program, a folder named "X.APP", and a folder with a different layout.
    EXPECT_EQ(run(VANTREL_UPDATE_PROBE, "http://127.0.0.1:9/", ""), 2);
    EXPECT_EQ(run(install_probe(dir.path() / "X.APP"), "http://127.0.0.1:9/", ""), 2);
    fs::path odd = dir.path() / "Y.app/MacOS/Contents/vantrel";
    fs::create_directories(odd.parent_path());
    fs::copy_file(VANTREL_UPDATE_PROBE, odd);
    EXPECT_EQ(run(odd, "http://127.0.0.1:9/", ""), 2);
    // An installed copy gets as far as the check (an empty key is refused there).
    EXPECT_EQ(run(install_probe(dir.path() / "Z.app"), "http://127.0.0.1:9/", ""), 3);
}

TEST(EndToEnd, BundleOfComparesComponentsAndTheExtensionExactly) {
    testing::TempDir dir;
    for (const char* folder : {"A.app", "B.APP", "C.apps", ".app", "D.app.old"})
        fs::create_directories(dir.path() / folder / "Contents/MacOS");
    auto of = [&](const char* folder) {
        return bundle_of(dir.path() / folder / "Contents/MacOS/vantrel");
    };
    EXPECT_EQ(of("A.app"), dir.path() / "A.app");
    for (const char* folder : {"B.APP", "C.apps", ".app", "D.app.old", "Missing.app"})
        EXPECT_FALSE(of(folder)) << folder;
    EXPECT_FALSE(bundle_of(dir.path() / "A.app/Contents/vantrel"));
    EXPECT_FALSE(bundle_of("vantrel"));
}

}  // namespace
}  // namespace vantrel::app_update
