#include "url_scheme_registration.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "desktop_entry.hpp"

namespace druvanta {

namespace fs = std::filesystem;

namespace {

std::expected<std::string, std::string> executable_path() {
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("cannot determine the executable's path: " + error.message());
    return path.string();
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written beside the entry and renamed over it, so the desktop never reads half a file.
std::expected<void, std::string> write_file(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) return std::unexpected("cannot write " + temporary.string() + ": " + std::strerror(errno));
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return std::unexpected("cannot write " + path.string() + ": " + error.message());
    }
    return {};
}

}  // namespace

std::expected<void, std::string> register_url_scheme(const AppSettings& settings) {
    auto exe = executable_path();
    if (!exe) return std::unexpected(exe.error());
    auto entry = desktop_entry(settings, *exe);
    if (!entry) return std::unexpected(entry.error());

    const fs::path applications = fs::path(g_get_user_data_dir()) / "applications";
    std::error_code error;
    fs::create_directories(applications, error);
    if (error) return std::unexpected("cannot create " + applications.string() + ": " + error.message());
    const fs::path entry_path = applications / (settings.identifier + ".desktop");
    if (read_all(entry_path) != *entry) {
        if (auto written = write_file(entry_path, *entry); !written) return written;
    }

    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(entry_path.c_str());
    if (!info) return std::unexpected("cannot read " + entry_path.string());
    g_autoptr(GError) gerror = nullptr;
    const std::string mime = scheme_mime_type(settings.url_scheme);
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), mime.c_str(), &gerror)) {
        return std::unexpected("cannot make " + entry_path.filename().string() + " the handler of " + mime + ": " +
                               gerror->message);
    }
    return {};
}

}  // namespace druvanta
