#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "druvanta/installer_error.hpp"
#include "druvanta/platform.hpp"

namespace druvanta {

// The name of the lock file in the install root.
inline constexpr std::string_view kLockFileName = "install.lock";

// Held by every operation that changes the install tree (install, update, rollback, removal),
// so that no two of them, in this process or another, ever run at once. The lock is the
// system's (on {root}/install.lock), so it is released when the holding process dies, however
// it dies. Released when the object goes away.
class InstallTreeLock {
public:
    // Creates the install root when missing and takes the lock, blocking while another holder
    // has it; on_wait (which may be empty) is called once before such a wait. Fails with the
    // I/O error when the root or the lock file cannot be created.
    [[nodiscard]] static Result<InstallTreeLock> acquire(const std::filesystem::path& root,
                                                         const std::function<void()>& on_wait);
    InstallTreeLock(InstallTreeLock&&) noexcept;
    InstallTreeLock& operator=(InstallTreeLock&&) noexcept;
    ~InstallTreeLock();

private:
    struct Held;
    explicit InstallTreeLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

// Clears what killed runs left behind: everything in tmp/ (downloads, staging directories),
// stray marker temporaries beside the markers and partial copies of the runtime executable.
// An engine version directory that a killed swap had set aside and not yet replaced is put
// back instead. Call holding the lock. Never fails: what cannot be removed stays. Blocking.
void clear_leftovers(const std::filesystem::path& root, const Platform& platform = Platform::host());

}  // namespace druvanta
