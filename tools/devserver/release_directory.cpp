/*
 * Fills a directory with demo builds of two components and their JSON manifests, then marks one
 * version of each as latest. Each artifact's bytes are built in memory, written out and hashed
 * from that same string, so a manifest's digest matches its file. One path string serves both as
 * the place on disk and as the tail of the artifact's URL. Publishing copies a version's manifest
 * into the "latest" directory, so the version's own manifest has to be written first.
 */
#include "release_directory.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/evp.h>
#include <zip.h>

#include "druvanta/json_writer.hpp"
#include "druvanta/platform.hpp"
#include "druvanta/text.hpp"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact, which the digests depend on. An empty file gives an empty
// string; one that cannot be opened throws.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent directories and replaces a file that is already there, so building into
// the same directory again overwrites the earlier artifacts.
void write_all(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The buffer has room for the largest digest OpenSSL knows; EVP_Digest sets length to 32 for
// SHA-256, and only those bytes are turned into hex.
std::string sha256_of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return druvanta::hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// An executable with a trailer that names its build: the loader ignores bytes past the image,
// and each build gets a digest of its own.
std::string versioned_binary(const fs::path& binary, const std::string& label) {
    return read_all(binary) + "\nDRUVANTA-DEMO-BUILD " + label + "\n";
}

// Builds the zip as a file, since zip_open works on a path, then reads it back and removes it. The
// scratch directory must already exist, and the fixed temporary name means two calls must not
// share it at the same time.
std::string engine_archive(const std::string& worker, const fs::path& scratch, const druvanta::Platform& platform) {
    const std::string target(platform.cuda_engine_target);
    const std::string worker_name = target + "/" + target + std::string(platform.executable_suffix);
    const fs::path path = scratch / "engine.zip.tmp";
    fs::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    zip_dir_add(archive, (target + "/").c_str(), ZIP_FL_ENC_UTF_8);
    // The final 0 leaves ownership with the caller: libzip keeps a pointer and reads the data in
    // zip_close, so worker must stay alive and unchanged until then.
    zip_source_t* worker_source = zip_source_buffer(archive, worker.data(), worker.size(), 0);
    const zip_int64_t index = zip_file_add(archive, worker_name.c_str(), worker_source, ZIP_FL_ENC_UTF_8);
    // Unix mode bits sit in the upper 16 bits of the attributes: 0100755 is a regular file with
    // rwxr-xr-x, so an extractor that honours them yields a runnable worker.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, 0100755u << 16);
    static const std::string readme = "Druvanta demo cuda engine\n";
    zip_file_add(archive, "README.txt", zip_source_buffer(archive, readme.data(), readme.size(), 0), ZIP_FL_ENC_UTF_8);
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    std::string bytes = read_all(path);
    fs::remove(path);
    return bytes;
}

struct Artifact { std::string url, sha256, runtime_compat; };

// An empty engine name selects the runtime form, which leaves out "engine" and "runtimeCompat" and
// states 0.3.0 as the minimum instead of 1.0.0.
std::string manifest_json(const std::string& engine, const std::string& version, const std::vector<Artifact>& artifacts,
                          std::string_view target) {
    druvanta::JsonWriter json;
    json.begin_object();
    if (!engine.empty()) json.key("engine").string(engine);
    json.key("latest").string(version).key("minimumSupported").string(engine.empty() ? "0.3.0" : "1.0.0");
    json.key("releaseDate").string("2026-12-01").key("artifacts").begin_array();
    for (const auto& artifact : artifacts) {
        json.begin_object().key("target").string(target).key("url").string(artifact.url).key("sha256").string(artifact.sha256);
        if (!engine.empty()) json.key("runtimeCompat").string(artifact.runtime_compat);
        json.end_object();
    }
    json.end_array().end_object();
    return json.take() + "\n";
}

fs::path component_dir(const fs::path& dir, const std::string& component) {
    return component == "runtime" ? dir / "releases" / "runtime" : dir / "releases" / "engines" / component;
}

}  // namespace

void build_release_directory(const fs::path& dir, const ReleaseInputs& inputs) {
    const std::string runtime_target(inputs.platform.runtime_target);
    for (const std::string version : {"0.3.0", "0.4.0"}) {
        const std::string binary = versioned_binary(inputs.runtime_binary, "runtime " + version);
        const std::string path = "/artifacts/runtime/" + version + "/druvanta-runtime-" + runtime_target;
        // The leading '/' is dropped because joining an absolute path with operator/ would discard
        // dir; the URL below needs it.
        write_all(dir / path.substr(1), binary);
        write_all(component_dir(dir, "runtime") / version / "manifest.json",
                  manifest_json("", version, {{inputs.base_url + path, sha256_of(binary), ""}}, runtime_target));
    }
    for (const std::string version : {"1.0.0", "1.1.0"}) {
        std::vector<Artifact> artifacts;
        for (const std::string compat : {"^0.4", "^0.3"}) {
            const std::string build = "engine " + version + " for runtime " + compat;
            const std::string archive = engine_archive(versioned_binary(inputs.worker_binary, build), dir, inputs.platform);
            // substr(1) drops the caret: "^0.4" gives engine-cuda-runtime0.4.zip, while the
            // manifest keeps the full requirement.
            const std::string path = "/artifacts/engines/cuda/" + version + "/engine-cuda-runtime" + compat.substr(1) + ".zip";
            write_all(dir / path.substr(1), archive);
            artifacts.push_back({inputs.base_url + path, sha256_of(archive), compat});
        }
        write_all(component_dir(dir, "cuda") / version / "manifest.json",
                  manifest_json("cuda", version, artifacts, inputs.platform.cuda_engine_target));
    }
    publish_latest(dir, "runtime", "0.3.0");
    publish_latest(dir, "cuda", "1.0.0");
}

bool publish_latest(const fs::path& dir, const std::string& component, const std::string& version) {
    if (component != "runtime" && component != "cuda") return false;
    // The version becomes a directory name, so it may not be empty, start with a separator or dot,
    // or contain "..". "1.1.0" passes, as its first dot is at index 1.
    if (version.empty() || version.find_first_of("/\\.") == 0 || version.find("..") != std::string::npos) return false;
    const fs::path source = component_dir(dir, component) / version / "manifest.json";
    if (!fs::is_regular_file(source)) return false;
    // Written beside and renamed, so a request never sees half a manifest.
    const fs::path latest = component_dir(dir, component) / "latest" / "manifest.json";
    write_all(latest.string() + ".tmp", read_all(source));
    fs::rename(latest.string() + ".tmp", latest);
    return true;
}

}  // namespace devserver
