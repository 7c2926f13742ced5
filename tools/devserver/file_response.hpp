#pragma once

#include <filesystem>
#include <string>

#include <httplib.h>

namespace devserver {

// Answers with the regular file at PATH as it is when the request arrives, streamed from disk
// in pieces of a fixed size (never the whole file in memory), with its length and CONTENT_TYPE.
// Returns false, leaving the response untouched, when PATH is not a regular file that opens.
// The file stays open until the response has been sent, so a rename over it meanwhile (a
// newly published manifest) does not tear the body.
bool send_file(httplib::Response& response, const std::filesystem::path& path, const std::string& content_type);

}  // namespace devserver
