/*
 * Drives the install operations from the request to the final answer against an in-memory release
 * server and a temporary home. A test publishes manifests and artifacts, runs an operation
 * directly or through Dispatcher and SerialOperationQueue, then compares the answer, the progress
 * events, the requests made and the files on disk. Server threads and the test share the published
 * files under one mutex, and the emitter guards its payloads with another. Publishing must come
 * before the run that reads it, and a signature must be made after the manifest it covers.
 */
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "dispatcher.hpp"
#include "druvanta/accepted_manifests.hpp"
#include "druvanta/json_writer.hpp"
#include "druvanta/layout.hpp"
#include "druvanta/release_signature.hpp"
#include "druvanta/stream_stop.hpp"
#include "fakes.hpp"
#include "fixture_server.hpp"
#include "serial_operation_queue.hpp"
#include "release_source.hpp"
#include "progress_events.hpp"
#include "temp_dir.hpp"
#include "test_signer.hpp"

namespace druvanta {
namespace {

using testing::FixtureServer;

// The first member is the command name, which comes back as op in every progress event; the second
// selects what is installed. Install and update of one component differ here only in that name.
constexpr InstallRequest kInstallRuntime{"install_runtime", Component::Runtime};
constexpr InstallRequest kUpdateRuntime{"update_runtime", Component::Runtime};
constexpr InstallRequest kInstallEngine{"install_engine", Component::CudaEngine};
constexpr InstallRequest kUpdateEngine{"update_engine", Component::CudaEngine};

TEST(ProgressPayload, MembersInOrderAndShortestNumbers) {
    // 100.0 / 3.0 and 1.0 / 3.0 * 100.0 round to different neighbouring doubles, so their texts
    // must differ in the last digits. Whole values keep a ".0", and a missing percentage becomes
    // null rather than 0.
    const struct { std::optional<double> pct; const char* text; } cases[] = {
        {0.0, "0.0"}, {100.0, "100.0"}, {100.0 / 3.0, "33.333333333333336"}, {1.0 / 3.0 * 100.0, "33.33333333333333"}, {12.5, "12.5"}, {std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_payload({"install_engine", "cuda", ProgressPhase::Download, c.pct, "Downloading\u2026"}),
                  std::string(R"({"op":"install_engine","component":"cuda","phase":"download","pct":)") + c.text +
                      R"(,"message":"Downloading…"})");
    }
    EXPECT_EQ(progress_payload({"update_runtime", "runtime", ProgressPhase::Failed, std::nullopt, "a \"quoted\"\nline"}),
              R"({"op":"update_runtime","component":"runtime","phase":"failed","pct":null,"message":"a \"quoted\"\nline"})");
}

// Keeps every payload in order.
class RecordingEmitter : public EventEmitter {
public:
    // A queued operation emits from the queue's worker while the test may be calling take(), hence
    // the lock.
    void emit(std::string_view name, const std::string& payload) override {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(name, "installer://progress");
        m_payloads.push_back(payload);
    }
    // Hands over what has been recorded and leaves the list empty, so a later check sees only the
    // events sent since this call. Tests call it after a setup install just to drop that install's
    // events.
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_payloads, {});
    }
private:
    std::mutex m_mutex;
    std::vector<std::string> m_payloads;
};

// A release server of files kept in memory; handlers may be changed between requests.
class ReleaseFixture : public testing::HomeFixture {
protected:
    // Guards files and client_ports, which the server's threads use for each request. A test must
    // not hold it while an operation runs, or the handler would block and the operation with it.
    std::mutex files_mutex;
    std::map<std::string, std::string> files;
    std::vector<int> client_ports;  // the client's end of the connection of each request
    // Declared after the mutex, the map and the port list because its handler uses them: they are
    // built before the server starts and destroyed only after it is gone.
    FixtureServer server{[this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(files_mutex);
            client_ports.push_back(req.remote_port);
            const auto it = files.find(req.path);
            // A path that was not published answers 404, which is how tests get a missing manifest
            // or signature: they just don't publish it.
            if (it == files.end()) { res.status = 404; return; }
            res.set_content(it->second, "application/octet-stream");
        });
    }};
    RecordingEmitter emitter;
    EmitterProgressSink sink{emitter};
    const Platform platform = Platform::windows_x64();

    OperationSettings settings() {
        OperationSettings s;
        s.env = env;
        s.platform = platform;
        // The extra slashes check that the base URL is trimmed before paths are added. The map is
        // searched by exact path and the expected error texts hold a single slash, so an untrimmed
        // base would fail nearly every test here.
        s.release_base_url = server.base() + "//";
        s.http.stall_timeout = std::chrono::seconds(5);
        return s;
    }
    void publish(const std::string& path, const std::string& content) {
        std::lock_guard lock(files_mutex);
        files[path] = content;
    }
    // Publishes the binary and a manifest that points to it. Without a digest the true one is
    // computed; a test passes another to get a checksum mismatch. The manifest path is fixed, so a
    // second call replaces the earlier manifest, while artifacts of other versions stay.
    void publish_runtime(const std::string& version, const std::string& binary, std::string digest = {}) {
        const std::string url = server.base() + "/artifacts/runtime-" + version;
        publish("/artifacts/runtime-" + version, binary);
        if (digest.empty()) digest = testing::sha256_hex(binary);
        publish("/releases/runtime/latest/manifest.json",
                R"({"latest":")" + version + R"(","minimumSupported":"0.3.0","releaseDate":"2026-12-01","artifacts":[)"
                R"({"target":"runtime-win-x64","url":")" + url + R"(","sha256":")" + digest + R"("}]})");
    }
    // The engine manifest is a positional array, unlike the runtime's object, so the order of the
    // values carries their meaning. compat, last in the build's entry, is the range of runtime
    // versions that the build accepts.
    void publish_engine(const std::string& version, const std::string& archive, const std::string& compat) {
        const std::string url = server.base() + "/artifacts/engine-" + version + ".zip";
        publish("/artifacts/engine-" + version + ".zip", archive);
        publish("/releases/engines/cuda/latest/manifest.json",
                R"(["cuda",")" + version + R"(","1.0.0","2026-12-01",[["engine-cuda-win-x64",")" + url + R"(",")" +
                    testing::sha256_hex(archive) + R"(",")" + compat + R"("]]])");
    }
    // The result as the page's answer would carry it.
    static Answer answer_of(const OperationResult& result) {
        return result ? Answer::ok(*result) : Answer::failure(result.error());
    }
    // Runs on the calling thread, without queue or dispatcher.
    Answer run(InstallRequest request) { return answer_of(run_operation(request, settings(), sink)); }
    // Puts its arguments into the JSON as they are. pct is therefore passed as text, "null" or
    // "0.0", and a message with quotes must already be escaped by the caller, as the test for a
    // missing artifact does.
    static std::string event(const char* op, const char* component, const char* phase, const char* pct, const std::string& message) {
        return std::string(R"({"op":")") + op + R"(","component":")" + component + R"(","phase":")" + phase +
               R"(","pct":)" + pct + R"(,"message":")" + message + R"("})";
    }
};

TEST_F(ReleaseFixture, RuntimeInstallSendsTheFullEventSequence) {
    publish_runtime("0.4.1", "runtime binary");
    // What a killed run left is cleared first.
    testing::write_file(root / "tmp" / "runtime-0.4.0.download", "killed half-way");
    // A leftover of an interrupted marker write: it lies beside the active marker, not in tmp, so
    // clearing tmp alone would miss it.
    testing::write_file(runtime_dir(root) / "active.tmp-999", "0.");
    const Answer answer = run(kInstallRuntime);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.json(), "\"0.4.1\"");
    // The whole list is compared, so an added, missing or reordered event fails the test. Only
    // download carries a percentage; the later phases send null.
    EXPECT_EQ(emitter.take(), (std::vector<std::string>{
                                  event("install_runtime", "runtime", "download", "0.0", "Downloading…"),
                                  event("install_runtime", "runtime", "download", "100.0", "Downloading…"),
                                  event("install_runtime", "runtime", "verify", "null", "Verifying checksum…"),
                                  event("install_runtime", "runtime", "extract", "null", "Installing runtime…"),
                                  event("install_runtime", "runtime", "activate", "null", "Activating…"),
                                  event("install_runtime", "runtime", "done", "null", "Runtime 0.4.1 ready"),
                              }));
    EXPECT_EQ(testing::read_file(runtime_executable(root, platform).value()), "runtime binary");
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_FALSE(fs::exists(runtime_dir(root) / "active.tmp-999"));
    // update_runtime of the active version installs it again and keeps op in every event.
    EXPECT_EQ(run(kUpdateRuntime).json(), "\"0.4.1\"");
    const auto events = emitter.take();
    // Again six events: being active already does not shorten the operation, which downloads,
    // verifies and activates once more.
    EXPECT_EQ(events.size(), 6u);
    for (const auto& e : events) EXPECT_TRUE(e.starts_with(R"({"op":"update_runtime","component":"runtime")")) << e;
}

TEST_F(ReleaseFixture, AChecksumMismatchEndsWithOneFailedEvent) {
    // The expected digest is 64 capital letters and comes back in the message unchanged, while the
    // computed one is printed as sha256_hex writes it.
    publish_runtime("0.4.1", "tampered", std::string(64, 'A'));
    const Answer answer = run(kUpdateRuntime);
    const std::string message = "checksum mismatch: expected " + std::string(64, 'A') + ", got " + testing::sha256_hex("tampered");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.json(), "\"" + message + "\"");
    const auto events = emitter.take();
    // Two download events, verify, then failed: the mismatch is found only once the body has
    // arrived. Neither extract nor activate is sent, and no version becomes active.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], event("update_runtime", "runtime", "verify", "null", "Verifying checksum…"));
    EXPECT_EQ(events[3], event("update_runtime", "runtime", "failed", "null", message));
    EXPECT_EQ(active_version(runtime_dir(root)), std::nullopt);
}

TEST_F(ReleaseFixture, FailuresBeforeTheStoreSendNoEvent) {
    const Answer missing = run(kInstallRuntime);
    EXPECT_EQ(missing.json(), "\"HTTP status client error (404 Not Found) for url (" + server.base() +
                                "/releases/runtime/latest/manifest.json)\"");
    // The text is 18 characters long and its closing brace is the 18th. That is where the decoder
    // knows that the field is missing, hence "column 18".
    publish("/releases/runtime/latest/manifest.json", R"({"latest":"0.4.1"})");
    EXPECT_EQ(run(kInstallRuntime).json(), "\"bad manifest: missing field `minimumSupported` at line 1 column 18\"");
    EXPECT_TRUE(emitter.take().empty());

    OperationSettings homeless = settings();
    // Answers every variable with nothing, so no home can be derived from the environment,
    // whichever variable the platform uses.
    homeless.env = [](std::string_view) { return std::optional<std::string>{}; };
    EXPECT_EQ(answer_of(run_operation(kInstallEngine, homeless, sink)).json(), "\"Could not resolve the home directory\"");
    EXPECT_TRUE(emitter.take().empty());
}

// What failed stays typed up to the command table's answer, so a front end can tell an
// unreachable server from a bad manifest or a checksum mismatch; the text is the page's.
TEST_F(ReleaseFixture, AFailureKeepsItsKindUpToTheAnswer) {
    using Kind = std::string (*)(const OperationError&);
    // Tests the kinds that belong to the operation first, and takes what is left as an error of
    // the store. std::get throws if the value holds something else, so a new kind of
    // OperationError needs its own line above that call.
    const Kind kind = [](const OperationError& error) -> std::string {
        if (error.is<OperationError::ReleaseServer>()) return "release server";
        if (error.is<OperationError::HomeNotResolved>()) return "home";
        if (error.is<OperationError::RuntimeNotInstalled>()) return "no runtime";
        if (error.is<OperationError::BadInstalledRuntime>()) return "bad runtime marker";
        const auto& store = std::get<InstallerError>(error.value());
        if (store.is<InstallerError::BadManifest>()) return "bad manifest";
        if (store.is<InstallerError::ChecksumMismatch>()) return "checksum";
        if (store.is<InstallerError::NothingToRollBack>()) return "nothing to roll back";
        return "other store error";
    };
    const std::string manifest_url = server.base() + "/releases/runtime/latest/manifest.json";
    // The order of the cases matters, because they share one server, one home and one queue. The
    // first needs the manifest path still unpublished. The engine case needs no runtime installed,
    // which holds because each install before it fails.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* command;
        std::string kind;
        std::string text;
    } cases[] = {
        {"no manifest on the server", [] {}, "install_runtime", "release server",
         "HTTP status client error (404 Not Found) for url (" + manifest_url + ")"},
        {"a manifest that does not decode", [&] { publish("/releases/runtime/latest/manifest.json", "<html>"); },
         "install_runtime", "bad manifest", "bad manifest: Invalid value at line 1 column 1"},
        {"an artifact that is not what the manifest says", [&] { publish_runtime("0.4.1", "tampered", std::string(64, 'a')); },
         "install_runtime", "checksum",
         "checksum mismatch: expected " + std::string(64, 'a') + ", got " + testing::sha256_hex("tampered")},
        {"an engine before any runtime", [] {}, "install_engine", "no runtime", "Install the runtime before installing an engine"},
        {"a rollback with nothing kept", [] {}, "rollback_engine", "nothing to roll back",
         "nothing to roll back: no previous version retained"},
    };
    const OperationSettings release_server = settings();
    SerialOperationQueue operations(release_server, sink);
    // The dispatcher keeps only a pointer to the queue, so the queue is declared first and
    // outlives it.
    Dispatcher dispatcher({.env = env, .platform = platform, .operations = &operations});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::promise<Answer> answered;
        ASSERT_TRUE(dispatcher.handle(c.command, [&](Answer answer) { answered.set_value(std::move(answer)); }));
        // Waits for the answer before the next case is arranged; otherwise a queued install could
        // read the manifest of the following case.
        const Answer answer = answered.get_future().get();
        ASSERT_FALSE(answer.success);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(kind(*answer.error), c.kind);
        EXPECT_EQ(answer.json(), json_string(c.text));
    }

    OperationSettings without_home = settings();
    without_home.env = [](std::string_view) { return std::optional<std::string>{}; };
    SerialOperationQueue homeless_operations(without_home, sink);
    // The queue's settings and the dispatcher each get their own env, so both must be given the
    // one without a home. The commands below include an install, a rollback and a state query, and
    // all must fail with the same kind and text.
    Dispatcher homeless({.env = without_home.env, .platform = platform, .operations = &homeless_operations});
    for (const char* command : {"install_runtime", "rollback_runtime", "runtime_state"}) {
        SCOPED_TRACE(command);
        std::promise<Answer> answered;
        ASSERT_TRUE(homeless.handle(command, [&](Answer answer) { answered.set_value(std::move(answer)); }));
        const Answer answer = answered.get_future().get();
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(kind(*answer.error), "home");
        EXPECT_EQ(answer.json(), "\"Could not resolve the home directory\"");
    }
}

// Engine compatibility compares the installed runtime as a semantic version, so a runtime
// manifest whose `latest` is none (or is not even UTF-8) is refused before anything is
// downloaded; installed, it would fail every engine install after it.
TEST_F(ReleaseFixture, ARuntimeManifestWhoseLatestIsNoSemanticVersionIsRefusedBeforeAnyDownload) {
    const std::string artifact = "/artifacts/runtime";
    publish(artifact, "runtime binary");
    // The columns count bytes from the start of the manifest. {"latest": takes 10, so "banana"
    // with its quotes ends at 18 and "1.2" at 15. The Arabic-Indic digits take two bytes each,
    // which puts their closing quote at 20. The invalid byte is reported at its own place, 17,
    // since decoding stops there before the version is looked at.
    const struct { const char* name; std::string latest; std::string message; } cases[] = {
        {"a word", "banana",
         "bad manifest: latest version \"banana\" is not a semantic version: "
         "unexpected character 'b' while parsing major version number at line 1 column 18"},
        {"two numbers", "1.2",
         "bad manifest: latest version \"1.2\" is not a semantic version: "
         "unexpected end of input while parsing minor version number at line 1 column 15"},
        {"Arabic-Indic digits", "\u0660.\u0665.\u0660",
         "bad manifest: latest version \"\u0660.\u0665.\u0660\" is not a semantic version: "
         "unexpected character '\u0660' while parsing major version number at line 1 column 20"},
        {"not UTF-8", "0.5.0\xFF", "bad manifest: Invalid encoding in string at line 1 column 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("/releases/runtime/latest/manifest.json",
                R"({"latest":")" + c.latest + R"(","minimumSupported":"0.3.0","releaseDate":"2026-12-01","artifacts":[)"
                R"({"target":"runtime-win-x64","url":")" + server.base() + artifact + R"(","sha256":")" +
                testing::sha256_hex("runtime binary") + R"("}]})");
        // The lambda gives the lock a scope of its own. Held on into run_operation, it would block
        // the server's handler, and the manifest request would never be answered.
        const int requests_before = [&] { std::lock_guard lock(files_mutex); return static_cast<int>(client_ports.size()); }();
        const OperationResult result = run_operation(kInstallRuntime, settings(), sink);
        // A wrongly accepted version turns into "installed ..." here, so the failure output shows
        // what was installed instead of an access to an error that is not there.
        EXPECT_EQ(result ? "installed " + *result : Answer::failure(result.error()).message, c.message);
        std::lock_guard lock(files_mutex);
        EXPECT_EQ(static_cast<int>(client_ports.size()) - requests_before, 1);  // the manifest only
    }
    EXPECT_TRUE(emitter.take().empty());
    EXPECT_EQ(active_version(runtime_dir(root)), std::nullopt);
}

TEST_F(ReleaseFixture, NoArtifactForTheTargetSendsOneFailedEvent) {
    // The manifest itself is valid: "0" and "d" in the other fields are accepted, so the empty
    // artifact list is the only reason for the failure. Unlike a manifest that does not decode,
    // this one gets as far as a failed event.
    publish("/releases/runtime/latest/manifest.json", R"({"latest":"0.4.1","minimumSupported":"0","releaseDate":"d","artifacts":[]})");
    const Answer answer = run(kInstallRuntime);
    EXPECT_EQ(answer.json(), R"("no artifact for target \"runtime-win-x64\" in the manifest")");
    EXPECT_EQ(emitter.take(), (std::vector<std::string>{event("install_runtime", "runtime", "failed", "null",
                                                              R"(no artifact for target \"runtime-win-x64\" in the manifest)")}));
}

TEST_F(ReleaseFixture, EngineNeedsAValidInstalledRuntimeBeforeAnyRequest) {
    publish_engine("1.2.0", "zip", "*");
    EXPECT_EQ(run(kInstallEngine).json(), "\"Install the runtime before installing an engine\"");
    // Two numbers are no semantic version. The marker exists, so the answer is not "install the
    // runtime" but a complaint about its content.
    testing::write_file(runtime_dir(root) / "active", "0.4");
    EXPECT_EQ(run(kUpdateEngine).json(),
              "\"bad installed runtime version 0.4: unexpected end of input while parsing minor version number\"");
    // The engine manifest is published, so a zero here means that the runtime check came first and
    // not that there was nothing to fetch.
    EXPECT_EQ(server.request_count(), 0);
    EXPECT_TRUE(emitter.take().empty());
}

TEST_F(ReleaseFixture, EngineInstallChoosesByRuntimeAndReportsCuda) {
    publish_runtime("0.4.1", "rt");
    ASSERT_TRUE(run(kInstallRuntime).success);
    emitter.take();
    // For a version starting with 0, the caret keeps the second number fixed: ^0.3 means at least
    // 0.3.0 and below 0.4.0. Runtime 0.4.1 is outside, so the only build in the manifest is passed
    // over.
    publish_engine("1.2.0", testing::raw_zip({{"engine-cuda-win-x64/engine-cuda-win-x64.exe", "worker"}}), "^0.3");
    EXPECT_EQ(run(kInstallEngine).json(),
              R"x("no cuda engine build compatible with runtime 0.4.1 (target \"engine-cuda-win-x64\")")x");
    EXPECT_EQ(emitter.take().size(), 1u);

    // Same version and archive, but a range that contains 0.4.1. The preceding failure must not
    // have left anything that stops this run.
    publish_engine("1.2.0", testing::raw_zip({{"engine-cuda-win-x64/engine-cuda-win-x64.exe", "worker"}}), ">=0.4.0, <0.5.0");
    EXPECT_EQ(run(kUpdateEngine).json(), "\"1.2.0\"");
    const auto events = emitter.take();
    ASSERT_EQ(events.size(), 6u);
    for (const auto& e : events) EXPECT_TRUE(e.starts_with(R"({"op":"update_engine","component":"cuda")")) << e;
    EXPECT_EQ(events[3], event("update_engine", "cuda", "extract", "null", "Unpacking engine…"));
    EXPECT_EQ(events[5], event("update_engine", "cuda", "done", "null", "cuda engine 1.2.0 ready"));
    EXPECT_TRUE(engine_worker_executable(root, "cuda", platform).has_value());
}

// A front end asks to be told why an engine archive was unpacked from the file (the cli's
// --verbose); an archive that unpacks as it arrives tells it nothing.
TEST_F(ReleaseFixture, TheOperationPassesOnWhyAnEngineArchiveWasUnpackedFromTheFile) {
    publish_runtime("0.4.1", "rt");
    ASSERT_TRUE(run(kInstallRuntime).success);
    const std::string worker = "engine-cuda-win-x64/engine-cuda-win-x64.exe";
    // In the second archive the entry's sizes come after its data, so a reader of the arriving
    // bytes cannot know beforehand where the entry ends. The install must still succeed, and the
    // reason is told exactly once.
    const struct { const char* name; std::string archive; std::vector<StreamStop> told; } cases[] = {
        {"unpacked as it arrived", testing::raw_zip({{worker, "worker"}}), {}},
        {"sizes after the data", testing::raw_zip({{worker, "worker", 0, 8}}), {StreamStop::DataDescriptor}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish_engine("1.2.0", c.archive, "^0.4");
        std::vector<StreamStop> told;
        OperationSettings told_settings = settings();
        told_settings.on_slow_path = [&told](StreamStop reason) { told.push_back(reason); };
        EXPECT_EQ(answer_of(run_operation(kInstallEngine, told_settings, sink)).json(), "\"1.2.0\"");
        EXPECT_EQ(told, c.told);
    }
}

TEST_F(ReleaseFixture, AnOperationSendsItsRequestsOverOneConnection) {
    publish_runtime("0.4.1", "rt");
    ASSERT_TRUE(run(kInstallRuntime).success);
    publish_engine("1.2.0", testing::raw_zip({{"engine-cuda-win-x64/engine-cuda-win-x64.exe", "worker"}}), "^0.4");
    ASSERT_TRUE(run(kInstallEngine).success);
    std::lock_guard lock(files_mutex);
    ASSERT_EQ(client_ports.size(), 4u);  // each operation: its manifest, then its artifact
    // The client's port belongs to one TCP connection, so equal ports within a pair mean that the
    // connection was kept open. Nothing is asserted across the pairs: the two operations may or
    // may not use different ports.
    EXPECT_EQ(client_ports[0], client_ports[1]);
    EXPECT_EQ(client_ports[2], client_ports[3]);
}

TEST_F(ReleaseFixture, DispatchedOperationsRunInArrivalOrderAndEachGetsItsAnswer) {
    publish_runtime("0.4.1", "rt");
    publish_engine("1.2.0", testing::raw_zip({{"engine-cuda-win-x64/engine-cuda-win-x64.exe", "w"}}), "^0.4");
    std::vector<std::future<Answer>> answers;
    {
        const OperationSettings release_server = settings();
        SerialOperationQueue operations(release_server, sink);
        Dispatcher dispatcher({.env = env, .platform = platform, .operations = &operations});
        // The engine install is queued behind the runtime install and so finds it active.
        for (const char* command : {"install_runtime", "install_engine", "install_runtime"}) {
            // The callback shares ownership of the promise, because the answer usually comes after
            // this loop iteration has ended and a local promise would be gone.
            auto promise = std::make_shared<std::promise<Answer>>();
            answers.push_back(promise->get_future());
            EXPECT_TRUE(dispatcher.handle(command, [promise](Answer a) { promise->set_value(std::move(a)); }));
        }
    }
    EXPECT_EQ(answers[0].get().json(), "\"0.4.1\"");
    EXPECT_EQ(answers[1].get().json(), "\"1.2.0\"");
    EXPECT_EQ(answers[2].get().json(), "\"0.4.1\"");
    const auto events = emitter.take();
    // Three operations of six events each. The first one's done event is at index 5 and the second
    // one's at 11, so the operations did not interleave.
    ASSERT_EQ(events.size(), 18u);
    EXPECT_TRUE(events[5].find("Runtime 0.4.1 ready") != std::string::npos);
    EXPECT_TRUE(events[11].find("cuda engine 1.2.0 ready") != std::string::npos);
}

// A release source in memory whose artifact fetches wait until the test opens the gate.
class GatedSource : public ReleaseSource {
public:
    // reached is told when the first fetch has come to the gate.
    GatedSource(RuntimeManifest manifest, testing::MemoryFetcher& fetcher, std::shared_future<void> gate,
                std::promise<void>& reached)
        : m_manifest(std::move(manifest)), m_fetcher(fetcher, std::move(gate), reached) {}
    // Answers at once, so the install gets past its manifest and stops only at the artifact fetch,
    // where it already holds the install tree.
    std::expected<RuntimeManifest, OperationError> runtime_manifest() override { return m_manifest; }
    std::expected<EngineManifest, OperationError> engine_manifest(std::string_view) override {
        return std::unexpected(OperationError::ReleaseServer{"none"});
    }
    ArtifactFetcher& artifacts() override { return m_fetcher; }

private:
    // Holds the inner fetcher and the promise by reference; both belong to the test and must
    // outlive the queue whose worker calls fetch().
    class Fetcher : public ArtifactFetcher {
    public:
        Fetcher(testing::MemoryFetcher& inner, std::shared_future<void> gate, std::promise<void>& reached)
            : m_inner(inner), m_gate(std::move(gate)), m_reached(reached) {}
        Result<std::unique_ptr<FetchedBody>> fetch(const std::string& url) override {
            // A promise can be set only once and a second set_value() throws, so further fetches
            // skip this step. It must come before the wait, or the test would never learn that the
            // gate was reached.
            std::call_once(m_told, [this] { m_reached.set_value(); });
            m_gate.wait();
            return m_inner.fetch(url);
        }
    private:
        testing::MemoryFetcher& m_inner;
        std::shared_future<void> m_gate;
        std::promise<void>& m_reached;
        std::once_flag m_told;
    };
    RuntimeManifest m_manifest;
    Fetcher m_fetcher;
};

TEST_F(ReleaseFixture, ARemoveQueuedBehindAnInstallRunsAfterIt) {
    testing::MemoryFetcher fetcher;
    fetcher.serve_bytes("mem://runtime", "rt");
    const RuntimeManifest manifest{"0.4.1", "0.3.0", "d", {{"runtime-win-x64", "mem://runtime", testing::sha256_hex("rt")}}};
    std::promise<void> open_gate;
    std::promise<void> at_gate;
    std::future<void> install_at_gate = at_gate.get_future();
    OperationSettings gated = settings();
    // Replaces the network source for the operation. The gate is a shared future, so each source
    // gets a copy of its own to wait on, while the single open_gate promise releases them all.
    gated.open_release_source = [&, gate = open_gate.get_future().share()](std::string_view, const HttpSettings&, const ManifestTrust&)
        -> std::expected<std::unique_ptr<ReleaseSource>, OperationError> {
        return std::make_unique<GatedSource>(manifest, fetcher, gate, at_gate);
    };
    std::mutex order_mutex;
    std::vector<std::string> order;
    // Makes a callback that appends the command's name and answer to order. The lock is needed
    // because answers arrive on the worker's side while the test reads the list.
    const auto record = [&](std::string name) {
        return [&, name](Answer answer) {
            std::lock_guard lock(order_mutex);
            order.push_back(name + " " + answer.json());
        };
    };
    {
        SerialOperationQueue operations(gated, sink);
        Dispatcher dispatcher({.env = env, .platform = platform, .operations = &operations});
        ASSERT_TRUE(dispatcher.handle("install_runtime", record("install_runtime")));
        ASSERT_TRUE(dispatcher.handle("remove_runtime", record("remove_runtime")));
        // The install holds the tree at its download and the removal has been handed on: one
        // that ran first, or at once in the call, has answered by now.
        if (install_at_gate.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // The gate is opened before leaving: the queue is destroyed on the way out, and its
            // worker would otherwise stay blocked in the fetch.
            open_gate.set_value();
            FAIL() << "the install did not reach its download";
        }
        {
            std::lock_guard lock(order_mutex);
            EXPECT_TRUE(order.empty());
        }
        open_gate.set_value();
    }
    // Read without the lock: leaving the block above has destroyed the queue, and the test counts
    // on both commands having been answered by then.
    EXPECT_EQ(order, (std::vector<std::string>{"install_runtime \"0.4.1\"", "remove_runtime null"}));
    // Tells the order from the disk as well: had the removal run first, the install would have
    // left the runtime directory behind.
    EXPECT_FALSE(fs::exists(runtime_dir(root)));
}

// A build with the publisher's keys takes only manifests one of them signed.
class SignedReleaseFixture : public ReleaseFixture {
protected:
    testing::TestSigner signer{0x11};
    // A fixed time instead of the computer's clock, so the expiry checks and the clock time quoted
    // in their message stay the same on every run.
    std::chrono::sys_seconds now = *parse_utc_text("2026-12-18T12:00:00Z");

    OperationSettings signed_settings() {
        OperationSettings s = settings();
        // Having at least one key here is what makes the operation ask for signatures; the plain
        // settings() leave the list untouched.
        s.release_keys = {signer.key()};
        s.clock = [this] { return now; };
        return s;
    }
    Answer run_signed(InstallRequest request) { return answer_of(run_operation(request, signed_settings(), sink)); }
    // Call it only for a path already published: operator[] adds an empty file for an unknown one,
    // and the server would then answer 200 instead of 404.
    std::string manifest_text(const std::string& path) {
        std::lock_guard lock(files_mutex);
        return files[path];
    }
    // Builds the signed comment that ties a manifest to a component, a sequence number and an
    // expiry. The default expiry lies about a month after the fixture's clock, so only a test that
    // passes its own gets an expired one.
    static std::string statement(const char* component, std::uint64_t seq, const char* expires = "2027-01-17T00:00:00Z") {
        return std::string("druvanta-manifest component=") + component + " seq=" + std::to_string(seq) + " expires=" + expires;
    }
    // Signs what is served at the runtime manifest's path with signer and this statement.
    void sign_runtime(const testing::TestSigner& by, const std::string& comment) {
        const std::string manifest = manifest_text("/releases/runtime/latest/manifest.json");
        // The signature's file name is derived from the manifest's text. Any change to the
        // manifest after this call therefore makes the client look under another name and find
        // nothing.
        publish("/releases/signatures/" + signature_file_name(manifest), by.sign(manifest, comment));
    }
};

TEST_F(SignedReleaseFixture, InstallsWhatThePublisherSignedAndRecordsIt) {
    publish_runtime("0.4.1", "runtime binary");
    sign_runtime(signer, statement("runtime", 1766030000));
    EXPECT_EQ(run_signed(kInstallRuntime).json(), "\"0.4.1\"");
    EXPECT_EQ(testing::read_file(runtime_executable(root, platform).value()), "runtime binary");
    const auto accepted = read_accepted_manifest(root, "runtime");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->seq, 1766030000u);
    EXPECT_EQ(accepted->key_id, signer.key().id);

    publish_engine("1.2.0", testing::raw_zip({{"engine-cuda-win-x64/engine-cuda-win-x64.exe", "worker"}}), "^0.4");
    const std::string engine = manifest_text("/releases/engines/cuda/latest/manifest.json");
    // Sequence 7 is far below the runtime's 1766030000 and is still accepted, because what was
    // accepted is recorded for each component separately.
    publish("/releases/signatures/" + signature_file_name(engine), signer.sign(engine, statement("engine/cuda", 7)));
    EXPECT_EQ(run_signed(kInstallEngine).json(), "\"1.2.0\"");
    EXPECT_EQ(read_accepted_manifest(root, "engine/cuda")->seq, 7u);
}

// Each refusal fails the call before any event, downloads no artifact and writes nothing into
// the install tree.
TEST_F(SignedReleaseFixture, RefusesWhatItCannotTrustBeforeAnythingIsDownloaded) {
    // A second signer with a key of its own. Its key id, as the message for the unknown key shows,
    // repeats the seed byte 5A.
    const testing::TestSigner stranger(0x5a);
    const std::string signatures = server.base() + "/releases/signatures/";
    const struct {
        const char* name;
        std::function<void()> serve;
        std::string message;
    } cases[] = {
        {"no signature", [] {}, ""},
        {"manifest changed after signing",
         [&] {
             sign_runtime(signer, statement("runtime", 1766030000));
             const std::string signature =
                 manifest_text("/releases/signatures/" + signature_file_name(manifest_text("/releases/runtime/latest/manifest.json")));
             // Publishes the manifest again with another digest, which changes its text. The
             // signature taken just before no longer fits, yet must be found for the mismatch to
             // be noticed, so it is moved to the new name.
             publish_runtime("0.4.1", "runtime binary", testing::sha256_hex("other"));
             // The old signature now served under the new manifest's name.
             publish("/releases/signatures/" + signature_file_name(manifest_text("/releases/runtime/latest/manifest.json")),
                     signature);
         },
         "untrusted manifest: signature does not match"},
        {"key not compiled in", [&] { sign_runtime(stranger, statement("runtime", 1766030000)); },
         "untrusted manifest: signed by unknown key 5A5A5A5A5A5A5A5A"},
        {"signed for another component", [&] { sign_runtime(signer, statement("engine/cuda", 1766030000)); },
         "untrusted manifest: signed for engine/cuda, not runtime"},
        {"expired", [&] { sign_runtime(signer, statement("runtime", 1766030000, "2026-12-01T00:00:00Z")); },
         "untrusted manifest: expired at 2026-12-01T00:00:00Z (this computer's clock: 2026-12-18T12:00:00Z)"},
        {"older than the one accepted before",
         [&] {
             // The record says that 1766030001 was accepted, one more than the manifest offers
             // now. The manifest is properly signed and not expired, so only the comparison with
             // the record can refuse it.
             ASSERT_TRUE(record_accepted_manifest(root, "runtime", {1766030001, signer.key().id}));
             sign_runtime(signer, statement("runtime", 1766030000));
         },
         "untrusted manifest: sequence 1766030000 is older than 1766030001, accepted before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(files_mutex);
            files.clear();
        }
        // Wipes the tree before each case, together with any record of accepted manifests, and
        // clears the served files above. Both must come before serve(), which may sign the
        // manifest or write a record.
        fs::remove_all(root);
        fs::create_directories(root);
        publish_runtime("0.4.1", "runtime binary");
        c.serve();
        const int before = server.request_count();
        const Answer answer = run_signed(kInstallRuntime);
        // The text for a missing signature holds a name derived from the manifest, so it can be
        // put together only here, after the manifest has been published.
        const std::string expected =
            !c.message.empty() ? c.message
                               : "untrusted manifest: no signature (HTTP status client error (404 Not Found) for url (" +
                                     signatures + signature_file_name(manifest_text("/releases/runtime/latest/manifest.json")) + "))";
        EXPECT_EQ(answer.json(), "\"" + expected + "\"");
        // The artifact is published and could be fetched, so a third request would mean that the
        // download began before the manifest had been judged.
        EXPECT_EQ(server.request_count() - before, 2) << "only the manifest and its signature";
        EXPECT_TRUE(emitter.take().empty());
        EXPECT_FALSE(fs::exists(runtime_dir(root)));
    }
}

TEST_F(SignedReleaseFixture, ABuildWithoutKeysTakesManifestsAsTheyCome) {
    publish_runtime("0.4.1", "runtime binary");
    EXPECT_EQ(run(kInstallRuntime).json(), "\"0.4.1\"");
    // With a signature request there would be three. No record of an accepted manifest is written
    // either, since there is no signed sequence to remember.
    EXPECT_EQ(server.request_count(), 2) << "the manifest and the artifact, no signature";
    EXPECT_FALSE(fs::exists(root / "accepted"));
}

TEST(ReleaseKeys, ReadFromTheirCompiledInText) {
    const testing::TestSigner a(1), b(2);
    // The extra spaces before, between and after the keys must neither produce additional keys nor
    // make the text invalid, and the keys keep their order.
    const auto keys = release_keys_from(" " + a.public_key_line() + "  " + b.public_key_line() + " ");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].id, a.key().id);
    EXPECT_EQ((*keys)[1].public_key, b.key().public_key);
    EXPECT_EQ(release_keys_from("")->size(), 0u);
    // One unreadable key refuses the whole text, even though the first key is good, so a misspelt
    // key cannot silently drop out of the list.
    EXPECT_FALSE(release_keys_from(a.public_key_line() + " RWnotakey"));
}

}  // namespace
}  // namespace druvanta
