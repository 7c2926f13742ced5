#include "druvanta/fetcher.hpp"

namespace druvanta {

BodyProgress FetchedBody::receive(BodySink& sink) {
    if (m_unreceived.empty()) {
        BodyItem item = next();
        if (auto* error = std::get_if<BodyError>(&item)) return std::move(*error);
        if (std::holds_alternative<BodyEnd>(item)) return BodyEnd{};
        m_unreceived = std::get<BodyChunk>(item).bytes;  // valid until next() is called again
    }
    const std::string_view part = m_unreceived.substr(0, kMostReceived);
    m_unreceived.remove_prefix(part.size());
    if (!sink.put(part)) return BodyError{std::string(kSinkRefused)};
    return BodyReceived{part.size()};
}

}  // namespace druvanta
