// The read-back of a finished output (see the header for what is read).
//
// The output is loaded afresh from its bytes, so that what is checked is
// what a reader would find, not what the redaction meant to write: an
// object the writer copied, an override, a rewritten stream all look the
// same here. The content of pages and of what they paint goes through the
// same walk as the redaction (content/forms.h) in its checking mode, which
// asks the rewriter whether it would still change anything; every other
// stream is decoded and searched. A stream the walk read is not searched a
// second time as bytes: its text is what it shows.
#include "api/readback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "api/verify_strings.h"
#include "base/buf.h"
#include "base/error.h"
#include "base/parallel.h"
#include "decode/helper_pass.h"
#include "content/forms.h"
#include "content/glyphs.h"
#include "content/page_content.h"
#include "content/rewriter.h"
#include "text/reading.h"
#include "text/textscan.h"
#include "decode/filter.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "text/text_string.h"

namespace inkveil {

namespace {

constexpr int kPlaceSize = 160;

// Whether a region redaction's output is read back for glyphs under its
// regions. It can be, since removal leaves the rest of a line where it was
// (a TJ displacement stands for what went): nothing slides under a region.
constexpr bool kRegionReadBack = true;
constexpr int kContextSize = 96;

// The refusal: where, and the characters around the text when known.
void refuse(bool regions, const char *place, const char *context) {
    if (regions) {
        set_error("redaction incomplete: text under a region still appears in %s " INKVEIL_DASH
                  " no output written",
                  place);
    } else if (context != nullptr && context[0] != '\0') {
        set_error("redaction incomplete: the search text still appears in %s (\"%s\") " INKVEIL_DASH
                  " no output written",
                  place, context);
    } else {
        set_error("redaction incomplete: the search text still appears in %s " INKVEIL_DASH
                  " no output written",
                  place);
    }
}

// The name after /key in e's dictionary ("EmbeddedFile"), at most size - 1
// bytes, or "".
void name_value(const Document *doc, const ObjectEntry *e, const char *key, char *out, int size) {
    out[0] = '\0';
    const uint8_t *buf = nullptr;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, e, key, &buf, &end);
    if (pos < 0 || buf[pos] != '/') return;
    int n = 0;
    for (int64_t i = pos + 1; i < end && n < size - 1 && !is_class_ws(buf[i]) && !is_delim(buf[i]);
         i++)
        out[n++] = static_cast<char>(buf[i]);
    out[n] = '\0';
}

// How the walk's first changed stream is named.
void describe_walk_hit(const Document *doc, const FormResult &fr, int page_no, char *place) {
    const int64_t n = fr.first_changed;
    const ObjectEntry *e = doc_find(doc, n);
    const char *what = "Form XObject";
    if (fr.first_kind == FormKind::appearance)
        what = "annotation appearance";
    else if (fr.first_kind == FormKind::glyph)
        what = "Type3 glyph procedure";
    else if (e != nullptr && obj_ref_value(doc, e, "PatternType") == 1)
        what = "tiling pattern";
    if (page_no > 0)
        std::snprintf(place, kPlaceSize, "%s %ld used by page %d", what, static_cast<long>(n),
                      page_no);
    else
        std::snprintf(place, kPlaceSize, "%s %ld, used by no page", what, static_cast<long>(n));
}

// The text around the search text in a decoded stream, when its bytes show
// it; "" otherwise.
void context_of(const uint8_t *bytes, int64_t len, const TextPattern *pattern, char *context) {
    context[0] = '\0';
    if (pattern != nullptr && bytes != nullptr) bytes_hold_pattern(bytes, len, *pattern, context, kContextSize);
}

// A page a helper thread read and found clean: its content streams (in the
// worker's list) and what decoding them took from the budget. A page a
// helper found anything in, or could not read, is read again in order, so
// that the refusal or failure is the one reading in order gives.
struct PageCheck {
    int8_t clean = 0;
    int32_t worker = 0;
    int32_t nums_count = 0;
    int64_t nums_at = 0;
    int64_t decoded = 0;
};

struct CheckWorker {
    TextCache cache;
    GrowBuf assembled;
    std::vector<int64_t> nums;
    std::vector<int64_t> page_nums;
};

struct CheckPass {
    std::vector<PageCheck> pages;  // empty when the pages are all read in order
    std::vector<CheckWorker> workers;
    std::vector<uint8_t> stopped;
};

// Pages per helper thread below which the pages are read on the
// operation's thread alone, and pages a helper takes at a time.
constexpr int64_t kPagesPerWorker = 32;
constexpr int64_t kPageChunk = 16;

// What a stream other than content is to the leak check.
enum class Program : uint8_t {
    none,  // searched whole
    font,  // a font program: not searched (a font's own name is often in it)
    cmap,  // a CMap program: not searched (its operators and its registry,
           // which a reader never shows; the font's own /CIDSystemInfo
           // strings are read with every other string)
    icc,   // an ICC profile: not searched (tag types and vendor notes)
};

// Marks every object that a "/key n g R" in e's text names as kind.
void mark_named(const Document &doc, const ObjectEntry *e, const char *key, Program kind,
                std::vector<Program> *kinds) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_value_range(&doc, e, &buf, &start, &end)) return;
    for (int64_t at = after_key(buf, end, start, end, key); at >= 0;
         at = after_key(buf, end, at, end, key)) {
        const int64_t n = ref_at(buf, end, at);
        if (n > 0 && n < static_cast<int64_t>(kinds->size()) &&
            (*kinds)[static_cast<size_t>(n)] == Program::none)
            (*kinds)[static_cast<size_t>(n)] = kind;
    }
}

// The program data of the document by object number: what font
// descriptors, fonts and CMaps name as font programs and CMaps, and what
// colour spaces and output intents name as ICC profiles. A reader runs
// these; none of their bytes is text it shows. What only calls itself a
// CMap, and nothing names as one, is searched like any other stream.
void find_programs(const Document &doc, std::vector<Program> *kinds) {
    for (int32_t i = 0; i < doc.object_count; i++) {
        const ObjectEntry *e = &doc.objects[i];
        for (const char *key : {"FontFile", "FontFile2", "FontFile3"})
            mark_named(doc, e, key, Program::font, kinds);
        for (const char *key : {"ToUnicode", "Encoding", "UseCMap"})
            mark_named(doc, e, key, Program::cmap, kinds);
        for (const char *key : {"ICCBased", "DestOutputProfile"})
            mark_named(doc, e, key, Program::icc, kinds);
    }
}

struct ReadBack {
    const char *search;
    const Region *regions;
    int region_count;
    const TextPattern *pattern;  // null for a region redaction
    const std::vector<uint8_t> *page_set = nullptr;  // see read_back_search
    Document doc;
    TextCache text_cache;          // the output's fonts, read once
    RedactContext ctx;             // what every stream is read for
    FormUses uses;                 // where the forms are drawn (regions)
    std::vector<uint8_t> form_map;
    std::vector<uint8_t> content;  // per object: a content stream of some page
    std::vector<int64_t> read;     // the streams the form walk read

    // The pages are read on a few threads first (see PageCheck); a page
    // found clean there is not read again below.
    void check_pages_beside(CheckPass *pass) {
        const int64_t count = doc.page_count;
        const int n = pass_workers(count, kPagesPerWorker, pass_threads());
        if (n <= 1) return;
        std::vector<RedactContext> contexts;
        try {
            pass->pages.resize(static_cast<size_t>(count));
            pass->workers = std::vector<CheckWorker>(static_cast<size_t>(n));
            pass->stopped.assign(static_cast<size_t>(n), 0);
            contexts.assign(static_cast<size_t>(n), ctx);
        } catch (const std::bad_alloc &) {
            pass->pages.clear();
            return;  // read in order instead
        }
        for (int w = 0; w < n; w++) contexts[static_cast<size_t>(w)].cache = &pass->workers[static_cast<size_t>(w)].cache;
        helper_pass(count, kPageChunk, n, decode_budget_share(doc.decode_left, n), pass->stopped.data(),
                    [&](int wi, int64_t p) {
                        return check_page_beside(p, contexts[static_cast<size_t>(wi)],
                                                 &pass->workers[static_cast<size_t>(wi)],
                                                 &pass->pages[static_cast<size_t>(p)], wi);
                    });
    }

    // One page of check_pages_beside, on a helper thread: sets c->clean
    // when it read the page and found nothing. Returns false when it could
    // not be read (the worker's lists are then not used).
    bool check_page_beside(int64_t p, const RedactContext &wctx, CheckWorker *wp, PageCheck *c, int wi) {
        CheckWorker &w = *wp;
        const ObjectEntry *page = doc_find(&doc, doc.pages[p].num);
        // A page with regions is read in order (its forms' places are
        // gathered as it is read).
        if (page == nullptr || regions_on_page(regions, region_count, static_cast<int>(p + 1)) || !in_set(p))
            return true;
        int count_refs = 0;
        int failed = 0;
        const int64_t before = decode_budget_left(&doc);
        if (page_content_refs(page, static_cast<int>(p + 1), &w.assembled, &w.page_nums, &count_refs,
                              &failed) < 0)
            return false;
        const int64_t decoded = before - decode_budget_left(&doc);  // the content's, not the fonts'
        if (regions == nullptr) {
            ResourceRef res;
            page_resources(&doc, page, &res);
            const int changed = content_would_change(wctx, w.assembled.data, w.assembled.length, res,
                                                     static_cast<int>(p + 1), nullptr);
            if (changed != 0) return true;  // read again, in order, for the message
        }
        c->nums_at = static_cast<int64_t>(w.nums.size());
        w.nums.insert(w.nums.end(), w.page_nums.begin(), w.page_nums.begin() + count_refs);
        c->nums_count = count_refs;
        c->decoded = decoded;
        c->worker = wi;
        c->clean = 1;
        return true;
    }

    // The content streams of a page assembled into assembled, their numbers
    // in nums (count of them). Returns 0 or -1 (message set).
    int page_content_refs(const ObjectEntry *page, int page_no, GrowBuf *assembled,
                          std::vector<int64_t> *nums, int *count, int *failed) {
        int cap = kPageContentRefs;
        for (;;) {
            nums->assign(static_cast<size_t>(cap), 0);
            assembled->length = 0;
            if (assembled->data != nullptr) assembled->data[0] = 0;
            if (get_page_content(&doc, page, assembled, nums->data(), cap, count, page_no,
                                 kRefusalOutput, failed) < 0)
                return -1;
            if (*count < cap || cap >= (1 << 26)) break;
            cap *= 8;
        }
        if (*count > cap) *count = cap;
        return 0;
    }

    bool in_set(int64_t p) const {
        return page_set == nullptr || (p < static_cast<int64_t>(page_set->size()) && (*page_set)[static_cast<size_t>(p)]);
    }

    // Pages, then what they paint. Returns 0, 1 (refused) or -1.
    int pages() {
        FormCache cache;
        GrowBuf assembled;
        std::vector<int64_t> nums;
        std::vector<FormDraw> draws;
        CheckPass pass;
        check_pages_beside(&pass);
        for (int64_t p = 0; p < doc.page_count; p++) {
            const int page_no = static_cast<int>(p + 1);
            const ObjectEntry *page = doc_find(&doc, doc.pages[p].num);
            if (page == nullptr) continue;
            if (!pass.pages.empty()) {
                const PageCheck &c = pass.pages[static_cast<size_t>(p)];
                if (c.clean && !pass.stopped[static_cast<size_t>(c.worker)] && c.decoded <= doc.decode_left) {
                    doc.decode_left -= c.decoded;
                    const std::vector<int64_t> &listed = pass.workers[static_cast<size_t>(c.worker)].nums;
                    mark_content(listed.data() + c.nums_at, c.nums_count);
                    if (const int rc = walk_page_forms(page, page_no, &cache); rc != 0) return rc;
                    continue;
                }
            }
            int count = 0;
            int failed = 0;
            if (page_content_refs(page, page_no, &assembled, &nums, &count, &failed) < 0) return -1;
            mark_content(nums.data(), count);
            if (!in_set(p) && !regions_on_page(regions, region_count, page_no)) continue;  // not searched
            if (regions != nullptr && !regions_on_page(regions, region_count, page_no)) {
                // Nothing a page without regions shows can lie under one:
                // its content only has to read. The forms it paints are
                // read as everywhere (they may be painted on a page with
                // regions as well).
                if (const int rc = walk_page_forms(page, page_no, &cache); rc != 0) return rc;
                continue;
            }
            draws.clear();
            ResourceRef res;
            page_resources(&doc, page, &res);
            const int changed = content_would_change(ctx, assembled.data, assembled.length, res,
                                                     page_no, regions != nullptr ? &draws : nullptr);
            if (changed < 0) return -1;
            if (changed > 0) {
                char place[kPlaceSize], context[kContextSize];
                std::snprintf(place, sizeof place, "page %d content", page_no);
                context_of(assembled.data, assembled.length, pattern, context);
                refuse(regions != nullptr, place, context);
                return 1;
            }
            if (regions != nullptr && form_uses_add_page(ctx, &uses, page, page_no, draws) < 0)
                return -1;
            if (const int rc = walk_page_forms(page, page_no, &cache); rc != 0) return rc;
        }
        if (pattern == nullptr) return mark_read();
        FormResult fr{0, 0};
        fr.check = true;
        fr.read = &read;
        if (redact_unvisited_forms(ctx, form_map.data(), nullptr, &fr, nullptr) < 0) return -1;
        if (fr.first_changed > 0) return refuse_walk(fr, 0);
        return mark_read();
    }

    // Marks the count streams of nums as content of some page.
    void mark_content(const int64_t *nums, int64_t count) {
        for (int64_t k = 0; k < count; k++)
            if (nums[k] > 0 && nums[k] < static_cast<int64_t>(content.size()))
                content[static_cast<size_t>(nums[k])] = 1;
    }

    // What a page paints (forms, appearances, patterns), read in check mode.
    // Returns 0, 1 (refused) or -1.
    int walk_page_forms(const ObjectEntry *page, int page_no, FormCache *cache) {
        FormResult fr{0, 0};
        fr.check = true;
        fr.read = &read;
        if (redact_page_forms(ctx, page, page_no, form_map.data(), nullptr,
                              regions != nullptr ? &uses : nullptr, &fr, cache) < 0)
            return -1;
        return fr.first_changed > 0 ? refuse_walk(fr, page_no) : 0;
    }

    // The streams the form walk read count as content from here on.
    int mark_read() {
        mark_content(read.data(), static_cast<int64_t>(read.size()));
        return 0;
    }

    int refuse_walk(const FormResult &fr, int page_no) {
        char place[kPlaceSize], context[kContextSize];
        describe_walk_hit(&doc, fr, page_no, place);
        context[0] = '\0';
        if (const ObjectEntry *e = doc_find(&doc, fr.first_changed)) {
            GrowBuf scratch;
            int64_t len = 0;
            int failed = 0;
            const uint8_t *bytes = decode_stream_obj(&doc, e, &scratch, &len, place, kRefusalOutput, &failed);
            if (!failed) context_of(bytes, len, pattern, context);
        }
        refuse(regions != nullptr, place, context);
        return 1;
    }

    // Every other stream, decoded and searched. Returns 0, 1 or -1.
    int other_streams() {
        const std::vector<uint8_t> &skip = content;
        std::vector<Program> kinds(skip.size(), Program::none);
        find_programs(doc, &kinds);
        for (int32_t i = 0; i < doc.object_count; i++) {
            const ObjectEntry *e = &doc.objects[i];
            const int64_t n = e->num;
            if (!e->has_stream || n <= 0 || n >= static_cast<int64_t>(skip.size()) ||
                skip[static_cast<size_t>(n)])
                continue;
            const Program kind = kinds[static_cast<size_t>(n)];
            if (kind != Program::none) continue;
            // Image data is excused: pixels are no text.
            if (obj_name_is(&doc, e, "Subtype", "Image")) continue;
            char place[kPlaceSize];
            char type[32];
            name_value(&doc, e, "Type", type, sizeof type);
            if (type[0] != '\0')
                std::snprintf(place, sizeof place, "stream %ld (/%s)", static_cast<long>(n), type);
            else
                std::snprintf(place, sizeof place, "stream %ld", static_cast<long>(n));
            GrowBuf scratch;
            int64_t len = 0;
            int failed = 0;
            const uint8_t *bytes = decode_stream_obj(&doc, e, &scratch, &len, place, kRefusalOutput, &failed);
            if (failed) {
                // What cannot be read cannot be shown to be clean.
                char reason[kErrSize];
                std::snprintf(reason, sizeof reason, "%s", g_err);
                // The decoder's own message ends as this one does: once is enough.
                const char kEnd[] = " " INKVEIL_DASH " no output written";
                const size_t rl = std::strlen(reason), el = sizeof kEnd - 1;
                if (rl >= el && std::strcmp(reason + rl - el, kEnd) == 0) reason[rl - el] = '\0';
                set_error("redaction incomplete: the output holds a stream that cannot be checked "
                          "(%s) " INKVEIL_DASH " no output written",
                          reason);
                return 1;
            }
            char context[kContextSize];
            if (bytes != nullptr && bytes_hold_pattern(bytes, len, *pattern, context, sizeof context)) {
                refuse(false, place, context);
                return 1;
            }
        }
        return 0;
    }

    // The strings of each object read on its own, from its dictionary or
    // body: what a reader that jumps to the object finds, whatever the bytes
    // before it (a string left open there swallows no later object here).
    int object_strings() {
        for (int32_t i = 0; i < doc.object_count; i++) {
            const ObjectEntry *e = &doc.objects[i];
            const uint8_t *buf;
            int64_t start, end;
            if (!obj_range(&doc, e, &buf, &start, &end)) {
                int64_t kw = find_kw(doc.data, doc.len, e->header_off, "obj");
                if (kw < 0) continue;
                buf = doc.data;
                start = kw + 3;
                end = e->endobj_off >= 0 && e->endobj_off <= doc.len ? e->endobj_off : doc.len;
            }
            if (end <= start) continue;
            StringHit hit;
            if (find_string_hit(buf + start, end - start, *pattern, &hit) == 0) continue;
            hit.object = e->num;
            hit.in_trailer = false;
            return refuse_string(hit);
        }
        return 0;
    }

    int refuse_string(const StringHit &hit) {
        char place[kPlaceSize];
        const char *owner = hit.in_trailer ? "the trailer" : nullptr;
        char obj[48];
        if (owner == nullptr && hit.object >= 0) {
            std::snprintf(obj, sizeof obj, "object %ld", static_cast<long>(hit.object));
            owner = obj;
        }
        if (owner == nullptr) owner = "the file";
        if (hit.key[0] != '\0')
            std::snprintf(place, sizeof place, "%s, key %s", owner, hit.key);
        else
            std::snprintf(place, sizeof place, "%s", owner);
        refuse(false, place, hit.context);
        return 1;
    }
};

// The output loaded and read: its objects' strings, its pages and what they
// paint, its other streams. Returns 0, 1 (refused) or -1.
int read_back_loaded(ReadBack *rb, const uint8_t *file, int64_t len,
                     std::vector<std::pair<int64_t, int64_t>> *read);

}  // namespace

int content_would_change(const RedactContext &ctx, const uint8_t *content, int64_t len,
                         const ResourceRef &res, int page_no, std::vector<FormDraw> *draws) {
    if (content == nullptr || len <= 0) return 0;
    // A text redaction asks the text layer for the matches shown, read both
    // in the order drawn and in the order of the page (text/reading.h),
    // then the strings and comments shown by nothing.
    if (ctx.regions == nullptr && ctx.search != nullptr && draws == nullptr) {
        int64_t drawn = 0, placed = 0;
        const int rc = text_check_matches(ctx.doc, ctx.cache, content, len, res, *ctx.search, &drawn, &placed);
        if (rc < 0) {
            if (rc == -1) set_error("out of memory reading back the output " INKVEIL_DASH " no output written");
            else walker_page_limit_error(rc, page_no, kRefusalOutput);
            return -1;
        }
        if (drawn > 0 || placed > 0) return 1;
        return ctx.hidden != nullptr && content_holds_hidden_text(content, len, *ctx.hidden) ? 1 : 0;
    }
    ContentJob job;
    job.doc = ctx.doc;
    job.cache = ctx.cache;
    job.res = res;
    job.search = ctx.search;
    job.regions = ctx.regions;
    job.region_count = ctx.region_count;
    job.page = page_no;
    job.paint_regions = false;
    job.paint_covers = false;
    job.draws = draws;
    GrowBuf out;
    int modified = 0;
    int64_t matches = 0;
    if (redact_content(const_cast<uint8_t *>(content), len, &out, job, &modified, &matches, {}) < 0)
        return -1;
    if (matches > 0 || modified) return 1;
    return ctx.hidden != nullptr && content_holds_hidden_text(content, len, *ctx.hidden) ? 1 : 0;
}

int read_back_output(const uint8_t *file, int64_t len, const char *search, const Region *regions,
                     int region_count, std::vector<std::pair<int64_t, int64_t>> *read) {
    SearchText prepared;
    if (search != nullptr && search_prepare(search, &prepared) < 0) {
        set_error("out of memory reading back the output " INKVEIL_DASH " no output written");
        return -1;
    }
    return read_back_search(file, len, search != nullptr ? &prepared : nullptr, regions, region_count, read);
}

int read_back_search(const uint8_t *file, int64_t len, const SearchText *search, const Region *regions,
                     int region_count, std::vector<std::pair<int64_t, int64_t>> *read,
                     const std::vector<uint8_t> *page_set) {
    ReadBack rb;
    rb.page_set = page_set;
    rb.search = search != nullptr ? search->source.c_str() : nullptr;
    if (search == nullptr && !kRegionReadBack) return 0;
    rb.regions = regions != nullptr && region_count > 0 ? regions : nullptr;
    rb.region_count = rb.regions != nullptr ? region_count : 0;
    rb.ctx.doc = &rb.doc;
    rb.ctx.cache = &rb.text_cache;
    rb.ctx.search = search;
    rb.ctx.regions = rb.regions;
    rb.ctx.region_count = rb.region_count;
    TextPattern pattern;
    if (search != nullptr) {
        if (text_pattern_of(&pattern, *search) < 0) {
            set_error("out of memory reading back the output " INKVEIL_DASH " no output written");
            return -1;
        }
        // A set asked for whole words or exact case leaves, by design,
        // strings that hold a term as part of a word or in another case
        // ("confidentiality"): the content reader, which reads them under
        // the set's rules, is then the judge of content, not the byte
        // search of its strings.
        const bool loose = search->set && (search->options.whole_word || search->options.case_sensitive);
        rb.ctx.hidden = loose ? nullptr : &pattern;
    }
    rb.pattern = search != nullptr ? &pattern : nullptr;
    if (rb.pattern == nullptr) return read_back_loaded(&rb, file, len, read);
    // The strings of the file read in order come first (they say exactly
    // where); they are read on a helper thread while the output is loaded
    // and its pages are read, and their refusal, when there is one, is the
    // one given, as if they had been read alone before.
    StringHit hit;
    int found = 0;
    std::thread beside;
    try {
        beside = std::thread([&] { found = find_string_hit(file, len, pattern, &hit); });
    } catch (...) {
        found = find_string_hit(file, len, pattern, &hit);
        if (found > 0) return rb.refuse_string(hit);
        return read_back_loaded(&rb, file, len, read);
    }
    const int rest = read_back_loaded(&rb, file, len, read);
    beside.join();
    if (found > 0) return rb.refuse_string(hit);
    return rest;
}

namespace {

int read_back_loaded(ReadBack *rbp, const uint8_t *file, int64_t len,
                     std::vector<std::pair<int64_t, int64_t>> *read) {
    ReadBack &rb = *rbp;
    try {
        // The loader takes over a copy of the bytes.
        auto *image = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(len > 0 ? len : 1)));
        if (image == nullptr) {
            set_error("out of memory reading back the output " INKVEIL_DASH " no output written");
            return -1;
        }
        if (len > 0) std::memcpy(image, file, static_cast<size_t>(len));
        rb.doc.decode_objstm = decode_object_stream;
        if (doc_load_image(image, len, len, "the output", &rb.doc) < 0) {
            char reason[kErrSize];
            std::snprintf(reason, sizeof reason, "%s", g_err);
            set_error("the output could not be read back (%s) " INKVEIL_DASH " no output written",
                      reason);
            return -1;
        }
        const size_t slots = static_cast<size_t>(rb.doc.highest_obj) + 64;
        rb.form_map.assign(slots, 0);
        rb.content.assign(slots, 0);
        int r = rb.pattern != nullptr ? rb.object_strings() : 0;
        if (r != 0) return r;
        r = rb.pages();
        if (r != 0) return r;
        if (read != nullptr) {
            for (int32_t i = 0; i < rb.doc.object_count; i++) {
                const ObjectEntry *e = &rb.doc.objects[i];
                const int64_t n = e->num;
                if (!e->has_stream || n <= 0 || n >= static_cast<int64_t>(rb.content.size())) continue;
                if (rb.content[static_cast<size_t>(n)] && e->data_start >= 0 && e->data_end > e->data_start)
                    read->emplace_back(e->data_start, e->data_end - e->data_start);
            }
        }
        if (rb.pattern != nullptr) return rb.other_streams();
    } catch (const std::bad_alloc &) {
        set_error("out of memory reading back the output " INKVEIL_DASH " no output written");
        return -1;
    }
    return 0;
}

}  // namespace

}  // namespace inkveil
