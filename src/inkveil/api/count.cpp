// Match counting: how many matches a text redaction would find, in the pages'
// own content and in the forms and appearance streams they reach, without
// writing anything. It runs the same page and form machinery as a
// redaction, with no regions and a black cover, and throws every rewritten
// stream away; the sanitiser, the writer and the leak check do not run, so
// a text that only hides in metadata is not counted and a text that the
// writer's own syntax contains cannot make counting fail.
//
// Everything an operation holds is owned by a local with a destructor, so
// every early return releases it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/buf.h"
#include "base/error.h"
#include "base/parallel.h"
#include "decode/helper_pass.h"
#include "api/ops.h"
#include "content/forms.h"
#include "content/page_content.h"
#include "content/rewriter.h"
#include "crypt/open.h"
#include "decode/filter.h"
#include "inflate/inflate.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "text/text_string.h"
#include "sanitize/reach.h"
#include "text/resources.h"
#include "text/textscan.h"

namespace inkveil {

namespace {

// Adds a non-negative count without leaving int64_t; the result is clamped
// to int anyway, so saturating early loses nothing.
void add_count(int64_t *total, int64_t n) {
    if (n <= 0) return;
    *total = n > INT64_MAX - *total ? INT64_MAX : *total + n;
}

// Adds n to page p's entry when per-page counts were asked for.
void add_page_count(std::vector<int64_t> *per_page, int64_t p, int64_t n) {
    if (per_page != nullptr) add_count(&(*per_page)[static_cast<size_t>(p)], n);
}

// Counts the matches in the assembled content of page p (0-based), with
// content as working space (its block is reused from page to page; the
// content is blanked where it stands and nothing is appended to it).
// content_decoded, when given, receives what decoding the content took from
// the budget (the fonts' decoding not counted). Returns 0, or -1 with the
// message set when the content could not be read.
int count_page(const Document *doc, int64_t p, const SearchText &search, TextCache *cache,
               int64_t *total, GrowBuf &content, int64_t *content_decoded = nullptr,
               std::vector<int64_t> *term_tally = nullptr, int64_t *glyphs = nullptr) {
    int page_no = static_cast<int>(p + 1);
    content.length = 0;
    const ObjectEntry *e = doc_find(doc, doc->pages[p].num);
    const int64_t before = decode_budget_left(doc);
    if (e != nullptr) {
        int64_t nums[kPageContentRefs];
        int nums_count = 0;
        int failed = 0;
        if (get_page_content(doc, e, &content, nums, kPageContentRefs, &nums_count, page_no,
                             kRefusalText, &failed) < 0)
            return -1;
    }
    if (content_decoded != nullptr) *content_decoded = before - decode_budget_left(doc);
    int64_t matches = 0;
    ResourceRef res;
    if (e != nullptr) page_resources(doc, e, &res);
    const int rc = text_count_matches(doc, cache, content.data, content.length, res, search, &matches, term_tally, glyphs);
    if (rc < 0) {
        if (rc == -1) set_error("out of memory");
        else walker_page_limit_error(rc, page_no, kRefusalText);
        return -1;
    }
    add_count(total, matches);
    return 0;
}

// A page counted on a helper thread: its matches and what decoding its
// content took from the budget. The pages are counted on a few threads first; the
// count then takes them in order, and counts again itself a page a helper
// did not finish, so that a failure and its message are those of counting
// in order.
struct PageCount {
    int8_t done = 0;
    int64_t matches = 0;
    int64_t decoded = 0;
    // A set's matches per term, for the terms found only: a page holds
    // few of a long list, and a table per page would cost pages x terms.
    std::vector<std::pair<int32_t, int64_t>> terms;
    int64_t glyphs = 0;          // the glyphs its content shows
};

// Pages per helper thread below which the pages are counted on the
// caller's thread alone, and pages a helper takes at a time.
constexpr int64_t kCountPagesPerWorker = 32;
constexpr int64_t kCountPageChunk = 16;

// Fills out (one entry per page) on helper threads; leaves it empty when
// the document is too small for helpers or memory ran out (the pages are
// then all counted in order).
void count_pages_beside(const Document *doc, const SearchText &search,
                        std::vector<PageCount> *out) {
    const int workers = pass_workers(doc->page_count, kCountPagesPerWorker, pass_threads());
    if (workers <= 1) return;
    std::vector<std::unique_ptr<TextCache>> caches;
    std::vector<GrowBuf> contents;
    std::vector<std::vector<int64_t>> tallies;  // per worker, zero between pages
    std::vector<uint8_t> stopped;
    try {
        out->resize(static_cast<size_t>(doc->page_count));
        for (int w = 0; w < workers; w++) caches.push_back(std::make_unique<TextCache>());
        contents.resize(static_cast<size_t>(workers));
        tallies.resize(static_cast<size_t>(workers));
        if (search.set)
            for (auto &t : tallies) t.assign(search_term_count(search), 0);
        stopped.assign(static_cast<size_t>(workers), 0);
    } catch (const std::bad_alloc &) {
        out->clear();
        return;
    }
    helper_pass(doc->page_count, kCountPageChunk, workers, decode_budget_share(doc->decode_left, workers),
                stopped.data(), [&](int w, int64_t p) {
                    PageCount &c = (*out)[static_cast<size_t>(p)];
                    int64_t matches = 0;
                    std::vector<int64_t> &tally = tallies[static_cast<size_t>(w)];
                    if (count_page(doc, p, search, caches[static_cast<size_t>(w)].get(), &matches,
                                   contents[static_cast<size_t>(w)], &c.decoded,
                                   search.set ? &tally : nullptr, &c.glyphs) < 0)
                        return false;  // the worker's remaining pages are counted in order
                    if (search.set && matches > 0) {
                        try {
                            for (size_t t = 0; t < tally.size(); t++)
                                if (tally[t] != 0) {
                                    c.terms.emplace_back(static_cast<int32_t>(t), tally[t]);
                                    tally[t] = 0;
                                }
                        } catch (const std::bad_alloc &) {
                            std::fill(tally.begin(), tally.end(), 0);
                            return false;
                        }
                    }
                    c.matches = matches;
                    c.done = 1;
                    return true;
                });
}

// The checks and the load both searches begin with: null arguments get
// their messages here, as the exported function checks nothing itself.
// Returns 0, or -1 with the message set.
int open_for_search(const char *input_path, const char *search_text, Document *doc) {
    clear_error();
    if (input_path == nullptr) {
        set_error("NULL path argument");
        return -1;
    }
    if (search_text == nullptr || search_text[0] == '\0') {
        set_error("search_text cannot be empty");
        return -1;
    }
    doc->decode_objstm = decode_object_stream;
    return doc_open(input_path, doc);
}

}  // namespace

int count_matches(const char *input_path, const char *search_text) {
    return count_matches_per_page(input_path, search_text, nullptr);
}

int count_matches_per_page(const char *input_path, const char *search_text,
                           std::vector<int64_t> *per_page) {
    Document doc;
    if (open_for_search(input_path, search_text, &doc) < 0) return -1;
    if (check_page_tree(doc, input_path) < 0) return -1;
    SearchText search;
    if (search_prepare(search_text, &search) < 0) {
        set_error("out of memory");
        return -1;
    }
    int64_t total = 0;
    if (count_loaded(&doc, search, per_page, nullptr, &total) < 0) return -1;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int count_loaded(Document *docp, const SearchText &search, std::vector<int64_t> *per_page,
                 std::vector<int64_t> *per_term, int64_t *total_out, const std::vector<uint8_t> *page_set,
                 std::vector<int> *textless) {
    auto in_set = [&](int64_t p) {
        return page_set == nullptr || (p < static_cast<int64_t>(page_set->size()) && (*page_set)[static_cast<size_t>(p)]);
    };
    Document &doc = *docp;
    if (per_page != nullptr) {
        try {
            per_page->assign(static_cast<size_t>(doc.page_count), 0);
        } catch (const std::bad_alloc &) {
            set_error("out of memory allocating page tables");
            return -1;
        }
    }
    std::vector<int64_t> tally_own;
    std::vector<int64_t> *tally = search.set ? (per_term != nullptr ? per_term : &tally_own) : nullptr;
    if (tally != nullptr) {
        try {
            tally->assign(search_term_count(search), 0);
        } catch (const std::bad_alloc &) {
            set_error("out of memory");
            return -1;
        }
    }
    std::vector<int64_t> glyphs;  // per page, when textless pages are asked for
    if (textless != nullptr) {
        try {
            glyphs.assign(static_cast<size_t>(doc.page_count), 0);
        } catch (const std::bad_alloc &) {
            set_error("out of memory allocating page tables");
            return -1;
        }
    }
    auto page_glyphs = [&](int64_t p) { return textless != nullptr ? &glyphs[static_cast<size_t>(p)] : nullptr; };
    TextCache text_cache;
    int64_t total = 0;
    GrowBuf content;
    std::vector<PageCount> counted;
    count_pages_beside(&doc, search, &counted);
    for (int64_t p = 0; p < doc.page_count; p++) {
        const int64_t before = total;
        const PageCount *c = counted.empty() ? nullptr : &counted[static_cast<size_t>(p)];
        if (!in_set(p)) {
            if (c != nullptr && c->done && c->decoded <= doc.decode_left) doc.decode_left -= c->decoded;
            continue;
        }
        if (c != nullptr && c->done && c->decoded <= doc.decode_left) {
            doc.decode_left -= c->decoded;
            add_count(&total, c->matches);
            if (tally != nullptr)
                for (const auto &[t, n] : c->terms) add_count(&(*tally)[static_cast<size_t>(t)], n);
            if (textless != nullptr) glyphs[static_cast<size_t>(p)] = c->glyphs;
        } else if (count_page(&doc, p, search, &text_cache, &total, content, nullptr, tally, page_glyphs(p)) < 0) {
            return -1;
        }
        add_page_count(per_page, p, total - before);
    }

    // One byte and one buffer per object number, with the same slack past
    // the highest number as a redaction uses.
    std::vector<uint8_t> form_map;
    std::vector<GrowBuf> overrides;
    try {
        size_t slots = static_cast<size_t>(doc.highest_obj) + 64;
        form_map.assign(slots, 0);
        overrides.resize(slots);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating form map");
        return -1;
    } catch (const std::length_error &) {
        set_error("out of memory allocating form map");
        return -1;
    }

    RedactContext ctx;
    ctx.doc = &doc;
    ctx.cache = &text_cache;
    ctx.search = &search;
    ctx.term_tally = tally;
    FormCache cache;
    for (int64_t p = 0; p < doc.page_count; p++) {
        const ObjectEntry *e = doc_find(&doc, doc.pages[p].num);
        if (e == nullptr || !in_set(p)) continue;
        ctx.glyph_tally = page_glyphs(p);
        FormResult result{0, 0};
        if (redact_page_forms(ctx, e, static_cast<int>(p + 1), form_map.data(),
                              overrides.data(), nullptr, &result, &cache) < 0)
            return -1;
        add_count(&total, result.matches);
        add_page_count(per_page, p, result.matches);
    }
    ctx.glyph_tally = nullptr;
    // A page whose content and forms show no glyph at all: a scan, most
    // likely, where finding nothing says nothing.
    if (textless != nullptr) {
        try {
            for (int64_t p = 0; p < doc.page_count; p++)
                if (in_set(p) && glyphs[static_cast<size_t>(p)] == 0) textless->push_back(static_cast<int>(p + 1));
        } catch (const std::bad_alloc &) {
            set_error("out of memory");
            return -1;
        }
    }
    // What no page reached but the document uses and would draw like
    // content, as a redaction clears it. What nothing uses is not written
    // by a redaction, and not counted.
    // Finding what the document uses reads every object; a document whose
    // forms the pages all reached has nothing left to count.
    if (!unvisited_forms_remain(&doc, form_map.data())) {
        clear_error();
        *total_out = total;
        return 0;
    }
    std::vector<uint8_t> unused;
    try {
        unused.assign(form_map.size(), 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating form map");
        return -1;
    }
    // The annotations a redaction drops lead to nothing it writes.
    std::vector<uint8_t> gone;
    try {
        gone.assign(form_map.size(), 0);
        std::vector<int64_t> annots(static_cast<size_t>(kMaxPageAnnots));
        for (int64_t p = 0; p < doc.page_count; p++) {
            const ObjectEntry *page = doc_find(&doc, doc.pages[p].num);
            if (page == nullptr) continue;
            const int n = collect_refs_in_array(&doc, page, annots.data(), kMaxPageAnnots);
            for (int i = 0; i < n; i++) {
                const int64_t a = annots[static_cast<size_t>(i)];
                const ObjectEntry *ae =
                    a > 0 && a < static_cast<int64_t>(gone.size()) ? doc_find(&doc, a) : nullptr;
                if (ae != nullptr && annotation_goes(&doc, ae)) gone[static_cast<size_t>(a)] = 1;
            }
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating form map");
        return -1;
    }
    const ReachInput reach{&doc, gone.data(), nullptr, static_cast<int64_t>(form_map.size())};
    if (mark_reachable(reach, unused.data()) < 0) return -1;
    for (uint8_t &u : unused) u = !u;
    FormResult rest{0, 0};
    if (redact_unvisited_forms(ctx, form_map.data(), overrides.data(), &rest, unused.data()) < 0)
        return -1;
    add_count(&total, rest.matches);

    clear_error();
    *total_out = total;
    return 0;
}

namespace {

// Forms looked into before the pages are taken to show text: a document
// with more than this many is no case of pages without text.
constexpr size_t kShowsTextMaxForms = 4096;

// Appends the Form XObjects of res to todo, each once.
void push_forms(const Document &doc, const ResourceRef &res, std::vector<uint8_t> *seen,
                std::vector<std::pair<int64_t, ResourceRef>> *todo) {
    std::vector<ResEntry> entries;
    if (!resource_entries(&doc, res, "XObject", &entries)) return;
    for (const ResEntry &x : entries) {
        const int64_t n = x.value.num;
        if (n <= 0 || n >= static_cast<int64_t>(seen->size()) || (*seen)[static_cast<size_t>(n)])
            continue;
        (*seen)[static_cast<size_t>(n)] = 1;
        todo->emplace_back(n, res);
    }
}

}  // namespace

int doc_shows_text(const Document &doc) {
    try {
        TextCache cache;
        GrowBuf content;
        std::vector<uint8_t> seen(static_cast<size_t>(doc.highest_obj) + 1, 0);
        std::vector<std::pair<int64_t, ResourceRef>> todo;
        for (int64_t p = 0; p < doc.page_count; p++) {
            const ObjectEntry *e = doc_find(&doc, doc.pages[p].num);
            if (e == nullptr) continue;
            content.length = 0;
            int64_t nums[kPageContentRefs];
            int count = 0, failed = 0;
            if (get_page_content(&doc, e, &content, nums, kPageContentRefs, &count,
                                 static_cast<int>(p + 1), kRefusalText, &failed) < 0)
                return -1;
            ResourceRef res;
            page_resources(&doc, e, &res);
            const int shows = text_shows_characters(&doc, &cache, content.data, content.length, res);
            if (shows != 0) return shows;
            push_forms(doc, res, &seen, &todo);
        }
        // What the pages draw through forms, nested to any depth.
        for (size_t i = 0; i < todo.size() && i < kShowsTextMaxForms; i++) {
            const ObjectEntry *f = doc_find(&doc, todo[i].first);
            if (f == nullptr || !f->has_stream || !obj_name_is(&doc, f, "Subtype", "Form")) continue;
            ResourceRef res = todo[i].second;
            resources_of(&doc, f, &res);
            GrowBuf scratch;
            int64_t len = 0;
            int failed = 0;
            const uint8_t *bytes =
                decode_stream_obj(&doc, f, &scratch, &len, "a form", kRefusalText, &failed);
            if (failed) return -1;
            const int shows = text_shows_characters(&doc, &cache, bytes, len, res);
            if (shows != 0) return shows;
            push_forms(doc, res, &seen, &todo);
        }
        if (todo.size() > kShowsTextMaxForms) return 1;
        return 0;
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
}

// How much one raw stream may inflate to when the file's bytes are searched:
// a stream that holds more is passed over.
constexpr int64_t kBesideInflateRoom = INT64_C(1) << 24;

int text_beside_pages(const char *input_path, const char *search_text) {
    Document doc;
    if (open_for_search(input_path, search_text, &doc) < 0) return -1;
    TextPattern pattern;
    if (text_pattern_init(&pattern, search_text) < 0) return -1;
    const ReachInput in{&doc, nullptr, nullptr, doc.highest_obj + 64};
    for (int32_t i = 0; i < doc.object_count; i++) {
        const ObjectEntry *e = &doc.objects[i];
        const uint8_t *t;
        int64_t n;
        if (written_text(in, e, &t, &n) && text_strings_hold(t, n, pattern)) return 1;
        if (!e->has_stream) continue;
        GrowBuf scratch;
        int64_t len = 0;
        int failed = 0;
        const uint8_t *bytes =
            decode_stream_obj(&doc, e, &scratch, &len, "a stream", kRefusalText, &failed);
        if (failed) {
            clear_error();
            continue;
        }
        if (bytes != nullptr &&
            (bytes_hold_pattern(bytes, len, pattern) || text_strings_hold(bytes, len, pattern)))
            return 1;
    }
    // What no object of the newest revision holds but the file still does
    // (a trailer's keys, older revisions, objects no cross-reference section
    // lists): the raw bytes, and every compressed stream in them inflated.
    if (bytes_hold_pattern(doc.data, doc.len, pattern) || text_strings_hold(doc.data, doc.len, pattern))
        return 1;
    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(kBesideInflateRoom));
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    for (int64_t at = find_kw(doc.data, doc.len, 0, "stream"); at >= 0;
         at = find_kw(doc.data, doc.len, at + 6, "stream")) {
        int64_t from = at + 6;
        if (from < doc.len && doc.data[from] == '\r') from++;
        if (from < doc.len && doc.data[from] == '\n') from++;
        int64_t got = 0;
        if (from >= doc.len ||
            inflate_decompress(doc.data + from, doc.len - from, out.data(), kBesideInflateRoom, &got) < 0)
            continue;
        if (bytes_hold_pattern(out.data(), got, pattern) || text_strings_hold(out.data(), got, pattern))
            return 1;
    }
    clear_error();
    return 0;
}

}  // namespace inkveil
