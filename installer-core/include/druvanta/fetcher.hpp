#pragma once

#include <cstddef>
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

// The store's memory a body is received into: blocks of a bounded pool, written in place so
// that each byte of an artifact is copied once, from the transport's own buffer. Used by one
// thread, the one that calls FetchedBody::receive.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Waits until size bytes (at most one block's worth are promised) can be put without
    // waiting: a transport calls it before it runs, so that the store's pace is not counted as
    // the transfer's. False once the store wants no more bytes.
    [[nodiscard]] virtual bool make_room(std::size_t size) = 0;
    // The bytes put() takes now without waiting.
    [[nodiscard]] virtual std::size_t room() const = 0;
    // Copies bytes into the store's blocks, waiting for a block if room() is short. False once
    // the store wants no more bytes (they are then dropped).
    [[nodiscard]] virtual bool put(std::string_view bytes) = 0;
};

// The failure a body answers when its sink refused its bytes.
inline constexpr std::string_view kSinkRefused = "the store stopped receiving";

// What one receive() call did: the bytes it put into the sink (one chunk, which a transport
// may deliver empty), or the end.
struct BodyReceived { std::size_t size; };
using BodyProgress = std::variant<BodyReceived, BodyError, BodyEnd>;

// A response body that is being received. Pull-style: each next() blocks until the transport
// delivers the next item. Only the current chunk is held.
class FetchedBody {
public:
    virtual ~FetchedBody() = default;
    // The exact size the server announced, when it announced one.
    virtual std::optional<std::uint64_t> content_length() const = 0;
    virtual BodyItem next() = 0;
    // The next chunk, put into sink instead of handed over: what the store calls. The bytes of
    // one call are one chunk, as next() would have answered them. This default copies next()'s
    // chunk into sink, a chunk larger than kMostReceived in several calls (so that the store's
    // blocks can go on while the rest waits); a transport that can write its bytes into sink
    // directly does so. A sink that refuses ends the body with a BodyError. Blocking.
    static constexpr std::size_t kMostReceived = 1024 * 1024;
    virtual BodyProgress receive(BodySink& sink);

private:
    std::string_view m_unreceived;  // what receive() has not put yet of next()'s last chunk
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
