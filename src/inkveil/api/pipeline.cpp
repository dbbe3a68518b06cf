// The redaction pipeline: one redaction from the input file to the output
// file. It loads the document, checks the regions, rewrites every page's
// content, then the Form XObjects and annotation appearances the pages use,
// strips hidden information, numbers the rewritten content streams, builds
// the whole new file in memory, verifies a text redaction once more against
// the produced bytes, and only then writes the file in one write.
//
// Every table of the call is owned here and released on every path.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/error.h"
#include "api/ops.h"
#include "api/verify.h"
#include "api/writer.h"
#include "content/forms.h"
#include "content/glyphs.h"
#include "content/page_content.h"
#include "content/rewriter.h"
#include "decode/filter.h"
#include "pdf/objquery.h"
#include "pdf/pagetree.h"
#include "pdf/loader.h"
#include "sanitize/sanitize.h"
#include "text/textscan.h"

namespace inkveil {

void report_no_pages(const char *input_path) {
    if (g_inline_kids) {
        g_inline_kids = 0;
        set_error("page tree uses inline page dictionaries in /Kids \xE2\x80\x94 pages must be "
                  "indirect objects: %s",
                  input_path);
    } else {
        set_error("PDF has no pages: %s", input_path);
    }
}


int region_page(float page) {
    // Truncation toward zero, saturated at the ends of int (a float beyond
    // them cannot be converted); NaN names no page.
    if (page != page) return 0;
    if (page >= 2147483648.0f) return INT_MAX;
    if (page <= -2147483904.0f) return INT_MIN;
    return static_cast<int>(page);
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
// The content is appended to the block after its first base bytes.
int assemble_page(const Document &doc, const ObjectEntry *page, int page_no, GrowBuf *content,
                  int64_t base, std::vector<int64_t> *nums, int *count) {
    int cap = kPageContentRefs;
    for (;;) {
        nums->assign(static_cast<size_t>(cap), 0);
        int failed = 0;
        content->length = base;
        if (content->data != nullptr) content->data[base] = 0;
        if (get_page_content(&doc, page, content, nums->data(), cap, count, page_no, &failed) < 0)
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

// True when both paths name the same existing file.
bool same_file(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}


// Whether the search text still shows in a Form XObject or tiling pattern
// that the redaction never reached and that goes into the output as it was:
// one nested deeper than the form walk goes, one listed past the reference
// limits of a resource dictionary or an annotation array, or one that no
// page names at all. Such a stream is usually compressed, so the check of
// the output's bytes excuses it; its decoded content is searched here
// instead, as a page's would be. A stream that cannot be decoded is passed
// over: it was never part of what the redaction read. Returns -1 when
// memory ran out (the message is set), 1 when the text was found, else 0.
int unreached_form_holds_text(const Document &doc, const uint8_t *drop, const uint8_t *form_map,
                              const GrowBuf *stream_overrides, int64_t map_size,
                              const SearchText &search, TextCache *cache) {
    for (int32_t i = 0; i < doc.object_count; i++) {
        const ObjectEntry *e = &doc.objects[i];
        const int64_t n = e->num;
        if (!e->has_stream || e->dict_off < 0 || n <= 0 || n >= map_size) continue;
        if (drop[n] || form_map[n] || stream_overrides[n].data != nullptr) continue;
        if (!obj_name_is(&doc, e, "Subtype", "Form") && obj_ref_value(&doc, e, "PatternType") != 1)
            continue;
        GrowBuf scratch;
        int64_t len = 0;
        int failed = 0;
        const uint8_t *bytes =
            decode_stream_obj(e, doc.data, doc.len, &scratch, &len, "an unreached form", &failed);
        if (failed) {
            clear_error();
            continue;
        }
        if (bytes == nullptr || len <= 0) continue;
        ResourceRef res;
        resources_of(&doc, e, &res);
        int64_t matches = 0;
        if (text_count_matches(&doc, cache, bytes, len, res, search, &matches) < 0) {
            set_error("out of memory");
            return -1;
        }
        if (matches > 0) return 1;
    }
    return 0;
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
    Document doc;
    if (doc_load(input_path, &doc) < 0) return 0;
    if (doc.page_count < 1) {
        report_no_pages(input_path);
        return 0;
    }
    if (regions != nullptr) {
        for (int i = 0; i < region_count; i++) {
            int page = region_page(regions[i].page);
            if (page < 1 || page > doc.page_count) {
                set_error("page %d in regions[%ld] is out of range (document has %ld pages)", page,
                          static_cast<long>(i), static_cast<long>(doc.page_count));
                return 0;
            }
            if (!(regions[i].width > 0) || !(regions[i].height > 0)) {
                set_error("region %ld has invalid non-positive dimensions: %.2fx%.2f",
                          static_cast<long>(i), static_cast<double>(regions[i].width),
                          static_cast<double>(regions[i].height));
                return 0;
            }
            // Painted as "inf" or "nan", the cover would be no cover at all.
            if (!std::isfinite(regions[i].x) || !std::isfinite(regions[i].y) ||
                !std::isfinite(regions[i].width) || !std::isfinite(regions[i].height)) {
                set_error("region %ld has a position or size that is not a finite number",
                          static_cast<long>(i));
                return 0;
            }
        }
    }

    SearchText search;
    if (search_text != nullptr && search_prepare(search_text, &search) < 0) {
        set_error("out of memory");
        return 0;
    }
    TextCache text_cache;
    RedactContext ctx;
    ctx.doc = &doc;
    ctx.cache = &text_cache;
    ctx.search = search_text != nullptr ? &search : nullptr;
    ctx.regions = regions;
    ctx.region_count = regions != nullptr ? region_count : 0;
    ctx.red = red;
    ctx.green = green;
    ctx.blue = blue;
    FormUses form_uses;
    std::vector<FormDraw> draws;

    const size_t pages = static_cast<size_t>(doc.page_count);
    const int64_t map_size = doc.highest_obj + 64;
    std::vector<int> modified;
    std::vector<int64_t> new_num;
    try {
        modified.assign(pages, 0);
        new_num.assign(pages, 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating page tables");
        return 0;
    }
    std::vector<uint8_t> drop, form_map;
    DictOverrides dict_overrides;
    std::vector<GrowBuf> stream_overrides;
    try {
        drop.assign(static_cast<size_t>(map_size), 0);
        dict_overrides.text.assign(static_cast<size_t>(map_size), nullptr);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating drop map");
        return 0;
    }
    try {
        stream_overrides.resize(static_cast<size_t>(map_size));
        form_map.assign(static_cast<size_t>(map_size), 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating drop map");
        return 0;
    }

    // Phase 1: page content. A rewritten page's old content streams leave
    // the output, unless a page that kept its content still shows them.
    std::vector<uint8_t> keep(static_cast<size_t>(map_size), 0);
    std::vector<int64_t> old_streams;
    std::vector<int64_t> nums;
    // Each page's content is assembled straight into the block the output
    // is built in, behind room for everything the writer puts before the new
    // streams (see output_room), and rewritten there in place: a rewritten
    // page only gets its stream header in front and its end behind, and
    // the block is wound back over a page that kept its content.
    FramedStreams framed;
    int64_t next_num = doc.highest_obj;
    try {
        framed.at.assign(pages, -1);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating page tables");
        return 0;
    }
    framed.start = output_room(doc);
    GrowBuf &block = framed.block;
    buf_reserve(&block, framed.start + kStreamHeaderMax);
    if (block.data == nullptr) {
        set_error("out of memory building the output file for %s \xE2\x80\x94 no output written",
                  output_path);
        return 0;
    }
    block.length = framed.start;  // filled by the writer
    for (size_t p = 0; p < pages; p++) {
        const int page_no = static_cast<int>(p + 1);
        const ObjectEntry *entry = doc_find(&doc, doc.pages[p].num);
        int count = 0;
        // The header goes in front of the content once its length is known:
        // the content starts after room for the longest header and is moved
        // down behind the real one (the first stream is not moved; see
        // below).
        const int64_t at = block.length;
        const int64_t base = at + kStreamHeaderMax;
        block.length = base;
        block.data[base] = 0;
        if (entry != nullptr && assemble_page(doc, entry, page_no, &block, base, &nums, &count) < 0)
            return 0;
        int page_modified = 0;
        const int64_t content_len = block.length - base;
        ContentJob job;
        job.doc = &doc;
        job.cache = &text_cache;
        if (entry != nullptr) page_resources(&doc, entry, &job.res);
        job.search = ctx.search;
        job.regions = ctx.regions;
        job.region_count = ctx.region_count;
        job.page = page_no;
        job.red = red;
        job.green = green;
        job.blue = blue;
        bool page_regions = false;
        for (int k = 0; k < ctx.region_count; k++)
            if (region_on_page(regions[k], page_no)) page_regions = true;
        draws.clear();
        if (page_regions) job.draws = &draws;
        if (redact_content(block.data + base, content_len, &block, job, &page_modified, nullptr, 1) < 0)
            return 0;
        if (page_regions && entry != nullptr &&
            form_uses_add_page(ctx, &form_uses, entry, page_no, draws) < 0)
            return 0;
        for (int k = 0; k < count; k++) {
            int64_t n = nums[static_cast<size_t>(k)];
            if (n < 0 || n > doc.highest_obj) continue;
            if (page_modified)
                old_streams.push_back(n);
            else
                keep[static_cast<size_t>(n)] = 1;
        }
        if (!page_modified) {
            block.length = at;
            continue;
        }
        modified[p] = 1;
        // The new stream numbers follow the highest one in page order (as
        // numbered below, after the phases).
        const int64_t body = block.length - base;
        char head[kStreamHeaderMax + 1];
        const int hl = format_stream_header(head, ++next_num, body);
        if (at == framed.start) {
            // The first new stream: the room in front grows instead, so
            // that the content (all of a one-page file) is not moved.
            framed.start = base - hl;
            std::memcpy(block.data + framed.start, head, static_cast<size_t>(hl));
            framed.at[p] = 0;
        } else {
            std::memmove(block.data + at + hl, block.data + base, static_cast<size_t>(body));
            std::memcpy(block.data + at, head, static_cast<size_t>(hl));
            block.length = at + hl + body;
            framed.at[p] = at - framed.start;
        }
        buf_str(&block, kStreamTrailer);
        // Room for the next page's header, so that its content never has to
        // wait for a larger block.
        if (block.data != nullptr) buf_reserve(&block, kStreamHeaderMax);
        if (block.data == nullptr) {
            set_error("out of memory building the output file for %s \xE2\x80\x94 no output "
                      "written",
                      output_path);
            return 0;
        }
    }
    for (int64_t n : old_streams)
        if (!keep[static_cast<size_t>(n)]) drop[static_cast<size_t>(n)] = 1;

    // Phase 2: Form XObjects and annotation appearances.
    FormCache cache;
    for (size_t p = 0; p < pages; p++) {
        const ObjectEntry *entry = doc_find(&doc, doc.pages[p].num);
        if (entry == nullptr) continue;
        FormResult fr{0, 0};
        if (redact_page_forms(ctx, entry, static_cast<int>(p + 1), form_map.data(),
                              stream_overrides.data(), &form_uses, &fr, &cache) < 0)
            return 0;
    }

    // Phase 3: hidden information.
    if (sanitize_hidden_info(&doc, drop.data(), dict_overrides.text.data(), map_size) < 0) return 0;

    // The rewritten content streams take the numbers after the highest one.
    int64_t last = doc.highest_obj;
    for (size_t p = 0; p < pages; p++)
        if (modified[p]) new_num[p] = ++last;

    std::vector<int64_t> offsets, gens;
    try {
        offsets.assign(static_cast<size_t>(last + 16), -1);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating offsets");
        return 0;
    }
    try {
        gens.assign(static_cast<size_t>(last + 16), 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory allocating gens");
        return 0;
    }

    WriterInput in;
    in.doc = &doc;
    in.modified = modified.data();
    in.page_content = nullptr;  // the framed streams hold them
    in.new_stream_num = new_num.data();
    in.drop = drop.data();
    in.dict_overrides = dict_overrides.text.data();
    in.stream_overrides = stream_overrides.data();
    in.map_size = map_size;
    in.offsets = offsets.data();
    in.gens = gens.data();
    in.last = last;
    in.framed = &framed;
    GrowBuf out;
    RawRanges ranges;
    write_output(in, &out, &ranges);
    if (out.data == nullptr) {
        set_error("out of memory building the output file for %s \xE2\x80\x94 no output written",
                  output_path);
        return 0;
    }

    // The file starts where the writer says (see FramedStreams).
    const uint8_t *file = out.data + framed.begin;
    const int64_t file_len = out.length - framed.begin;
    int leak = 0;
    if (search_text != nullptr) {
        leak = verify_no_leak(file, file_len, search_text, ranges) < 0 ? 1 : 0;
        if (leak == 0) {
            leak = unreached_form_holds_text(doc, drop.data(), form_map.data(),
                                             stream_overrides.data(), map_size, search, &text_cache);
            if (leak < 0) return 0;
            if (leak > 0)
                set_error("redaction incomplete: the search text still appears in %s \xE2\x80\x94 "
                          "no output written",
                          "a Form XObject stream");
        }
    }
    if (leak) {
        // Never remove the caller's original: when the output path names the
        // input file, the input is left as it was.
        // Only a regular file is removed: a directory or a device named as
        // the output is not the caller's output to delete.
        struct stat st;
        if (!same_file(input_path, output_path) && stat(output_path, &st) == 0 &&
            S_ISREG(st.st_mode))
            std::remove(output_path);
        return 0;
    }

    std::FILE *f = std::fopen(output_path, "wb");
    if (f == nullptr) {
        set_error("cannot open output file %s for writing: %s", output_path, std::strerror(errno));
        return 0;
    }
    size_t written = std::fwrite(file, 1, static_cast<size_t>(file_len), f);
    // A failure reported when the file is closed (buffered data that could
    // not reach the disk) counts as a write error too.
    bool closed = std::fclose(f) == 0;
    if (written != static_cast<size_t>(file_len) || !closed) {
        set_error("write error on %s", output_path);
        return 0;
    }
    clear_error();
    return 1;
}

}  // namespace inkveil
