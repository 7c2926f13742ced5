/*
 * Builds the inputs and recorders that installer tests run against, without a network or
 * ready-made archives. A script stored by URL in MemoryFetcher is copied into a new body at each
 * fetch, and the receiver then draws its items one by one. Archives come in two kinds: raw_zip
 * lays out every header field itself, so a test can make fields disagree, while deflate_zip lets
 * libzip write a regular archive through a scratch file. The digest and CRC helpers compute
 * expected values independently of the installer.
 */
#include "fakes.hpp"

#include <thread>

#include <openssl/evp.h>
#include <zip.h>
#include <zlib.h>

#include "druvanta/text.hpp"
#include "druvanta/utf8_path.hpp"
#include "temp_dir.hpp"

namespace druvanta::testing {

namespace {

// Owns its copy of the script and a read position, so fetching the same URL twice replays the body
// from its first item.
class ScriptedFetchedBody : public FetchedBody {
public:
    explicit ScriptedFetchedBody(ScriptedBody body) : m_body(std::move(body)) {}
    std::optional<std::uint64_t> content_length() const override { return m_body.content_length; }
    // An error item uses up its place like a chunk, so a further call would go on to the item
    // after it. Past the last item, each call returns BodyEnd without a pause.
    BodyItem next() override {
        if (m_next >= m_body.items.size()) return BodyEnd{};
        if (m_body.pause.count() > 0) std::this_thread::sleep_for(m_body.pause);
        const auto& item = m_body.items[m_next++];
        if (const auto* error = std::get_if<BodyError>(&item)) return *error;
        return BodyChunk{std::get<std::string>(item)};
    }
private:
    ScriptedBody m_body;
    std::size_t m_next = 0;
};

// Low byte first, as ZIP fields are stored; bits above the sixteenth are dropped. put32 builds on
// this, so 0x04034b50 goes out as 50 4B 03 04.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

// Cuts bytes with substr, which shortens the last piece: 2505 bytes at 1000 give 1000, 1000 and
// 505. chunk_size is the loop's step and must be above zero. Empty bytes give a body with no items
// and a length of 0.
void MemoryFetcher::serve_bytes(const std::string& url, const std::string& bytes, std::size_t chunk_size,
                                std::chrono::milliseconds pause) {
    ScriptedBody body{{}, bytes.size(), pause};
    for (std::size_t at = 0; at < bytes.size(); at += chunk_size) body.items.emplace_back(bytes.substr(at, chunk_size));
    serve(url, std::move(body));
}

Result<std::unique_ptr<FetchedBody>> MemoryFetcher::fetch(const std::string& url) {
    // Counted before the lookup, so failed fetches count too.
    ++m_fetches;
    // A scripted failure wins over a body for the same URL, and a later serve does not lift it.
    if (auto failure = m_failures.find(url); failure != m_failures.end()) {
        return std::unexpected(InstallerError::network(url, failure->second));
    }
    auto body = m_bodies.find(url);
    if (body == m_bodies.end()) {
        return std::unexpected(InstallerError::network(url, "HTTP status client error (404 Not Found) for url (" + url + ")"));
    }
    return std::make_unique<ScriptedFetchedBody>(body->second);
}

std::vector<std::string> RecordingSink::phases() const {
    std::vector<std::string> out;
    for (const auto& event : events) {
        std::string text(phase_name(event.phase));
        if (event.pct) {
            char buffer[32];
            // %g keeps six significant digits: 1000 of 2505 bytes, 39.92015..., reads ":39.9202".
            std::snprintf(buffer, sizeof buffer, ":%g", *event.pct);
            text += buffer;
        } else {
            text += ":-";
        }
        out.push_back(text);
    }
    return out;
}

// Local headers and data go to out while the matching central records gather in central, which is
// appended once all offsets are known. Data is written as given whatever the method says, so a
// deflate entry must bring data already deflated.
std::string raw_zip(const std::vector<RawEntry>& entries, bool without_end_record) {
    std::string out, central;
    std::vector<std::uint32_t> offsets;
    for (const auto& entry : entries) {
        const std::uint32_t crc = entry.crc.value_or(static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        // A shared entry reuses the offset of an earlier one; at() throws when the index is not
        // below the current entry's own. Shared entries push an offset too, which keeps the
        // indices in step with entries.
        const std::uint32_t offset = entry.same_data_as ? offsets.at(*entry.same_data_as) : static_cast<std::uint32_t>(out.size());
        offsets.push_back(offset);
        if (!entry.same_data_as) {
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, entry.flags);
        put16(out, entry.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        // The compressed size is always the true one; declared_size alters only the uncompressed
        // size after it.
        put32(out, static_cast<std::uint32_t>(entry.data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += entry.data;
        }

        put32(central, 0x02014b50);
        // The host goes in the upper byte: host 3 gives 0x0314.
        put16(central, (static_cast<std::uint32_t>(entry.host) << 8) | 20);
        put16(central, 20);
        put16(central, entry.flags);
        put16(central, entry.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(entry.data.size()));
        put32(central, size);
        // value_or returns a temporary, which the const reference keeps alive to the end of this
        // iteration.
        const std::string& central_name = entry.central_name.value_or(entry.name);
        put16(central, static_cast<std::uint32_t>(central_name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // Mode 0100755 is 0x81ED and becomes 0x81ED0000. Other hosts get 0, so unix_mode has no
        // effect for them.
        put32(central, entry.host == 3 ? entry.unix_mode << 16 : 0);
        put32(central, offset);
        central += central_name;
    }
    // Must be taken before central is appended, while out ends exactly where the directory will
    // begin.
    const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    if (!without_end_record) {
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint32_t>(entries.size()));
        put16(out, static_cast<std::uint32_t>(entries.size()));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, central_offset);
        put16(out, 0);
    }
    return out;
}

std::string deflate_zip(const std::vector<DeflateEntry>& entries, const std::filesystem::path& scratch_dir) {
    const auto path = scratch_dir / "deflate-fixture.zip";
    std::filesystem::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        // The final 0 leaves the buffer with the caller: libzip reads entry.data in place, so
        // entries must outlive zip_close.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const bool directory = entry.name.ends_with('/');
        const zip_int64_t index = directory ? zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8)
                                            : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // A successful zip_file_add takes over the source, but zip_dir_add never receives it, so
        // it is freed here.
        if (directory) zip_source_free(source);
        if (index < 0) throw std::runtime_error("zip add failed");
        const auto i = static_cast<zip_uint64_t>(index);
        if (!directory) zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6);
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, entry.unix_mode << 16);
    }
    // libzip compresses and writes the archive on close, so the file can be read only after this
    // succeeds.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return read_file(path);
}

std::string raw_deflate(std::string_view bytes) {
    z_stream stream{};
    // Negative window bits select a bare deflate stream, with no header or checksum around it.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst-case size, so a single Z_FINISH call can complete the stream;
    // the string is cut to total_out afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace druvanta::testing
