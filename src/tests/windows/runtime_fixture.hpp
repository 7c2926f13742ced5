#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "child.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/utf8_path.hpp"
#include "runtime_process.hpp"
#include "temp_dir.hpp"

namespace druvanta::testing {

// A temporary home whose name is outside the ANSI code page, with the runtime probe installed
// as the active runtime 0.3.0. The runtime is stopped after each test.
class WindowsRuntimeFixture : public ::testing::Test {
protected:
    void TearDown() override { runtime.stop(); }

    // Installs the probe; with stay, it runs until it is terminated.
    void install_probe(bool stay) {
        const std::filesystem::path runtime_component = runtime_dir(root);
        std::filesystem::create_directories(version_dir(runtime_component, "0.3.0"));
        std::filesystem::copy_file(RUNTIME_PROBE_PATH, executable(), std::filesystem::copy_options::overwrite_existing);
        if (stay) write_file(executable().native() + L".stay", "");
        ASSERT_TRUE(activate_version(runtime_component, "0.3.0").has_value());
    }
    // Installs the probe to stay and start a grandchild.
    void install_tree() {
        install_probe(true);
        write_file(executable().native() + L".grandchild", "");
    }
    // The runtime's and the grandchild's process ids, once the probe has written them.
    std::pair<DWORD, DWORD> tree_ids() const {
        const std::string text = read_when_written(executable().native() + L".ids");
        const std::size_t blank = text.find(' ');
        return {static_cast<DWORD>(std::stoul(text.substr(0, blank))), static_cast<DWORD>(std::stoul(text.substr(blank + 1)))};
    }
    std::filesystem::path executable() const {
        return version_dir(runtime_dir(root), "0.3.0") / "druvanta-runtime.exe";
    }
    std::filesystem::path report() const { return executable().native() + L".report"; }
    std::filesystem::path worker(std::string_view version) const {
        return version_dir(engine_dir(root, "cuda"), version) / "engine-cuda-win-x64" / "engine-cuda-win-x64.exe";
    }

    TempDir temp;
    std::filesystem::path home = temp.path() / utf8_path("Zo\xC3\xAB \xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC");
    std::filesystem::path root = home / ".druvanta-runtime";
    EnvLookup env = env_with_home(home);
    RuntimeProcess runtime{env};
};

// A process opened to wait for it; closed when dropped.
class WatchedProcess {
public:
    explicit WatchedProcess(DWORD id) : m_handle(::OpenProcess(SYNCHRONIZE, FALSE, id)) {}
    ~WatchedProcess() {
        if (m_handle != nullptr) ::CloseHandle(m_handle);
    }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;
    bool opened() const { return m_handle != nullptr; }
    // Whether it ends within the time (a process that was gone already counts as ended).
    bool ends_within(DWORD milliseconds) const { return ::WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0; }
private:
    HANDLE m_handle;
};

}  // namespace druvanta::testing
