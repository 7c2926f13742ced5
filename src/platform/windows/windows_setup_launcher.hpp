#pragma once

#include "setup_launcher.hpp"

namespace druvanta::windows_shell {

// The desktop app's own setups on Windows: kept under the user's local application data, started
// as a process of their own that outlives the window.
class WindowsSetupLauncher final : public SetupLauncher {
public:
    std::expected<std::filesystem::path, std::string> updates_directory(std::string_view identifier) override;
    // Holds the setup open without sharing write or delete access while verified runs and the
    // process starts, so the bytes that were checked are the bytes that run. The setup is
    // started without a console, in a process group of its own and, where allowed, outside the
    // window's job object, so that nothing that ends the window ends it.
    std::expected<void, std::string> start_update(const std::filesystem::path& setup,
                                                  const std::function<bool()>& verified) override;
};

}  // namespace druvanta::windows_shell
