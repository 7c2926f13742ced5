// The window platform of the freedesktop desktop: GTK 3 with WebKitGTK, the GLib main loop, GIO
// for links and the XDG URL-scheme registration.
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "gio_link_opener.hpp"
#include "glib_main_thread.hpp"
#include "unix_instance_channel.hpp"
#include "url_scheme_registration.hpp"
#include "webkit_window.hpp"
#include "window_platform.hpp"

namespace druvanta {

namespace linux_shell {

namespace {

gboolean on_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

class GtkWindowPlatform final : public WindowPlatform {
public:
    std::vector<std::string> program_arguments(int argc, char** argv) override {
        return std::vector<std::string>(argv + 1, argv + argc);
    }

    MainThread& main_thread() override { return m_main_thread; }
    LinkOpener& link_opener() override { return m_opener; }

    std::unique_ptr<InstanceChannel> instance_channel(const AppSettings& settings) override {
        // Without a directory to keep it in, the channel's claim says so.
        return std::make_unique<UnixInstanceChannel>(instance_directory(settings.identifier).value_or(""), m_main_thread);
    }

    std::expected<void, std::string> open_display(const AppSettings& settings) override {
        // The program name and class match the desktop entry's StartupWMClass, so the desktop
        // shows the window under that entry. GTK sets the class while it starts, so it is set after.
        g_set_prgname(settings.identifier.c_str());
        if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
        gdk_set_program_class(settings.identifier.c_str());
        g_unix_signal_add(SIGINT, on_signal, nullptr);
        g_unix_signal_add(SIGTERM, on_signal, nullptr);
        g_unix_signal_add(SIGHUP, on_signal, nullptr);  // the terminal it was started from closed
        return {};
    }

    std::unique_ptr<DesktopWindow> create_window(WindowOptions options, EventHub& events) override {
        return std::make_unique<WebKitWindow>(
            WebKitWindow::Options{options.settings, std::move(options.user_scripts), options.automation,
                                  [] { gtk_main_quit(); }},
            m_main_thread, events);
    }

    std::expected<void, std::string> register_url_scheme(const AppSettings& settings) override {
        return druvanta::register_url_scheme(settings);
    }

    void run_loop(std::function<void()> on_ready) override {
        g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        }, &on_ready, nullptr);
        gtk_main();
    }

private:
    GlibMainThread m_main_thread;
    GioLinkOpener m_opener;
};

}  // namespace

}  // namespace linux_shell

std::unique_ptr<WindowPlatform> make_window_platform() { return std::make_unique<linux_shell::GtkWindowPlatform>(); }

}  // namespace druvanta
