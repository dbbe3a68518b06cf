// The redaction report. The matches are those finding lists for the job
// on the input (the redaction's own matcher and covers, so the same
// matches and boxes the redaction removed and painted), read before the
// redaction runs so that an in-place redaction can still be reported.
#include "report.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"

namespace inkveil {

namespace {

// Builds a JSON report of a redaction in two stages that share one ReportState. report_prepare
// fills it with the input's path, digest and matches while the input is still unchanged. Once the
// output exists, report_write hashes that, joins it with the stored state and the job's switches
// into one string, and puts the string on disk. report_summary reads the same state and prints
// counts. The json_ helpers append fragments in a fixed order, bringing their own commas and
// brackets, so their call order shapes the document. Nothing here sets with_text; the caller does.
bool file_digest(const char *path, char out[65]) {
    std::FILE *f = std::fopen(path, "rb");
    out[0] = '\0';
    if (f == nullptr) return false;
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    // fread returns 0 both at end of file and on a read error, so ferror tells a complete read
    // from a broken one. After an error out stays the empty string set at the top.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (ok) sha256_hex(reinterpret_cast<const uint8_t *>(data.data()), static_cast<int64_t>(data.size()), out);
    return ok && out[0] != '\0';
}

std::string hex(const unsigned char *b, size_t n) {
    std::string s;
    // Two digits and the terminating null; the byte 10 becomes "0a", so n bytes always give 2n
    // characters.
    char t[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(t, sizeof t, "%02x", b[i]);
        s += t;
    }
    return s;
}

// A term named without its text: the digest of the salt and the term, so
// that someone who knows a candidate term (and the report) can check it,
// and nobody can read it off.
std::string salted(const std::string &salt, const char *text) {
    // The salt is raw bytes and may contain zeros. std::string carries its length, so they all
    // reach the hash, followed by the text up to its null.
    std::string in = salt + text;
    char d[65];
    sha256_hex(reinterpret_cast<const uint8_t *>(in.data()), static_cast<int64_t>(in.size()), d);
    return d;
}

// Appends a member with a leading comma, so it must follow another member of an open object. A
// count of 0 gives an empty array.
void json_list(std::string *out, const char *key, const char *const *items, int count, const std::string &salt,
               bool with_text) {
    *out += ",\"";
    *out += key;
    *out += "\":[";
    for (int i = 0; i < count; i++) {
        if (i > 0) out->push_back(',');
        *out += "{\"ordinal\":" + std::to_string(i + 1) + ",\"digest\":\"" + salted(salt, items[i]) + "\"";
        if (with_text) {
            *out += ",\"text\":";
            json_string(out, items[i]);
        }
        out->push_back('}');
    }
    out->push_back(']');
}

// The salt is written in hex, but the digests are taken over its raw bytes. Whoever checks a
// candidate term must decode the hex first, then append the term and hash.
void json_job(std::string *out, const InkveilJob &j, const std::string &salt, bool with_text) {
    *out += ",\"job\":{\"salt\":\"" + hex(reinterpret_cast<const unsigned char *>(salt.data()), salt.size()) + "\"";
    json_list(out, "terms", j.terms, j.term_count, salt, with_text);
    json_list(out, "patterns", j.patterns, j.pattern_count, salt, with_text);
    json_list(out, "regexes", j.regexes, j.regex_count, salt, with_text);
    *out += std::string(",\"whole_word\":") + (j.whole_word ? "true" : "false") +
            ",\"case_sensitive\":" + (j.case_sensitive ? "true" : "false") + ",\"pages\":";
    json_string(out, j.pages != nullptr ? j.pages : "");
    *out += ",\"keep\":" + std::to_string(j.keep) + ",\"color\":[" + std::to_string(j.red) + "," +
            std::to_string(j.green) + "," + std::to_string(j.blue) + "],\"regions\":[";
    for (int i = 0; i < j.region_count; i++) {
        const Region &r = j.regions[i];
        char t[160];
        std::snprintf(t, sizeof t, "%s{\"page\":%d,\"x\":%.2f,\"y\":%.2f,\"width\":%.2f,\"height\":%.2f}",
                      i > 0 ? "," : "", static_cast<int>(r.page), r.x, r.y, r.width, r.height);
        *out += t;
    }
    *out += "]}";
}

// The term index is written counting from 1, so 0 becomes 1. Boxes are corner pairs x0, y0, x1,
// y1, unlike the job's regions, which have a width and height.
void json_match(std::string *out, const FindItem &it, bool with_text) {
    *out += "{\"id\":";
    json_string(out, it.id);
    *out += ",\"page\":" + std::to_string(it.page) + ",\"term\":" + std::to_string(it.term + 1) + ",\"place\":";
    // The place of a string beside the pages names its object and key,
    // never its text.
    json_string(out, it.place);
    if (with_text) {
        *out += ",\"text\":";
        json_string(out, it.text.text);
    }
    *out += ",\"boxes\":[";
    for (size_t b = 0; b < it.boxes.size(); b++) {
        char t[128];
        std::snprintf(t, sizeof t, "%s[%.2f,%.2f,%.2f,%.2f]", b > 0 ? "," : "", it.boxes[b].x0, it.boxes[b].y0,
                      it.boxes[b].x1, it.boxes[b].y1);
        *out += t;
    }
    *out += "]}";
}

}  // namespace

int report_prepare(const char *input, const InkveilJob &job, ReportState *st) {
    st->input_path = input;
    // Work on a copy so that clearing result leaves the caller's job untouched. The copy is
    // shallow: its term and pattern pointers are still the caller's.
    InkveilJob j = job;
    std::memset(&j.result, 0, sizeof j.result);
    const bool searches = j.term_count > 0 || j.pattern_count > 0 || j.regex_count > 0;
    if (!searches) {
        // Regions alone: nothing to find, the digest still counts.
        char d[65];
        if (!file_digest(input, d)) {
            set_error("cannot read %s for the report", input);
            return -1;
        }
        // Copies 65 bytes, the 64 hex digits and the null.
        std::memcpy(st->found.input_sha256, d, sizeof d);
        return 0;
    }
    return find_job(input, &j, &st->found);
}

bool report_write(const ReportState &st, const InkveilJob &job, const char *output, const char *path,
                  const char *version, std::string *why) {
    unsigned char salt_bytes[16];
    // A fresh salt for each report, so the same term gets unrelated digests in two reports.
    if (RAND_bytes(salt_bytes, sizeof salt_bytes) != 1) {
        *why = "no random salt for the report";
        return false;
    }
    const std::string salt(reinterpret_cast<const char *>(salt_bytes), sizeof salt_bytes);
    char out_digest[65];
    if (!file_digest(output, out_digest)) {
        *why = std::string("cannot read the output ") + output + " for its digest";
        return false;
    }
    std::string r = "{\"version\":1,\"library\":\"inkveil ";
    r += version;
    r += "\",\"input\":{\"path\":";
    json_string(&r, st.input_path);
    r += ",\"sha256\":\"" + std::string(st.found.input_sha256) + "\"},\"output\":{\"path\":";
    json_string(&r, output);
    r += ",\"sha256\":\"" + std::string(out_digest) + "\"}";
    json_job(&r, job, salt, st.with_text);
    r += ",\"matches\":[";
    bool first = true;
    // Both lists go into one array, and first spans them: with no page matches and two beside,
    // exactly one comma is written.
    for (const auto *v : {&st.found.items, &st.found.beside})
        for (const FindItem &it : *v) {
            if (!first) r.push_back(',');
            first = false;
            r += "\n";
            json_match(&r, it, st.with_text);
        }
    r += "\n],\"match_count\":" + std::to_string(st.found.items.size() + st.found.beside.size()) + "}\n";
    // The temporary name is in the same directory, so the rename stays within one file system and
    // readers see the old report or the whole new one.
    const std::string tmp = std::string(path) + ".part";
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        *why = std::string("cannot write the report ") + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(r.data(), 1, r.size(), f) == r.size();
    // fclose comes first so that it runs even after a short write; it also flushes, so a full disk
    // may only show here. The rename happens only if both succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path) != 0) {
        *why = std::string("cannot write the report ") + path + ": " + std::strerror(errno);
        // Removed after the message is built, since remove may change errno.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

void report_summary(const ReportState &st, std::FILE *out) {
    std::fprintf(out, "inkveil: report: %zu matches on the pages, %zu beside them\n", st.found.items.size(),
                 st.found.beside.size());
    int page = -1;
    size_t n = 0;
    // Prints the finished run of equal page numbers. Pages 1, 1, 3 give 2 for page 1 and 1 for
    // page 3; a page whose matches were not adjacent would get several lines. The starting page of
    // -1 prints nothing.
    auto flush = [&] {
        if (page > 0) std::fprintf(out, "inkveil: report: page %d: %zu removed\n", page, n);
    };
    for (const FindItem &it : st.found.items) {
        if (it.page != page) {
            flush();
            page = it.page;
            n = 0;
        }
        n++;
    }
    // The last run has no page change after it to print it.
    flush();
    for (const FindItem &it : st.found.beside) std::fprintf(out, "inkveil: report: %s\n", it.place.c_str());
}

}  // namespace inkveil
