// Object table construction.
//
// Pass 1 looks for the keyword "obj" at every offset and reads the header
// "num gen obj" backwards from it; every header yields an entry, including
// headers that happen to stand inside stream data (pass 4 chooses between
// copies). Pass 2 finds where each stream's data ends, from /Length when it
// is usable and from "endstream" otherwise. Pass 3 decodes object streams
// (through the filter chain the caller handed down, see
// Document::decode_objstm) and adds their members. Pass 4 keeps one entry per number: a
// plain object beats a member, and the last copy in the file wins.
//
// The "first keyword at or after" questions that the passes ask for every
// header are answered from sorted position lists built in one scan, and the
// dictionary ends through a memoising closer, so the cost stays linear in
// the file size however many headers lack an endobj or a closed dictionary.
#include "pdf/objtable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "inflate/inflate.h"
#include "pdf/dict_closer.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// Catalog copies kept beside the table (see Document::spare_catalogs).
constexpr size_t kMaxSpareCatalogs = 16;

// Header white space, used only when reading a header backwards.
inline bool is_header_ws(uint8_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Every whole-word occurrence of one keyword, in file order.
struct KeywordIndex {
    std::vector<int64_t> pos;

    void build(const uint8_t *data, int64_t len, const char *kw) {
        for (int64_t p = find_kw(data, len, 0, kw); p >= 0; p = find_kw(data, len, p + 1, kw))
            pos.push_back(p);
    }
    // Every whole-word "obj" into obj and every whole-word "endobj" into
    // endobj, in one pass over the file instead of two (find_kw's rule for
    // each): every "endobj" ends in an "obj" that is no whole word.
    static void build_obj_endobj(const uint8_t *data, int64_t len, KeywordIndex *obj,
                                 KeywordIndex *endobj) {
        const int64_t last = len - 3;
        auto word_edge = [&](int64_t at) { return at < 0 || at >= len || !is_alnum(data[at]); };
        for (int64_t p = 0; p <= last; p++) {
            p = find_byte_pair(data, p, last, 'o', 'j', 2, 0);
            if (p < 0) break;
            if (data[p + 1] != 'b') continue;
            if (word_edge(p - 1)) {
                if (word_edge(p + 3)) obj->pos.push_back(p);
            } else if (p >= 3 && std::memcmp(data + p - 3, "end", 3) == 0 && word_edge(p - 4) &&
                       word_edge(p + 3)) {
                endobj->pos.push_back(p - 3);
            }
        }
    }
    // First occurrence at or after from, or -1.
    int64_t at_or_after(int64_t from) const {
        auto it = std::lower_bound(pos.begin(), pos.end(), from);
        return it == pos.end() ? -1 : *it;
    }
};

// Reads the decimal digits [from, to] without overflow; -1 when too long.
int64_t digits_value(const uint8_t *data, int64_t from, int64_t to) {
    int64_t v = 0;
    for (int64_t i = from; i <= to; i++) {
        int d = data[i] - '0';
        if (v > (INT64_MAX - d) / 10) return -1;
        v = v * 10 + d;
    }
    return v;
}

// Where stream data starts after the "stream" keyword: after the line end
// that follows it, tolerating blanks before a LF and a lone CR.
int64_t stream_data_start(const uint8_t *data, int64_t len, int64_t kw_off) {
    int64_t s = kw_off + 6;
    if (s >= len) return len;
    int64_t t = s;
    while (t < len && (data[t] == ' ' || data[t] == '\t')) t++;
    if (t < len && data[t] == '\n') return t + 1;
    if (t < len && data[t] == '\r') return (t + 1 < len && data[t + 1] == '\n') ? t + 2 : t + 1;
    return s + 1;
}

// Steps back from i over header white space (one byte at least) and then
// over a run of digits (one at least), which is [*first, *last]. False when
// either is missing.
bool digits_before(const uint8_t *data, int64_t i, int64_t *first, int64_t *last) {
    if (i < 0 || !is_header_ws(data[i])) return false;
    while (i >= 0 && is_header_ws(data[i])) i--;
    if (i < 0) return false;
    *last = i;
    while (i >= 0 && is_digit(data[i])) i--;
    if (i == *last) return false;
    *first = i + 1;
    return true;
}

ObjectEntry blank_entry() {
    ObjectEntry e;
    std::memset(&e, 0, sizeof e);
    e.dict_off = e.stream_kw_off = e.data_start = e.data_end = e.endobj_off = -1;
    return e;
}

struct Builder {
    Document *doc;
    const uint8_t *data;
    int64_t len;
    std::vector<ObjectEntry> raw;
    std::vector<char> is_objstm;  // per raw entry
    KeywordIndex obj_kw, endobj_kw, endstream_kw;
    // Members as they are read: where each number's newest copy stands in
    // raw (older copies are marked dead, num -1, and swept out now and
    // then), so that a file of many object streams repeating the same
    // numbers keeps one entry a number, not one a copy.
    std::unordered_map<int64_t, size_t> member_at;
    size_t dead_members = 0;
    bool too_many_members = false;

    void pass1_headers();
    void pass2_extents();
    int pass3_object_streams();
    bool add_member(const ObjectEntry &m, size_t first_member);
    int pass4_select();
    bool length_from_ref(int64_t ref, int64_t *out,
                         std::unordered_map<int64_t, int32_t> &first) const;
};

void Builder::pass1_headers() {
    DictCloser closer(data, len);
    for (int64_t p : obj_kw.pos) {
        if (p < 1 || p > len - 4) continue;
        // Backwards: white space, generation digits, white space, number digits.
        int64_t gen_start, gen_end, num_start, num_end;
        if (!digits_before(data, p - 1, &gen_start, &gen_end) ||
            !digits_before(data, gen_start - 1, &num_start, &num_end))
            continue;
        // The number is a token of its own: "x14 0 obj" (a byte of a
        // damaged file before "14") is no header of object 4 or 14.
        if (num_start > 0 && !is_pdf_ws(data[num_start - 1]) && !is_delim(data[num_start - 1]))
            continue;
        int64_t num = digits_value(data, num_start, num_end);
        int64_t gen = digits_value(data, gen_start, gen_end);
        // 0 is no object (it is kept only as a spare catalog, see
        // pass4_select); overlong numbers are none.
        if (num < 0 || gen < 0) continue;

        ObjectEntry e = blank_entry();
        e.num = num;
        e.gen = gen;
        e.header_off = num_start;
        int64_t q = skip_ws(data, len, p + 3);
        if (q < len && data[q] == '<') {
            e.dict_off = q;
            // The "stream" keyword must follow the closed dictionary directly.
            int64_t s = -1;
            if (q + 1 < len && data[q + 1] == '<') {
                int64_t close = closer.close(q, len);
                int64_t k = close >= 0 ? skip_ws(data, len, close + 2) : -1;
                if (k >= 0 && kw_at(data, k, len, "stream")) s = k;
            }
            if (s >= 0) {
                e.stream_kw_off = s;
                e.has_stream = 1;
                e.data_start = stream_data_start(data, len, s);
            } else {
                int64_t end = endobj_kw.at_or_after(q);
                if (end >= 0) {
                    int64_t close = closer.close(q, end);
                    int64_t next = close > 0 ? obj_kw.at_or_after(close) : -1;
                    // When the next object begins before this one's endobj,
                    // this object ends with its dictionary.
                    e.endobj_off = (close > 0 && next > 0 && next < end) ? close + 2 : end;
                } else {
                    int64_t close = closer.close(q, len);
                    if (close <= 0) continue;
                    e.endobj_off = close + 2;
                }
            }
        } else {
            e.endobj_off = endobj_kw.at_or_after(p + 3);
            if (e.endobj_off < 0) continue;
        }
        raw.push_back(e);
    }
}

bool Builder::length_from_ref(int64_t ref, int64_t *out,
                              std::unordered_map<int64_t, int32_t> &first) const {
    if (ref <= 0) return false;
    if (first.empty()) {
        for (size_t i = raw.size(); i-- > 0;) first[raw[i].num] = static_cast<int32_t>(i);
    }
    auto it = first.find(ref);
    if (it == first.end()) return false;
    const ObjectEntry &h = raw[static_cast<size_t>(it->second)];
    if (h.has_stream) return false;
    int64_t pos = h.header_off;
    if (parse_int_at(data, len, &pos) < 0 && pos == h.header_off) return false;
    pos = skip_ws(data, len, pos);
    if (pos < len && is_digit(data[pos])) parse_int_at(data, len, &pos);
    pos = skip_ws(data, len, pos);
    if (kw_at(data, pos, len, "obj")) pos = skip_ws(data, len, pos + 3);
    int64_t before = pos;
    int64_t v = parse_int_at(data, len, &pos);
    if (pos == before) return false;
    *out = v;
    return true;
}

// The first position at or after p (before end) that is no PDF white space.
int64_t skip_white(const uint8_t *data, int64_t end, int64_t p) {
    while (p < end && is_pdf_ws(data[p])) p++;
    return p;
}

// Where the data of a stream ends that runs to the "endstream" at es: the
// end of line before the keyword belongs to the keyword.
int64_t data_before_endstream(const uint8_t *data, int64_t start, int64_t es) {
    int64_t d = es;
    if (d > start && data[d - 1] == '\n') d--;
    if (d > start && data[d - 1] == '\r') d--;
    return d;
}

void Builder::pass2_extents() {
    std::unordered_map<int64_t, int32_t> first;  // built on first indirect /Length
    for (ObjectEntry &e : raw) {
        if (!e.has_stream) continue;
        int64_t rend = e.stream_kw_off;
        int64_t length = -1;
        bool have = false;
        int64_t name = after_key(data, rend, e.dict_off, rend, "Length");
        if (name >= 0) {
            int64_t pos = skip_ws(data, rend, name);
            if (pos < rend && is_digit(data[pos])) {
                int64_t before = pos;
                length = parse_int_at(data, rend, &pos);
                have = pos != before;
                if (have) {
                    // "/Length N G R" (the generation may be missing) names
                    // the object that holds the length.
                    int64_t r = skip_ws(data, rend, pos);
                    if (r < rend && is_digit(data[r])) {
                        parse_int_or_skip(data, rend, &r);
                        r = skip_ws(data, rend, r);
                    }
                    if (r < rend && data[r] == 'R') have = length_from_ref(length, &length, first);
                }
            }
        }
        if (have && length >= 0 && length <= len - e.data_start) {
            int64_t d = e.data_start + length;
            int64_t end = endobj_kw.at_or_after(d);
            if (end >= 0) {
                // A /Length that stops short of the data: when the next
                // "endstream" is this stream's (before its "endobj" and
                // before any other object begins) and more than white space
                // stands between, the data runs to it, as readers find it.
                const int64_t es = endstream_kw.at_or_after(d);
                const int64_t next_obj = obj_kw.at_or_after(d);
                if (es >= 0 && es < end && (next_obj < 0 || next_obj > es) &&
                    skip_white(data, es, d) < es) {
                    e.data_end = data_before_endstream(data, e.data_start, es);
                    e.endobj_off = endobj_kw.at_or_after(es + 9);
                    continue;
                }
                e.data_end = d;
                e.endobj_off = end;
                continue;
            }
        }
        int64_t es = endstream_kw.at_or_after(e.data_start);
        if (es < 0) {
            // Cut off by the end of the file: the data is what is there, up
            // to its /Length when that fits.
            e.stream_cut = 1;
            e.data_end = have && length >= 0 && length <= len - e.data_start ? e.data_start + length
                                                                             : len;
            continue;
        }
        e.data_end = es;
        e.endobj_off = endobj_kw.at_or_after(es + 9);
    }
}

// Adds member m (raw[first_member..] are the members so far), its older
// copy dropped. False past kMaxObjStmMembersInAll distinct numbers.
bool Builder::add_member(const ObjectEntry &m, size_t first_member) {
    auto [it, fresh] = member_at.try_emplace(m.num, raw.size());
    if (!fresh) {
        raw[it->second].num = -1;  // selection passes over it
        it->second = raw.size();
        dead_members++;
    } else if (static_cast<int64_t>(member_at.size()) > kMaxObjStmMembersInAll) {
        too_many_members = true;
        return false;
    }
    raw.push_back(m);
    is_objstm.push_back(0);
    if (dead_members > (size_t{1} << 20) && dead_members > member_at.size()) {
        // The survivors keep their order: selection and the table come out
        // as if every copy had been kept.
        auto dead = [](const ObjectEntry &e) { return e.num < 0; };
        raw.erase(std::remove_if(raw.begin() + static_cast<std::ptrdiff_t>(first_member), raw.end(), dead), raw.end());
        is_objstm.resize(raw.size());
        for (size_t i = first_member; i < raw.size(); i++) member_at[raw[i].num] = i;
        dead_members = 0;
    }
    return true;
}

int Builder::pass3_object_streams() {
    is_objstm.assign(raw.size(), 0);
    size_t headers = raw.size();
    for (size_t idx = 0; idx < headers; idx++) {
        const ObjectEntry e = raw[idx];
        if (!e.has_stream || e.dict_off < 0 || e.num == 0) continue;
        int64_t rend = e.stream_kw_off;
        if (find_name(data, rend, e.dict_off, rend, "ObjStm") < 0) continue;
        is_objstm[idx] = 1;
        doc->objstm_entries.push_back(e);

        int64_t z = e.data_end - e.data_start;
        if (e.data_start < 0 || e.data_end < 0 || e.stream_cut || z <= 0) continue;
        int64_t n = -1, first = -1;
        int64_t pos = after_key(data, rend, e.dict_off, rend, "N");
        if (pos >= 0) n = parse_int_at(data, rend, &pos);
        pos = after_key(data, rend, e.dict_off, rend, "First");
        if (pos < 0) continue;
        first = parse_int_at(data, rend, &pos);
        if (n < 1 || n > kMaxObjStmMembers || first <= 0) continue;

        // The output buffer itself may be refused (the stream then yields no
        // members, as a stream that cannot be decoded does); the list that
        // owns the buffers must not, or members would vanish without a word.
        if (doc->objstm_buffer_count == doc->objstm_buffer_cap) {
            int64_t cap = doc->objstm_buffer_cap == 0 ? 4 : int64_t{doc->objstm_buffer_cap} * 2;
            void *grown = cap > INT32_MAX ? nullptr
                                          : std::realloc(doc->objstm_buffers,
                                                         static_cast<size_t>(cap) * sizeof(uint8_t *));
            if (grown == nullptr) return -1;
            doc->objstm_buffers = static_cast<uint8_t **>(grown);
            doc->objstm_buffer_cap = static_cast<int32_t>(cap);
        }
        uint8_t *out = nullptr;
        int64_t olen = 0;
        if (doc->decode_objstm != nullptr) {
            GrowBuf decoded;
            const int rc = doc->decode_objstm(doc, &e, &decoded);
            if (rc == -2) return -1;
            if (rc != 0 || decoded.data == nullptr) continue;
            out = decoded.data;
            olen = decoded.length;
            decoded.data = nullptr;  // the document's buffer list owns it below
            decoded.length = decoded.capacity = 0;
        } else {
            // The loader's own minimal reading: without a filter the
            // members' text stands in the file as it is; otherwise
            // FlateDecode in a room of twenty times the compressed size.
            const bool plain = find_name(data, rend, e.dict_off, rend, "Filter") < 0;
            if (!plain && z > (kInflateMaxRoom - 4096) / 20) continue;
            int64_t room = plain ? z : z * 20 + 4096;
            out = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(room)));
            if (out == nullptr) continue;
            if (plain) {
                std::memcpy(out, data + e.data_start, static_cast<size_t>(z));
                olen = z;
            } else if (inflate_decompress(data + e.data_start, z, out, room, &olen) != 0) {
                std::free(out);
                continue;
            }
        }
        // Give back the unused room before member pointers are taken.
        if (void *shrunk = std::realloc(out, static_cast<size_t>(olen) + 1)) out = static_cast<uint8_t *>(shrunk);
        doc->objstm_buffers[doc->objstm_buffer_count++] = out;

        std::vector<int64_t> nums(static_cast<size_t>(n)), offs(static_cast<size_t>(n));
        int64_t rp = 0;
        for (int64_t k = 0; k < n; k++) {
            nums[k] = parse_int_at(out, olen, &rp);
            offs[k] = parse_int_at(out, olen, &rp);
        }
        auto add = [](int64_t a, int64_t b, int64_t *r) { return !__builtin_add_overflow(a, b, r); };
        for (int64_t k = 0; k < n; k++) {
            int64_t start, stop;
            if (!add(first, offs[k], &start)) continue;
            if (k + 1 < n) {
                if (!add(first, offs[k + 1], &stop)) stop = olen;
                if (stop > olen) stop = olen;
            } else {
                stop = olen;
            }
            if (start < 0 || start > olen || stop < start) continue;
            // A member's text starts at its value: white space and comments
            // before it (some writers put a comment line naming the object
            // there) are no part of it.
            start = skip_ws(out, stop, start);
            // Members with numbers that selection always drops are not kept.
            if (nums[k] < 0 || nums[k] > kMaxObjectNumber) continue;
            ObjectEntry m;
            std::memset(&m, 0, sizeof m);
            m.num = nums[k];
            m.in_objstm = 1;
            m.objstm_text = out + start;
            m.objstm_text_len = stop - start;
            m.dict_off = m.stream_kw_off = -1;
            if (!add_member(m, headers)) return -2;
        }
    }
    return 0;
}

int Builder::pass4_select() try {
    int64_t m = 0;
    for (const ObjectEntry &e : raw)
        if (e.num <= kMaxObjectNumber && e.num > m) m = e.num;
    std::vector<int32_t> last_plain(static_cast<size_t>(m) + 1, -1);
    std::vector<int32_t> last_member(static_cast<size_t>(m) + 1, -1);
    for (size_t i = 0; i < raw.size(); i++) {
        const ObjectEntry &e = raw[i];
        if (e.num < 0 || e.num > m) continue;
        if (e.in_objstm)
            last_member[static_cast<size_t>(e.num)] = static_cast<int32_t>(i);
        else if (!is_objstm[i])
            last_plain[static_cast<size_t>(e.num)] = static_cast<int32_t>(i);
    }
    int64_t highest = 0;
    for (size_t i = 0; i < raw.size(); i++) {
        const ObjectEntry &e = raw[i];
        if (e.num > kMaxObjectNumber || e.num < 0) continue;
        size_t n = static_cast<size_t>(e.num);
        bool keep;
        if (e.in_objstm)
            keep = last_plain[n] == -1 && last_member[n] == static_cast<int32_t>(i);
        else
            keep = !is_objstm[i] && !(last_plain[n] != -1 && last_plain[n] != static_cast<int32_t>(i));
        if (e.num == 0 || !keep) {
            // A catalog that is no object of the table: object 0, or a copy
            // an update replaced.
            if (!e.in_objstm && !is_objstm[i] && !e.has_stream && e.dict_off >= 0) {
                const int64_t rend = dict_range_end(&e, len);
                if (find_name(data, rend, e.dict_off, rend, "Catalog") >= 0) {
                    // The newest few are enough; a file of countless
                    // replaced catalogs must not fill memory with them.
                    if (doc->spare_catalogs.size() >= kMaxSpareCatalogs)
                        doc->spare_catalogs.erase(doc->spare_catalogs.begin());
                    doc->spare_catalogs.push_back(e);
                }
            }
            continue;
        }
        if (objvec_push(doc, e) < 0) {
            set_error("out of memory building the object table");
            return -1;
        }
        if (e.num > highest) highest = e.num;
    }
    doc->highest_obj = highest;
    return 0;
} catch (const std::bad_alloc &) {
    set_error("out of memory building the object table");
    return -1;
}

}  // namespace

int build_object_table(Document *doc) {
    Builder b;
    b.doc = doc;
    b.data = doc->data;
    b.len = doc->len;
    try {
        KeywordIndex::build_obj_endobj(b.data, b.len, &b.obj_kw, &b.endobj_kw);
        b.endstream_kw.build(b.data, b.len, "endstream");
        b.pass1_headers();
        b.pass2_extents();
        const int rc = b.pass3_object_streams();
        if (rc == -2) {
            static_assert(kMaxObjStmMembersInAll == 2097152, "the message names the limit");
            set_error("the file's object streams hold more than 2097152 objects, more than inkveil reads");
            return -1;
        }
        if (rc < 0) {
            set_error("out of memory reading object streams");
            return -1;
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory building the object table");
        return -1;
    }
    if (b.pass4_select() < 0) return -1;
    if (doc_index_objects(doc) < 0) {
        set_error("out of memory building the object table");
        return -1;
    }
    return 0;
}

}  // namespace inkveil
