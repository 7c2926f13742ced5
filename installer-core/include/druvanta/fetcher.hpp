#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "druvanta/installer_error.hpp"

namespace druvanta {

// One item of a body, in body order.
struct BodyChunk { std::string_view bytes; };  // valid until the next call to next()
struct BodyError { std::string message; };     // the transport's failure text; ends the body
struct BodyEnd {};
using BodyItem = std::variant<BodyChunk, BodyError, BodyEnd>;

// A response body that is being received. Pull-style: each next() blocks until the transport
// delivers the next item. Only the current chunk is held.
class FetchedBody {
public:
    virtual ~FetchedBody() = default;
    // The exact size the server announced, when it announced one.
    virtual std::optional<std::uint64_t> content_length() const = 0;
    virtual BodyItem next() = 0;
};

// Opens an artifact URL for the store without the store knowing HTTP.
class ArtifactFetcher {
public:
    virtual ~ArtifactFetcher() = default;
    // The body, or the Network error {url as passed, the transport's failure text} when the
    // request cannot be sent or the status is from 400 to 599. Blocks until the status arrives.
    [[nodiscard]] virtual Result<std::unique_ptr<FetchedBody>> fetch(const std::string& url) = 0;
};

}  // namespace druvanta
