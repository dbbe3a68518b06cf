// Finding: a job's matches with their places and boxes, for a reviewer who
// looks before anything is removed. The pages are read by the rewriter
// itself, with nothing painted and its output thrown away, so that every
// match and every box is the one a redaction of the same job would remove
// and paint; a second matcher could drift from it. Beside the pages, the
// strings of every object are searched for the job's terms as the
// sanitiser would find them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "api/find.h"
#include "api/job_prepare.h"
#include "api/ops.h"
#include "api/verify_strings.h"
#include "base/error.h"
#include "content/forms.h"
#include "content/page_content.h"
#include "decode/helper_pass.h"
#include "crypt/open.h"
#include "decode/filter.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "sanitize/reach.h"

#define INKVEIL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace inkveil;

namespace inkveil {

// Characters of context either side of a match.
constexpr int kFindContext = 24;

void sha256_hex(const uint8_t *data, int64_t len, char out[65]) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    out[0] = '\0';
    if (EVP_Digest(data, static_cast<size_t>(len), md, &n, EVP_sha256(), nullptr) != 1 || n != 32) return;
    for (unsigned i = 0; i < n; i++) std::snprintf(out + 2 * i, 3, "%02x", md[i]);
}

namespace {

const char *term_text(const PreparedJob &pj, int32_t term) {
    const InkveilJob &j = pj.job;
    if (term < 0) return "";
    if (term < j.term_count) return j.terms[term];
    term -= j.term_count;
    if (term < j.pattern_count) return j.patterns[term];
    term -= j.pattern_count;
    if (term < j.regex_count) return j.regexes[term];
    return "";
}

// Takes one page's matches (found, in the order met) into the list.
void add_page_matches(FindList *list, const PreparedJob &pj, int page, const Box &media,
                      std::vector<FoundMatch> *found) {
    int ordinal = 0;
    for (FoundMatch &f : *found) {
        FindItem it;
        it.page = page;
        it.ordinal = ++ordinal;
        std::snprintf(it.id, sizeof it.id, "p%d.%d", page, it.ordinal);
        it.term = f.term;
        it.term_text = term_text(pj, f.term);
        it.text = std::move(f.text);
        if (f.stream == 0) {
            it.place = "page content";
            for (const CoverRect &r : f.boxes) {
                const InkveilBox b{r.x, r.y, static_cast<double>(r.x) + r.width, static_cast<double>(r.y) + r.height};
                it.boxes.push_back(b);
                it.view_boxes.push_back(InkveilBox{b.x0 - media.x0, media.y1 - b.y1, b.x1 - media.x0, media.y1 - b.y0});
            }
        } else {
            // A form's boxes are in its own space, and it may be drawn at
            // several places: the place names it instead.
            it.place = "Form XObject " + std::to_string(f.stream);
        }
        list->items.push_back(std::move(it));
    }
    found->clear();
}

// The matches of one page's own content (into found), read by the
// rewriter with nothing painted. Returns 0, or -1 with the message set.
int find_page_content(const Document *doc, const PreparedJob &pj, int64_t p, TextCache *cache, GrowBuf *content,
                      GrowBuf *out, std::vector<FoundMatch> *found) {
    const int page_no = static_cast<int>(p + 1);
    const ObjectEntry *e = doc_find(doc, doc->pages[p].num);
    if (e == nullptr) return 0;
    content->length = 0;
    int64_t nums[kPageContentRefs];
    int nums_count = 0, failed = 0;
    if (get_page_content(doc, e, content, nums, kPageContentRefs, &nums_count, page_no, kRefusalText, &failed) < 0)
        return -1;
    if (content->length == 0) return 0;
    ContentJob job;
    job.doc = doc;
    job.cache = cache;
    page_resources(doc, e, &job.res);
    job.search = &pj.search;
    job.page = page_no;
    job.paint_regions = false;
    job.paint_covers = false;
    job.found = found;
    job.found_context = kFindContext;
    out->length = 0;
    int modified = 0;
    return redact_content(content->data, content->length, out, job, &modified, nullptr, {});
}

// A page's own content read on a helper thread.
struct PageFound {
    int8_t done = 0;
    std::vector<FoundMatch> found;
};

// Pages per helper below which the caller's thread reads them all, and
// pages a helper takes at a time (as counting takes them).
constexpr int64_t kFindPagesPerWorker = 32;
constexpr int64_t kFindPageChunk = 16;

// Reads the pages' own content on helper threads into out (one entry per
// page); leaves it empty when the document is too small for helpers.
void find_pages_beside(const Document *doc, const PreparedJob &pj, const std::vector<uint8_t> &page_set,
                       std::vector<PageFound> *out) {
    const int workers = pass_workers(doc->page_count, kFindPagesPerWorker, pass_threads());
    if (workers <= 1) return;
    std::vector<std::unique_ptr<TextCache>> caches;
    std::vector<GrowBuf> contents(static_cast<size_t>(workers)), outs(static_cast<size_t>(workers));
    std::vector<uint8_t> stopped(static_cast<size_t>(workers), 0);
    out->resize(static_cast<size_t>(doc->page_count));
    for (int w = 0; w < workers; w++) caches.push_back(std::make_unique<TextCache>());
    helper_pass(doc->page_count, kFindPageChunk, workers, decode_budget_share(doc->decode_left, workers),
                stopped.data(), [&](int w, int64_t p) {
                    if (!page_set.empty() && !page_set[static_cast<size_t>(p)]) return true;
                    PageFound &f = (*out)[static_cast<size_t>(p)];
                    const size_t k = static_cast<size_t>(w);
                    if (find_page_content(doc, pj, p, caches[k].get(), &contents[k], &outs[k], &f.found) < 0)
                        return false;  // read again in order, for the message
                    f.done = 1;
                    return true;
                });
}

// The matches of the pages of the set, and of what they draw. Returns 0,
// or -1 with the message set.
int find_pages(Document *doc, const PreparedJob &pj, const std::vector<uint8_t> &page_set, FindList *list) {
    std::vector<uint8_t> form_map(static_cast<size_t>(doc->highest_obj) + 64, 0);
    std::vector<GrowBuf> overrides(form_map.size());
    std::vector<FoundMatch> found;
    TextCache cache;
    RedactContext ctx;
    ctx.doc = doc;
    ctx.cache = &cache;
    ctx.search = &pj.search;
    ctx.found = &found;
    ctx.found_context = kFindContext;
    FormCache forms;
    GrowBuf content, out;
    std::vector<PageFound> beside;
    find_pages_beside(doc, pj, page_set, &beside);
    for (int64_t p = 0; p < doc->page_count; p++) {
        if (!page_set.empty() && !page_set[static_cast<size_t>(p)]) continue;
        const int page_no = static_cast<int>(p + 1);
        const ObjectEntry *e = doc_find(doc, doc->pages[p].num);
        if (e == nullptr) continue;
        PageFound *done = beside.empty() ? nullptr : &beside[static_cast<size_t>(p)];
        if (done != nullptr && done->done)
            found = std::move(done->found);
        else if (find_page_content(doc, pj, p, &cache, &content, &out, &found) < 0)
            return -1;
        FormResult result{0, 0};
        if (redact_page_forms(ctx, e, page_no, form_map.data(), overrides.data(), nullptr, &result, &forms) < 0)
            return -1;
        Box media{0, 0, 612, 792};
        page_media_box(doc, e, &media);
        add_page_matches(list, pj, page_no, media, &found);
    }
    // What no page reaches but a redaction still rewrites (an unused form
    // the document keeps): counted and removed, so found, beside the pages.
    if (!unvisited_forms_remain(doc, form_map.data())) return 0;
    std::vector<uint8_t> unused(form_map.size(), 0);
    const ReachInput reach{doc, nullptr, nullptr, static_cast<int64_t>(form_map.size())};
    if (mark_reachable(reach, unused.data()) < 0) return -1;
    for (uint8_t &u : unused) u = !u;
    FormResult rest{0, 0};
    if (redact_unvisited_forms(ctx, form_map.data(), overrides.data(), &rest, unused.data()) < 0) return -1;
    for (FoundMatch &f : found) {
        FindItem it;
        it.term = f.term;
        it.term_text = term_text(pj, f.term);
        it.text = std::move(f.text);
        it.place = "Form XObject " + std::to_string(f.stream) + " (not drawn on any page)";
        list->beside.push_back(std::move(it));
    }
    return 0;
}

// What an object beside the pages is to a reader, by its key and kind.
std::string beside_place(const Document *doc, const ObjectEntry *e, const StringHit &hit) {
    const std::string key = hit.key;
    const char *what = "object";
    if (e->num == doc->info_obj) {
        what = "document information";
    } else if (obj_name_is(doc, e, "Type", "Metadata")) {
        what = "metadata stream";
    } else if (key == "/Title" && (obj_has_key(doc, e, "Parent") > 0 || obj_has_key(doc, e, "Dest") > 0)) {
        what = "bookmark";
    } else if (obj_has_key(doc, e, "FT") > 0 || obj_name_is(doc, e, "Subtype", "Widget")) {
        what = "form field";
    } else if (obj_has_key(doc, e, "Rect") > 0 && obj_has_key(doc, e, "Subtype") > 0) {
        what = "annotation";
    }
    std::string out = std::string(what) + " (object " + std::to_string(e->num);
    if (!key.empty()) out += " " + key;
    return out + ")";
}

// The strings of every object that hold one of the job's terms. Patterns
// are matched on what pages draw, not in strings. Returns 0, or -1 with
// the message set.
int find_beside(const Document *doc, const PreparedJob &pj, FindList *list) {
    const InkveilJob &j = pj.job;
    const ReachInput in{doc, nullptr, nullptr, doc->highest_obj + 64};
    for (int t = 0; t < j.term_count; t++) {
        TextPattern pattern;
        if (text_pattern_init(&pattern, j.terms[t]) < 0) return -1;
        for (int32_t i = 0; i < doc->object_count; i++) {
            const ObjectEntry *e = &doc->objects[i];
            const uint8_t *text;
            int64_t n;
            if (!written_text(in, e, &text, &n)) continue;
            int64_t from = 0;
            StringHit hit;
            while (from < n && find_string_hit(text + from, n - from, pattern, &hit) == 1) {
                FindItem it;
                it.term = t;
                it.term_text = j.terms[t];
                it.text.text = j.terms[t];
                it.place = beside_place(doc, e, hit);
                list->beside.push_back(std::move(it));
                if (hit.offset < 0) break;
                from += hit.offset + 1;
            }
        }
    }
    return 0;
}

}  // namespace

int find_job(const char *input_path, const InkveilJob *job, FindList *list) {
    PreparedJob pj;
    if (job_prepare(job, &pj) < 0) return -1;
    if (!pj.searches) {
        set_error("the job has no term or pattern to find");
        return -1;
    }
    if (input_path == nullptr) {
        set_error("NULL path argument");
        return -1;
    }
    Document doc;
    doc.decode_objstm = decode_object_stream;
    if (doc_open(input_path, &doc) < 0) return -1;
    if (check_page_tree(doc, input_path) < 0) return -1;
    std::vector<uint8_t> page_set;
    if (job_page_set(pj, doc, &page_set) < 0) return -1;
    sha256_hex(doc.data, doc.len, list->input_sha256);
    list->page_count = static_cast<int>(doc.page_count);
    if (find_pages(&doc, pj, page_set, list) < 0 || find_beside(&doc, pj, list) < 0) return -1;
    int ordinal = 0;
    for (FindItem &it : list->beside) {
        it.ordinal = ++ordinal;
        std::snprintf(it.id, sizeof it.id, "d.%d", it.ordinal);
    }
    clear_error();
    return 0;
}

}  // namespace inkveil
