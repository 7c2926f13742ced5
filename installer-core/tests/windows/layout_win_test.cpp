// The install layout on a Windows file system, with the platform value this build has.
#include <windows.h>

#include <map>

#include <gtest/gtest.h>

#include "druvanta/layout.hpp"
#include "druvanta/markers.hpp"
#include "druvanta/state_report.hpp"
#include "druvanta/utf8_path.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::HomeFixture;
using testing::write_file;

// Sets (or, with no value, removes) a variable of this process for one test, then restores it.
class ScopedVariable {
public:
    // Reads the former value before setting the new one, since the destructor puts back what is
    // kept here. A null value deletes the variable, which differs from setting it to an empty
    // text.
    ScopedVariable(std::wstring name, const wchar_t* value) : m_name(std::move(name)) {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(m_name.c_str(), buffer, 32768);
        if (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) m_former = std::wstring(buffer, length);
        ::SetEnvironmentVariableW(m_name.c_str(), value);
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name.c_str(), m_former ? m_former->c_str() : nullptr); }
private:
    std::wstring m_name;
    // Empty means the variable did not exist, and the destructor then passes null to remove it
    // again.
    std::optional<std::wstring> m_former;
};

TEST(WindowsLayout, TheHostIsTheWindowsPlatform) {
    EXPECT_EQ(Platform::host().runtime_target, "runtime-win-x64");
    EXPECT_EQ(runtime_executable_name(Platform::host()), "druvanta-runtime.exe");
    EXPECT_EQ(engine_target("mlx").error().message(), "this platform is not a supported target: mlx on windows/x86_64");
    // Engine names are matched exactly: CUDA is refused where cuda is accepted, and the message
    // repeats the name as it was given.
    EXPECT_EQ(engine_target("CUDA").error().message(), "this platform is not a supported target: CUDA on windows/x86_64");
    EXPECT_EQ(engine_target("cuda").value(), "engine-cuda-win-x64");
}

TEST(WindowsLayout, PathsAreJoinedWithBackslashes) {
    const fs::path root = utf8_path("C:\\Users\\Zo\xC3\xAB\\.druvanta-runtime");
    const struct { fs::path path; const wchar_t* expected; } cases[] = {
        {runtime_dir(root), L"C:\\Users\\Zo\u00EB\\.druvanta-runtime\\runtime"},
        {engine_dir(root, "cuda"), L"C:\\Users\\Zo\u00EB\\.druvanta-runtime\\engine\\cuda"},
        {version_dir(runtime_dir(root), "0.3.0"), L"C:\\Users\\Zo\u00EB\\.druvanta-runtime\\runtime\\versions\\0.3.0"},
    };
    // Compares the native texts because two paths that differ in their separators alone are equal
    // to operator==, which would hide a forward slash.
    for (const auto& c : cases) EXPECT_EQ(c.path.native(), c.expected);
}

TEST(WindowsLayout, HomeThenUserProfileFromTheProcessEnvironmentAsUtf8) {
    const struct {
        const char* name;
        const wchar_t* home;
        const wchar_t* profile;
        std::optional<std::string> root;
    } cases[] = {
        {"home wins", L"D:\\h\u00E9", L"C:\\Users\\p", "D:\\h\xC3\xA9\\.druvanta-runtime"},
        {"user profile", nullptr, L"C:\\Users\\\u00C5sa", "C:\\Users\\\xC3\x85sa\\.druvanta-runtime"},
        // A value that is not an absolute path is no home: HOME still decides.
        {"an empty home", L"", L"C:\\Users\\p", std::nullopt},
        {"a home without its drive", L"\\Users\\h", L"C:\\Users\\p", std::nullopt},
        {"a relative home", L"h", L"C:\\Users\\p", std::nullopt},
        {"neither", nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set anew in each round and restored at its end, also when the ASSERT
        // leaves the test early, so no case sees the values of the one before.
        ScopedVariable home(L"HOME", c.home);
        ScopedVariable profile(L"USERPROFILE", c.profile);
        const auto root = install_root();
        ASSERT_EQ(root.has_value(), c.root.has_value());
        if (root) {
            EXPECT_EQ(path_utf8(*root), *c.root);
        }
    }
}

// Adds two paths below the fixture's home and creates nothing itself; the tests write what they
// need. unicode_root is built from unicode_home, so it has to be declared after it.
class WindowsInstallTree : public HomeFixture {
protected:
    // A home whose name is outside the ANSI code page: every path must reach the system as UTF-16.
    fs::path unicode_home = home.path() / utf8_path("\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC \xF0\x9F\x98\x80");
    fs::path unicode_root = unicode_home / ".druvanta-runtime";
};

TEST_F(WindowsInstallTree, ExecutablesAreFoundWhereTheLayoutPutsThem) {
    const fs::path runtime = runtime_dir(unicode_root);
    write_file(version_dir(runtime, "0.3.0") / "druvanta-runtime.exe", "MZ");
    // The marker ends in a Windows line break, yet the lookup below has to yield the directory
    // 0.3.0, so the reader must drop the break.
    write_file(runtime / "active", "0.3.0\r\n");
    EXPECT_EQ(runtime_executable(unicode_root), version_dir(runtime, "0.3.0") / "druvanta-runtime.exe");

    const fs::path cuda = engine_dir(unicode_root, "cuda");
    write_file(cuda / "active", "1.2.0");
    // An engine's executable belongs in a folder of its own name inside the version directory.
    // Placed directly in the version directory it does not count, and the lookup stays empty until
    // the second write puts it in that folder.
    write_file(version_dir(cuda, "1.2.0") / "engine-cuda-win-x64.exe", "not here");
    EXPECT_EQ(engine_worker_executable(unicode_root, "cuda"), std::nullopt);
    write_file(version_dir(cuda, "1.2.0") / "engine-cuda-win-x64" / "engine-cuda-win-x64.exe", "MZ");
    EXPECT_EQ(engine_worker_executable(unicode_root, "cuda")->native(),
              (unicode_root / "engine\\cuda\\versions\\1.2.0\\engine-cuda-win-x64\\engine-cuda-win-x64.exe").native());
}

TEST_F(WindowsInstallTree, TheStateReportListsVersionNamesAsUtf8) {
    const fs::path runtime = runtime_dir(unicode_root);
    write_file(version_dir(runtime, "0.3.0-\xC3\xBC") / "druvanta-runtime.exe", "MZ");
    write_file(version_dir(runtime, "0.2.0") / "druvanta-runtime.exe", "MZ");
    // The order matters: activating the second version moves 0.2.0 into the previous marker, which
    // the report has to show.
    ASSERT_TRUE(activate_version(runtime, "0.2.0").has_value());
    ASSERT_TRUE(activate_version(runtime, "0.3.0-\xC3\xBC").has_value());
    const std::string report = to_json(read_runtime_state(unicode_root, Platform::host()));
    // The bytes C3 BC are one letter in UTF-8 and are expected raw, not as a JSON escape.
    EXPECT_NE(report.find("\"runtimeVersion\":\"0.3.0-\xC3\xBC\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"runtimePrevious\":\"0.2.0\""), std::string::npos) << report;
    EXPECT_NE(report.find("[\"0.2.0\",\"0.3.0-\xC3\xBC\"]"), std::string::npos) << report;
}

}  // namespace
}  // namespace druvanta
