// The URL-scheme registration read back from the current user's registry.
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "child.hpp"
#include "druvanta/utf16.hpp"
#include "druvanta/utf8_path.hpp"
#include "executable_path.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

namespace fs = std::filesystem;
using testing::run_and_wait;
using testing::TempDir;

// A string value under HKEY_CURRENT_USER; "<missing>" when it cannot be read.
std::wstring registry_value(const std::wstring& key, const wchar_t* name) {
    wchar_t data[4096];
    // The size is in bytes, not characters: 4096 characters of 2 bytes give 8192.
    DWORD size = sizeof data;
    // A null name reads the key's default value. The flag accepts only REG_SZ, so a value of
    // another type also counts as missing, and RegGetValueW makes sure that the string it returns
    // is terminated.
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size);
    if (status != ERROR_SUCCESS) return L"<missing>";
    return std::wstring(data);
}

const std::wstring kKey = L"Software\\Classes\\druvanta";

void expect_registered(const fs::path& exe) {
    EXPECT_EQ(registry_value(kKey, nullptr), utf16_from_utf8("URL:" DRUVANTA_APP_IDENTIFIER " protocol"));
    EXPECT_EQ(registry_value(kKey, L"URL Protocol"), L"");
    EXPECT_EQ(registry_value(kKey + L"\\DefaultIcon", nullptr), exe.native() + L",0");
    // The quotes keep a path such as "Program Files" in one piece and pass the URL, put in place
    // of %1, as a single argument.
    EXPECT_EQ(registry_value(kKey + L"\\shell\\open\\command", nullptr), L"\"" + exe.native() + L"\" \"%1\"");
}

// The setup hook run by a copy of the registering program placed in dir.
fs::path register_from(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path exe = dir / "Druvanta.exe";
    // The program is copied because the path it registers is that of its own executable, so each
    // folder gives a different expected value.
    fs::copy_file(REGISTER_SCHEME_PATH, exe, fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_and_wait(exe.native()), 0u);
    return exe;
}

TEST(UrlSchemeRegistration, WritesTheFourValuesAndRewritesThemAfterAMove) {
    TempDir temp;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey.c_str());
    const fs::path first = register_from(temp.path() / "Program Files" / "Druvanta");
    SCOPED_TRACE("first start");
    expect_registered(first);
    // The key is not deleted between the two runs, so the second has to overwrite the values of
    // the first; this folder's name also has a letter outside ASCII.
    const fs::path moved = register_from(temp.path() / utf8_path("Zo\xC3\xAB's apps"));
    // The first trace is still in scope, so a failure below shows both.
    SCOPED_TRACE("after the move");
    expect_registered(moved);
}

TEST(UrlSchemeRegistration, AnExtendedLengthStartIsRegisteredInThePlainForm) {
    TempDir temp;
    const fs::path dir = temp.path() / "long";
    fs::create_directories(dir);
    const fs::path exe = dir / "Druvanta.exe";
    fs::copy_file(REGISTER_SCHEME_PATH, exe);
    ASSERT_EQ(run_and_wait(L"\\\\?\\" + exe.native()), 0u);
    expect_registered(exe);
}

TEST(UrlSchemeRegistration, OnlyTheExtendedLengthPrefixIsRemoved) {
    // A network path needs more than a cut: \\?\UNC\server\share becomes \\server\share, with the
    // two leading backslashes put back. Paths without the prefix stay as they are.
    const struct { const wchar_t* reported; const wchar_t* plain; } cases[] = {
        {L"\\\\?\\C:\\Program Files\\Druvanta\\Druvanta.exe", L"C:\\Program Files\\Druvanta\\Druvanta.exe"},
        {L"C:\\Druvanta\\Druvanta.exe", L"C:\\Druvanta\\Druvanta.exe"},
        {L"\\\\?\\UNC\\server\\share\\Druvanta.exe", L"\\\\server\\share\\Druvanta.exe"},
        {L"\\\\server\\share\\Druvanta.exe", L"\\\\server\\share\\Druvanta.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows::without_extended_length_prefix(c.reported), c.plain);
}

}  // namespace
}  // namespace druvanta
