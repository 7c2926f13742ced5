#include "desktop_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_settings.hpp"
#include "application.hpp"
#include "configuration.hpp"
#include "command_surface.hpp"
#include "deep_link.hpp"
#include "deep_link_handler.hpp"
#include "embedded_scripts.hpp"
#include "messages.hpp"
#include "permission_rule.hpp"
#include "self_updater.hpp"
#include "single_instance.hpp"

namespace druvanta {

namespace {

[[noreturn]] void end_process(ExitHooks& hooks, int status) {
    hooks.run();
    std::fflush(nullptr);
    // Background installs are abandoned, not awaited: their partial files stay as after a
    // crash, and markers are only ever replaced whole.
    std::_Exit(status);
}

// The self-update where the platform offers one and the build can check what it downloads.
std::unique_ptr<SelfUpdater> make_self_updater(const Configuration& configuration, WindowPlatform& platform) {
    SetupLauncher* launcher = platform.setup_launcher();
    const AppSettings& settings = configuration.shell;
    const OperationSettings& operations = configuration.operations;
    const auto own_version = parse_version(settings.version);
    if (launcher == nullptr || operations.release_keys.empty() || !own_version) return nullptr;
    const auto updates = launcher->updates_directory(settings.identifier);
    if (!updates) return nullptr;
    DesktopUpdateSettings update;
    update.own_version = *own_version;
    update.release_base_url = operations.release_base_url;
    update.http = operations.http;
    update.trust = ManifestTrust{operations.release_keys, *updates, {}};
    update.updates = *updates;
    return std::make_unique<SelfUpdater>(std::move(update),
                                         SelfUpdateTiming{settings.update_first_check, settings.update_interval},
                                         operations.clock, platform.main_thread(), *launcher);
}

// What a later start handed over, checked by the deep-link handler: a link or nothing brings
// the window to the front, anything else is only noted.
void take_handover(DeepLinkHandler& deep_links, DesktopWindow& window, const AppSettings& settings,
                   std::string_view message) {
    if (deep_links.take_handover(message) == DeepLinkHandler::Handover::Refused) {
        std::fprintf(stderr, "%s\n",
                     messages::handover_ignored(messages::handover_not_a_link(settings.url_scheme)).c_str());
        return;
    }
    window.present();
}

}  // namespace

int run_desktop_shell(int argc, char** argv, WindowPlatform& platform) {
    // 1. The configuration, compiled in.
    const Configuration configuration = Configuration::compiled_in();
    const AppSettings& settings = configuration.shell;
    const std::vector<std::string> arguments = platform.program_arguments(argc, argv);
    const bool automation = automation_requested(settings, arguments);

    // 2. The link opener and its page script, after the page bridge it calls through.
    LinkOpener& opener = platform.link_opener();
    std::vector<std::string> scripts = {embedded_script(Script::PageBridge), embedded_script(Script::LinkOpener)};
    // 3. The deep-link handler.
    const auto deep_link = deep_link_from_arguments(arguments, settings.url_scheme);
    // One window per user: a later start hands its link to the running one and ends here. When
    // neither can be done, this start runs a window of its own, as it would without the rule.
    std::unique_ptr<InstanceChannel> instance = platform.instance_channel(settings);
    if (auto claimed = instance->claim(deep_link.value_or("")); !claimed) {
        std::fprintf(stderr, "%s\n", messages::instance_unavailable(claimed.error()).c_str());
        instance.reset();
    } else if (*claimed == InstanceChannel::Claim::HandedOver) {
        return 0;
    }

    const auto rule = PermissionRule::for_dashboard(settings.window.label, settings.dashboard_url);
    if (!rule) {
        std::fprintf(stderr, "%s\n", messages::build_failed("the dashboard address is not an http or https URL").c_str());
        return 1;
    }
    // 4-5. The managed state (the runtime child, stopped by the exit handler) and the command
    // dispatcher, as every front end has them.
    Application app(configuration.operations, platform.main_thread(), *rule);
    EventHub& events = *app.events();
    ExitHooks& exit_hooks = app.exit_hooks();
    DeepLinkHandler deep_links(settings.url_scheme, deep_link, events);

    // 7. Build the application: the window system and its display.
    if (auto opened = platform.open_display(settings); !opened) {
        std::fprintf(stderr, "%s\n", messages::build_failed(opened.error()).c_str());
        return 1;
    }

    std::unique_ptr<DesktopWindow> window;
    std::unique_ptr<CommandSurface> surface;
    const std::unique_ptr<SelfUpdater> updater = make_self_updater(configuration, platform);
    platform.run_loop([&] {
        // 8. On the loop's ready event: the window "main", then the setup hook.
        window = platform.create_window({settings, scripts, automation}, events);
        surface = std::make_unique<CommandSurface>(CommandSurface::Parts{
            settings, *rule, app.dispatcher(), *window, opener, events, deep_links});
        window->set_command_surface(*surface);
        if (auto registered = platform.register_url_scheme(settings); !registered) {
            std::fprintf(stderr, "%s\n", messages::setup_failed(registered.error()).c_str());
            end_process(exit_hooks, 1);
        }
        // 9. The dashboard.
        window->show();
        window->load(settings.dashboard_url);
        if (updater) updater->start();
        if (instance) {
            instance->listen([&](std::string message) { take_handover(deep_links, *window, settings, message); });
        }
    });
    // The window closed: a verified update waiting for this moment runs now, detached.
    if (updater) updater->on_window_closed();
    end_process(exit_hooks, 0);
}

}  // namespace druvanta
