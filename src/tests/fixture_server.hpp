#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace druvanta::testing {

// A certificate for 127.0.0.1 and localhost made with the openssl tool, self-signed so that it
// can serve as its own CA.
struct TestCertificate {
    std::filesystem::path cert, key;
    std::string cert_pem;
    static TestCertificate generate(const std::filesystem::path& dir);
};

// An HTTP or HTTPS server on 127.0.0.1 and a free port, running in its own thread until the
// object goes away. Counts the requests it received.
class FixtureServer {
public:
    using Routes = std::function<void(httplib::Server&)>;
    explicit FixtureServer(Routes routes, const TestCertificate* certificate = nullptr);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    std::string base() const;  // "http://127.0.0.1:PORT" or "https://..."
    int port() const { return m_port; }
    int request_count() const { return m_requests; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls;
    std::atomic<int> m_requests{0};
};

}  // namespace druvanta::testing
