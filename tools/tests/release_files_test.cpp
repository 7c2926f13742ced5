#include "release_files.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseFiles, MapsRequestsToFilesWithTheirContentType) {
    struct Mapped {
        const char* request;
        const char* file;
        const char* content_type;
    };
    const Mapped cases[] = {
        {"/releases/runtime/latest/manifest.json", "/srv/rel/releases/runtime/latest/manifest.json", "application/json"},
        {"/artifacts/engines/cuda/1.0.0/engine-cuda-runtime0.3.zip",
         "/srv/rel/artifacts/engines/cuda/1.0.0/engine-cuda-runtime0.3.zip", "application/zip"},
        {"/artifacts/runtime/0.3.0/druvanta-runtime-runtime-linux-x64",
         "/srv/rel/artifacts/runtime/0.3.0/druvanta-runtime-runtime-linux-x64", "application/octet-stream"},
        {"/engine-1024.zip", "/srv/rel/engine-1024.zip", "application/zip"},
        {"/a..b/.hidden.json", "/srv/rel/a..b/.hidden.json", "application/json"},
        {"/manifest.json.tmp", "/srv/rel/manifest.json.tmp", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto file = devserver::release_file("/srv/rel", c.request);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->path, c.file);
        EXPECT_EQ(file->content_type, c.content_type);
    }
}

TEST(ReleaseFiles, RefusesPathsThatCouldLeaveTheDirectory) {
    const std::string_view refused[] = {
        "",
        "/",
        "releases/runtime/latest/manifest.json",
        "/..",
        "/../etc/passwd",
        "/releases/../../etc/passwd",
        "/releases/./runtime",
        "/releases//runtime",
        "/releases/runtime/",
        "/releases\\..\\secret",
        std::string_view("/a\0/../b", 8),
    };
    for (const auto request : refused) {
        SCOPED_TRACE(std::string(request));
        EXPECT_FALSE(devserver::release_file("/srv/rel", request).has_value());
    }
}

}  // namespace
