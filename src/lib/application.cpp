/*
 * Wires the event sink, runtime process, operation queue and dispatcher together. Both public
 * constructors end in the private one, which needs a hub or a sink: with neither, m_sink would be
 * bound through a null pointer.
 */
#include "application.hpp"

#include "progress_events.hpp"

namespace druvanta {

Application::Application(const OperationSettings& settings, ProgressSink& sink) : Application(settings, nullptr, &sink) {}

Application::Application(const OperationSettings& settings, MainThread& main_thread, const PermissionRule& rule)
    : Application(settings, std::make_unique<EventHub>(main_thread, rule), nullptr) {}

// Members are destroyed in reverse order of declaration, so the queue finishes its commands while
// the runtime, sink and hub still exist.
Application::Application(const OperationSettings& settings, std::unique_ptr<EventHub> hub, ProgressSink* sink)
    : m_hub(std::move(hub)),
      m_hub_sink(m_hub ? std::make_unique<EmitterProgressSink>(*m_hub) : nullptr),
      m_sink(sink ? *sink : *m_hub_sink),
      m_operations(settings, m_sink),
      m_dispatcher({.env = settings.env, .platform = settings.platform, .operations = &m_operations,
                    .runtime = &m_runtime}) {
    m_exit_hooks.add([this] { m_runtime.stop(); });
}

}  // namespace druvanta
