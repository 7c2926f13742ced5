/*
 * Makes a throwaway self-signed certificate and runs a local HTTP or HTTPS server for tests. The
 * certificate is built in memory with OpenSSL and written out as two PEM files, which the HTTPS
 * server loads by path, while the certificate's PEM text also stays in the result for a client to
 * take as its CA. The server's constructor registers the counter and the routes, binds a port and
 * returns once the accept loop runs, so base() can be used at once. Stopping the loop and joining
 * its thread is left to the destructor.
 */
#include "fixture_server.hpp"

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "druvanta/utf8_path.hpp"

namespace druvanta::testing {

namespace {

// Carries the free function in the type, so the pointers below need no stored deleter and release
// their object on an exception too. Free must return void, which BIO_free_all does and BIO_free
// does not.
template <typename T, void (*Free)(T*)> struct Freer { void operator()(T* p) const { Free(p); } };
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here still has to be freed.
void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension || !X509_add_ext(certificate, extension, -1)) throw std::runtime_error("certificate extension failed");
    X509_EXTENSION_free(extension);
}

// The callback reports success with 1, as the PEM_write_bio functions do.
std::string pem_of(const std::function<int(BIO*)>& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) throw std::runtime_error("PEM writing failed");
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed
    // on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void write_all(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TestCertificate TestCertificate::generate(const std::filesystem::path& dir) {
    // What "openssl req -x509 -newkey rsa:2048 -days 2 -subj /CN=localhost -addext
    // subjectAltName=DNS:localhost,IP:127.0.0.1" makes, made here: no openssl program needed.
    Key key(EVP_RSA_gen(2048));
    Certificate certificate(X509_new());
    if (!key || !certificate) throw std::runtime_error("key generation failed");
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    // The mask keeps the random serial number from being negative.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), static_cast<long>(std::random_device()() & 0x7fffffff));
    // Valid from a minute ago, so a client checking it at once does not find it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 2 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer is copied from the subject, so the name entry has to be added first.
    X509_set_issuer_name(certificate.get(), name);
    // The hash is taken over the public key, which must therefore be set already. The authority
    // identifier on the next line is copied from this one, so the two cannot change places.
    add_extension(certificate.get(), NID_subject_key_identifier, "hash");
    add_extension(certificate.get(), NID_authority_key_identifier, "keyid:always");
    add_extension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // The signature covers all the fields above, so nothing may be changed after it.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");

    TestCertificate result{dir / "cert.pem", dir / "key.pem", {}};
    result.cert_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    write_all(result.cert, result.cert_pem);
    // Without a cipher or passphrase the key is written unencrypted, and the server can load it
    // unattended.
    write_all(result.key, pem_of([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }));
    return result;
}

FixtureServer::FixtureServer(Routes routes, const TestCertificate* certificate) : m_tls(certificate != nullptr) {
    if (certificate) {
        m_server = std::make_unique<httplib::SSLServer>(path_utf8(certificate->cert).c_str(),
                                                        path_utf8(certificate->key).c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Counted on arrival: the logger runs after the response went out, so a client holding its
    // answer could find the request not yet counted.
    m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        // Unhandled lets the request go on to the routes after it was counted.
        ++m_requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    routes(*m_server);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a fixture server");
    // The socket already listens: early connections wait in its backlog until the loop runs.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop() before the loop runs would be lost and leave the loop running for ever.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The loop must be told to stop before the join, which would otherwise wait for ever.
FixtureServer::~FixtureServer() {
    m_server->stop();
    m_thread.join();
}

std::string FixtureServer::base() const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

}  // namespace druvanta::testing
