#include "url_scheme_registration.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "desktop_entry.hpp"
#include "xdg_scheme_registration.hpp"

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

// The program an entry's Exec line starts, as an absolute path; none for an entry that cannot be
// read or whose program is not given by an absolute path.
std::optional<fs::path> entry_program(const fs::path& entry) {
    g_autoptr(GKeyFile) file = g_key_file_new();
    if (!g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    g_autofree char* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    if (!exec) return std::nullopt;
    g_auto(GStrv) argv = nullptr;
    if (!g_shell_parse_argv(exec, nullptr, &argv, nullptr) || !argv[0] || argv[0][0] != '/') return std::nullopt;
    return fs::path(argv[0]);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// The system-wide entry of the identifier, if one starts executable.
std::optional<fs::path> system_entry_starting(const std::string& desktop_id, const fs::path& executable) {
    for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
        const fs::path entry = fs::path(*dir) / "applications" / desktop_id;
        const auto program = entry_program(entry);
        if (program && same_file(*program, executable)) return entry;
    }
    return std::nullopt;
}

// A user entry this app wrote (it names the scheme and the window class) and that would now
// mislead: it hides the package's entry, or its program is gone.
bool is_own_entry(const fs::path& entry, const AppSettings& settings) {
    const std::string content = read_all(entry);
    return content.starts_with("[Desktop Entry]\n") &&
           content.find("\nMimeType=" + scheme_mime_type(settings.url_scheme) + ";\n") != std::string::npos &&
           content.find("\nStartupWMClass=" + settings.identifier + "\n") != std::string::npos;
}

std::expected<void, std::string> make_default_handler(GDesktopAppInfo* info, const std::string& name,
                                                      const AppSettings& settings) {
    if (!info) return std::unexpected("cannot read " + name);
    g_autoptr(GError) gerror = nullptr;
    const std::string mime = scheme_mime_type(settings.url_scheme);
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), mime.c_str(), &gerror)) {
        return std::unexpected("cannot make " + name + " the handler of " + mime + ": " + gerror->message);
    }
    return {};
}

}  // namespace

std::expected<void, std::string> register_url_scheme_for(const AppSettings& settings, const std::string& executable_path) {
    const std::string package_id = settings.identifier + ".desktop";
    const fs::path applications = fs::path(g_get_user_data_dir()) / "applications";
    const fs::path user_entry = applications / (settings.identifier + "-user.desktop");
    std::error_code error;

    // Earlier versions wrote the user entry under the package's name, where it hides the
    // package's own entry (and outlives the program it names).
    const fs::path old_user_entry = applications / package_id;
    if (fs::exists(old_user_entry, error) && is_own_entry(old_user_entry, settings)) fs::remove(old_user_entry, error);

    if (const auto system_entry = system_entry_starting(package_id, executable_path)) {
        if (fs::exists(user_entry, error) && is_own_entry(user_entry, settings)) fs::remove(user_entry, error);
        g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(system_entry->c_str());
        return make_default_handler(info, system_entry->filename().string(), settings);
    }

    auto entry = desktop_entry(settings, executable_path);
    if (!entry) return std::unexpected(entry.error());
    fs::create_directories(applications, error);
    if (error) return std::unexpected("cannot create " + applications.string() + ": " + error.message());
    if (read_all(user_entry) != *entry) {
        if (auto written = write_file(user_entry, *entry); !written) return written;
    }
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(user_entry.c_str());
    return make_default_handler(info, user_entry.filename().string(), settings);
}

std::expected<void, std::string> register_url_scheme(const AppSettings& settings) {
    auto exe = executable_path();
    if (!exe) return std::unexpected(exe.error());
    return register_url_scheme_for(settings, *exe);
}

}  // namespace druvanta
