// druvanta-cli.exe carries its icon, its application manifest and version information from the
// project's one version.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "druvanta/utf16.hpp"

namespace druvanta {
namespace {

const std::wstring kCli = std::filesystem::path(DRUVANTA_CLI_PATH).native();

// The program loaded as data, for its resources; freed when dropped.
class Resources {
public:
    // Mapping the file as data runs none of its code, yet lets the resource functions find their
    // way in it.
    Resources() : m_module(::LoadLibraryExW(kCli.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Resources() {
        if (m_module != nullptr) ::FreeLibrary(m_module);
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    bool loaded() const { return m_module != nullptr; }
    // The bytes of a resource; empty when there is none.
    std::string bytes(const wchar_t* type, const wchar_t* name) const {
        // FindResourceW takes the name before the type, the reverse of this method's order.
        const HRSRC found = ::FindResourceW(m_module, name, type);
        if (found == nullptr) return {};
        const HGLOBAL data = ::LoadResource(m_module, found);
        const void* start = data != nullptr ? ::LockResource(data) : nullptr;
        // The locked bytes belong to the loaded module, so they are copied out to outlive it. The
        // length comes from the resource itself, because the data need not end in a NUL.
        return start ? std::string(static_cast<const char*>(start), ::SizeofResource(m_module, found)) : std::string();
    }
private:
    HMODULE m_module;
};

TEST(CliResources, TheManifestAsksForUtf8LongPathsPerMonitorDpiAndTheInvokersRights) {
    const Resources resources;
    ASSERT_TRUE(resources.loaded()) << ::GetLastError();
    const std::string manifest = resources.bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    // Each part is matched as exact text, so spacing and attribute order count. The manifest's
    // version has four numbers: 1.2.3 is looked for as 1.2.3.0.
    for (const char* part : {R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
                             R"(<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>)",
                             R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
                             R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>)",
                             R"(name="com.druvanta.desktop.druvanta-cli" version=")" DRUVANTA_VERSION R"(.0")"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

TEST(CliResources, TheIconIsTheApplicationIcon) {
    const Resources resources;
    ASSERT_TRUE(resources.loaded());
    // RT_GROUP_ICON 1: the directory of the icon's images, one per size in icons/icon.ico.
    const std::string group = resources.bytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
    // The directory starts with three 16-bit words: reserved, type and image count. The count is
    // little-endian, so its low byte is at offset 4, and six bytes must be there before it is
    // read.
    ASSERT_GE(group.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(group[4]), 5u);  // icons/icon.ico holds five images
}

TEST(CliResources, VersionInformationIsTheProjectVersion) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(kCli.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(kCli.c_str(), 0, size, info.data()));
    // Looks up one named string in the version block. A missing or empty entry gives an empty
    // string, which then fails the comparison instead of reading through a null pointer.
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        // The table's key is language 0409 (U.S. English) followed by code page 04B0 (1200,
        // Unicode); strings stored under another key are not found.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) return std::string();
        // The length counts the closing NUL, so "1.2.3" reports 6 and 5 characters are kept.
        return utf8_from_utf16(std::wstring_view(value, length - 1));
    };
    EXPECT_EQ(text(L"ProductVersion"), DRUVANTA_VERSION);
    EXPECT_EQ(text(L"FileVersion"), DRUVANTA_VERSION);
    EXPECT_EQ(text(L"OriginalFilename"), "druvanta-cli.exe");
    EXPECT_EQ(text(L"ProductName"), "Druvanta");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block is the binary version record, stored apart from the strings above, so the two
    // could disagree. The pointer leads into info, which must stay alive while it is used.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each 32-bit half packs two numbers: 0x00010002 and 0x00030000 give "1.2.3". The fourth
    // number, in the low word of the second half, is not compared.
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, DRUVANTA_VERSION);
}

}  // namespace
}  // namespace druvanta
