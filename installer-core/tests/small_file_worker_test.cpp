// The worker that fills the stream's small files on a thread of its own.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "install/small_file_worker.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

using testing::TempDir;

// One file as an archive would hold it: compressed has the bytes as stored, while crc and size
// describe the contents after inflating. When deflated is false, compressed is the contents.
struct SmallFile {
    std::string name;
    std::string compressed;
    bool deflated;
    std::uint32_t crc;
    std::uint64_t size;
};

SmallFile stored(std::string name, const std::string& data) {
    return {std::move(name), data, false, testing::crc32_of(data), data.size()};
}
SmallFile deflated(std::string name, const std::string& data) {
    return {std::move(name), testing::raw_deflate(data), true, testing::crc32_of(data), data.size()};
}

class SmallFileWorkerTest : public ::testing::Test {
protected:
    TempDir dir;
    // Hands every file over, in order; answers finish() and the failure.
    std::pair<bool, std::optional<StreamStop>> fill(const std::vector<SmallFile>& files) {
        auto worker = SmallFileWorker::start();
        EXPECT_NE(worker, nullptr);
        // EXPECT_NE does not end the function, so this return keeps a null worker from being used.
        if (!worker) return {false, std::nullopt};
        for (const SmallFile& f : files) {
            // Needs a name not yet taken in dir, so a test that calls fill() again with the same
            // names must remove the files first.
            auto out = file_system::OutputFile::create_new(dir.path() / f.name, file_system::FileMode::Regular);
            EXPECT_TRUE(out.has_value()) << f.name;
            if (!out) continue;
            worker->add(std::move(*out), HeldBytes::copy_of(f.compressed), f.deflated, f.crc, f.size);
        }
        const bool finished = worker->finish();
        // Asked for only after finish(): until then the worker's thread may still be filling, and
        // a failure could yet come.
        return {finished, worker->failure()};
    }
};

TEST_F(SmallFileWorkerTest, FillsEveryFileExactlyAcrossBatches) {
    std::vector<SmallFile> files;
    std::vector<std::string> contents;
    // More files and more bytes than one batch holds, stored and deflated, empty ones included.
    for (int i = 0; i < 600; ++i) {
        // Every seventh file is empty, the others have 1000 + i bytes of one letter: file 1 is
        // 1001 times "b", file 28 is empty. Differing lengths and letters make a mix-up of files
        // visible.
        std::string data(static_cast<std::size_t>(i % 7 == 0 ? 0 : 1000 + i), static_cast<char>('a' + i % 26));
        contents.push_back(data);
        const std::string name = "f" + std::to_string(i);
        // Odd and empty files are stored, the other even ones deflated, so both kinds alternate
        // within a batch.
        files.push_back(i % 2 || data.empty() ? stored(name, data) : deflated(name, data));
    }
    const auto [finished, failure] = fill(files);
    EXPECT_TRUE(finished);
    EXPECT_EQ(failure, std::nullopt);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(testing::read_file(dir.path() / files[i].name), contents[i]) << i;
}

TEST_F(SmallFileWorkerTest, DataThatDisagreesWithItsHeaderStopsTheFilling) {
    const std::string text = "some words, some words, some words";
    const std::string stream = testing::raw_deflate(text);
    const std::uint32_t crc = testing::crc32_of(text);
    // Each row spoils one property and leaves the others right. The text has 34 bytes, so the
    // sizes declared wrongly are 33 and 35, and crc ^ 1 flips one bit, so it always differs. In
    // the last row, the low bits of 0xff announce a final block of type 3, which Deflate reserves.
    const struct { const char* name; SmallFile bad; } cases[] = {
        {"stored, wrong CRC-32", {"bad", text, false, crc ^ 1, text.size()}},
        {"stored, another size", {"bad", text, false, crc, text.size() + 1}},
        {"deflated, wrong CRC-32", {"bad", stream, true, crc ^ 1, text.size()}},
        {"deflated, larger than declared", {"bad", stream, true, crc, text.size() - 1}},
        {"deflated, shorter than declared", {"bad", stream, true, crc, text.size() + 1}},
        {"bytes after the stream", {"bad", stream + "x", true, crc, text.size()}},
        {"a stream cut short", {"bad", stream.substr(0, stream.size() - 3), true, crc, text.size()}},
        {"not a stream", {"bad", "\xff\xff\xff", true, crc, text.size()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, and fill() creates its files anew.
        for (const char* name : {"before", "bad", "after"}) std::filesystem::remove(dir.path() / name);
        // The bad file sits in the middle to show both sides: what came before it stays filled,
        // what follows does not.
        const auto [finished, failure] = fill({stored("before", "kept"), c.bad, stored("after", "never")});
        EXPECT_FALSE(finished);
        EXPECT_EQ(failure, StreamStop::DataDisagrees);
        EXPECT_EQ(testing::read_file(dir.path() / "before"), "kept");
        // Nothing after a failure is filled.
        EXPECT_EQ(testing::read_file(dir.path() / "after"), "");
    }
}

}  // namespace
}  // namespace druvanta
