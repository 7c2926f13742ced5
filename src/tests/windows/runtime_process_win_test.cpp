// The runtime supervisor on Windows: CreateProcessW with the environment block, termination
// with exit code 1 and the wait.
#include "runtime_fixture.hpp"

#include <gtest/gtest.h>

#include "runtime_environment.hpp"
#include "system_message.hpp"

namespace druvanta {
namespace {

using testing::read_file;
using testing::system_message;
using testing::wait_for_file;
using testing::wait_for_process;
using testing::write_file;

// Sets a variable of this process for one test (none: removes it) and removes it afterwards.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) { ::SetEnvironmentVariableW(name, value); }
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name, nullptr); }
private:
    const wchar_t* m_name;
};

class RuntimeStart : public testing::WindowsRuntimeFixture {
protected:
    // What the probe saw when it ran as the runtime and ended by itself.
    std::string run_probe() {
        install_probe(false);
        const auto started = runtime.start();
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
        if (!started) return {};
        wait_for_process(*runtime.process_id());
        return read_file(report());
    }
};

TEST_F(RuntimeStart, GivesTheVariablesOnTopOfItsOwnEnvironmentSortedAndOnce) {
    // A stale value of the parent's, spelt in another case, is the same variable on Windows.
    ScopedVariable stale(L"druvanta_runtime_models_dir", L"stale");
    ScopedVariable inherited(L"DRUVANTA_TEST_INHERITED", L"\u00FC");
    const std::string models = path_utf8(root / "models");
    const struct { const char* name; bool worker_in_active_version; std::string expected; } cases[] = {
        {"no engine", false,
         "DRUVANTA_RUNTIME_MODELS_DIR=" + models + "\nDRUVANTA_TEST_INHERITED=\xC3\xBC\nsorted\n"},
        {"engine worker present", true,
         "DRUVANTA_ENGINE_WORKER_BIN=" + path_utf8(worker("1.2.0")) + "\nDRUVANTA_RUNTIME_ENGINE=cuda\n" +
             "DRUVANTA_RUNTIME_MODELS_DIR=" + models + "\nDRUVANTA_TEST_INHERITED=\xC3\xBC\nsorted\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(engine_dir(root, "cuda"));
        // The active engine version lacks the worker unless the case has it.
        write_file(c.worker_in_active_version ? worker("1.2.0") : worker("1.1.0"), "MZ");
        write_file(engine_dir(root, "cuda") / "active", "1.2.0");
        EXPECT_EQ(run_probe(), c.expected);
        runtime.stop();
    }
}

TEST_F(RuntimeStart, WithoutAnActiveRuntimeNothingStarts) {
    EXPECT_EQ(runtime.start().error(), "Could not resolve the runtime directory");
    install_probe(false);
    RuntimeProcess homeless([](std::string_view) { return std::optional<std::string>(); });
    EXPECT_EQ(homeless.start().error(), "Could not resolve the runtime directory");
}

TEST_F(RuntimeStart, AFileThatIsNoProgramIsRefusedWithTheSystemsText) {
    install_probe(false);
    write_file(executable(), "not a program");
    const auto started = runtime.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "Failed to start runtime: " + system_message(ERROR_BAD_EXE_FORMAT) + " (os error 193)");
    EXPECT_EQ(runtime.process_id(), std::nullopt);
}

TEST_F(RuntimeStart, StartingTwiceStartsOneProcess) {
    install_probe(true);
    ASSERT_TRUE(runtime.start().has_value());
    const auto first = runtime.process_id();
    ASSERT_TRUE(runtime.start().has_value());
    EXPECT_EQ(runtime.process_id(), first);
    EXPECT_TRUE(runtime.is_running());
}

TEST_F(RuntimeStart, StopEndsTheRuntimeWithExitCodeOne) {
    install_probe(true);
    ASSERT_TRUE(runtime.start().has_value());
    wait_for_file(report());
    const HANDLE process =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(*runtime.process_id()));
    ASSERT_NE(process, nullptr);
    runtime.stop();
    // stop has waited: the process is over when it returns.
    EXPECT_EQ(::WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 1u);
    ::CloseHandle(process);
    EXPECT_EQ(runtime.process_id(), std::nullopt);
    runtime.stop();  // nothing recorded: returns at once
}

TEST_F(RuntimeStart, ARuntimeThatEndedByItselfIsStoppedQuietlyAndStartedAnew) {
    install_probe(false);
    ASSERT_TRUE(runtime.start().has_value());
    wait_for_process(*runtime.process_id());
    EXPECT_FALSE(runtime.is_running());
    ASSERT_TRUE(runtime.start().has_value());
    wait_for_process(*runtime.process_id());
    std::filesystem::remove(report());
    // Still recorded though ended: start must not answer true without starting one.
    ASSERT_TRUE(runtime.start().has_value());
    wait_for_process(*runtime.process_id());
    EXPECT_TRUE(std::filesystem::exists(report()));
    runtime.stop();  // on a process that has ended: completes and empties the slot
    EXPECT_EQ(runtime.process_id(), std::nullopt);
}

}  // namespace
}  // namespace druvanta
