#pragma once

#include <string_view>

namespace druvanta {

// Which names a file system of the platform can hold as one file name.
enum class FileNames {
    Posix,    // any name without "/" or NUL
    Windows,  // no device names, no trailing dot or space, none of <>:"/\|?* or control characters
};

// Names that differ between the platforms the application is built for. Data, not #ifdefs:
// every test of target names, paths and messages also runs with the Windows value.
struct Platform {
    std::string_view os;                  // in the unsupported-target detail
    std::string_view arch;                // in the unsupported-target detail
    std::string_view runtime_target;      // the runtime's artifact target
    std::string_view cuda_engine_target;  // the target of the engine kind "cuda"
    std::string_view executable_suffix;   // appended to executable names
    FileNames file_names;                 // the names its file systems can hold

    static constexpr Platform windows_x64() {
        return {"windows", "x86_64", "runtime-win-x64", "engine-cuda-win-x64", ".exe", FileNames::Windows};
    }
    static constexpr Platform linux_x64() {
        return {"linux", "x86_64", "runtime-linux-x64", "engine-cuda-linux-x64", "", FileNames::Posix};
    }
    // The platform this binary was built for.
    static constexpr Platform host() {
#if defined(_WIN32)
        return windows_x64();
#else
        return linux_x64();
#endif
    }
};

}  // namespace druvanta
