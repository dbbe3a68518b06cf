// The redaction pipeline: one redaction from the input file to the output
// file. It loads the document, checks the regions, rewrites every page's
// content, then the Form XObjects and annotation appearances the pages use,
// strips hidden information, numbers the rewritten content streams, builds
// the whole new file in memory, verifies a text redaction once more against
// the produced bytes, and only then writes the file (api/output_file.h). The
// rewritten streams are written compressed, so a text redaction checks
// their text as each is made, before it is compressed.
//
// Every table of the call is owned here and released on every path.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "api/ops.h"
#include "api/output_file.h"
#include "api/readback.h"
#include "api/verify.h"
#include "api/writer.h"
#include "content/form_copies.h"
#include "content/forms.h"
#include "content/images.h"
#include "content/glyphs.h"
#include "content/page_content.h"
#include "content/rewriter.h"
#include "crypt/open.h"
#include "decode/filter.h"
#include "decode/flate_encode.h"
#include "decode/helper_pass.h"
#include "pdf/dict_edit.h"
#include "pdf/objquery.h"
#include "pdf/pagetree.h"
#include "pdf/loader.h"
#include "pdf/scan.h"
#include "sanitize/sanitize.h"
#include "text/text_string.h"
#include "text/textscan.h"

namespace inkveil {

void report_no_pages(const Document &doc, const char *input_path) {
    if (doc.inline_kids) {
        set_error("page tree uses inline page dictionaries in /Kids " INKVEIL_DASH " pages must be "
                  "indirect objects: %s",
                  input_path);
    } else {
        set_error("PDF has no pages: %s", input_path);
    }
}

int check_page_tree(const Document &doc, const char *input_path) {
    if (doc.page_count < 1) {
        report_no_pages(doc, input_path);
        return -1;
    }
    // The output's /Root names the catalog; one that is no dictionary with
    // a page tree would leave readers no pages.
    if (!obj_is_catalog(&doc, doc_find(&doc, doc.root_obj))) {
        if (doc.root_obj > 0)
            set_error("the trailer's /Root names object %ld, which is no whole catalog "
                      "dictionary with a page tree, and the file holds no other: %s",
                      static_cast<long>(doc.root_obj), input_path);
        else
            set_error("the file holds no whole catalog dictionary with a page tree: %s",
                      input_path);
        return -1;
    }
    if (doc.missing_kid > 0) {
        set_error("the page tree names object %ld, which the file does not hold: %s",
                  static_cast<long>(doc.missing_kid), input_path);
        return -1;
    }
    if (doc.not_a_node > 0) {
        set_error("the page tree names object %ld, which is neither a page nor a page tree node: "
                  "%s",
                  static_cast<long>(doc.not_a_node), input_path);
        return -1;
    }
    // The root node is walked last. Fewer pages than its /Count says means
    // the walk lost some (a reference it could not read); more is a /Count
    // the writer corrects. A tree whose loops were cut counts the pages
    // of each loop again in its /Count.
    if (!doc.node_pages.empty() && doc.cut_kids.empty()) {
        const auto &[root, found] = doc.node_pages.back();
        const ObjectEntry *e = doc_find(&doc, root);
        const int64_t stated = e != nullptr ? obj_ref_value(&doc, e, "Count") : 0;
        if (stated > found) {
            set_error("the page tree leads to %ld of the %ld pages it says it holds: %s",
                      static_cast<long>(found), static_cast<long>(stated), input_path);
            return -1;
        }
    }
    if (doc.damaged_node > 0) {
        set_error("the page tree node (object %ld) has a dictionary that does not close: %s",
                  static_cast<long>(doc.damaged_node), input_path);
        return -1;
    }
    if (doc.tree_too_deep) {
        static_assert(kPageTreeMaxDepth == 64, "the message names the depth");
        set_error("the page tree is nested deeper than 64 levels: %s", input_path);
        return -1;
    }
    return 0;
}


namespace {

// The dictionary overrides: one malloc'ed text per object number.
struct DictOverrides {
    std::vector<char *> text;
    ~DictOverrides() {
        for (char *t : text) std::free(t);
    }
};

// Assembles a page's content and every content object number its /Contents
// names. The number list normally holds 64 entries; a page that fills it is
// assembled again with a longer list, so that none of its old streams can
// stay behind in the output unreferenced.
// The content is appended to the block after its first base bytes; a
// refusal ends in refusal (see decode_stream_obj).
int assemble_page(const Document &doc, const ObjectEntry *page, int page_no, const char *refusal,
                  GrowBuf *content, int64_t base, std::vector<int64_t> *nums, int *count) {
    int cap = kPageContentRefs;
    for (;;) {
        nums->assign(static_cast<size_t>(cap), 0);
        int failed = 0;
        content->length = base;
        if (content->data != nullptr) content->data[base] = 0;
        if (get_page_content(&doc, page, content, nums->data(), cap, count, page_no, refusal,
                             &failed) < 0)
            return -1;
        if (*count < cap || cap >= (1 << 26)) return 0;
        cap *= 8;
    }
}

// Room for what the writer puts before the new content streams: the
// header and every object written. The objects are copies of input bytes
// or of object-stream texts, each with a header line, an "endobj" line and
// at most a short /Contents edit around it. Replacement dictionaries and
// streams (known only after the phases) and dictionaries whose NUL bytes
// get escaped can make the objects larger; the writer then copies the new
// streams after them instead (see FramedStreams).
int64_t output_room(const Document &doc) {
    int64_t room = 4096 + doc.len;
    for (int32_t i = 0; i < doc.object_count; i++) {
        const ObjectEntry &e = doc.objects[i];
        int64_t extra = 96 + (e.in_objstm && e.objstm_text_len > 0 ? e.objstm_text_len : 0);
        if (room > INT64_MAX / 4 - extra) return INT64_MAX / 4;
        room += extra;
    }
    return room;
}


// Everything one redaction holds, owned here and released on every path.
struct Redaction {
    const char *input_path = nullptr;
    const char *output_path = nullptr;
    const char *search_text = nullptr;  // one search text, or null
    const SearchText *find = nullptr;   // what is searched for: search, or a job's set; null for regions only
    const std::vector<uint8_t> *page_set = nullptr;  // per page: searched (null: every page)
    const Region *regions = nullptr;
    int region_count = 0;
    int red = 0, green = 0, blue = 0;
    RunTally *tally = nullptr;     // a job's counts, kept as the pages are rewritten
    unsigned keep = 0;             // what the sanitiser keeps

    Document doc;
    SearchText search;             // search_text, prepared
    TextCache text_cache;          // the fonts, read once
    RedactContext ctx;             // what every stream is read for
    FormUses form_uses;            // where the forms are drawn (region redactions)
    ImageWork images;              // the images under the regions (region redactions)
    std::vector<ImageDraw> image_draws;  // images the pages with regions draw in their own content
    std::vector<int64_t> shown_elsewhere;  // XObjects the pages without regions draw
    std::vector<uint8_t> elsewhere;        // per object: shown by a page without regions
    ImageOutputs image_out;        // copies of redacted images
    std::vector<uint8_t> whole_streams;  // per object: a redacted image written whole
    int64_t map_size = 0;          // per-object tables: highest_obj + 64
    std::vector<int> modified;     // per page: content rewritten
    std::vector<int64_t> new_num;  // per page: number of its new stream
    std::vector<uint8_t> drop;     // per object: left out of the output
    std::vector<uint8_t> form_map; // per object: examined as a form
    DictOverrides dict_overrides;
    std::vector<GrowBuf> stream_overrides;
    FramedStreams framed;          // the new content streams
    int64_t last = 0;              // highest object number of the output
};

void report_output_lost(const Redaction &r) {
    set_error("out of memory building the output file for %s " INKVEIL_DASH " no output written",
              r.output_path);
}

// Every rectangle names a page the document has and has a finite, positive
// size. Returns 0, or -1 with the message set.
int check_regions(const Redaction &r) {
    if (r.regions == nullptr) return 0;
    for (int i = 0; i < r.region_count; i++) {
        const Region &g = r.regions[i];
        int page = region_page(g.page);
        if (page < 1 || page > r.doc.page_count) {
            set_error("page %d in regions[%ld] is out of range (document has %ld pages)", page,
                      static_cast<long>(i), static_cast<long>(r.doc.page_count));
            return -1;
        }
        if (!(g.width > 0) || !(g.height > 0)) {
            set_error("region %ld has invalid non-positive dimensions: %.2fx%.2f",
                      static_cast<long>(i), static_cast<double>(g.width),
                      static_cast<double>(g.height));
            return -1;
        }
        // Painted as "inf" or "nan", the cover would be no cover at all.
        if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.width) ||
            !std::isfinite(g.height)) {
            set_error("region %ld has a position or size that is not a finite number",
                      static_cast<long>(i));
            return -1;
        }
    }
    return 0;
}

// The per-page and per-object tables, and the block the output is built in.
int allocate_tables(Redaction *r) {
    const size_t pages = static_cast<size_t>(r->doc.page_count);
    r->map_size = r->doc.highest_obj + 64;
    const size_t objects = static_cast<size_t>(r->map_size);
    try {
        r->modified.assign(pages, 0);
        r->new_num.assign(pages, 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating page tables");
        return -1;
    }
    try {
        r->drop.assign(objects, 0);
        r->dict_overrides.text.assign(objects, nullptr);
        r->stream_overrides.resize(objects);
        r->form_map.assign(objects, 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating drop map");
        return -1;
    }
    try {
        r->framed.at.assign(pages, -1);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating page tables");
        return -1;
    }
    if (!framed_begin(&r->framed, output_room(r->doc))) {
        report_output_lost(*r);
        return -1;
    }
    return 0;
}

// Whether the search applies to a page (1-based): a job's set of pages,
// and every page with a rectangle, is searched.
bool searched(const Redaction &r, int page_no) {
    if (r.page_set == nullptr || regions_on_page(r.regions, r.ctx.region_count, page_no)) return true;
    const size_t p = static_cast<size_t>(page_no - 1);
    return p < r.page_set->size() && (*r.page_set)[p];
}

// How one page's content is read: with the page's fonts, and with the
// forms it draws listed when a region lies on it (see FormUses).
ContentJob page_job(const Redaction &r, const ObjectEntry *entry, int page_no,
                    std::vector<FormDraw> *draws) {
    ContentJob job;
    job.doc = &r.doc;
    job.cache = r.ctx.cache;
    if (entry != nullptr) page_resources(&r.doc, entry, &job.res);
    job.search = searched(r, page_no) ? r.ctx.search : nullptr;
    job.regions = r.ctx.regions;
    job.region_count = r.ctx.region_count;
    job.page = page_no;
    job.red = r.red;
    job.green = r.green;
    job.blue = r.blue;
    job.images = r.ctx.images;
    draws->clear();
    if (entry != nullptr && regions_on_page(r.regions, r.ctx.region_count, page_no)) job.draws = draws;
    // Where images are redacted, the pages without regions list what they
    // draw too: an image they show must keep its original.
    if (r.ctx.images != nullptr && entry != nullptr) job.draws = draws;
    // Nothing of a page is painted outside its media box: a region over a
    // whole page covers a shading painted without a clip.
    if (r.ctx.region_count > 0 && entry != nullptr) job.has_clip = page_media_box(&r.doc, entry, &job.clip);
    return job;
}

// The numbers of the new content streams: after the highest one in page
// order, as long as numbers are left below the largest one readers take;
// then the numbers the file does not use.
struct StreamNumbers {
    int64_t next, last, free_from = 1;
    explicit StreamNumbers(const Document &doc) : next(doc.highest_obj), last(doc.highest_obj) {}
    int64_t take(const Document &doc) {
        if (next < kMaxObjectNumber) {
            last = ++next;
            return next;
        }
        while (doc_find(&doc, free_from) != nullptr) free_from++;
        return free_from++;
    }
};

// A text redaction reads and rewrites its pages on a few threads at once:
// the pages are independent, and reading them (inflating, walking the
// content with its fonts, compressing what was rewritten) is nearly all of
// the work. Each thread keeps its own fonts and buffers. The operation's
// thread then takes the pages in order and does all that depends on order
// (object numbers, which old streams go, the block the output is built
// in). A page a helper did not finish (a stream that does not decode, no
// memory, the decoding budget) is read again on the operation's thread, so
// that the outcome and its message are those of reading the pages in
// order.
struct TextPage {
    int8_t done = 0;  // read by a helper
    int8_t modified = 0;
    int32_t worker = 0;
    int32_t nums_count = 0;
    int64_t nums_at = 0;  // its content streams, in the worker's list
    int64_t decoded = 0;  // what decoding its content took from the budget
    int64_t z_at = 0;     // its compressed stream, in the worker's buffer
    int64_t z_len = 0;
    int64_t matches = 0;  // what a job tallies (RunTally): its matches,
    int64_t glyphs = 0;   // the glyphs it shows,
    int64_t hits_at = 0;  // and the terms of its matches in the worker's list
    int64_t hits_n = 0;
};

struct TextWorker {
    TextCache cache;
    GrowBuf content;
    GrowBuf z;
    std::vector<int64_t> nums;
    std::vector<int64_t> page_nums;
    std::vector<FormDraw> draws;
    std::vector<int32_t> hits;
    FlateEncoder *enc = nullptr;
    TextWorker() = default;
    TextWorker(const TextWorker &) = delete;
    TextWorker &operator=(const TextWorker &) = delete;
    ~TextWorker() { flate_encoder_free(enc); }
};

// Pages per helper thread below which a text redaction reads its pages on
// its own thread, and pages a helper takes at a time.
constexpr int64_t kTextPagesPerWorker = 32;
constexpr int64_t kTextPageChunk = 16;

// Adds what page p (0-based) found to a job's tally.
void tally_page(RunTally *t, size_t p, int64_t matches, int64_t glyphs, const std::vector<int32_t> &hits,
                int64_t at, int64_t n) {
    t->total += matches;
    t->per_page[p] += matches;
    t->glyphs[p] += glyphs;
    for (int64_t k = at; k < at + n; k++) t->per_term[static_cast<size_t>(hits[static_cast<size_t>(k)])]++;
}

// Reads page p, rewrites it in w->content and, when it changed, appends its
// compressed stream to w->z. Returns 0, or -1 with the message set.
int read_text_page(const Redaction &r, size_t p, TextWorker *w, TextPage *out) {
    const Document &doc = r.doc;
    const int page_no = static_cast<int>(p + 1);
    const ObjectEntry *entry = doc_find(&doc, doc.pages[p].num);
    GrowBuf &content = w->content;
    content.length = 0;
    buf_reserve(&content, 0);
    if (content.data == nullptr) {
        report_output_lost(r);
        return -1;
    }
    content.data[0] = 0;
    int count = 0;
    // Only the content's own decoding is charged to the page (see
    // TextPage): a helper reads the fonts again, which one thread reads
    // once, and they are bounded by the helper's share.
    const int64_t before = decode_budget_left(&doc);
    if (entry != nullptr &&
        assemble_page(doc, entry, page_no, kRefusalText, &content, 0, &w->page_nums, &count) < 0)
        return -1;
    out->decoded = before - decode_budget_left(&doc);
    int modified = 0;
    ContentJob job = page_job(r, entry, page_no, &w->draws);
    job.cache = &w->cache;
    out->hits_at = static_cast<int64_t>(w->hits.size());
    if (r.tally != nullptr) {
        job.term_hits = &w->hits;
        job.glyph_tally = &out->glyphs;
    }
    if (redact_content(content.data, content.length, &content, job, &modified,
                       r.tally != nullptr ? &out->matches : nullptr, Rewrite::covers | Rewrite::content_in_out) < 0)
        return -1;
    out->hits_n = static_cast<int64_t>(w->hits.size()) - out->hits_at;
    try {
        out->nums_at = static_cast<int64_t>(w->nums.size());
        w->nums.insert(w->nums.end(), w->page_nums.begin(), w->page_nums.begin() + count);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    out->nums_count = count;
    out->modified = modified != 0;
    if (!modified) return 0;
    // See rewrite_pages.
    if (entry == nullptr || !obj_dict_closes(&doc, entry)) {
        set_error("page %d (object %ld) has a dictionary that does not close", page_no,
                  static_cast<long>(doc.pages[p].num));
        return -1;
    }
    if (w->enc == nullptr) w->enc = flate_encoder_new(kFlateWriteLevel);
    out->z_at = w->z.length;
    if (w->enc == nullptr ||
        flate_encode_with(w->enc, content.data, content.length, &w->z) < 0 || w->z.data == nullptr) {
        report_output_lost(r);
        return -1;
    }
    out->z_len = w->z.length - out->z_at;
    return 0;
}

// Phase 1 of a text redaction (see TextPage).
int rewrite_text_pages(Redaction *r) {
    Document &doc = r->doc;
    const int64_t page_count = doc.page_count;
    std::vector<TextPage> pages;
    std::vector<TextWorker> workers;
    std::vector<uint8_t> stopped;
    std::vector<uint8_t> keep;
    std::vector<int64_t> old_streams;
    int nworkers = pass_workers(page_count, kTextPagesPerWorker, pass_threads());
    try {
        pages.resize(static_cast<size_t>(page_count));
        keep.assign(static_cast<size_t>(r->map_size), 0);
        workers = std::vector<TextWorker>(static_cast<size_t>(nworkers));
        stopped.assign(static_cast<size_t>(nworkers), 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating page tables");
        return -1;
    }
    if (nworkers > 1)
        helper_pass(page_count, kTextPageChunk, nworkers, decode_budget_share(doc.decode_left, nworkers),
                    stopped.data(), [&](int wi, int64_t p) {
                        TextPage &d = pages[static_cast<size_t>(p)];
                        if (read_text_page(*r, static_cast<size_t>(p), &workers[static_cast<size_t>(wi)], &d) < 0)
                            return false;
                        d.worker = wi;
                        d.done = 1;
                        return true;
                    });
    TextWorker own;
    StreamNumbers numbers(doc);
    for (size_t p = 0; p < static_cast<size_t>(page_count); p++) {
        TextPage &d = pages[p];
        const TextWorker *from = nullptr;
        if (d.done && !stopped[static_cast<size_t>(d.worker)] && d.decoded <= doc.decode_left) {
            doc.decode_left -= d.decoded;
            from = &workers[static_cast<size_t>(d.worker)];
        } else {
            d = TextPage{};
            if (read_text_page(*r, p, &own, &d) < 0) return -1;
            from = &own;
        }
        if (r->tally != nullptr) tally_page(r->tally, p, d.matches, d.glyphs, from->hits, d.hits_at, d.hits_n);
        for (int k = 0; k < d.nums_count; k++) {
            const int64_t n = from->nums[static_cast<size_t>(d.nums_at + k)];
            if (n < 0 || n > doc.highest_obj) continue;
            if (d.modified) {
                try {
                    old_streams.push_back(n);
                } catch (const std::bad_alloc &) {
                    set_error("out of memory");
                    return -1;
                }
            } else {
                keep[static_cast<size_t>(n)] = 1;
            }
        }
        if (!d.modified) continue;
        r->modified[p] = 1;
        r->new_num[p] = numbers.take(doc);
        if (!framed_put_compressed(&r->framed, p, r->new_num[p], from->z.data + d.z_at, d.z_len)) {
            report_output_lost(*r);
            return -1;
        }
    }
    for (int64_t n : old_streams)
        if (!keep[static_cast<size_t>(n)]) r->drop[static_cast<size_t>(n)] = 1;
    r->last = numbers.last;
    return 0;
}

// A region redaction reads the pages without regions only for the images
// they draw (an image they show must keep its original). Those pages are
// read on helper threads first, each with its own fonts and buffers; the
// page loop then takes what they drew in page order, and reads a page
// again itself where a helper did not finish it (as rewrite_text_pages
// does).
struct PlainPage {
    int8_t done = 0;
    int32_t worker = 0;
    int32_t nums_count = 0;
    int32_t draws_count = 0;
    int64_t nums_at = 0;
    int64_t draws_at = 0;
    int64_t decoded = 0;
    int64_t glyphs = 0;  // what it shows, for a job's tally
};

struct PlainWorker {
    TextCache cache;
    GrowBuf content;
    std::vector<int64_t> nums, page_nums;
    std::vector<FormDraw> draws, page_draws;
};

struct PlainPass {
    std::vector<PlainPage> pages;  // empty when the pages are all read in order
    std::vector<PlainWorker> workers;
    std::vector<uint8_t> stopped;
};

// One page of read_plain_pages, on a helper thread: sets d->done when it
// was read. Returns false when it failed (the worker's lists are then not
// used).
bool read_plain_page(const Redaction &r, int64_t p, PlainWorker *wp, PlainPage *d, int wi) {
    const Document &doc = r.doc;
    PlainWorker &w = *wp;
    const int page_no = static_cast<int>(p + 1);
    const ObjectEntry *entry = doc_find(&doc, doc.pages[p].num);
    if (entry == nullptr || regions_on_page(r.regions, r.ctx.region_count, page_no)) return true;
    int count = 0;
    w.content.length = 0;
    buf_reserve(&w.content, 0);
    const int64_t before = decode_budget_left(&doc);
    if (w.content.data == nullptr ||
        assemble_page(doc, entry, page_no, kRefusalOutput, &w.content, 0, &w.page_nums, &count) < 0)
        return false;
    const int64_t decoded = before - decode_budget_left(&doc);  // the content's (see TextPage)
    ContentJob job = page_job(r, entry, page_no, &w.page_draws);
    job.cache = &w.cache;
    if (r.tally != nullptr) job.glyph_tally = &d->glyphs;
    int modified = 0;
    if (redact_content(w.content.data, w.content.length, &w.content, job, &modified, nullptr,
                       Rewrite::covers | Rewrite::content_in_out) < 0)
        return false;
    if (modified) return true;  // not expected; read in order
    d->nums_at = static_cast<int64_t>(w.nums.size());
    w.nums.insert(w.nums.end(), w.page_nums.begin(), w.page_nums.begin() + count);
    d->draws_at = static_cast<int64_t>(w.draws.size());
    w.draws.insert(w.draws.end(), w.page_draws.begin(), w.page_draws.end());
    d->nums_count = count;
    d->draws_count = static_cast<int32_t>(w.page_draws.size());
    d->decoded = decoded;
    d->worker = wi;
    d->done = 1;
    return true;
}

void read_plain_pages(const Redaction &r, PlainPass *pass) {
    const Document &doc = r.doc;
    const int n = pass_workers(doc.page_count, kTextPagesPerWorker, pass_threads());
    if (n <= 1 || r.ctx.images == nullptr) return;
    try {
        pass->pages.resize(static_cast<size_t>(doc.page_count));
        pass->workers = std::vector<PlainWorker>(static_cast<size_t>(n));
        pass->stopped.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc &) {
        pass->pages.clear();
        return;  // read in order instead
    }
    helper_pass(doc.page_count, kTextPageChunk, n, decode_budget_share(doc.decode_left, n),
                pass->stopped.data(), [&](int wi, int64_t p) {
                    return read_plain_page(r, p, &pass->workers[static_cast<size_t>(wi)],
                                           &pass->pages[static_cast<size_t>(p)], wi);
                });
}

// Phase 1: page content. Each page's content is assembled straight into the
// block the output is built in, behind room for everything the writer puts
// before the new streams (see output_room), and rewritten there in place:
// a rewritten page only gets its stream framing around it, and the block is
// wound back over a page that kept its content. A rewritten page's old
// content streams leave the output, unless a page that kept its content
// still shows them. The new streams are compressed together at the end.
// A text redaction reads its pages its own way (rewrite_text_pages).
// Returns 0, 1 when a text redaction's text is still in a rewritten page,
// or -1 (the message set either way).
int rewrite_pages(Redaction *r) {
    if (r->find != nullptr && r->ctx.region_count == 0 && r->ctx.images == nullptr)
        return rewrite_text_pages(r);
    PlainPass plain;
    read_plain_pages(*r, &plain);
    const Document &doc = r->doc;
    GrowBuf &block = r->framed.block;
    std::vector<uint8_t> keep(static_cast<size_t>(r->map_size), 0);
    std::vector<int64_t> old_streams;
    std::vector<int64_t> nums;
    std::vector<FormDraw> draws;
    std::vector<int32_t> hits;
    const char *refusal = r->find != nullptr ? kRefusalText : kRefusalOutput;
    StreamNumbers numbers(doc);
    for (size_t p = 0; p < static_cast<size_t>(doc.page_count); p++) {
        const int page_no = static_cast<int>(p + 1);
        const ObjectEntry *entry = doc_find(&doc, doc.pages[p].num);
        if (!plain.pages.empty() && plain.pages[p].done &&
            !plain.stopped[static_cast<size_t>(plain.pages[p].worker)] &&
            plain.pages[p].decoded <= doc.decode_left) {
            // Read by a helper: a page without regions keeps its content.
            const PlainPage &d = plain.pages[p];
            const PlainWorker &w = plain.workers[static_cast<size_t>(d.worker)];
            doc.decode_left -= d.decoded;
            if (r->tally != nullptr) r->tally->glyphs[p] += d.glyphs;
            try {
                for (int32_t k = 0; k < d.draws_count; k++)
                    r->shown_elsewhere.push_back(w.draws[static_cast<size_t>(d.draws_at + k)].num);
            } catch (const std::bad_alloc &) {
                set_error("out of memory");
                return -1;
            }
            for (int32_t k = 0; k < d.nums_count; k++) {
                const int64_t n = w.nums[static_cast<size_t>(d.nums_at + k)];
                if (n >= 0 && n <= doc.highest_obj) keep[static_cast<size_t>(n)] = 1;
            }
            continue;
        }
        const int64_t base = framed_open(&r->framed);
        if (base < 0) {
            report_output_lost(*r);
            return -1;
        }
        int count = 0;
        if (entry != nullptr &&
            assemble_page(doc, entry, page_no, refusal, &block, base, &nums, &count) < 0)
            return -1;
        int page_modified = 0;
        ContentJob job = page_job(*r, entry, page_no, &draws);
        int64_t found = 0, glyphs = 0;
        hits.clear();
        if (r->tally != nullptr) {
            job.term_hits = &hits;
            job.glyph_tally = &glyphs;
        }
        if (redact_content(block.data + base, block.length - base, &block, job, &page_modified,
                           r->tally != nullptr ? &found : nullptr, Rewrite::covers | Rewrite::content_in_out) < 0)
            return -1;
        if (r->tally != nullptr)
            tally_page(r->tally, p, found, glyphs, hits, 0, static_cast<int64_t>(hits.size()));
        const bool has_regions = regions_on_page(r->regions, r->ctx.region_count, page_no);
        if (job.draws != nullptr && has_regions &&
            form_uses_add_page(r->ctx, &r->form_uses, entry, page_no, draws) < 0)
            return -1;
        if (job.draws != nullptr && r->ctx.images != nullptr) {
            try {
                for (const FormDraw &d : draws) {
                    if (has_regions) r->image_draws.push_back(ImageDraw{d.num, page_no, d.ctm});
                    else r->shown_elsewhere.push_back(d.num);
                }
            } catch (const std::bad_alloc &) {
                set_error("out of memory");
                return -1;
            }
        }
        for (int k = 0; k < count; k++) {
            int64_t n = nums[static_cast<size_t>(k)];
            if (n < 0 || n > doc.highest_obj) continue;
            if (page_modified)
                old_streams.push_back(n);
            else
                keep[static_cast<size_t>(n)] = 1;
        }
        if (!page_modified) {
            framed_cancel(&r->framed, base);
            continue;
        }
        // The rewritten page is written from its dictionary with a new
        // /Contents: one that does not close cannot be, and writing the
        // page without it would lose its resources and its place in the
        // tree.
        if (entry == nullptr || !obj_dict_closes(&doc, entry)) {
            set_error("page %d (object %ld) has a dictionary that does not close", page_no,
                      static_cast<long>(doc.pages[p].num));
            return -1;
        }
        r->modified[p] = 1;
        r->new_num[p] = numbers.take(doc);
        // The stream is written compressed; the read-back decodes it and
        // reads it as content (api/readback.h).
        if (!framed_close(&r->framed, p, r->new_num[p], base)) {
            report_output_lost(*r);
            return -1;
        }
    }
    for (int64_t n : old_streams)
        if (!keep[static_cast<size_t>(n)]) r->drop[static_cast<size_t>(n)] = 1;
    r->last = numbers.last;
    if (!framed_compress(&r->framed)) {
        report_output_lost(*r);
        return -1;
    }
    return 0;
}

int prepare_images(Redaction *r);

// Phase 2: Form XObjects, tiling patterns and annotation appearances; in a
// region redaction, first the copies of forms drawn both under a region
// and clear of it (content/form_copies.h), which take the numbers after
// the new content streams.
int rewrite_forms(Redaction *r) {
    if (r->ctx.images != nullptr) {
        if (prepare_images(r) < 0 ||
            plan_form_copies(r->ctx, &r->form_uses, r->elsewhere, &r->image_out) < 0)
            return -1;
        r->last = r->image_out.next_num;
    }
    FormCache cache;
    for (int64_t p = 0; p < r->doc.page_count; p++) {
        const ObjectEntry *entry = doc_find(&r->doc, r->doc.pages[p].num);
        if (entry == nullptr || !searched(*r, static_cast<int>(p + 1))) continue;
        FormResult fr{0, 0};
        if (r->tally != nullptr) r->ctx.glyph_tally = &r->tally->glyphs[static_cast<size_t>(p)];
        if (redact_page_forms(r->ctx, entry, static_cast<int>(p + 1), r->form_map.data(),
                              r->stream_overrides.data(), &r->form_uses, &fr, &cache) < 0)
            return -1;
        if (r->tally != nullptr) {
            r->tally->total += fr.matches;
            r->tally->per_page[static_cast<size_t>(p)] += fr.matches;
        }
    }
    r->ctx.glyph_tally = nullptr;
    // A copy redacts again what its form's tally already holds.
    std::vector<int64_t> *tally = r->ctx.term_tally;
    r->ctx.term_tally = nullptr;
    if (r->ctx.images != nullptr && redact_form_copies(r->ctx, &r->form_uses) < 0) return -1;
    r->ctx.term_tally = tally;
    return 0;
}

// What no page reached but the output still holds, and that would draw like
// content if painted (a form only the form's default resources list, say),
// loses the text too. Runs once the sanitiser knows what is written.
int rewrite_unvisited_forms(Redaction *r) {
    if (r->find == nullptr) return 0;
    FormResult fr{0, 0};
    if (redact_unvisited_forms(r->ctx, r->form_map.data(), r->stream_overrides.data(), &fr, r->drop.data()) < 0)
        return -1;
    if (r->tally != nullptr) r->tally->total += fr.matches;
    return 0;
}

// Where the image phase's results go, and what the pages without regions
// show: their XObjects, and what the forms among them draw in turn.
int prepare_images(Redaction *r) {
    r->image_out.dict_overrides = r->dict_overrides.text.data();
    r->image_out.stream_overrides = r->stream_overrides.data();
    r->image_out.map_size = r->map_size;
    r->image_out.next_num = r->last;
    try {
        r->whole_streams.assign(static_cast<size_t>(r->map_size), 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    r->image_out.whole = r->whole_streams.data();
    std::vector<uint8_t> &elsewhere = r->elsewhere;
    try {
        elsewhere.assign(static_cast<size_t>(r->map_size), 0);
        std::vector<int64_t> todo = r->shown_elsewhere;
        while (!todo.empty()) {
            const int64_t n = todo.back();
            todo.pop_back();
            if (n <= 0 || n >= r->map_size || elsewhere[static_cast<size_t>(n)]) continue;
            elsewhere[static_cast<size_t>(n)] = 1;
            const std::vector<FormDraw> *inner = nullptr;
            if (form_inner_draws(r->ctx, &r->form_uses, n, ResourceRef{}, &inner) < 0) return -1;
            for (const FormDraw &d : *inner) todo.push_back(d.num);
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 0;
}

// Phase 2b: the image XObjects the pages with regions draw (the inline
// images went with their content streams), the form copies' first. Copies
// of shared images take the numbers after the new content streams and the
// form copies.
int rewrite_images(Redaction *r) {
    if (r->ctx.images == nullptr) return 0;
    r->image_out.next_num = r->last;
    if (finish_form_copies(r->ctx, &r->form_uses, &r->image_out) < 0) return -1;
    if (redact_image_xobjects(&r->images, &r->doc, r->form_uses, r->image_draws, r->elsewhere, r->ctx.regions,
                              r->ctx.region_count, &r->image_out) < 0)
        return -1;
    r->last = r->image_out.next_num;
    return 0;
}

// The /Kids a node whose kids were cut (see walk_pages) is written with,
// or null for a node left as it is. Each kid keeps the generation it is
// written under.
const std::vector<int64_t> *cut_kids_of(const Document &doc, int64_t node) {
    auto it = std::lower_bound(doc.cut_kids.begin(), doc.cut_kids.end(), node,
                               [](const auto &c, int64_t n) { return c.first < n; });
    return it != doc.cut_kids.end() && it->first == node ? &it->second : nullptr;
}

// Replaces /Kids in the node's text by the kept kids. *text is always the
// current text (dict_set_entry releases the old one). Returns false when
// memory ran out.
bool set_kept_kids(const Document &doc, char **text, const std::vector<int64_t> &kids) {
    std::string value = "[";
    try {
        for (int64_t k : kids) {
            const ObjectEntry *ke = doc_find(&doc, k);
            if (value.size() > 1) value += ' ';
            value += std::to_string(k) + ' ' +
                     std::to_string(ke != nullptr ? writer_gen(ke->gen) : 0) + " R";
        }
        value += ']';
    } catch (const std::bad_alloc &) {
        return false;
    }
    bool oom = false;
    size_t value_end = 0;
    *text = dict_set_entry(*text, "Kids", value.c_str(), &oom, &value_end);
    if (oom) return false;
    // Any later /Kids would be read in place of the new one.
    for (size_t before = std::strlen(*text + value_end) + 1;
         value_end > 0 && std::strlen(*text + value_end) < before;) {
        before = std::strlen(*text + value_end);
        strip_dict_entry(*text + value_end, "Kids");
    }
    return true;
}

// Each page-tree node's /Count is made the number of pages found below it,
// where it says anything else: a reader that trusts a damaged or wrong
// /Count loses pages or refuses the tree. A node whose kids were cut gets
// the kept ones as its /Kids. Only nodes whose dictionary closes are edited.
// Returns 0, or -1 when memory ran out (message set).
int fix_page_counts(Redaction *r) {
    for (const auto &[node, pages] : r->doc.node_pages) {
        if (node <= 0 || node >= r->map_size || r->drop[static_cast<size_t>(node)]) continue;
        const ObjectEntry *e = doc_find(&r->doc, node);
        if (e == nullptr) continue;
        char *&over = r->dict_overrides.text[static_cast<size_t>(node)];
        char *text = over != nullptr ? over : obj_dict_text(&r->doc, e);
        if (text == nullptr) {
            if (!obj_dict_closes(&r->doc, e)) continue;
            report_output_lost(*r);
            return -1;
        }
        if (const std::vector<int64_t> *kids = cut_kids_of(r->doc, node)) {
            const bool ok = set_kept_kids(r->doc, &text, *kids);
            over = text;
            if (!ok) {
                report_output_lost(*r);
                return -1;
            }
        }
        const auto *t = reinterpret_cast<const uint8_t *>(text);
        const int64_t len = static_cast<int64_t>(std::strlen(text));
        int64_t at = -1, value_to = 0;
        int64_t stated = dict_lookup(t, len, 0, "Count", &at, &value_to) ? parse_int_at(t, len, &at) : -1;
        if (stated == pages) {
            if (text != over) std::free(text);
            continue;
        }
        char value[24];
        std::snprintf(value, sizeof value, "%ld", static_cast<long>(pages));
        bool oom = false;
        size_t value_end = 0;
        text = dict_set_entry(text, "Count", value, &oom, &value_end);
        over = text;  // the old text, when it was the override, is gone
        if (oom) {
            report_output_lost(*r);
            return -1;
        }
        if (value_end > 0) strip_dict_entries_from(text, "Count", value_end);
    }
    return 0;
}

// Builds the whole file in out. Returns 0, or -1 with the message set.
int build_output(Redaction *r, GrowBuf *out, RawRanges *ranges) {
    std::vector<int64_t> offsets, gens;
    try {
        offsets.assign(static_cast<size_t>(r->last + 16), -1);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating offsets");
        return -1;
    }
    try {
        gens.assign(static_cast<size_t>(r->last + 16), 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating gens");
        return -1;
    }
    WriterInput in;
    in.doc = &r->doc;
    in.modified = r->modified.data();
    in.page_content = nullptr;  // the framed streams hold them
    in.new_stream_num = r->new_num.data();
    in.drop = r->drop.data();
    in.dict_overrides = r->dict_overrides.text.data();
    in.stream_overrides = r->stream_overrides.data();
    in.map_size = r->map_size;
    in.offsets = offsets.data();
    in.gens = gens.data();
    in.last = r->last;
    in.framed = &r->framed;
    std::vector<NewStream> extra;
    try {
        for (const ImageCopy &c : r->image_out.copies) extra.push_back(NewStream{c.num, c.dict.c_str(), &c.data});
    } catch (const std::bad_alloc &) {
        report_output_lost(*r);
        return -1;
    }
    in.whole_streams = r->whole_streams.empty() ? nullptr : r->whole_streams.data();
    in.extra = extra.data();
    in.extra_count = static_cast<int64_t>(extra.size());
    if (r->keep & kKeepMetadata) in.info = r->doc.info_obj;
    write_output(in, out, ranges);
    if (out->data == nullptr) {
        report_output_lost(*r);
        return -1;
    }
    return 0;
}

// The leak check over the finished file: read back as a reader would
// (api/readback.h), then, for a text redaction, searched as bytes outside
// names (api/verify.h). Returns 0 when nothing is given away, 1 when
// something is, -1 when the check could not complete (the message set
// either way; either failure means nothing is written).
int check_for_leaks(const Redaction &r, const uint8_t *file, int64_t file_len,
                    const RawRanges &ranges) {
    std::vector<std::pair<int64_t, int64_t>> read;
    try {
        const int found = read_back_search(file, file_len, r.find, r.regions, r.region_count, &read, r.page_set);
        if (found != 0) return found;
        if (r.find == nullptr) return 0;
        // The byte search passes over what the writer marked and over the
        // content the read-back read, one ordered list without overlaps.
        for (int i = 0; i < ranges.count; i++) read.emplace_back(ranges.start[i], ranges.length[i]);
        std::sort(read.begin(), read.end());
        RawRanges all;
        int64_t covered = -1;  // end of the last range kept
        for (const auto &[start, length] : read) {
            if (length <= 0 || start + length <= covered) continue;
            const int64_t from = start < covered ? covered : start;
            rawranges_push(&all, from, start + length - from);
            covered = start + length;
        }
        if (!r.find->set) return verify_no_leak(file, file_len, r.search_text, all) < 0 ? 1 : 0;
        LeakRule rule;
        rule.whole_word = r.find->options.whole_word;
        rule.case_sensitive = r.find->options.case_sensitive;
        for (const std::string &term : r.find->sources)
            if (verify_no_leak(file, file_len, term.c_str(), all, &rule) < 0) return 1;
    } catch (const std::bad_alloc &) {
        set_error("out of memory reading back the output " INKVEIL_DASH " no output written");
        return -1;
    }
    return 0;
}

// After a text redaction that changed nothing the pages show: true when no
// page (nor a form it draws) shows any character the library can read,
// while the search text was found beside the pages. The copies beside the
// pages went, but what the pages show could not be searched at all (a font
// with no way back to Unicode, a scan): the text may well still show there,
// and the caller is told so (return 2, with the message set). A document
// whose pages cannot be walked again is taken to show text.
bool pages_unread(const Redaction &r) {
    for (int m : r.modified)
        if (m != 0) return false;
    for (const GrowBuf &b : r.stream_overrides)
        if (b.data != nullptr) return false;
    if (doc_shows_text(r.doc) != 0 || text_beside_pages(r.input_path, r.search_text) != 1) {
        clear_error();
        return false;
    }
    set_error("no page shows any text inkveil can read: only the copies of the search text "
              "beside the pages were removed, and the pages may still show it");
    return true;
}

}  // namespace

int apply_redaction(const char *input_path, const char *output_path, const char *search_text,
                    const Region *regions, int region_count, int red, int green, int blue) {
    if (input_path == nullptr || output_path == nullptr) {
        set_error("NULL path argument");
        return 0;
    }
    if (search_text != nullptr && search_text[0] == '\0') {
        set_error("search_text cannot be empty");
        return 0;
    }
    // The output replaces whatever has its name, so naming the input would
    // replace the caller's original: refused before any work.
    if (output_names_input(input_path, output_path)) {
        set_error("the output %s is the input file " INKVEIL_DASH " no output written", output_path);
        return 0;
    }
    assert(regions != nullptr || region_count == 0 || search_text != nullptr);
    SearchText search;
    if (search_text != nullptr && search_prepare(search_text, &search) < 0) {
        set_error("out of memory");
        return 0;
    }
    RedactionRun run;
    run.input_path = input_path;
    run.output_path = output_path;
    run.search_text = search_text;
    run.search = search_text != nullptr ? &search : nullptr;
    run.regions = regions;
    run.region_count = region_count;
    run.red = red;
    run.green = green;
    run.blue = blue;
    return run_redaction(run);
}

int run_redaction(const RedactionRun &run) {
    const char *input_path = run.input_path, *output_path = run.output_path;
    const Region *regions = run.regions;
    const int region_count = run.region_count;
    Redaction r;
    r.input_path = input_path;
    r.output_path = output_path;
    r.search_text = run.search_text;
    r.find = run.search;
    r.page_set = run.page_set;
    r.regions = regions;
    r.region_count = region_count;
    r.red = run.red;
    r.green = run.green;
    r.blue = run.blue;
    r.tally = run.tally;
    r.keep = run.keep;
    r.doc.decode_objstm = decode_object_stream;
    r.ctx.doc = &r.doc;
    r.ctx.cache = &r.text_cache;
    r.ctx.search = r.find;
    r.ctx.regions = regions;
    r.ctx.region_count = regions != nullptr ? region_count : 0;
    r.ctx.red = run.red;
    r.ctx.green = run.green;
    r.ctx.blue = run.blue;
    if (doc_open(input_path, &r.doc) < 0) return 0;
    if (check_page_tree(r.doc, input_path) < 0) return 0;
    if (run.before_rewrite && run.before_rewrite(&r.doc, run.hook_data) < 0) return 0;
    if (r.tally != nullptr) {
        try {
            const size_t pages = static_cast<size_t>(r.doc.page_count);
            r.tally->per_page.assign(pages, 0);
            r.tally->glyphs.assign(pages, 0);
            r.tally->per_term.assign(r.find != nullptr ? search_term_count(*r.find) : 0, 0);
        } catch (const std::bad_alloc &) {
            set_error("out of memory");
            return 0;
        }
        r.ctx.term_tally = &r.tally->per_term;
    }
    // The samples of the images under the regions are removed; a search
    // alone leaves images as they are.
    if (r.ctx.region_count > 0) {
        image_work_init(&r.images, &r.doc, run.red, run.green, run.blue);
        r.ctx.images = &r.images;
    }
    if (check_regions(r) < 0) return 0;
    if (allocate_tables(&r) < 0) return 0;
    int rc = rewrite_pages(&r);
    if (rc == 0) rc = rewrite_forms(&r);
    if (rc == 0) rc = rewrite_images(&r);
    // Phase 3: hidden information.
    TextPattern pattern;
    if (rc == 0 && r.find != nullptr && text_pattern_of(&pattern, *r.find) < 0) {
        set_error("out of memory removing hidden information " INKVEIL_DASH " no output written");
        rc = -1;
    }
    const TextPattern *searched_for = r.find != nullptr ? &pattern : nullptr;
    if (rc == 0 && sanitize_hidden_info_keeping(&r.doc, r.drop.data(), r.dict_overrides.text.data(), r.map_size,
                                                run.keep, searched_for) < 0)
        rc = -1;
    if (rc == 0 && sanitize_unreachable_pattern(&r.doc, r.drop.data(), r.dict_overrides.text.data(), r.map_size,
                                                searched_for, run.keep) < 0)
        rc = -1;
    if (rc == 0) rc = rewrite_unvisited_forms(&r);
    if (rc != 0) return 0;
    if (run.after_rewrite && run.after_rewrite(run.hook_data) < 0) return 0;
    if (fix_page_counts(&r) < 0) return 0;
    GrowBuf out;
    RawRanges ranges;
    if (build_output(&r, &out, &ranges) < 0) return 0;
    // The file starts where the writer says (see FramedStreams).
    const uint8_t *file = out.data + r.framed.begin;
    const int64_t file_len = out.length - r.framed.begin;
    const int leak = check_for_leaks(r, file, file_len, ranges);
    if (leak < 0) return 0;
    if (leak > 0) return 0;
    if (output_write(output_path, input_path, file, file_len) < 0) return 0;
    clear_error();
    return run.search_text != nullptr && pages_unread(r) ? 2 : 1;
}

}  // namespace inkveil
