#include "gio_link_opener.hpp"

#include <filesystem>

#include <gio/gio.h>

namespace druvanta::linux_shell {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer) {
    // A desktop without a handler for the address is no failure of the page's call.
    g_autoptr(GError) error = nullptr;
    g_app_info_launch_default_for_uri_finish(result, &error);
}

void launch(const std::string& uri) { g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched, nullptr); }

}  // namespace

void GioLinkOpener::open_url(const std::string& url) { launch(url); }

void GioLinkOpener::reveal_item_in_dir(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    g_autoptr(GFile) file = g_file_new_for_path(folder.empty() ? "." : folder.c_str());
    g_autofree char* uri = g_file_get_uri(file);
    launch(uri);
}

}  // namespace druvanta::linux_shell
