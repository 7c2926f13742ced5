#include "fixture_server.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace druvanta::testing {

TestCertificate TestCertificate::generate(const std::filesystem::path& dir) {
    TestCertificate certificate{dir / "cert.pem", dir / "key.pem", {}};
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                                "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                                certificate.key.string() + "' -out '" + certificate.cert.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
    std::ifstream in(certificate.cert);
    certificate.cert_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return certificate;
}

FixtureServer::FixtureServer(Routes routes, const TestCertificate* certificate) : m_tls(certificate != nullptr) {
    if (certificate) {
        m_server = std::make_unique<httplib::SSLServer>(certificate->cert.c_str(), certificate->key.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    m_server->set_logger([this](const httplib::Request&, const httplib::Response&) { ++m_requests; });
    routes(*m_server);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a fixture server");
    // The socket already listens: early connections wait in its backlog until the loop runs.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop() before the loop runs would be lost and leave the loop running for ever.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureServer::~FixtureServer() {
    m_server->stop();
    m_thread.join();
}

std::string FixtureServer::base() const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

}  // namespace druvanta::testing
