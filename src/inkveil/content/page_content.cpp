// Page content assembly: joins the decoded streams that a page's /Contents
// entry names into one private buffer, which the rewriter then edits in
// place, and notes which objects those were so the pipeline can leave them
// out once the page has a rewritten stream.
//
// A page without /Contents (or with /Contents null, or an empty array) is
// empty. Content that is named but cannot be had is an error, never an
// empty page: a stream that fails to decode, a reference to an object the
// file does not hold or to one that is
// neither a stream nor an array of streams, a value that is neither a
// reference nor an array. Read as empty, such a page would be rewritten
// from nothing and its content lost (a damaged file is the usual cause).
#include "content/page_content.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "base/buf.h"
#include "base/error.h"
#include "decode/filter.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

constexpr int kDescSize = 64;

struct Assembly {
    const Document *doc;
    GrowBuf *out;
    int page_no;
    const char *refusal;
    int *failed;
};

// Decodes stream e and appends its bytes to the output, followed by
// separator when one is given and the stream produced at least one byte.
// Filtered data is decoded straight onto the end of the output; raw data is
// copied there from the file image. Returns 0, or -1 after a decoding
// failure or when the output lost its storage (message set, *failed 1).
int append_stream(Assembly *a, const ObjectEntry *e, const char *separator) {
    // "the page %d content stream (object %ld)", cut at kDescSize - 1 bytes
    // as snprintf would cut it; made by hand, as it is made for every page
    // and read only when a message names the stream.
    char full[kDescSize + 64];
    int fl = 0;
    auto put = [&](const char *t, size_t k) {
        std::memcpy(full + fl, t, k);
        fl += static_cast<int>(k);
    };
    put("the page ", 9);
    fl += fmt_int(full + fl, a->page_no);
    put(" content stream (object ", 24);
    fl += fmt_int(full + fl, e->num);
    put(")", 1);
    char desc[kDescSize];
    const int keep = fl < kDescSize - 1 ? fl : kDescSize - 1;
    std::memcpy(desc, full, static_cast<size_t>(keep));
    desc[keep] = 0;
    int64_t n = 0;
    const int64_t before = a->out->length;
    const uint8_t *bytes = decode_stream_obj(a->doc, e, a->out, &n, desc, a->refusal, a->failed);
    if (*a->failed) return -1;
    if (bytes == nullptr || n <= 0) return 0;
    // Each append is checked on its own: after a lost block the next append
    // would start a fresh one and hide the loss.
    if (a->out->length == before) buf_bytes(a->out, bytes, n);
    bool lost = a->out->data == nullptr;
    if (!lost && separator) {
        buf_str(a->out, separator);
        lost = a->out->data == nullptr;
    }
    if (lost) {
        // Whatever was assembled so far is gone; passing the page on as empty
        // would let its text through unredacted.
        set_error("out of memory assembling %s", desc);
        *a->failed = 1;
        return -1;
    }
    return 0;
}

void record(int64_t *nums, int nums_cap, int *nums_count, int64_t num) {
    if (nums != nullptr && *nums_count < nums_cap) nums[(*nums_count)++] = num;
}

// Appends the stream object num names, or fails (message set, *failed 1)
// when the file holds no such object or it is no stream.
int append_named(Assembly *a, int page_no, int64_t num, const char *separator) {
    const ObjectEntry *e = doc_find(a->doc, num);
    if (e == nullptr)
        set_error("page %d names content object %ld, which the file does not hold", page_no,
                  static_cast<long>(num));
    else if (!e->has_stream)
        set_error("page %d names content object %ld, which is not a stream", page_no,
                  static_cast<long>(num));
    if (e == nullptr || !e->has_stream) {
        *a->failed = 1;
        return -1;
    }
    return append_stream(a, e, separator);
}

// Appends every stream of the array of references whose "[" is at pos.
// Each piece that yields bytes is followed by a newline, so that an operator
// at the end of one stream cannot run into the first token of the next.
int append_array(Assembly *a, const uint8_t *buf, int64_t end, int64_t pos, int64_t *nums,
                 int nums_cap, int *nums_count) {
    pos++;
    for (int64_t num; (num = next_ref(buf, end, &pos, RefList::array | RefList::loose)) > 0;) {
        // Recorded before the lookup: the pipeline drops whatever the page
        // named, whether or not it exists.
        record(nums, nums_cap, nums_count, num);
        if (append_named(a, a->page_no, num, "\n") != 0) return -1;
    }
    return 0;
}

int unreadable(int page_no, int *failed) {
    set_error("page %d has a /Contents entry that cannot be read", page_no);
    *failed = 1;
    return -1;
}

}  // namespace

int get_page_content(const Document *doc, const ObjectEntry *page, GrowBuf *out, int64_t *nums,
                     int nums_cap, int *nums_count, int page_no, const char *refusal,
                     int *failed) {
    assert(doc != nullptr && page != nullptr && out != nullptr && nums_count != nullptr &&
           failed != nullptr && (nums != nullptr || nums_cap == 0));
    *nums_count = 0;

    const uint8_t *buf = nullptr;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, page, "Contents", &buf, &end);
    if (pos < 0) return obj_key_state(doc, page, "Contents") < 0 ? unreadable(page_no, failed) : 0;

    Assembly a{doc, out, page_no, refusal, failed};
    if (pos < end && is_digit(buf[pos])) {
        // A single reference: its generation and "R" are not checked, and the
        // stream is taken as it is, without a separator.
        int64_t num = parse_int_at(buf, end, &pos);
        if (num <= 0) return unreadable(page_no, failed);
        record(nums, nums_cap, nums_count, num);
        // The reference may name the array of streams instead of a stream:
        // the array object is recorded with its streams, so that a rewritten
        // page leaves neither behind.
        const ObjectEntry *e = doc_find(doc, num);
        const uint8_t *abuf = nullptr;
        int64_t astart = 0, aend = 0;
        if (e != nullptr && !e->has_stream && obj_value_range(doc, e, &abuf, &astart, &aend)) {
            astart = skip_ws(abuf, aend, astart);
            if (astart < aend && abuf[astart] == '[') {
                if (append_array(&a, abuf, aend, astart, nums, nums_cap, nums_count) != 0)
                    return -1;
                return out->length > 0 ? 1 : 0;
            }
        }
        if (append_named(&a, page_no, num, nullptr) != 0) return -1;
    } else if (buf[pos] == '[') {
        if (append_array(&a, buf, end, pos, nums, nums_cap, nums_count) != 0) return -1;
    } else if (!kw_at(buf, pos, end, "null")) {
        // A dictionary, a name, a string, a negative number: nothing a
        // page's content can be read from.
        return unreadable(page_no, failed);
    }
    return out->length > 0 ? 1 : 0;
}

}  // namespace inkveil
