/*
 * Tests how dashboard_file turns a request path into a file below the page's directory and a
 * content type, or into no value. One table lists requests that must be served and the other those
 * that must be refused.
 */
#include "dashboard_files.hpp"

#include <gtest/gtest.h>

namespace {

struct Mapped {
    const char* request;
    const char* file;          // nullptr: nothing is served
    const char* content_type;
};

TEST(DashboardFiles, MapsRequestsToFilesWithTheirContentType) {
    const Mapped cases[] = {
        {"/dashboard", "/srv/page/index.html", "text/html; charset=utf-8"},
        {"/dashboard/", "/srv/page/index.html", "text/html; charset=utf-8"},
        {"/dashboard/index.html", "/srv/page/index.html", "text/html; charset=utf-8"},
        {"/dashboard/style.css", "/srv/page/style.css", "text/css; charset=utf-8"},
        {"/dashboard/state_view.js", "/srv/page/state_view.js", "text/javascript; charset=utf-8"},
        {"/dashboard/icon-32.png", "/srv/page/icon-32.png", "image/png"},
        {"/dashboard/logo.svg", "/srv/page/logo.svg", "image/svg+xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto file = devserver::dashboard_file("/srv/page", c.request);
        // An assertion, because the lines below dereference the result; a failure ends the test at
        // this case.
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->path, c.file);
        EXPECT_EQ(file->content_type, c.content_type);
    }
}

// The refused paths cover a prefix not followed by a slash, parent and nested directories, names
// starting with a dot, and extensions that are missing, unknown or in the wrong case. "app%2ejs"
// must fail too: the escape is not decoded into a dot.
TEST(DashboardFiles, RefusesPathsOutsideThePageAndUnknownKinds) {
    const char* refused[] = {
        "/",
        "/dashboardx",
        "/dashboard.html",
        "/dashboardindex.html",
        "/dashboard/..",
        "/dashboard/../release.json",
        "/dashboard/../../etc/passwd.html",
        "/dashboard/sub/app.js",
        "/dashboard//app.js",
        "/dashboard/.hidden.js",
        "/dashboard/.js",
        "/dashboard/app",
        "/dashboard/app.js.map",
        "/dashboard/app.JS",
        "/dashboard/notes.txt",
        "/dashboard/app%2ejs",
        "/dashboard/app .js",
        "/releases/runtime/latest/manifest.json",
    };
    for (const char* request : refused) {
        SCOPED_TRACE(request);
        EXPECT_FALSE(devserver::dashboard_file("/srv/page", request).has_value());
    }
}

}  // namespace
