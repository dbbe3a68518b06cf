// The output writer: turns the redacted document into a complete new PDF 1.4
// file held in one GrowBuf.
//
// Every object of the input's object table that is not dropped is written
// once as a plain indirect object, in table order, so members of object
// streams come out as ordinary objects and no object stream, old
// cross-reference table or old trailer survives. Rewritten pages point at
// their new content streams, which follow the copied objects; a fresh
// cross-reference table and a minimal trailer (/Size and /Root only) close
// the file.
//
// Stream data copied byte for byte is either text, which the leak
// verification must read, or opaque (compressed, image or binary) data, in
// which a match is meaningless; the writer records the output ranges of the
// latter so that the verification can pass over them.
#include "api/writer.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "decode/flate_batch.h"
#include "decode/flate_encode.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "pdf/dict_edit.h"

namespace inkveil {

RawRanges::~RawRanges() {
    std::free(start);
    std::free(length);
}

// Grows both arrays together (16 pairs first, then doubling). A failed
// growth records nothing: the arrays keep their contents and their capacity,
// and the verification then simply reads those bytes like any others.
void rawranges_push(RawRanges *r, int64_t start, int64_t length) {
    if (r->count == r->cap) {
        if (r->cap > INT_MAX / 2) return;
        int cap = r->cap == 0 ? 16 : r->cap * 2;
        size_t bytes = static_cast<size_t>(cap) * sizeof(int64_t);
        void *s = std::realloc(r->start, bytes);
        if (s == nullptr) return;
        r->start = static_cast<int64_t *>(s);
        void *l = std::realloc(r->length, bytes);
        if (l == nullptr) return;  // start is merely larger than it needs to be
        r->length = static_cast<int64_t *>(l);
        r->cap = cap;
    }
    r->start[r->count] = start;
    r->length[r->count] = length;
    r->count++;
}

int format_stream_header(char *out, int64_t num, int64_t length, bool compressed) {
    // "%ld 0 obj\n<< /Length %ld%s >>\nstream\n", put together by hand: it is
    // written once per rewritten page.
    auto put = [&](int n, const char *s, size_t k) {
        std::memcpy(out + n, s, k);
        return n + static_cast<int>(k);
    };
    int n = fmt_int(out, num);
    n = put(n, " 0 obj\n<< /Length ", 18);
    n += fmt_int(out + n, length);
    if (compressed) n = put(n, " /Filter /FlateDecode", 21);
    n = put(n, " >>\nstream\n", 11);
    out[n] = 0;
    return n;
}

namespace {

// What follows the content of a stream object.
constexpr char kStreamEnd[] = "\nendstream";
constexpr char kObjectEnd[] = "\nendobj\n";

}  // namespace

bool framed_begin(FramedStreams *f, int64_t room) {
    try {
        f->data_at.assign(f->at.size(), -1);
        f->data_len.assign(f->at.size(), -1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    f->start = room;
    buf_reserve(&f->block, room + kStreamHeaderMax);
    if (f->block.data == nullptr) return false;
    f->block.length = room;  // filled by the writer
    return true;
}

int64_t framed_open(FramedStreams *f) {
    GrowBuf &b = f->block;
    // Room for the header, so that the content never has to wait for a
    // larger block.
    if (b.data != nullptr) buf_reserve(&b, kStreamHeaderMax);
    if (b.data == nullptr) return -1;
    const int64_t content = b.length + kStreamHeaderMax;
    b.length = content;
    b.data[content] = 0;
    return content;
}

bool framed_close(FramedStreams *f, size_t p, int64_t num, int64_t content) {
    GrowBuf &b = f->block;
    if (b.data == nullptr) return false;
    const int64_t at = content - kStreamHeaderMax;
    const int64_t body = b.length - content;
    char head[kStreamHeaderMax + 1];
    const int hl = format_stream_header(head, num, body);
    if (at == f->start) {
        // The first stream: the room in front grows instead.
        f->start = content - hl;
        std::memcpy(b.data + f->start, head, static_cast<size_t>(hl));
        f->at[p] = 0;
    } else {
        std::memmove(b.data + at + hl, b.data + content, static_cast<size_t>(body));
        std::memcpy(b.data + at, head, static_cast<size_t>(hl));
        b.length = at + hl + body;
        f->at[p] = at - f->start;
    }
    f->data_at[p] = f->at[p] + hl;
    f->data_len[p] = body;
    buf_str(&b, kStreamEnd);
    if (b.data != nullptr) buf_str(&b, kObjectEnd);
    return b.data != nullptr;
}

void framed_cancel(FramedStreams *f, int64_t content) {
    f->block.length = content - kStreamHeaderMax;
}

bool framed_compress(FramedStreams *f) {
    GrowBuf &b = f->block;
    if (b.data == nullptr) return false;
    std::vector<size_t> pages;
    std::vector<int64_t> off, len, zlen, nums;
    std::vector<const uint8_t *> zdata;
    try {
        for (size_t p = 0; p < f->at.size(); p++) {
            if (f->at[p] < 0) continue;
            pages.push_back(p);
            off.push_back(f->start + f->data_at[p]);
            len.push_back(f->data_len[p]);
            // The object number, read back from the header before any header
            // is overwritten.
            nums.push_back(std::strtoll(reinterpret_cast<const char *>(b.data + f->start + f->at[p]),
                                        nullptr, 10));
        }
        zdata.assign(pages.size(), nullptr);
        zlen.assign(pages.size(), 0);
    } catch (const std::bad_alloc &) {
        buf_free(&b);
        return false;
    }
    // The streams stay in the threads' buffers and are copied from there
    // straight to their places.
    std::vector<GrowBuf> parts;
    if (flate_encode_batch_parts(b.data, off.data(), len.data(), static_cast<int64_t>(pages.size()),
                                 kFlateWriteLevel, kFlateBatchThreads, &parts, zdata.data(),
                                 zlen.data()) != 0) {
        buf_free(&b);
        return false;
    }
    // Rewritten from the start, stream after stream: everything the
    // uncompressed streams held has been read, so each one may overwrite it.
    // The object numbers are read back from the old headers.
    int64_t w = f->start;
    for (size_t i = 0; i < pages.size(); i++) {
        const size_t p = pages[i];
        char head[kStreamHeaderMax + 1];
        const int hl = format_stream_header(head, nums[i], zlen[i], true);
        const int64_t need = hl + zlen[i] + static_cast<int64_t>(sizeof kStreamEnd + sizeof kObjectEnd);
        if (w + need + 1 > b.capacity) {
            // Streams that grew (incompressible content) can pass the end of
            // the block.
            const int64_t old = b.length;
            b.length = w;
            buf_reserve(&b, need);
            if (b.data == nullptr) return false;
            b.length = old;
        }
        f->at[p] = w - f->start;
        std::memcpy(b.data + w, head, static_cast<size_t>(hl));
        w += hl;
        f->data_at[p] = w - f->start;
        f->data_len[p] = zlen[i];
        if (zlen[i] > 0) std::memcpy(b.data + w, zdata[i], static_cast<size_t>(zlen[i]));
        w += zlen[i];
        std::memcpy(b.data + w, kStreamEnd, sizeof kStreamEnd - 1);
        w += static_cast<int64_t>(sizeof kStreamEnd - 1);
        std::memcpy(b.data + w, kObjectEnd, sizeof kObjectEnd - 1);
        w += static_cast<int64_t>(sizeof kObjectEnd - 1);
    }
    b.length = w;
    b.data[w] = 0;
    // The uncompressed streams filled the block; the read-back that follows
    // decodes them again, and both copies need not stay resident at once.
    buf_release_tail(&b);
    f->compressed = true;
    return true;
}

bool framed_put_compressed(FramedStreams *f, size_t p, int64_t num, const uint8_t *zdata,
                           int64_t zlen) {
    GrowBuf &b = f->block;
    if (b.data == nullptr) return false;
    char head[kStreamHeaderMax + 1];
    const int hl = format_stream_header(head, num, zlen, true);
    buf_reserve(&b, hl + zlen + static_cast<int64_t>(sizeof kStreamEnd + sizeof kObjectEnd));
    if (b.data == nullptr) return false;
    f->at[p] = b.length - f->start;
    buf_bytes(&b, head, hl);
    f->data_at[p] = b.length - f->start;
    f->data_len[p] = zlen;
    if (zlen > 0) buf_bytes(&b, zdata, zlen);
    buf_str(&b, kStreamEnd);
    buf_str(&b, kObjectEnd);
    f->compressed = true;
    return b.data != nullptr;
}

bool frame_stream(FramedStreams *f, size_t p, int64_t num, const GrowBuf &content) {
    const int64_t at = framed_open(f);
    if (at < 0) return false;
    if (content.length != 0 && content.data != nullptr)
        buf_bytes(&f->block, content.data, content.length);
    return framed_close(f, p, num, at);
}

namespace {

// Appends to the output that stop for good once it has lost its storage. A
// GrowBuf that failed to grow starts again from a fresh block on the next
// append, which would leave a file with a hole in it; the writer instead
// keeps the buffer empty from then on, so the caller sees the loss.
struct Out {
    GrowBuf *b;
    bool lost = false;
    // While the objects are written into the room in front of framed
    // streams, b borrows that room (its capacity is the room's size) and must
    // never be reallocated: an append that would not fit first moves what was
    // written into a block of its own.
    bool in_room = false;

    void check() {
        if (b->data == nullptr) lost = true;
    }
    void fit(int64_t n) {
        if (n < 0) n = 0;
        if (!in_room || static_cast<uint64_t>(b->length) + static_cast<uint64_t>(n) + 1 <=
                            static_cast<uint64_t>(b->capacity))
            return;
        GrowBuf own;
        buf_bytes(&own, b->data, b->length);
        b->data = nullptr;  // the room goes back to the framed block
        b->length = b->capacity = 0;
        *b = std::move(own);
        in_room = false;
        check();
    }
    void bytes(const void *p, int64_t n) {
        if (lost) return;
        fit(n);
        if (lost) return;
        buf_bytes(b, p, n);
        check();
    }
    void str(const char *s) { bytes(s, static_cast<int64_t>(std::strlen(s))); }
    void num(int64_t v) {
        if (lost) return;
        fit(32);
        if (lost) return;
        buf_int(b, v);
        check();
    }
    // a, then between, then c, then after (each of the texts short): the
    // object headers and cross-reference lines, of which there is one per
    // object. A width pads the numbers with zeros to that many digits.
    void line(int64_t a, int wa, const char *between, int64_t c, int wc, const char *after) {
        if (lost) return;
        fit(128);
        if (lost) return;
        char l[128];
        int n = fmt_int_padded(l, a, wa);
        const size_t k1 = std::strlen(between);
        std::memcpy(l + n, between, k1);
        n += static_cast<int>(k1);
        n += fmt_int_padded(l + n, c, wc);
        const size_t k2 = std::strlen(after);
        std::memcpy(l + n, after, k2);
        n += static_cast<int>(k2);
        buf_bytes(b, l, n);
        check();
    }
    // Where the file starts in b (see FramedStreams::begin).
    int64_t origin = 0;
    int64_t pos() const { return b->length - origin; }

    // One byte per object number below held_size: 1 for the objects the
    // output holds. Null: every reference is written as it stands.
    const uint8_t *held = nullptr;
    int64_t held_size = 0;
    bool holds(int64_t n) const { return n > 0 && n < held_size && held[n] != 0; }

    // Appends the text of an object (a dictionary, an array, any body but
    // stream data) with every reference to an object the output does not
    // hold written as null, which is what a reader takes it for: a page, a
    // page tree or a form whose references lead nowhere would otherwise
    // send readers looking for objects the file lacks. Strings, names and
    // comments are copied as they are.
    void text(const uint8_t *t, int64_t n);
    void text(const char *s) {
        text(reinterpret_cast<const uint8_t *>(s), static_cast<int64_t>(std::strlen(s)));
    }
};

// The end of a reference "n g R" whose object number starts at i (a digit
// that begins a token), or -1 when none starts there; *num is its number
// (-1 when too long to be one).
int64_t reference_at(const uint8_t *t, int64_t n, int64_t i, int64_t *num) {
    int64_t p = i;
    *num = parse_int_or_skip(t, n, &p);
    int64_t q = p;
    while (q < n && is_pdf_ws(t[q])) q++;
    if (q == p || q >= n || !is_digit(t[q])) return -1;
    while (q < n && is_digit(t[q])) q++;
    int64_t r = q;
    while (r < n && is_pdf_ws(t[r])) r++;
    if (r == q || r >= n || t[r] != 'R') return -1;
    if (r + 1 < n && !is_pdf_ws(t[r + 1]) && !is_delim(t[r + 1])) return -1;
    return r + 1;
}

void Out::text(const uint8_t *t, int64_t n) {
    if (held == nullptr) {
        bytes(t, n);
        return;
    }
    int64_t copied = 0;  // t[copied, i) is still to be written
    int64_t i = 0;
    while (i < n && !lost) {
        const uint8_t c = t[i];
        if (c == '(') {
            i = skip_literal_string(t, n, i);
        } else if (c == '%') {
            i = comment_end(t, n, i);
        } else if (c == '<' && i + 1 < n && t[i + 1] == '<') {
            i += 2;
        } else if (c == '/' || c == '<') {
            // A name, or a hexadecimal string: no reference inside.
            const uint8_t stop = c == '/' ? 0 : '>';
            i++;
            while (i < n && (stop ? t[i] != stop : !is_pdf_ws(t[i]) && !is_delim(t[i]))) i++;
        } else if (is_digit(c) && (i == 0 || is_pdf_ws(t[i - 1]) || is_delim(t[i - 1]))) {
            int64_t num = 0;
            const int64_t end = reference_at(t, n, i, &num);
            if (end < 0) {
                while (i < n && is_digit(t[i])) i++;
                continue;
            }
            if (!holds(num)) {
                bytes(t + copied, i - copied);
                str("null");
                copied = end;
            }
            i = end;
        } else {
            i++;
        }
    }
    if (copied < n) bytes(t + copied, n - copied);
}

// The 15-byte header: the version line, then a comment of four bytes above
// 127 so that transfer programs treat the file as binary.
const uint8_t kHeader[15] = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n',
                             '%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};

// How much of a stream the binary test looks at: the head is checked for
// any byte outside the text bands, the tail only for NUL and bytes >= 127.
constexpr int64_t kHeadProbe = 4096;
constexpr int64_t kTailProbe = 512;

// Copy of a NUL-terminated text with malloc, so that it can be handed to
// dict_append_before_close, which may release it.
char *dup_text(const char *s) {
    size_t n = std::strlen(s);
    char *p = static_cast<char *>(std::malloc(n + 1));
    if (p != nullptr) std::memcpy(p, s, n + 1);
    return p;
}

// Data that is neither printable ASCII nor the usual control bytes.
bool looks_binary(const uint8_t *d, int64_t n) {
    int64_t head = n < kHeadProbe ? n : kHeadProbe;
    for (int64_t i = 0; i < head; i++) {
        uint8_t c = d[i];
        if (!((c >= 9 && c <= 13) || (c >= 32 && c <= 126))) return true;
    }
    if (n > kHeadProbe) {
        // The tail only rejects what no text file holds; stray control bytes
        // near the end of a text stream still pass.
        for (int64_t i = n - kTailProbe; i < n; i++)
            if (d[i] == 0 || d[i] >= 127) return true;
    }
    return false;
}

// A CMap program written as text: its operators ("findresource",
// "defineresource") are no text a reader shows. The read-back still
// searches such a stream whole unless a font names it as its CMap.
bool is_cmap_program(const Document *doc, const ObjectEntry *e, const uint8_t *d, int64_t n) {
    if (e->dict_off >= 0 && obj_name_is(doc, e, "Type", "CMap")) return true;
    static constexpr char kBegin[] = "begincmap";
    const size_t k = sizeof kBegin - 1;
    return n >= static_cast<int64_t>(k) &&
           memmem(d, static_cast<size_t>(n), kBegin, k) != nullptr;
}

// Stream data copied unchanged is opaque (its range recorded) when the
// dictionary names an image or any filter, when it is a CMap program, or
// else when the bytes look binary. Objects without a dictionary go by their
// bytes alone.
bool is_opaque(const Document *doc, const ObjectEntry *e, const uint8_t *d, int64_t n) {
    const uint8_t *buf;
    int64_t s, end;
    if (e->dict_off >= 0 && obj_range(doc, e, &buf, &s, &end)) {
        if (find_name(buf, end, s, end, "Image") >= 0) return true;
        if (find_name(buf, end, s, end, "Filter") >= 0) return true;
    }
    return looks_binary(d, n) || is_cmap_program(doc, e, d, n);
}

// For every object number below size, the index of the first page in page
// order with that number whose content was rewritten, or -1. Looking a
// number up here gives the same page as scanning the page list, without a
// scan per object. Null when memory is short; callers then scan.
int64_t *index_rewritten_pages(const WriterInput &in, int64_t size) {
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX / sizeof(int64_t)) return nullptr;
    auto *first = static_cast<int64_t *>(std::malloc(static_cast<size_t>(size) * sizeof(int64_t)));
    if (first == nullptr) return nullptr;
    for (int64_t i = 0; i < size; i++) first[i] = -1;
    if (in.modified != nullptr) {
        for (int64_t p = 0; p < in.doc->page_count; p++) {
            int64_t num = in.doc->pages[p].num;
            if (in.modified[p] && num >= 0 && num < size && first[num] < 0) first[num] = p;
        }
    }
    return first;
}

// The page index that makes object n a rewritten page, or -1.
int64_t rewritten_page(const WriterInput &in, const int64_t *first, int64_t size, int64_t n) {
    if (first != nullptr && n >= 0 && n < size) return first[n];
    if (in.modified == nullptr) return -1;
    for (int64_t p = 0; p < in.doc->page_count; p++)
        if (in.doc->pages[p].num == n && in.modified[p]) return p;
    return -1;
}

// The object's dictionary text, or null when it has none that closes. A
// dictionary that could not be copied for want of memory loses the output:
// writing "<< >>" in its place would strip a stream of its /Filter or a form
// of its /Subtype.
char *dict_text_or_lose(const Document *doc, const ObjectEntry *e, Out *o) {
    char *t = obj_dict_text(doc, e);
    if (t == nullptr && obj_dict_closes(doc, e)) o->lost = true;
    return t;
}

// Gives the dictionary text one /key entry with the value: the first one
// keeps its place with the new value (a reader that gives up at a damaged
// entry later in the dictionary still finds it), the others go. Memory
// running out loses the output.
char *set_only_entry(char *t, const char *key, const char *value, Out *o) {
    bool oom = false;
    size_t value_end = 0;
    t = dict_set_entry(t, key, value, &oom, &value_end);
    if (oom) o->lost = true;
    if (value_end > 0) strip_dict_entries_from(t, key, value_end);
    return t;
}

// A rewritten page: its dictionary (the override when there is one) with
// /Contents pointing at the new stream.
void write_rewritten_page(const WriterInput &in, const ObjectEntry *e, int64_t n,
                          int64_t new_num, Out *o) {
    char *t = nullptr;
    if (n >= 0 && n < in.map_size && in.dict_overrides != nullptr &&
        in.dict_overrides[n] != nullptr) {
        t = dup_text(in.dict_overrides[n]);
        if (t == nullptr) {
            o->lost = true;
            return;
        }
    } else {
        t = dict_text_or_lose(in.doc, e, o);
        if (o->lost) return;
        if (t == nullptr) t = dup_text("<< >>");
        if (t == nullptr) {
            o->lost = true;
            return;
        }
    }
    // The new stream takes the place of the first /Contents (where a reader
    // that gives up at a damaged entry later in the dictionary still finds
    // it), and every other /Contents goes: a page that names its content
    // twice was read (and redacted) through the first, while a reader that
    // takes the last entry would show the other, unredacted.
    char value[32];
    const int vl = fmt_int(value, new_num);
    std::memcpy(value + vl, " 0 R", 5);
    t = set_only_entry(t, "Contents", value, o);
    o->text(t);
    std::free(t);
}

// A stream's dictionary as written: a copy of its override (the sanitiser
// removed keys or cleared strings), else of its own dictionary; null when
// it has none (or memory ran out, which loses the output).
char *stream_dict_text(const WriterInput &in, const ObjectEntry *e, Out *o) {
    const int64_t n = e->num;
    if (n >= 0 && n < in.map_size && in.dict_overrides != nullptr && in.dict_overrides[n] != nullptr) {
        char *t = dup_text(in.dict_overrides[n]);
        if (t == nullptr) o->lost = true;
        return t;
    }
    return e->dict_off >= 0 ? dict_text_or_lose(in.doc, e, o) : nullptr;
}

// A stream whose data was replaced by decoded, rewritten content: the old
// /Length, /Filter and /DecodeParms (or /DP) no longer describe it. It is
// written compressed, and its data recorded as opaque.
void write_stream_override(const WriterInput &in, const ObjectEntry *e, const GrowBuf &data,
                           RawRanges *ranges, Out *o) {
    char *t = stream_dict_text(in, e, o);
    if (o->lost) return;
    if (t == nullptr) t = dup_text("<< >>");
    if (t == nullptr) {
        o->lost = true;
        return;
    }
    for (const char *key : {"Filter", "DecodeParms", "DP"}) strip_dict_entry(t, key);
    GrowBuf z;
    if (flate_encode(data.data, data.length, kFlateWriteLevel, &z) != 0) {
        std::free(t);
        o->lost = true;
        return;
    }
    char value[24];
    value[fmt_int(value, z.length)] = 0;
    t = set_only_entry(t, "Length", value, o);
    t = set_only_entry(t, "Filter", "/FlateDecode", o);
    o->text(t);
    std::free(t);
    o->str("\nstream\n");
    if (!o->lost) rawranges_push(ranges, o->pos(), z.length);
    o->bytes(z.data, z.length);
    o->str(kStreamEnd);
}

// Whether a dictionary text gives /Length as the number n itself (not as a
// reference to an object holding it).
bool states_length(const char *t, int64_t n) {
    const auto *b = reinterpret_cast<const uint8_t *>(t);
    const int64_t len = static_cast<int64_t>(std::strlen(t));
    int64_t p = after_key(b, len, 0, len, "Length");
    if (p < 0 || parse_int_at(b, len, &p) != n) return false;
    int64_t q = skip_ws(b, len, p);
    if (q < len && is_digit(b[q])) {
        parse_int_at(b, len, &q);
        q = skip_ws(b, len, q);
    }
    return q >= len || b[q] != 'R';
}

// A stream copied as it is, dictionary included; opaque data is recorded.
// Its /Length is made the number of bytes written whenever the dictionary
// says anything else: a /Length that overran the data, one that named an
// object, none at all, or a stream cut off by the end of the file, which is
// written with what is there.
void write_stream_copy(const WriterInput &in, const ObjectEntry *e, RawRanges *ranges, Out *o) {
    const Document *doc = in.doc;
    int64_t start = e->data_start;
    int64_t end = e->data_end;
    if (end > doc->len) end = doc->len;  // cannot happen: the loader keeps data inside the file
    int64_t n = start >= 0 && end > start ? end - start : 0;
    char *t = stream_dict_text(in, e, o);
    if (o->lost) return;
    if (t == nullptr) t = dup_text("<<>>");  // becomes "<< /Length n >>"
    if (t == nullptr) {
        o->lost = true;
        return;
    }
    if (!states_length(t, n)) {
        char value[24];
        value[fmt_int(value, n)] = 0;
        t = set_only_entry(t, "Length", value, o);
    }
    o->text(t);
    std::free(t);
    o->str("\nstream\n");
    if (n > 0) {
        const uint8_t *d = doc->data + start;
        if (!o->lost && is_opaque(doc, e, d, n)) rawranges_push(ranges, o->pos(), n);
        o->bytes(d, n);
    }
    o->str(kStreamEnd);
}

// Any other object: its body as it stands in the file, up to "endobj".
void write_plain_body(const Document *doc, const ObjectEntry *e, Out *o) {
    int64_t start = -1;
    if (e->dict_off >= 0) {
        start = e->dict_off;
    } else {
        int64_t kw = find_kw(doc->data, doc->len, e->header_off, "obj");
        if (kw >= 0) start = skip_ws(doc->data, doc->len, kw + 3);
    }
    int64_t end = e->endobj_off;
    if (end > doc->len) end = doc->len;
    if (start >= 0 && end > start) o->text(doc->data + start, end - start);
}

// Starts object n: records where it begins and under which generation,
// and writes its header line. Every object copied from the input goes
// through this and close_object; the new content streams get the same
// header and ends from format_stream_header, kStreamEnd and kObjectEnd.
void open_object(const WriterInput &in, int64_t n, int64_t gen, Out *o) {
    if (n >= 0 && n < in.last + 16) {
        in.offsets[n] = o->pos();
        in.gens[n] = gen;
    }
    o->line(n, 1, " ", gen, 1, " obj\n");
}

void close_object(Out *o) { o->str(kObjectEnd); }

// One object of the input's table, as the output holds it.
void write_object(const WriterInput &in, const ObjectEntry *e, int64_t page, RawRanges *ranges,
                  Out *o) {
    const Document *doc = in.doc;
    const int64_t n = e->num;
    const bool mapped = n >= 0 && n < in.map_size;
    const char *override = mapped && in.dict_overrides != nullptr ? in.dict_overrides[n] : nullptr;
    const GrowBuf *stream =
        mapped && in.stream_overrides != nullptr ? &in.stream_overrides[n] : nullptr;
    open_object(in, n, writer_gen(e->gen), o);
    if (page >= 0) {
        write_rewritten_page(in, e, n, in.new_stream_num[page], o);
    } else if (override != nullptr && mapped && in.whole_streams != nullptr && in.whole_streams[n] &&
               e->has_stream && stream != nullptr && stream->data != nullptr) {
        // A stream replaced whole, dictionary and data (a redacted image):
        // the dictionary already gives the data's length and filters.
        o->text(override);
        o->str("\nstream\n");
        if (ranges != nullptr) rawranges_push(ranges, o->pos(), stream->length);
        o->bytes(stream->data, stream->length);
        o->str(kStreamEnd);
    } else if (override != nullptr && (!e->has_stream || e->in_objstm)) {
        // The replacement stands for the whole object. A stream keeps its
        // data behind the replaced dictionary (below).
        o->text(override);
    } else if (e->in_objstm) {
        // A member is one value; whatever follows it up to the next member
        // (a damaged offset table makes that another object's text) stays
        // behind.
        if (e->objstm_text != nullptr && e->objstm_text_len > 0) {
            const int64_t v = pdf_value_end(e->objstm_text, e->objstm_text_len, 0);
            o->text(e->objstm_text, v > 0 ? v : e->objstm_text_len);
        }
    } else if (e->has_stream && stream != nullptr && stream->data != nullptr) {
        write_stream_override(in, e, *stream, ranges, o);
    } else if (e->has_stream) {
        write_stream_copy(in, e, ranges, o);
    } else {
        write_plain_body(doc, e, o);
    }
    close_object(o);
}

// Takes the first block: the framed streams' block, whose room in front the
// objects borrow (see Out::in_room), or a fresh one. Returns the room's
// size, 0 without framed streams.
int64_t take_first_block(const WriterInput &in, GrowBuf *out, GrowBuf *block, Out *o) {
    if (in.framed != nullptr && in.framed->block.data != nullptr && in.framed->start >= 0 &&
        in.framed->start < in.framed->block.length + 1) {
        *block = std::move(in.framed->block);
        const int64_t room = in.framed->start;
        out->data = block->data;
        out->length = 0;
        out->capacity = room;
        o->in_room = true;
        if (room > 0) out->data[0] = '\0';
        return room;
    }
    // The first block is taken before anything else and starts as an empty
    // text, so even an empty result reads as a valid string.
    buf_reserve(out, 0);
    o->check();
    if (!o->lost && out->length == 0) out->data[0] = '\0';
    return 0;
}

// The framed streams, behind the objects: joined to them within the block
// when the objects fitted in its room, else copied after them. Records each
// stream's offset.
void join_framed_streams(const WriterInput &in, GrowBuf *out, GrowBuf *block, int64_t room,
                         RawRanges *ranges, Out *o) {
    const int64_t streams = block->length - room;
    int64_t base = 0;
    if (o->in_room) {
        // The objects and the streams are joined by moving the shorter part,
        // counting what is left of the room as part of the streams' way: the
        // room was never touched, and memory touched for the first time is
        // what costs.
        const int64_t objects = out->length;
        const int64_t gap = room - objects;
        base = objects;
        out->data = nullptr;  // borrowed from block, which now becomes the output
        out->length = out->capacity = 0;
        if (objects <= gap && objects <= streams) {
            std::memmove(block->data + gap, block->data, static_cast<size_t>(objects));
            o->origin = gap;
        } else {
            std::memmove(block->data + objects, block->data + room, static_cast<size_t>(streams));
            block->length = objects + streams;
        }
        block->data[block->length] = 0;
        *out = std::move(*block);
        o->in_room = false;
    } else {
        base = o->pos();
        o->bytes(block->data + room, streams);
        buf_free(block);
    }
    for (int64_t p = 0; p < in.doc->page_count && in.modified != nullptr; p++) {
        if (!in.modified[p]) continue;
        const int64_t at = in.framed->at[static_cast<size_t>(p)];
        const int64_t num = in.new_stream_num[p];
        if (num >= 0 && num < in.last + 16 && at >= 0) in.offsets[num] = base + at;
        if (in.framed->compressed && at >= 0)
            rawranges_push(ranges, base + in.framed->data_at[static_cast<size_t>(p)],
                           in.framed->data_len[static_cast<size_t>(p)]);
    }
}

// The rewritten content streams handed over one buffer per page, each
// compressed here.
void write_page_streams(const WriterInput &in, RawRanges *ranges, Out *o) {
    if (in.modified == nullptr) return;
    for (int64_t p = 0; p < in.doc->page_count && !o->lost; p++) {
        if (!in.modified[p]) continue;
        const GrowBuf &b = in.page_content[p];
        GrowBuf z;
        if (flate_encode(b.data, b.length, kFlateWriteLevel, &z) != 0) {
            o->lost = true;
            return;
        }
        const int64_t num = in.new_stream_num[p];
        if (num >= 0 && num < in.last + 16) in.offsets[num] = o->pos();
        char head[kStreamHeaderMax + 1];
        o->bytes(head, format_stream_header(head, num, z.length, true));
        if (!o->lost) rawranges_push(ranges, o->pos(), z.length);
        o->bytes(z.data, z.length);
        o->str(kStreamEnd);
        close_object(o);
    }
}

// One cross-reference section for 0..last (every line 20 bytes), the
// trailer and the end of the file.
void write_xref_and_trailer(const WriterInput &in, Out *o) {
    const int64_t xref = o->pos();
    o->str("xref\n0 ");
    o->num(in.last + 1);
    o->str("\n0000000000 65535 f \n");
    for (int64_t i = 1; i <= in.last && !o->lost; i++) {
        if (in.offsets[i] >= 0)
            o->line(in.offsets[i], 10, " ", in.gens[i], 5, " n \n");
        else
            o->str("0000000000 00000 f \n");
    }
    // A document without a catalog still names one, as object 1.
    const int64_t root = in.doc->root_obj > 0 ? in.doc->root_obj : 1;
    const int64_t root_gen = root <= in.last ? in.gens[root] : 0;
    o->str("trailer\n<< /Size ");
    o->num(in.last + 1);
    o->str(" /Root ");
    o->line(root, 1, " ", root_gen, 1, " R");
    if (in.info > 0 && in.info <= in.last && in.offsets[in.info] >= 0) {
        o->str(" /Info ");
        o->line(in.info, 1, " ", in.gens[in.info], 1, " R");
    }
    o->str(" >>\nstartxref\n");
    o->num(xref);
    o->str("\n%%EOF\n");
}

}  // namespace

void write_output(const WriterInput &in, GrowBuf *out, RawRanges *ranges) {
    const Document *doc = in.doc;
    assert(in.offsets != nullptr && in.gens != nullptr && in.last >= doc->highest_obj);
    Out o{out};
    // Which objects the output holds: every one of the table it does not
    // drop, the new content streams and the new streams of image copies.
    std::vector<uint8_t> held;
    try {
        held.assign(static_cast<size_t>(in.last + 16), 0);
    } catch (const std::bad_alloc &) {
        buf_free(out);
        return;
    }
    for (int32_t i = 0; i < doc->object_count; i++) {
        const int64_t n = doc->objects[i].num;
        const bool dropped = n >= 0 && n < in.map_size && in.drop != nullptr && in.drop[n];
        if (n > 0 && n < in.last + 16 && !dropped) held[static_cast<size_t>(n)] = 1;
    }
    for (int64_t p = 0; p < doc->page_count && in.modified != nullptr; p++) {
        const int64_t n = in.new_stream_num[p];
        if (in.modified[p] && n > 0 && n < in.last + 16) held[static_cast<size_t>(n)] = 1;
    }
    // And the new streams written after everything else (image copies).
    for (int64_t i = 0; i < in.extra_count; i++) {
        const int64_t n = in.extra[i].num;
        if (n > 0 && n < in.last + 16) held[static_cast<size_t>(n)] = 1;
    }
    o.held = held.data();
    o.held_size = static_cast<int64_t>(held.size());
    GrowBuf block;  // the framed streams, while the objects go in front of them
    const int64_t room = take_first_block(in, out, &block, &o);
    o.bytes(kHeader, sizeof kHeader);

    const int64_t index_size = in.map_size > doc->highest_obj ? in.map_size : doc->highest_obj + 1;
    int64_t *first_page = index_rewritten_pages(in, index_size);
    for (int32_t i = 0; i < doc->object_count && !o.lost; i++) {
        const ObjectEntry *e = &doc->objects[i];
        const int64_t n = e->num;
        if (n >= 0 && n < in.map_size && in.drop != nullptr && in.drop[n]) continue;
        write_object(in, e, rewritten_page(in, first_page, index_size, n), ranges, &o);
    }
    std::free(first_page);

    // The rewritten content streams, in page order.
    if (block.data != nullptr)
        join_framed_streams(in, out, &block, room, ranges, &o);
    else
        write_page_streams(in, ranges, &o);
    for (int64_t i = 0; i < in.extra_count && !o.lost; i++) {
        const NewStream &x = in.extra[i];
        open_object(in, x.num, 0, &o);
        o.str(x.dict);
        o.str("\nstream\n");
        if (x.data != nullptr && x.data->data != nullptr) {
            if (ranges != nullptr) rawranges_push(ranges, o.pos(), x.data->length);
            o.bytes(x.data->data, x.data->length);
        }
        o.str(kStreamEnd);
        close_object(&o);
    }
    write_xref_and_trailer(in, &o);

    if (in.framed != nullptr) in.framed->begin = o.origin;
    if (o.lost) buf_free(out);
}

}  // namespace inkveil
