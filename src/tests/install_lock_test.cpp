/*
 * Starts two child processes that install the same engine under one home at the same moment, and
 * checks that the result is one complete version. The fixture serves a manifest and a deliberately
 * slow archive from a local server, so that the second process arrives while the first is still
 * working. Each child's exit status, stdout and stderr come back as a ChildRun. The test uses
 * stderr to tell which child had to wait, then compares the installed tree with what was served.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "druvanta/layout.hpp"
#include "fakes.hpp"
#include "fixture_server.hpp"
#include "messages.hpp"
#include "program_runner.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::FixtureServer;
using testing::read_file;

struct ChildRun { int status; std::string out; std::string err; };

// Runs the second-process binary under home; blocks until it ends.
ChildRun run_child(const fs::path& home, const std::string& base, const std::string& command) {
    // Both runs share one home and overlap, so the calling thread's id goes into the name to keep
    // their stderr files apart.
    const fs::path err_file = home / ("stderr-" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
    const testing::ProgramRun run = testing::run_with_home(DRUVANTA_INSTALL_CHILD_PATH, base + " " + command, home, err_file);
    ChildRun child{run.status, run.out, read_file(err_file)};
    fs::remove(err_file);
    return child;
}

class TwoProcesses : public testing::HomeFixture {
protected:
    const std::string target = "engine-cuda-win-x64";
    std::string archive;
    std::unique_ptr<FixtureServer> server;

    void SetUp() override {
        std::vector<testing::RawEntry> entries;
        for (int i = 0; i < 200; ++i) entries.push_back({"lib/part-" + std::to_string(i) + ".bin", std::string(4000, char('a' + i % 26))});
        entries.push_back({target + "/" + target + ".exe", "worker"});
        archive = testing::raw_zip(entries);
        server = std::make_unique<FixtureServer>([this](httplib::Server& s) {
            // The handlers read server and archive when a request comes in, not when they are
            // registered: server is still null while the FixtureServer is being constructed.
            s.Get("/releases/engines/cuda/latest/manifest.json", [this](const auto&, auto& res) {
                res.set_content(R"(["cuda","1.2.0","1.0.0","d",[[")" + target + R"(",")" + server->base() +
                                    R"(/engine.zip",")" + testing::sha256_hex(archive) + R"(","*"]]])",
                                "application/json");
            });
            // Slow enough that the two processes' installs would overlap for about a second.
            s.Get("/engine.zip", [this](const auto&, httplib::Response& res) {
                res.set_content_provider(archive.size(), "application/zip",
                                         [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    const std::size_t n = std::min<std::size_t>(32 * 1024, archive.size() - offset);
                    sink.write(archive.data() + offset, n);
                    return true;
                });
            });
        });
        // An engine install is refused when no runtime is active, so a marker alone stands in for
        // one here.
        testing::write_file(runtime_dir(root) / "active", "0.4.1");
    }
};

TEST_F(TwoProcesses, InstallingAtOnceBothAnswerAndLeaveOneCompleteVersion) {
    auto first = std::async(std::launch::async, [&] { return run_child(home.path(), server->base(), "install_engine"); });
    auto second = std::async(std::launch::async, [&] { return run_child(home.path(), server->base(), "install_engine"); });
    const ChildRun runs[] = {first.get(), second.get()};
    int waited = 0;
    for (const auto& run : runs) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "1.2.0\n");
        if (!run.err.empty()) {
            EXPECT_EQ(run.err, std::string(messages::kWaitingForAnotherInstall) + "\n");
            ++waited;
        }
    }
    // Whichever child comes second prints the waiting line, so the count is tested rather than the
    // order. Zero would mean that the installs never met, two that both had waited.
    EXPECT_EQ(waited, 1);
    const fs::path version = version_dir(engine_dir(root, "cuda"), "1.2.0");
    EXPECT_EQ(active_version(engine_dir(root, "cuda")), "1.2.0");
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(read_file(version / "lib" / ("part-" + std::to_string(i) + ".bin")), std::string(4000, char('a' + i % 26))) << i;
    }
    EXPECT_EQ(read_file(version / target / (target + ".exe")), "worker");
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
}  // namespace druvanta
