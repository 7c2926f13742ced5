#include <gtest/gtest.h>

#include "druvanta/json_writer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/state_report.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::write_file;

class StateReport : public testing::HomeFixture {
protected:
    std::string report(const Platform& platform = Platform::host()) { return to_json(read_runtime_state(root, platform)); }
};

TEST_F(StateReport, NothingInstalled) {
    EXPECT_EQ(report(), R"({"runtimeVersion":null,"runtimePrevious":null,"runtimeBinaryPresent":false,)"
                        R"("installedRuntimeVersions":[],"engines":[{"engine":"mlx","version":null,"previous":null},)"
                        R"({"engine":"cuda","version":null,"previous":null}]})");
}

TEST_F(StateReport, ListsVersionDirectoriesInByteOrder) {
    const fs::path runtime = runtime_dir(root);
    for (const char* version : {"0.9.0", "0.10.0", "0.4.0"}) fs::create_directories(version_dir(runtime, version));
    write_file(version_dir(runtime, "0.4.0") / "druvanta-runtime.exe", "exe");
    write_file(runtime / "versions" / "0.5.0", "a plain file");
#if defined(_WIN32)
    // Windows names are UTF-16, never invalid UTF-8; links need a privilege there.
    const std::string linked;
#else
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", version_dir(runtime, "1.0.0-linked"));
    fs::create_directory_symlink(root / "missing", version_dir(runtime, "2.0.0-dangling"));
    fs::create_directories(runtime / "versions" / "bad\xFFname");
    const std::string linked = R"(,"1.0.0-linked")";
#endif
    write_file(runtime / "active", "0.4.0\n");
    write_file(runtime / "previous", "0.9.0");
    write_file(engine_dir(root, "cuda") / "active", "1.2.0");
    write_file(engine_dir(root, "cuda") / "previous", "  ");
    write_file(engine_dir(root, "mlx") / "previous", "0.1.0");
    fs::create_directories(version_dir(engine_dir(root, "cuda"), "1.2.0"));
    fs::create_directories(version_dir(engine_dir(root, "mlx"), "0.1.0"));

    EXPECT_EQ(report(Platform::windows_x64()),
              R"({"runtimeVersion":"0.4.0","runtimePrevious":"0.9.0","runtimeBinaryPresent":true,)"
              R"("installedRuntimeVersions":["0.10.0","0.4.0","0.9.0")" + linked + R"(],)"
              R"("engines":[{"engine":"mlx","version":null,"previous":"0.1.0"},)"
              R"({"engine":"cuda","version":"1.2.0","previous":null}]})");
}

TEST_F(StateReport, ActiveVersionWithoutExecutableIsReportedAsAbsent) {
    write_file(runtime_dir(root) / "active", "0.4.0");
    const auto state = read_runtime_state(root);
    EXPECT_EQ(state.runtime_version, "0.4.0");
    EXPECT_FALSE(state.runtime_binary_present);
    EXPECT_TRUE(state.installed_runtime_versions.empty());
}

// An engine version is a directory: the report never names one that is missing (as between the
// two renames of a swap cut short), while a runtime marker is reported as it is.
TEST_F(StateReport, EngineMarkersNamingAMissingDirectoryNameNothing) {
    const fs::path cuda = engine_dir(root, "cuda");
    write_file(cuda / "active", "1.1.0");
    write_file(cuda / "previous", "1.0.0");
    fs::create_directories(version_dir(cuda, "1.0.0"));
    fs::create_directories(root / "tmp" / "engine-cuda-1.1.0.replaced");
    const auto state = read_runtime_state(root);
    ASSERT_EQ(state.engines.size(), 2u);
    EXPECT_EQ(state.engines[1].version, std::nullopt);
    EXPECT_EQ(state.engines[1].previous, "1.0.0");

    fs::create_directories(version_dir(cuda, "1.1.0"));
    EXPECT_EQ(read_runtime_state(root).engines[1].version, "1.1.0");
}

TEST_F(StateReport, VersionTextsAreEscaped) {
    // Quotes, backslashes and control characters never name a version (no install writes
    // them); what may is written as it is, UTF-8 included, and the report's strings escape the rest.
    write_file(runtime_dir(root) / "active", "a'b&\xC3\xA9+1");
    EXPECT_EQ(read_runtime_state(root).runtime_version, "a'b&\xC3\xA9+1");
    EXPECT_NE(report().find("\"runtimeVersion\":\"a'b&\xC3\xA9+1\""), std::string::npos);
    EXPECT_EQ(json_string("a\"b\\<\xC3\xA9>\x01"), "\"a\\\"b\\\\<\xC3\xA9>\\u0001\"");
}

}  // namespace
}  // namespace druvanta
