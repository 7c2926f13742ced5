// The development release server: builds (or serves) a release directory on 127.0.0.1 and
// lets a developer publish another version as "latest" while it runs. It also serves the
// development dashboard page, read from its source directory on every request.
//
//   devserver [--port N] [--dir DIR] [--serve-existing] [--https] [--bin-dir DIR] [--dashboard DIR]
//             [--platform linux|windows]
// --platform windows publishes Windows builds (targets *-win-x64, .exe names) of the demo
// programs found in --bin-dir: those of the windows preset (build/windows/bin).
//   POST /admin/publish?component=runtime|cuda&version=V   makes V the latest
//   GET  /dashboard, /dashboard/NAME                        the dashboard page and its files
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <httplib.h>

#include "dashboard_files.hpp"
#include "file_response.hpp"
#include "release_directory.hpp"
#include "release_files.hpp"

namespace fs = std::filesystem;

namespace {

httplib::Server* g_server = nullptr;

void stop_on_signal(int) {
    if (g_server) g_server->stop();
}

struct Options {
    int port = 8787;
    fs::path dir;
    fs::path bin_dir;
    fs::path dashboard_dir = DRUVANTA_DASHBOARD_DIR;
    bool serve_existing = false;
    bool https = false;
    druvanta::Platform platform = druvanta::Platform::host();
};

Options parse(int argc, char** argv) {
    Options options;
    options.bin_dir = fs::path(argv[0]).parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) { std::fprintf(stderr, "devserver: %s needs a value\n", arg.c_str()); std::exit(2); }
            return argv[++i];
        };
        if (arg == "--port") options.port = std::stoi(next());
        else if (arg == "--dir") options.dir = next();
        else if (arg == "--bin-dir") options.bin_dir = next();
        else if (arg == "--dashboard") options.dashboard_dir = next();
        else if (arg == "--serve-existing") options.serve_existing = true;
        else if (arg == "--https") options.https = true;
        else if (arg == "--platform") {
            const std::string name = next();
            if (name == "windows") options.platform = druvanta::Platform::windows_x64();
            else if (name == "linux") options.platform = druvanta::Platform::linux_x64();
            else { std::fprintf(stderr, "devserver: unknown platform %s\n", name.c_str()); std::exit(2); }
        }
        else { std::fprintf(stderr, "devserver: unknown argument %s\n", arg.c_str()); std::exit(2); }
    }
    if (options.dir.empty()) options.dir = fs::temp_directory_path() / ("druvanta-releases-" + std::to_string(options.port));
    return options;
}

// Serves the dashboard's files as they are on disk now, so an edited page shows on reload.
void serve_dashboard(httplib::Server& server, const fs::path& dashboard_dir) {
    server.Get(R"(/dashboard(/.*)?)", [dashboard_dir](const httplib::Request& req, httplib::Response& res) {
        const auto file = devserver::dashboard_file(dashboard_dir, req.path);
        if (!file || !devserver::send_file(res, file->path, file->content_type)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-store");
    });
}

// Serves the release directory, streamed from disk: a benchmark then measures the client, not
// a server that first reads a whole archive into memory. Files are opened on every request, so
// a published manifest is served at once.
void serve_releases(httplib::Server& server, const fs::path& release_dir) {
    server.Get(R"(/.*)", [release_dir](const httplib::Request& req, httplib::Response& res) {
        const auto file = devserver::release_file(release_dir, req.path);
        if (!file || !devserver::send_file(res, file->path, file->content_type)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::unique_ptr<httplib::Server> server;
    if (options.https) {
        const fs::path cert = options.dir / "devserver-cert.pem", key = options.dir / "devserver-key.pem";
        fs::create_directories(options.dir);
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost "
                                    "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" + key.string() +
                                    "' -out '" + cert.string() + "' 2>/dev/null";
        // An existing certificate is kept, so a build that trusts it keeps working across restarts.
        if (!fs::exists(cert) && std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "devserver: openssl failed\n");
            return 1;
        }
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        std::printf("certificate (for DRUVANTA_EXTRA_CA_FILE): %s\n", cert.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    const int port = options.port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) { std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%d\n", options.port); return 1; }
    const std::string base = std::string(options.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);

    if (!options.serve_existing) {
        const std::string suffix(options.platform.executable_suffix);
        devserver::build_release_directory(options.dir, {options.bin_dir / ("demo-runtime" + suffix),
                                                         options.bin_dir / ("demo-engine-worker" + suffix), base,
                                                         options.platform});
    }
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // A streamed file has no body in memory: the length logged is the file's.
        const std::size_t length = res.content_provider_ ? res.content_length_ : res.body.size();
        std::printf("%s %s %d %zu\n", req.method.c_str(), req.path.c_str(), res.status, length);
        std::fflush(stdout);
    });
    server->Post("/admin/publish", [&options](const httplib::Request& req, httplib::Response& res) {
        const bool published = devserver::publish_latest(options.dir, req.get_param_value("component"),
                                                         req.get_param_value("version"));
        res.status = published ? 200 : 404;
        res.set_content(published ? "published\n" : "no such build\n", "text/plain");
    });
    std::error_code error;
    if (!fs::is_directory(options.dir, error)) {
        std::fprintf(stderr, "devserver: cannot serve %s\n", options.dir.c_str());
        return 1;
    }
    // The page's routes first: the release directory answers every other path.
    serve_dashboard(*server, options.dashboard_dir);
    serve_releases(*server, options.dir);
    std::printf("devserver: serving %s at %s, the dashboard at %s/dashboard\n", options.dir.c_str(), base.c_str(),
                base.c_str());
    std::fflush(stdout);
    g_server = server.get();
    std::signal(SIGTERM, stop_on_signal);
    std::signal(SIGINT, stop_on_signal);
    server->listen_after_bind();
    return 0;
}
