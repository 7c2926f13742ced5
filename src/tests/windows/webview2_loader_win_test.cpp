// Finding the WebView2 runtime, in a Wine prefix where none is installed.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "webview2_loader.hpp"
#include "webview2_runtime_record.hpp"

namespace druvanta::webview2 {
namespace {

using testing::PerUserWebView2Record;
using testing::TempDir;

// Compared with the whole error text, so a change of the loader's wording has to be made here too.
constexpr char kNotInstalled[] = "the Microsoft Edge WebView2 Runtime is not installed";

TEST(WebView2LoaderTest, AFreshPrefixHasNoRuntime) {
    // A runtime recorded on the machine would change the result, so the test stops here and says
    // why.
    ASSERT_FALSE(testing::any_webview2_runtime_recorded()) << "not a fresh prefix";
    // An empty folder, so that no WebView2Loader.dll beside the program is found first.
    TempDir program;
    const auto runtime = find_webview2_runtime(program.path());
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error(), kNotInstalled);
}

TEST(WebView2LoaderTest, ARecordedRuntimeCountsOnlyWhenNewEnoughAndLoadable) {
    TempDir program;
    // Stays empty: a version that passes the check then fails at loading the DLL, which tells the
    // two refusals apart by their text.
    TempDir runtime_folder;
    const std::wstring folder = runtime_folder.path().wstring();
    struct Case {
        std::wstring recorded_version;
        std::string reason;
    };
    // The cases meet at the limit: 122.0.2365.45 is refused as too old, while 122.0.2365.46 gets
    // past the check and fails only because its DLL is absent.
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
        // Copying character by character is enough for the trace, since the versions are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.recorded_version.begin(), c.recorded_version.end()));
        // Lives for one pass of the loop: its destructor deletes the keys before the next case
        // writes its own, and also when an assertion leaves the test early.
        PerUserWebView2Record record(c.recorded_version, folder);
        const auto runtime = find_webview2_runtime(program.path());
        ASSERT_FALSE(runtime);
        EXPECT_EQ(runtime.error(), c.reason);
    }
}

TEST(WebView2LoaderTest, ALoaderBesideTheProgramIsTakenFirst) {
    TempDir program;
    // The file cannot be loaded, so the error names the path that was tried. An answer of "not
    // installed" would mean that the loader had passed over it.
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
        // Compares optionals: an empty one equals only another empty one, so a refused text cannot
        // pass as version zero.
        EXPECT_EQ(parse_runtime_version(c.text), c.version);
    }
}

}  // namespace
}  // namespace druvanta::webview2
