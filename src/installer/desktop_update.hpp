#pragma once

// The desktop app's updates of itself (Windows): the signed desktop manifest names the newest
// setup; one above the app's own version is downloaded into the updates directory and kept
// there, verified, as the one pending update (druvanta/pending_update.hpp) that the window runs
// when it closes. Platform-free: the window's platform starts the setup.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "druvanta/disk_space.hpp"
#include "druvanta/semver.hpp"
#include "http_settings.hpp"
#include "manifest_trust.hpp"
#include "operation_error.hpp"

namespace druvanta {

// The artifact target of the desktop app's setup.
inline constexpr std::string_view kDesktopTarget = "desktop-win-x64";

struct DesktopUpdateSettings {
    Version own_version;
    std::string release_base_url;
    HttpSettings http;
    // The publisher's keys and the clock; its root is where the accepted desktop manifest is
    // recorded (the updates directory, beside the setup it vouches for).
    ManifestTrust trust;
    std::filesystem::path updates;
    std::string target{kDesktopTarget};
    DiskSpace space;
};

enum class DesktopUpdateOutcome {
    Unsigned,        // the build has no publisher's keys: it never runs a downloaded setup
    UpToDate,        // the manifest's latest is not above the app's own version
    AlreadyPending,  // the latest setup is already kept, with its digest intact
    Downloaded,      // the latest setup was downloaded, verified and kept
};

struct DesktopUpdateCheck {
    DesktopUpdateOutcome outcome;
    std::string version;  // the manifest's latest (none for Unsigned)
};

// One check: fetches the signed desktop manifest and, when its latest is above own_version,
// downloads the target's setup into the updates directory unless it is already pending. A
// manifest that is not signed by one of the keys fails (UntrustedManifest) before anything is
// downloaded; a download whose digest differs keeps nothing. Blocking (network and disk); any
// thread, one check at a time per updates directory.
std::expected<DesktopUpdateCheck, OperationError> check_desktop_update(const DesktopUpdateSettings& settings);

}  // namespace druvanta
