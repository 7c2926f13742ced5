#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "answer.hpp"
#include "fixture_server.hpp"
#include "http_client.hpp"
#include "release_client.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::FixtureServer;

// The one-second stall bound shows up in expected messages as "no data received for 1 s", so
// changing it here means changing those texts too.
HttpSettings test_settings() {
    HttpSettings settings;
    settings.connect_timeout = std::chrono::seconds(5);
    settings.stall_timeout = std::chrono::seconds(1);
    return settings;
}

// A failure's text as the page would be answered with it.
std::string text_of(const OperationError& error) { return Answer::failure(error).message; }

// The settings are taken by value, so a test can go on changing its own copy for the next client
// without touching one already built.
std::shared_ptr<HttpClient> client(HttpSettings settings = test_settings()) {
    return build_http_client(std::move(settings)).value();
}

// Folds both outcomes into one string, so a single comparison covers them and a surprise is
// printed in full. Each call builds a new client, which also lets it see proxy variables set just
// before. The body may be up to 1048576 bytes.
std::string text_or_failure(const std::string& url) {
    const auto text = client()->fetch_text(url, 1 << 20, "too large");
    return text ? *text : "failure: " + text.error().message;
}

// A smallest complete manifest, used where the test is about the status and not the content.
const char* kRuntimeManifest =
    R"({"latest":"0.4.1","minimumSupported":"0.3.0","releaseDate":"d","artifacts":[]})";

// All trailing slashes go, not just one: three are given here and the path still starts with a
// single slash.
TEST(ReleaseClient, ManifestUrlsTrimTheBase) {
    EXPECT_EQ(runtime_manifest_url("https://h.example///"), "https://h.example/releases/runtime/latest/manifest.json");
    EXPECT_EQ(engine_manifest_url("https://h.example", "cuda"), "https://h.example/releases/engines/cuda/latest/manifest.json");
}

TEST(ReleaseClient, StatusFailuresNameCodeReasonAndUrl) {
    FixtureServer server([](httplib::Server& s) {
        s.Get("/releases/runtime/latest/manifest.json", [](const auto&, auto& res) { res.status = 404; });
        s.Get("/artifact", [](const auto&, auto& res) { res.status = 503; res.set_content("down", "text/plain"); });
    });
    // The slash added to the base must not appear doubled in the URL that the failure names.
    const auto manifest = fetch_runtime_manifest(*client(), server.base() + "/");
    EXPECT_EQ(text_of(manifest.error()), "HTTP status client error (404 Not Found) for url (" + server.base() +
                                             "/releases/runtime/latest/manifest.json)");
    // An error status counts as a failure of the release server, unlike the unreadable or
    // oversized manifests in the next test, which are installer errors.
    EXPECT_TRUE(manifest.error().is<OperationError::ReleaseServer>());
    HttpArtifactFetcher fetcher(client());
    const std::string url = server.base() + "/artifact";
    // The fetcher puts its own prefix with the URL before the client's text, so the URL appears
    // twice.
    EXPECT_EQ(fetcher.fetch(url).error().message(),
              "network error fetching " + url + ": HTTP status server error (503 Service Unavailable) for url (" + url + ")");
}

// A manifest's bytes reach the decoder as they came: text that is not UTF-8 is a bad manifest,
// never a version name with U+FFFD in it.
TEST(ReleaseClient, ManifestBodiesAreDecodedAsTheyCame) {
    FixtureServer server([](httplib::Server& s) {
        s.Get("/not-utf8/releases/runtime/latest/manifest.json", [](const auto&, auto& res) {
            // The raw literal is interrupted for the 0xFF byte because escapes are not processed
            // inside it. Sixteen characters, {"latest":"0.4.1, come before that byte, hence column
            // 17 in the expected message.
            res.set_content(R"({"latest":"0.4.1)" "\xFF" R"(","minimumSupported":"0","releaseDate":"d","artifacts":[]})", "application/json");
        });
        s.Get("/bad/releases/runtime/latest/manifest.json", [](const auto&, auto& res) { res.set_content("<html>", "text/html"); });
        s.Get("/big/releases/runtime/latest/manifest.json", [](const auto&, auto& res) {
            // 2097152 spaces, twice the 1048576 bytes a manifest may have, so the size is reported
            // before any parsing error could be.
            res.set_content(std::string(2 << 20, ' '), "application/json");
        });
        s.Get("/304/releases/runtime/latest/manifest.json", [](const auto&, auto& res) {
            // The status sent is 299, whatever the path says: an unusual code in the 2xx range
            // still counts as success and its manifest is decoded.
            res.status = 299;
            res.set_content(kRuntimeManifest, "application/json");
        });
    });
    const auto not_utf8 = fetch_runtime_manifest(*client(), server.base() + "/not-utf8");
    // Should the bytes be decoded after all, the comparison fails showing the version name they
    // turned into.
    EXPECT_EQ(not_utf8 ? "decoded as " + not_utf8->latest : text_of(not_utf8.error()),
              "bad manifest: Invalid encoding in string at line 1 column 17");
    EXPECT_EQ(text_of(fetch_runtime_manifest(*client(), server.base() + "/bad").error()),
              "bad manifest: Invalid value at line 1 column 1");
    const auto big = fetch_runtime_manifest(*client(), server.base() + "/big");
    EXPECT_EQ(text_of(big.error()), "bad manifest: body larger than 1048576 bytes");
    EXPECT_TRUE(big.error().is<InstallerError>());
    EXPECT_EQ(fetch_runtime_manifest(*client(), server.base() + "/304").value().latest, "0.4.1");
}

// The number in the path is how many redirects are still to come: /hop/10 leads through /hop/9
// down to /hop/0, which is ten redirects and then the body. /hop/11 needs one more and fails.
TEST(HttpClient, FollowsTenRedirectsAndFailsOnTheEleventh) {
    FixtureServer server([](httplib::Server& s) {
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) res.set_content("arrived", "text/plain");
            else res.set_redirect("/hop/" + std::to_string(left - 1));
        });
    });
    EXPECT_EQ(text_or_failure(server.base() + "/hop/10"), "arrived");
    // Just the start of the message is compared, up to "/hop/", so the test does not fix which hop
    // is named.
    EXPECT_TRUE(text_or_failure(server.base() + "/hop/11").starts_with("failure: error following redirect for url (" +
                                                                        server.base() + "/hop/")) << text_or_failure(server.base() + "/hop/11");
}

TEST(HttpClient, BodiesStreamWithOrWithoutAnnouncedLength) {
    FixtureServer server([](httplib::Server& s) {
        s.Get("/chunked", [](const auto&, httplib::Response& res) {
            // With chunked encoding no length is announced, so content_length() has to be empty
            // rather than zero. done() sends the closing chunk that lets the client tell a
            // finished body from a cut one.
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                sink.write("abc", 3);
                sink.write("def", 3);
                sink.done();
                return true;
            });
        });
        s.Get("/sized", [](const auto&, auto& res) { res.set_content(std::string(100000, 'x'), "application/octet-stream"); });
    });
    HttpArtifactFetcher fetcher(client());
    // Reads until the first item that is not a chunk and expects it to be the regular end, so a
    // body that breaks off fails here even if its bytes happen to match.
    const auto read_all = [](FetchedBody& body) {
        std::string bytes;
        BodyItem item = body.next();
        for (; std::holds_alternative<BodyChunk>(item); item = body.next()) bytes.append(std::get<BodyChunk>(item).bytes);
        EXPECT_TRUE(std::holds_alternative<BodyEnd>(item));
        return bytes;
    };
    auto chunked = fetcher.fetch(server.base() + "/chunked").value();
    EXPECT_EQ(chunked->content_length(), std::nullopt);
    EXPECT_EQ(read_all(*chunked), "abcdef");
    auto sized = fetcher.fetch(server.base() + "/sized").value();
    EXPECT_EQ(sized->content_length(), 100000u);
    EXPECT_EQ(read_all(*sized), std::string(100000, 'x'));
}

// A sink that keeps what it is given and has little room, as a pool whose block is nearly full.
class KeepingSink : public BodySink {
public:
    // Grants the request whatever its size and counts it, so the test can compare the count with
    // the number of chunks received.
    bool make_room(std::size_t) override { return ++made_room > 0; }
    // The same figure is given however much was put, and it is smaller than the 64 KiB receive
    // buffer the test sets. put() nevertheless takes whatever it is handed.
    std::size_t room() const override { return 10000; }
    bool put(std::string_view bytes) override {
        received.append(bytes);
        return true;
    }
    std::string received;
    int made_room = 0;
};

TEST(HttpClient, ReceivePutsEachChunkIntoTheSinkAsNextWouldHandItOver) {
    std::string content(300000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the buffer size, so a lost,
    // doubled or swapped chunk shows up. The byte at 65536, for example, is 175, while the one at
    // 0 is 0.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    FixtureServer server([&](httplib::Server& s) {
        s.Get("/sized", [&](const auto&, auto& res) { res.set_content(content, "application/octet-stream"); });
    });
    HttpSettings settings = test_settings();
    // 300000 bytes do not fit in four buffers of 65536, so the loop below has to go round at least
    // five times.
    settings.receive_buffer_size = 64 * 1024;
    HttpArtifactFetcher fetcher(client(settings));
    auto body = fetcher.fetch(server.base() + "/sized").value();
    KeepingSink sink;
    std::size_t calls = 0;
    // receive() reports only a size, since the bytes went straight into the sink. The sizes are
    // checked here and the content afterwards, in sink.received.
    BodyProgress item = body->receive(sink);
    for (; std::holds_alternative<BodyReceived>(item); item = body->receive(sink)) {
        const std::size_t size = std::get<BodyReceived>(item).size;
        ++calls;
        EXPECT_GT(size, 0u);
        EXPECT_LE(size, 64u * 1024) << "a chunk is at most the receive buffer";
    }
    EXPECT_TRUE(std::holds_alternative<BodyEnd>(item));
    EXPECT_EQ(sink.received, content);
    // Room is made for every chunk before the transfer runs.
    EXPECT_GE(sink.made_room, static_cast<int>(calls));
}

// Bodies that end early: cut after 1000 of 100000 announced bytes, cut before the last chunk
// of a body without a length, and stalled after 1000 bytes.
void add_short_bodies(httplib::Server& s) {
    s.Get("/cut", [](const auto&, httplib::Response& res) {
        // The provider is called again with the number of bytes sent so far as offset: the first
        // call at 0 writes 1000 bytes, the second at 1000 returns false and so ends the connection
        // 99000 bytes short.
        res.set_content_provider(100000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // drops the connection after the first part
            sink.write(std::string(1000, 'c').data(), 1000);
            return true;
        });
    });
    s.Get("/cut-unsized", [](const auto&, httplib::Response& res) {
        // Returning false without done() leaves out the closing chunk, which is the one sign a
        // client has that a body without a length is incomplete.
        res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset > 0) return false;  // drops the connection before the last chunk
            sink.write(std::string(1000, 'u').data(), 1000);
            return true;
        });
    });
    s.Get("/stall", [](const auto&, httplib::Response& res) {
        res.set_content_provider(100000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Three seconds of silence exceed the one-second stall bound, so the client has given
            // up before the second part is written.
            if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(3));
            sink.write(std::string(1000, 's').data(), 1000);
            return offset == 0;
        });
    });
}

TEST(HttpClient, ACutOrStalledBodyEndsInOneErrorItem) {
    testing::TempDir dir;
    const auto certificate = testing::TestCertificate::generate(dir.path());
    FixtureServer plain(add_short_bodies);
    FixtureServer tls(add_short_bodies, &certificate);
    HttpArtifactFetcher plain_fetcher(client());
    HttpSettings trusting = test_settings();
    trusting.extra_ca_pem = certificate.cert_pem;
    // A TLS handshake on a loaded machine (or under the sanitizers) may take longer than the
    // short stall bound, which is therefore tried over HTTP only.
    trusting.stall_timeout = std::chrono::seconds(20);
    HttpArtifactFetcher tls_fetcher(client(trusting));
    // A stall names its bound, as the trickle does; a cut connection, with TLS or without,
    // says how much of the announced length arrived, and without an announced length there is
    // nothing to compare.
    const std::string cut = "error decoding response body: the connection closed after 1000 of 100000 announced bytes";
    // The expected message depends on how the body ended and whether a length was announced, not
    // on TLS: the same cut gives the same text over both servers.
    const struct { bool over_tls; const char* path; std::string message; } cases[] = {
        {false, "/cut", cut},
        {true, "/cut", cut},
        {false, "/cut-unsized", "error decoding response body"},
        {true, "/cut-unsized", "error decoding response body"},
        {false, "/stall", "error decoding response body: no data received for 1 s"},
    };
    for (const auto& c : cases) {
        const std::string url = (c.over_tls ? tls : plain).base() + c.path;
        SCOPED_TRACE(url);
        auto body = (c.over_tls ? tls_fetcher : plain_fetcher).fetch(url).value();
        // The 1000 bytes that did arrive must be handed out before the error item, so a failure
        // does not swallow data already received.
        BodyItem item = body->next();
        std::size_t received = 0;
        while (const auto* chunk = std::get_if<BodyChunk>(&item)) {
            // chunk points into item, so its size has to be read before the next item replaces it.
            received += chunk->bytes.size();
            item = body->next();
        }
        EXPECT_EQ(received, 1000u);
        ASSERT_TRUE(std::holds_alternative<BodyError>(item));
        EXPECT_EQ(std::get<BodyError>(item).message, c.message);
    }
}

// Sends a few bytes every 100 ms for as long as the client listens.
void trickle(httplib::Response& res, std::size_t bytes_per_tick) {
    // The body has no end of its own. Once the client has gone, write() fails and its false ends
    // the provider, so the server's thread is not held for ever.
    res.set_chunked_content_provider("application/octet-stream", [bytes_per_tick](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return sink.write(std::string(bytes_per_tick, ' ').data(), bytes_per_tick);
    });
}

TEST(HttpClient, ATrickleOfAManifestOrAnArtifactEnds) {
    FixtureServer server([](httplib::Server& s) {
        s.Get("/releases/runtime/latest/manifest.json", [](const auto&, httplib::Response& res) { trickle(res, 1); });
        s.Get("/artifact", [](const auto&, httplib::Response& res) { trickle(res, 10); });
    });
    // Short bounds from the test's settings: a whole manifest within 1 s; at least 1000 bytes/s.
    HttpSettings settings = test_settings();
    // One byte every 100 ms never leaves a second of silence, so the stall bound does not apply
    // and the deadline for the whole manifest has to end it.
    settings.manifest_deadline = std::chrono::seconds(1);
    settings.rate_window = std::chrono::seconds(1);
    // About 10 bytes/s arrive, well above this minimum, so the rate check cannot end the manifest
    // before its deadline does.
    settings.min_transfer_rate = 1;
    const auto slow = fetch_runtime_manifest(*client(settings), server.base());
    EXPECT_EQ(text_of(slow.error()), "bad manifest: body not complete within 1 s");
    EXPECT_TRUE(slow.error().is<InstallerError>());

    // Ten bytes every 100 ms are about 100 bytes/s, a tenth of this minimum, so now the rate check
    // is what fails. The client used for the manifest keeps its own settings.
    settings.min_transfer_rate = 1000;
    HttpArtifactFetcher fetcher(client(settings));
    auto body = fetcher.fetch(server.base() + "/artifact").value();
    BodyItem item = body->next();
    while (std::holds_alternative<BodyChunk>(item)) item = body->next();
    ASSERT_TRUE(std::holds_alternative<BodyError>(item));
    EXPECT_EQ(std::get<BodyError>(item).message, "error decoding response body: transfer slower than 1000 bytes/s over 1 s");
}

// A server that answers and then falls silent has stalled, whether it sent part of the body
// or only the headers; with the bounds the application has (a stall bound as long as the rate
// window), the failure says so rather than calling the silence a slow transfer.
TEST(HttpClient, SilenceAfterTheHeadersIsAStall) {
    // Holds the silent responses open until the test has seen its errors. It is declared before
    // the server so that it outlives the handlers waiting on it.
    std::promise<void> release;
    // A shared future can be copied, so both routes and every provider wait on the same release.
    const std::shared_future<void> released = release.get_future().share();
    const auto silent_after = [released](std::size_t bytes) {
        return [released, bytes](const auto&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [released, bytes](std::size_t, std::size_t, httplib::DataSink& sink) {
                if (bytes > 0) sink.write(std::string(bytes, 's').data(), bytes);
                // The limit of 30 seconds lets the server shut down even if a failed assertion
                // leaves the test before the release.
                released.wait_for(std::chrono::seconds(30));
                return false;
            });
        };
    };
    FixtureServer server([&](httplib::Server& s) {
        s.Get("/headers-only", silent_after(0));
        s.Get("/some-bytes", silent_after(100));
    });
    HttpSettings settings = test_settings();
    // Both bounds now run out after the same second, so the message shows which of them the client
    // reports: silence must be named as a stall.
    settings.rate_window = settings.stall_timeout;
    HttpArtifactFetcher fetcher(client(settings));
    for (const char* path : {"/headers-only", "/some-bytes"}) {
        SCOPED_TRACE(path);
        // For /headers-only this must succeed although no body byte ever comes: fetch() returns
        // after the headers, and the silence is reported by next().
        auto body = fetcher.fetch(server.base() + path).value();
        BodyItem item = body->next();
        while (std::holds_alternative<BodyChunk>(item)) item = body->next();
        ASSERT_TRUE(std::holds_alternative<BodyError>(item));
        EXPECT_EQ(std::get<BodyError>(item).message, "error decoding response body: no data received for 1 s");
    }
    // Frees the waiting handlers before the server's destructor joins its thread, which would
    // otherwise take up to 30 seconds.
    release.set_value();
}

TEST(HttpClient, UnreachableServersAndBadUrls) {
    int free_port;
    {
        // Lives just long enough to learn a port that nothing listens on once the block ends, so
        // the connection is refused.
        FixtureServer server([](httplib::Server&) {});
        free_port = server.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(free_port) + "/x";
    EXPECT_EQ(text_or_failure(url), "failure: error sending request for url (" + url + ")");
    // A scheme the client does not speak fails while the request is built, with a different text
    // from a connection that could not be made.
    EXPECT_EQ(text_or_failure("ftp://127.0.0.1/x"), "failure: builder error for url (ftp://127.0.0.1/x)");
}

TEST(HttpClient, TrustsOnlyTheEmbeddedRootsAndTheConfiguredCa) {
    testing::TempDir dir;
    const auto certificate = testing::TestCertificate::generate(dir.path());
    FixtureServer server([](httplib::Server& s) { s.Get("/x", [](const auto&, auto& res) { res.set_content("secret", "text/plain"); }); },
                         &certificate);
    // Without the extra CA the self-signed certificate is rejected during the handshake. The text
    // is the same as for a refused connection, so the page does not learn that the certificate was
    // the reason.
    EXPECT_EQ(text_or_failure(server.base() + "/x"), "failure: error sending request for url (" + server.base() + "/x)");
    HttpSettings trusting = test_settings();
    trusting.extra_ca_pem = certificate.cert_pem;
    // A TLS handshake on a loaded machine (or under the sanitizers) may take longer than the
    // short stall bound the other tests use.
    trusting.stall_timeout = std::chrono::seconds(20);
    EXPECT_EQ(client(trusting)->fetch_text(server.base() + "/x", 100, "").value(), "secret");
}

// The proxy answers with what it received, so one response shows the URL, the user agent and the
// accept headers the client sends.
TEST(HttpClient, HonoursUpperCaseHttpProxy) {
    FixtureServer proxy([](httplib::Server& s) {
        // A request sent to a proxy carries the whole URL instead of a path, so the route has to
        // match anything.
        s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("proxied " + req.path + " with " + req.get_header_value("User-Agent") + " accepting " +
                                req.get_header_value("Accept") + " encoding '" + req.get_header_value("Accept-Encoding") + "'",
                            "text/plain");
        });
    });
    // If the environment running the tests sets any of these, they could pick another proxy or
    // bypass this one.
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
        testing::set_process_variable(name, nullptr);
    }
    testing::set_process_variable("HTTP_PROXY", proxy.base().c_str());
    // Names under .invalid do not resolve, so an answer can come only through the proxy.
    const std::string text = text_or_failure("http://druvanta.invalid/manifest.json");
    // Later tests fetch over plain http in the same process and could otherwise be sent to a proxy
    // that is already gone.
    testing::set_process_variable("HTTP_PROXY", nullptr);
    EXPECT_TRUE(text.starts_with("proxied ")) << text;
    EXPECT_NE(text.find("druvanta.invalid/manifest.json"), std::string::npos);
    EXPECT_NE(text.find(" with druvanta-installer/0.3.0 accepting */* encoding ''"), std::string::npos) << text;
}

// The failure names the URL that sent the redirect, not the ftp or file target. Both schemes must
// be refused, or a server could make the client read a local file.
TEST(HttpClient, ARedirectToAnotherSchemeIsRefused) {
    FixtureServer server([](httplib::Server& s) {
        s.Get("/to-ftp", [](const auto&, auto& res) { res.set_redirect("ftp://127.0.0.1/x"); });
        s.Get("/to-file", [](const auto&, auto& res) { res.set_redirect("file:///etc/passwd"); });
    });
    for (const char* path : {"/to-ftp", "/to-file"}) {
        EXPECT_EQ(text_or_failure(server.base() + path), "failure: error following redirect for url (" + server.base() + path + ")");
    }
}

// Each hop of a redirect goes through the proxy the variables give for its own scheme: with
// only HTTP_PROXY set, an http hop goes through the proxy and the https hop it leads to
// goes direct.
TEST(HttpClient, ProxiesAreChosenPerHop) {
    testing::TempDir dir;
    const auto certificate = testing::TestCertificate::generate(dir.path());
    // Declared before the proxy because the proxy's handler refers to it and must be gone first.
    FixtureServer direct([&](httplib::Server& s) {
        s.Get("/x", [](const auto&, auto& res) { res.set_content("direct", "text/plain"); });
    }, &certificate);
    FixtureServer proxy([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            // The suffix is compared because the path here is the whole proxied URL. The answer
            // sends the client from http to the https server, and "direct" comes back only if that
            // second hop did not go through this proxy.
            if (req.path.ends_with("/start")) res.set_redirect(direct.base() + "/x");
            else res.set_content("proxied " + req.path, "text/plain");
        });
    });
    HttpSettings trusting = test_settings();
    trusting.extra_ca_pem = certificate.cert_pem;
    // A TLS handshake on a loaded machine (or under the sanitizers) may take longer than the
    // short stall bound the other tests use.
    trusting.stall_timeout = std::chrono::seconds(20);
    testing::set_process_variable("HTTP_PROXY", proxy.base().c_str());
    const auto via_http = client(trusting)->fetch_text("http://druvanta.invalid/start", 100, "");
    testing::set_process_variable("HTTP_PROXY", nullptr);
    EXPECT_EQ(via_http ? *via_http : "failure: " + via_http.error().message, "direct");
}

// Once a request is on https, no redirect takes it back to plain http, where anyone on the
// way could answer in the server's name; http may still lead to https.
TEST(HttpClient, ARedirectNeverLeavesHttps) {
    testing::TempDir dir;
    const auto certificate = testing::TestCertificate::generate(dir.path());
    // Atomic because the server's threads count while the test reads.
    std::atomic<int> plain_requests{0};  // counted before the answer leaves
    FixtureServer plain([&](httplib::Server& s) {
        s.Get("/x", [&](const auto&, auto& res) {
            ++plain_requests;
            res.set_content("plain", "text/plain");
        });
    });
    const std::string plain_x = plain.base() + "/x";
    const std::string shouted_plain_x = "HTTP" + plain_x.substr(4);
    FixtureServer tls([&](httplib::Server& s) {
        s.Get("/x", [](const auto&, auto& res) { res.set_content("tls", "text/plain"); });
        // A redirect without scheme or host stays on https and has to be allowed.
        s.Get("/to-tls", [](const auto&, auto& res) { res.set_redirect("/x"); });
        s.Get("/to-plain", [&](const auto&, auto& res) { res.set_redirect(plain_x); });
        s.Get("/to-shouted-plain", [&](const auto&, auto& res) { res.set_redirect(shouted_plain_x); });
    }, &certificate);
    FixtureServer plain_start([&](httplib::Server& s) {
        s.Get("/to-plain", [&](const auto&, auto& res) { res.set_redirect(plain_x); });
        s.Get("/to-tls", [&](const auto&, auto& res) { res.set_redirect(tls.base() + "/x"); });
        s.Get("/to-tls-to-plain", [&](const auto&, auto& res) { res.set_redirect(tls.base() + "/to-plain"); });
    });
    const auto refused = [](const std::string& url) { return "failure: error following redirect for url (" + url + ")"; };
    // A refusal names the hop that tried to leave https. In the last case that is the tls server's
    // /to-plain, although the request began at plain_start, since the first redirect from http to
    // https was followed.
    const struct { std::string url; std::string text; } cases[] = {
        {tls.base() + "/to-tls", "tls"},
        {tls.base() + "/to-plain", refused(tls.base() + "/to-plain")},
        {tls.base() + "/to-shouted-plain", refused(tls.base() + "/to-shouted-plain")},
        {plain_start.base() + "/to-plain", "plain"},
        {plain_start.base() + "/to-tls", "tls"},
        {plain_start.base() + "/to-tls-to-plain", refused(tls.base() + "/to-plain")},
    };
    HttpSettings trusting = test_settings();
    trusting.extra_ca_pem = certificate.cert_pem;
    // A TLS handshake on a loaded machine (or under the sanitizers) may take longer than the
    // short stall bound the other tests use.
    trusting.stall_timeout = std::chrono::seconds(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto text = client(trusting)->fetch_text(c.url, 100, "");
        EXPECT_EQ(text ? *text : "failure: " + text.error().message, c.text);
    }
    // Three other cases point at the same plain URL, so a count above one means a redirect was
    // followed before it was refused, which the texts alone would not show.
    EXPECT_EQ(plain_requests, 1);  // only from the request that started on http

    // An artifact's redirect is held to the same rule, and the store hears the same text.
    HttpArtifactFetcher fetcher(client(trusting));
    const std::string artifact = tls.base() + "/to-plain";
    const auto fetched = fetcher.fetch(artifact);
    // The fetcher adds its prefix to the client's text, so the URL appears twice.
    EXPECT_EQ(fetched ? "fetched" : fetched.error().message(),
              "network error fetching " + artifact + ": error following redirect for url (" + artifact + ")");
    EXPECT_EQ(plain_requests, 1);
}

// Callers get the same short text for a refused connection and for a rejected certificate. What
// tells them apart goes to the on_transport_failure callback alone.
TEST(HttpClient, TellsTheCauseOfATransportFailureToWhoeverAsksAndKeepsTheTextAsItIs) {
    testing::TempDir dir;
    const auto certificate = testing::TestCertificate::generate(dir.path());
    FixtureServer untrusted([](httplib::Server& s) { s.Get("/x", [](const auto&, auto& res) { res.set_content("x", "text/plain"); }); },
                            &certificate);
    int free_port;
    {
        FixtureServer closed([](httplib::Server&) {});
        free_port = closed.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(free_port) + "/x";
    // Just a fragment of each cause is given, since it is searched for inside a longer text.
    const struct { std::string url; std::string cause; } cases[] = {
        {refused, "Connection refused"},
        {untrusted.base() + "/x", "SSL certificate problem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string cause;
        HttpSettings settings = test_settings();
        // The callback writes to a variable of this loop round, so the client must not be kept
        // beyond it. The cause has arrived by the time fetch_text() returns.
        settings.on_transport_failure = [&cause](const std::string& text) { cause = text; };
        const auto text = client(settings)->fetch_text(c.url, 100, "");
        EXPECT_EQ(text.error().message, "error sending request for url (" + c.url + ")");
        EXPECT_EQ(text.error().reason, HttpClient::TextFailure::Reason::Transport);
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
    }
}

}  // namespace
}  // namespace druvanta
