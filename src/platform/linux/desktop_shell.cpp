#include "desktop_shell.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "app_settings.hpp"
#include "application.hpp"
#include "command_surface.hpp"
#include "deep_link.hpp"
#include "embedded_scripts.hpp"
#include "gio_link_opener.hpp"
#include "glib_main_thread.hpp"
#include "messages.hpp"
#include "permission_rule.hpp"
#include "webkit_window.hpp"
#include "url_scheme_registration.hpp"

namespace druvanta::linux_shell {

namespace {

[[noreturn]] void end_process(ExitHooks& hooks, int status) {
    hooks.run();
    std::fflush(nullptr);
    // Background installs are abandoned, not awaited: their partial files stay as after a
    // crash, and markers are only ever replaced whole.
    std::_Exit(status);
}

gboolean on_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run_desktop_shell(int argc, char** argv) {
    // 1. The configuration, compiled in.
    const AppSettings settings = AppSettings::compiled_in();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool automation = false;
    for (const auto& argument : arguments) automation |= settings.automation_allowed && argument == "--automation";

    // 2. The link opener and its page script, after the page bridge it calls through.
    GioLinkOpener opener;
    std::vector<std::string> scripts = {embedded_script(Script::PageBridge), embedded_script(Script::LinkOpener)};
    // 3. The deep-link handler.
    const auto deep_link = deep_link_from_arguments(arguments, settings.url_scheme);

    const auto rule = PermissionRule::for_dashboard(settings.window.label, settings.dashboard_url);
    if (!rule) {
        std::fprintf(stderr, "%s\n", messages::build_failed("the dashboard address is not an http or https URL").c_str());
        return 1;
    }
    GlibMainThread main_thread;
    // 4-5. The managed state (the runtime child, stopped by the exit handler) and the command
    // dispatcher, as every front end has them.
    ApplicationOptions options;
    options.release_base_url = settings.release_base_url;
    Application app(std::move(options), main_thread, *rule);
    EventHub& events = *app.events();
    ExitHooks& exit_hooks = app.exit_hooks();

    // 7. Build the application: the toolkit and its display.
    // The program name and class match the desktop entry's StartupWMClass, so the desktop shows
    // the window under that entry. GTK sets the class while it starts, so it is set after.
    g_set_prgname(settings.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s\n", messages::build_failed("cannot open the display").c_str());
        return 1;
    }
    gdk_set_program_class(settings.identifier.c_str());
    g_unix_signal_add(SIGINT, on_signal, nullptr);
    g_unix_signal_add(SIGTERM, on_signal, nullptr);
    g_unix_signal_add(SIGHUP, on_signal, nullptr);  // the terminal it was started from closed

    std::unique_ptr<WebKitWindow> window;
    std::unique_ptr<CommandSurface> surface;
    std::function<void()> on_ready = [&] {
        // 8. On the loop's ready event: the window "main", then the setup hook.
        window = std::make_unique<WebKitWindow>(
            WebKitWindow::Options{settings, scripts, automation, [] { gtk_main_quit(); }}, main_thread, events);
        surface = std::make_unique<CommandSurface>(CommandSurface::Parts{
            settings, *rule, app.dispatcher(), *window, opener, events, deep_link});
        window->set_command_surface(*surface);
        if (auto registered = register_url_scheme(settings); !registered) {
            std::fprintf(stderr, "%s\n", messages::setup_failed(registered.error()).c_str());
            end_process(exit_hooks, 1);
        }
        // 9. The dashboard.
        window->show();
        window->load(settings.dashboard_url);
    };
    g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }, &on_ready, nullptr);

    gtk_main();
    end_process(exit_hooks, 0);
}

}  // namespace druvanta::linux_shell
