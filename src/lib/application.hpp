#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatcher.hpp"
#include "druvanta/progress.hpp"
#include "event_hub.hpp"
#include "exit_hooks.hpp"
#include "main_thread.hpp"
#include "operation_pipeline.hpp"
#include "permission_rule.hpp"
#include "runtime_process.hpp"
#include "serial_operation_queue.hpp"

namespace druvanta {

// The application as every front end runs it, assembled in this one place: where progress
// events go, the runtime child (stopped by the exit hooks), the queue of install operations
// and the dispatcher over both. A front end adds only its way of showing events and its loop.
// Built and used on the front end's main thread. The settings (the front end's compiled-in
// Configuration, with its own observers set) must outlive the application.
class Application {
public:
    // Events go to sink, which the front end renders itself (the command line).
    Application(const OperationSettings& settings, ProgressSink& sink);
    // Events go through an event hub to the pages rule admits, delivered on main_thread (the
    // window).
    Application(const OperationSettings& settings, MainThread& main_thread, const PermissionRule& rule);
    // Settings that end with the statement would be gone before the application.
    Application(OperationSettings&&, ProgressSink&) = delete;
    Application(OperationSettings&&, MainThread&, const PermissionRule&) = delete;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Dispatcher& dispatcher() { return m_dispatcher; }
    RuntimeProcess& runtime() { return m_runtime; }
    ExitHooks& exit_hooks() { return m_exit_hooks; }
    // The window's event hub; none when the front end brought its own sink.
    EventHub* events() { return m_hub.get(); }

private:
    Application(const OperationSettings& settings, std::unique_ptr<EventHub> hub, ProgressSink* sink);

    std::unique_ptr<EventHub> m_hub;
    std::unique_ptr<EmitterProgressSink> m_hub_sink;
    ProgressSink& m_sink;
    ExitHooks m_exit_hooks;
    RuntimeProcess m_runtime;
    SerialOperationQueue m_operations;
    Dispatcher m_dispatcher;
};

}  // namespace druvanta
