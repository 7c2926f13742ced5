#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatcher.hpp"
#include "druvanta/progress.hpp"
#include "event_hub.hpp"
#include "exit_hooks.hpp"
#include "http_settings.hpp"
#include "manifest_trust.hpp"
#include "main_thread.hpp"
#include "permission_rule.hpp"
#include "runtime_process.hpp"
#include "serial_operation_queue.hpp"

namespace druvanta {

// What a front end chooses; the rest of the application is the same for all of them.
struct ApplicationOptions {
    std::string release_base_url;
    HttpSettings http = HttpSettings::application();
    // The publisher's keys this build trusts; empty: manifests are not signed.
    std::vector<ReleaseKey> release_keys;
    // Called on the install worker before it waits for another process's change of the install
    // tree. May be empty.
    std::function<void()> on_wait_for_other_process;
    // Called on the install worker when an engine archive was unpacked from the file rather than
    // while it arrived, with the reason. May be empty.
    SlowPathObserver on_slow_path;

    // The release server this build was configured with (application_options.cpp, compiled
    // into each front end with its own DRUVANTA_RELEASE_BASE_URL).
    static ApplicationOptions compiled_in();
};

// The application as every front end runs it, assembled in this one place: where progress
// events go, the runtime child (stopped by the exit hooks), the queue of install operations
// and the dispatcher over both. A front end adds only its way of showing events and its loop.
// Built and used on the front end's main thread.
class Application {
public:
    // Events go to sink, which the front end renders itself (the command line).
    Application(ApplicationOptions options, ProgressSink& sink);
    // Events go through an event hub to the pages rule admits, delivered on main_thread (the
    // window).
    Application(ApplicationOptions options, MainThread& main_thread, const PermissionRule& rule);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Dispatcher& dispatcher() { return m_dispatcher; }
    RuntimeProcess& runtime() { return m_runtime; }
    ExitHooks& exit_hooks() { return m_exit_hooks; }
    // The window's event hub; none when the front end brought its own sink.
    EventHub* events() { return m_hub.get(); }

private:
    Application(ApplicationOptions options, std::unique_ptr<EventHub> hub, ProgressSink* sink);

    std::unique_ptr<EventHub> m_hub;
    std::unique_ptr<EmitterProgressSink> m_hub_sink;
    ProgressSink& m_sink;
    ExitHooks m_exit_hooks;
    RuntimeProcess m_runtime;
    SerialOperationQueue m_operations;
    Dispatcher m_dispatcher;
};

}  // namespace druvanta
