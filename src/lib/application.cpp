#include "application.hpp"

#include "progress_events.hpp"

namespace druvanta {

namespace {

OperationSettings operation_settings(ApplicationOptions options) {
    OperationSettings settings;
    settings.release_base_url = std::move(options.release_base_url);
    settings.http = std::move(options.http);
    settings.release_keys = std::move(options.release_keys);
    settings.on_wait_for_other_process = std::move(options.on_wait_for_other_process);
    settings.on_slow_path = std::move(options.on_slow_path);
    return settings;
}

}  // namespace

Application::Application(ApplicationOptions options, ProgressSink& sink)
    : Application(std::move(options), nullptr, &sink) {}

Application::Application(ApplicationOptions options, MainThread& main_thread, const PermissionRule& rule)
    : Application(std::move(options), std::make_unique<EventHub>(main_thread, rule), nullptr) {}

Application::Application(ApplicationOptions options, std::unique_ptr<EventHub> hub, ProgressSink* sink)
    : m_hub(std::move(hub)),
      m_hub_sink(m_hub ? std::make_unique<EmitterProgressSink>(*m_hub) : nullptr),
      m_sink(sink ? *sink : *m_hub_sink),
      m_operations(operation_settings(std::move(options)), m_sink),
      m_dispatcher({.operations = &m_operations, .runtime = &m_runtime}) {
    m_exit_hooks.add([this] { m_runtime.stop(); });
}

}  // namespace druvanta
