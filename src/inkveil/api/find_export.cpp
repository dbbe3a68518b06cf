// The finding entry points: the list as a C array or as JSON, both owned by
// one block the caller frees with the library's own function (the caller's
// allocator may not be ours).
#include <cmath>
#include <cstddef>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api/find.h"
#include "base/error.h"
#include "inkveil.h"

// Both entry points start in find_store, which runs find_job into a heap-allocated MatchesStore
// and publishes the outcome in the job's result. The array form hands out the head of that store,
// so its pointers stay good until inkveil_matches_free deletes the store. The JSON form needs the
// store only while find_json writes the text, and returns a separate copy released with
// inkveil_free. The writers append to one string, and text found in the document passes through
// json_string so that it cannot break the syntax.
#define INKVEIL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace inkveil;

namespace inkveil {

void json_string(std::string *out, const std::string &s) {
    out->push_back('"');
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
            i++;
        } else if (c < 0x20 || c == 0x7F) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out->append(u);
            i++;
        } else if (c < 0x80) {
            out->push_back(static_cast<char>(c));
            i++;
        } else {
            // Whole sequences only: what is not UTF-8 is never handed on.
            const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // The length is tested before the continuation bytes are read, so a sequence cut off
            // at the end of s is not read past it: a final 0xC3 asks for two bytes, finds one and
            // is replaced.
            bool ok = len > 0 && c <= 0xF4 && i + static_cast<size_t>(len) <= n;
            for (int k = 1; ok && k < len; k++) ok = (b[i + static_cast<size_t>(k)] & 0xC0) == 0x80;
            if (ok) {
                out->append(s, i, static_cast<size_t>(len));
                i += static_cast<size_t>(len);
            } else {
                out->append("\xEF\xBF\xBD");
                // Only the lead byte is skipped, so what follows is judged afresh: in 0xE2
                // followed by a quote, the quote is still escaped.
                i++;
            }
        }
    }
    out->push_back('"');
}

namespace {

void json_number(std::string *out, double v) {
    char t[32];
    // JSON has no notation for NaN or infinity, so those are written as 0.00.
    std::snprintf(t, sizeof t, "%.2f", std::isfinite(v) ? v : 0.0);
    out->append(t);
}

void json_boxes(std::string *out, const std::vector<InkveilBox> &boxes) {
    out->push_back('[');
    for (size_t i = 0; i < boxes.size(); i++) {
        if (i > 0) out->push_back(',');
        const InkveilBox &b = boxes[i];
        out->push_back('[');
        json_number(out, b.x0);
        out->push_back(',');
        json_number(out, b.y0);
        out->push_back(',');
        json_number(out, b.x1);
        out->push_back(',');
        json_number(out, b.y1);
        out->push_back(']');
    }
    out->push_back(']');
}

}  // namespace

// Adds no separator or newline of its own; the caller places them between objects.
void find_json_item(std::string *out, const FindItem &it) {
    out->append("{\"id\":");
    json_string(out, it.id);
    out->append(",\"page\":" + std::to_string(it.page) + ",\"ordinal\":" + std::to_string(it.ordinal) +
                ",\"term\":" + std::to_string(it.term) + ",\"term_text\":");
    json_string(out, it.term_text);
    out->append(",\"text\":");
    json_string(out, it.text.text);
    out->append(",\"before\":");
    json_string(out, it.text.before);
    out->append(",\"after\":");
    json_string(out, it.text.after);
    out->append(",\"place\":");
    json_string(out, it.place);
    out->append(",\"boxes\":");
    json_boxes(out, it.boxes);
    out->append(",\"view_boxes\":");
    json_boxes(out, it.view_boxes);
    out->push_back('}');
}

std::string find_json(const FindList &list) {
    std::string out = "{\"version\":1,\"input_sha256\":\"";
    out += list.input_sha256;
    out += "\",\"pages\":" + std::to_string(list.page_count) + ",\"matches\":[";
    // Shared by both vectors, so a comma also falls between the last match on the pages and the
    // first one beside them, and none leads when the first vector is empty.
    bool first = true;
    for (const auto *v : {&list.items, &list.beside})
        for (const FindItem &it : *v) {
            if (!first) out.push_back(',');
            first = false;
            out.append("\n");
            find_json_item(&out, it);
        }
    out.append("\n]}\n");
    return out;
}

}  // namespace inkveil

namespace {

// The C array and everything its pointers point into.
struct MatchesStore {
    InkveilMatches head{};
    FindList list;
    std::vector<InkveilMatch> items;
};

// Fills the job's result the way a count does (the total and the message).
void publish_find(InkveilJob *job, bool ok, long long matches) {
    if (job == nullptr || job->size < offsetof(InkveilJob, result) + sizeof(InkveilResult)) return;
    // Must come before the fields are set: it frees what an earlier run left in the result and
    // zeroes the whole record, which would wipe the new values.
    inkveil_job_release(job);
    job->result.ok = ok ? 1 : 0;
    job->result.matches = matches;
    std::snprintf(job->result.message, sizeof job->result.message, "%s", ok ? "" : g_err);
}

// Returns a store the caller owns, or null with the failure published in the job. Being noexcept,
// it turns exceptions into messages here, and the unique_ptr has freed the half-built store by
// then.
MatchesStore *find_store(const char *input_path, InkveilJob *job) noexcept {
    try {
        auto store = std::make_unique<MatchesStore>();
        if (find_job(input_path, job, &store->list) < 0) {
            publish_find(job, false, 0);
            return nullptr;
        }
        FindList &l = store->list;
        for (auto *v : {&l.items, &l.beside})
            for (FindItem &it : *v) {
                InkveilMatch m{};
                std::memcpy(m.id, it.id, sizeof m.id);
                m.page = it.page;
                m.ordinal = it.ordinal;
                m.term = it.term;
                // These pointers borrow from the strings and vectors inside store->list, so the
                // list must not be changed or moved once they are taken.
                m.term_text = it.term_text.c_str();
                m.text = it.text.text.c_str();
                m.before = it.text.before.c_str();
                m.after = it.text.after.c_str();
                m.place = it.place.c_str();
                m.boxes = it.boxes.data();
                m.view_boxes = it.view_boxes.data();
                m.box_count = static_cast<int>(it.boxes.size());
                store->items.push_back(m);
            }
        store->head.count = static_cast<int>(store->items.size());
        // Taken only after the loop, since push_back may move the array while it grows.
        store->head.matches = store->items.data();
        std::memcpy(store->head.input_sha256, l.input_sha256, sizeof store->head.input_sha256);
        // Lets inkveil_matches_free get from the head back to the whole store.
        store->head.internal = store.get();
        publish_find(job, true, static_cast<long long>(l.items.size() + l.beside.size()));
        return store.release();
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
    } catch (...) {
        set_error("internal error");
    }
    publish_find(job, false, 0);
    return nullptr;
}

}  // namespace

INKVEIL_EXPORT InkveilMatches *inkveil_job_find(const char *input_path, InkveilJob *job) {
    MatchesStore *s = find_store(input_path, job);
    return s != nullptr ? &s->head : nullptr;
}

INKVEIL_EXPORT void inkveil_matches_free(InkveilMatches *matches) {
    if (matches != nullptr) delete static_cast<MatchesStore *>(matches->internal);
}

INKVEIL_EXPORT char *inkveil_job_find_json(const char *input_path, InkveilJob *job) {
    MatchesStore *s = find_store(input_path, job);
    if (s == nullptr) return nullptr;
    char *out = nullptr;
    try {
        const std::string j = find_json(s->list);
        // Allocated with malloc because inkveil_free releases it with free; the extra byte holds
        // the terminating NUL.
        out = static_cast<char *>(std::malloc(j.size() + 1));
        if (out == nullptr) {
            set_error("out of memory");
            // find_store has already published success, so that result is replaced by the failure.
            publish_find(job, false, 0);
        } else {
            std::memcpy(out, j.c_str(), j.size() + 1);
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        publish_find(job, false, 0);
    }
    delete s;
    return out;
}

INKVEIL_EXPORT void inkveil_free(char *text) { std::free(text); }
