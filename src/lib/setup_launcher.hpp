#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace druvanta {

// How this system keeps and runs the desktop app's own setups: Windows only (elsewhere the
// system's packages update the app, and the window platform offers none). Main thread.
class SetupLauncher {
public:
    virtual ~SetupLauncher() = default;
    // Where the pending setup is kept: %LOCALAPPDATA%\{identifier}\updates. The reason when the
    // system names no such folder.
    virtual std::expected<std::filesystem::path, std::string> updates_directory(std::string_view identifier) = 0;
    // Starts setup detached with "/S /UPDATE", only when verified, asked while setup is held so
    // that nobody can change it until the setup runs, answers true. The reason when it did not
    // start. Returns without waiting for the setup.
    virtual std::expected<void, std::string> start_update(const std::filesystem::path& setup,
                                                          const std::function<bool()>& verified) = 0;
};

}  // namespace druvanta
