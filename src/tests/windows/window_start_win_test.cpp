// druvanta-e2e.exe where the WebView2 runtime is missing or does not start: no window, nothing
// started, exit status 1 and one line that names the runtime and where to get it. Run without a
// display, so that Wine's message box returns at once.
#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "program_runner.hpp"
#include "temp_dir.hpp"
#include "webview2_runtime_record.hpp"

namespace druvanta {
namespace {

using testing::TempDir;

constexpr char kGetIt[] = "; get it from https://developer.microsoft.com/microsoft-edge/webview2/\n";

std::filesystem::path local_app_data() {
    PWSTR path = nullptr;
    EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
    std::filesystem::path folder(path != nullptr ? path : L"");
    ::CoTaskMemFree(path);
    return folder;
}

// Signs that the start-up went past the runtime: the web data folder the runtime would fill, and
// the URL scheme that the setup hook registers once the window exists.
class WindowStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testing::any_webview2_runtime_recorded()) << "not a fresh prefix";
        std::filesystem::remove_all(m_web_data);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\druvanta");
    }
    void TearDown() override { testing::set_process_variable("DRUVANTA_FAILING_RUNTIME", nullptr); }

    // The program's error output; its standard output must stay empty.
    std::string run_window(int expected_status) {
        const auto errors = m_home.path() / "errors.txt";
        const auto run = testing::run_with_home(DRUVANTA_E2E_PATH, "", m_home.path(), errors);
        EXPECT_EQ(run.status, expected_status);
        EXPECT_EQ(run.out, "");
        return testing::read_file(errors);
    }

    void expect_nothing_started() {
        EXPECT_FALSE(std::filesystem::exists(m_web_data)) << "the runtime was handed a folder";
        EXPECT_FALSE(testing::registry_key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\druvanta", 0))
            << "the setup hook ran";
    }

    TempDir m_home;
    const std::filesystem::path m_web_data = local_app_data() / DRUVANTA_APP_IDENTIFIER;
};

TEST_F(WindowStartTest, WithoutARuntimeNothingStartsAndTheUserLearnsWhereToGetIt) {
    EXPECT_EQ(run_window(1), std::string("error while building Druvanta desktop: the Microsoft Edge WebView2 Runtime is "
                                         "not installed") + kGetIt);
    expect_nothing_started();
}

TEST_F(WindowStartTest, ARuntimeThatDoesNotStartIsReportedWithItsErrorCode) {
    // A runtime new enough, whose entry fails at once or in its answer.
    TempDir runtime;
    const auto dll = runtime.path() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    std::filesystem::create_directories(dll.parent_path());
    std::filesystem::copy_file(FAILING_RUNTIME_PATH, dll);
    testing::PerUserWebView2Record record(L"122.0.2365.46", runtime.path().wstring());
    struct Case {
        const char* setting;
        const char* code;
    };
    for (const Case& c : {Case{"now:0x80070005", "0x80070005"}, Case{"later:0x8007000E", "0x8007000E"}}) {
        SCOPED_TRACE(c.setting);
        testing::set_process_variable("DRUVANTA_FAILING_RUNTIME", c.setting);
        EXPECT_EQ(run_window(1), std::string("error while building Druvanta desktop: the Microsoft Edge WebView2 "
                                             "Runtime failed to start (error ") +
                                     c.code + ")" + kGetIt);
        expect_nothing_started();
    }
}

}  // namespace
}  // namespace druvanta
