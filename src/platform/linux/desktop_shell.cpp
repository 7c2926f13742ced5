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
#include "command_surface.hpp"
#include "deep_link.hpp"
#include "dispatcher.hpp"
#include "embedded_scripts.hpp"
#include "event_hub.hpp"
#include "exit_hooks.hpp"
#include "gio_link_opener.hpp"
#include "glib_main_thread.hpp"
#include "install_operations.hpp"
#include "http_settings.hpp"
#include "messages.hpp"
#include "permission_rule.hpp"
#include "progress_events.hpp"
#include "runtime_process.hpp"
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
    EventHub events(main_thread, *rule);
    EmitterProgressSink sink(events);
    ExitHooks exit_hooks;

    // 4. The managed state: the runtime child, stopped by the exit handler.
    RuntimeProcess runtime;
    exit_hooks.add([&runtime] { runtime.stop(); });

    // 5. The command dispatcher.
    OperationSettings operation_settings;
    operation_settings.release_base_url = settings.release_base_url;
    operation_settings.http = HttpSettings::application();
    auto operations = std::make_unique<InstallOperations>(std::move(operation_settings), sink);
    Dispatcher dispatcher({.operations = operations.get(), .runtime = &runtime});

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

    std::unique_ptr<WebKitWindow> window;
    std::unique_ptr<CommandSurface> surface;
    std::function<void()> on_ready = [&] {
        // 8. On the loop's ready event: the window "main", then the setup hook.
        window = std::make_unique<WebKitWindow>(
            WebKitWindow::Options{settings, scripts, automation, [] { gtk_main_quit(); }}, main_thread, events);
        surface = std::make_unique<CommandSurface>(CommandSurface::Parts{
            settings, *rule, dispatcher, *window, opener, events, deep_link});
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
