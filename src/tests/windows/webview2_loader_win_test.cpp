// Finding the WebView2 runtime, in a Wine prefix where none is installed.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "webview2_loader.hpp"

namespace druvanta::webview2 {
namespace {

using testing::TempDir;

constexpr wchar_t kRuntimeId[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kClients = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kRuntimeId;
const std::wstring kClientState = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + kRuntimeId;

constexpr char kNotInstalled[] = "the Microsoft Edge WebView2 Runtime is not installed";

bool key_exists(HKEY root, const std::wstring& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) return false;
    ::RegCloseKey(opened);
    return true;
}

// What the updater records for a per-user runtime, in the registry's 32-bit view; removed again
// so that the prefix stays without a runtime for the other tests.
class PerUserRecord {
public:
    PerUserRecord(const std::wstring& version, const std::wstring& folder) {
        set(kClients, L"pv", version);
        set(kClientState, L"EBWebView", folder);
    }
    ~PerUserRecord() {
        ::RegDeleteKeyExW(HKEY_CURRENT_USER, kClients.c_str(), KEY_WOW64_32KEY, 0);
        ::RegDeleteKeyExW(HKEY_CURRENT_USER, kClientState.c_str(), KEY_WOW64_32KEY, 0);
    }
    PerUserRecord(const PerUserRecord&) = delete;
    PerUserRecord& operator=(const PerUserRecord&) = delete;

private:
    static void set(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
        HKEY created = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ::RegCloseKey(created);
    }
};

TEST(WebView2LoaderTest, AFreshPrefixHasNoRuntime) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        ASSERT_FALSE(key_exists(root, kClients)) << "not a fresh prefix";
        ASSERT_FALSE(key_exists(root, kClientState)) << "not a fresh prefix";
    }
    TempDir program;
    const auto runtime = find_webview2_runtime(program.path());
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error(), kNotInstalled);
}

TEST(WebView2LoaderTest, ARecordedRuntimeCountsOnlyWhenNewEnoughAndLoadable) {
    TempDir program;
    TempDir runtime_folder;
    const std::wstring folder = runtime_folder.path().wstring();
    struct Case {
        std::wstring recorded_version;
        std::string reason;
    };
    const Case cases[] = {
        {L"0.0.0.0", kNotInstalled},  // the updater's mark of an uninstalled runtime
        {L"", kNotInstalled},
        {L"121.0.2277.128",
         "the Microsoft Edge WebView2 Runtime 121.0.2277.128 is older than 122.0.2365.46, the oldest this program works with"},
        {L"122.0.2365.45",
         "the Microsoft Edge WebView2 Runtime 122.0.2365.45 is older than 122.0.2365.46, the oldest this program works with"},
        // New enough, but the folder holds no runtime.
        {L"122.0.2365.46",
         "cannot load " + (runtime_folder.path() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").string()},
        {L"140.0.3485.44",
         "cannot load " + (runtime_folder.path() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recorded_version.begin(), c.recorded_version.end()));
        PerUserRecord record(c.recorded_version, folder);
        const auto runtime = find_webview2_runtime(program.path());
        ASSERT_FALSE(runtime);
        EXPECT_EQ(runtime.error(), c.reason);
    }
}

TEST(WebView2LoaderTest, ALoaderBesideTheProgramIsTakenFirst) {
    TempDir program;
    testing::write_file(program.path() / "WebView2Loader.dll", "not a library");
    const auto runtime = find_webview2_runtime(program.path());
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error(), "cannot load " + (program.path() / "WebView2Loader.dll").string());
}

TEST(WebView2LoaderTest, VersionsAreFourNumbers) {
    struct Case {
        std::wstring_view text;
        std::optional<RuntimeVersion> version;
    };
    const Case cases[] = {
        {L"122.0.2365.46", RuntimeVersion{122, 0, 2365, 46}},
        {L"86.0.616.0", RuntimeVersion{86, 0, 616, 0}},
        {L"0.0.0.0", std::nullopt},
        {L"", std::nullopt},
        {L"122.0.2365", std::nullopt},
        {L"122.0.2365.46.1", std::nullopt},
        {L"122.0..46", std::nullopt},
        {L"122.0.2365.46 ", std::nullopt},
        {L"122.0.x.46", std::nullopt},
        {L"1234567890.0.0.1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(parse_runtime_version(c.text), c.version);
    }
}

}  // namespace
}  // namespace druvanta::webview2
