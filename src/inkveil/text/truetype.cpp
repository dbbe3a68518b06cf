// The TrueType 'cmap' and 'post' reader (see truetype.h).
#include "text/truetype.h"

#include <algorithm>
#include <cstring>

#include "text/font_program_tables.h"
#include "text/glyph_names.h"

namespace inkveil {

namespace {

// The glyph count assumed when 'maxp' gives none: one more than the highest 16-bit index, so a
// glyph index read from a 16-bit field is never turned away for want of a count.
constexpr int kMaxGlyphs = 65536;
constexpr int kMaxTables = 256;      // a table directory longer than this is garbage
constexpr int kMaxSubtables = 64;    // 'cmap' encoding records looked at
constexpr uint32_t kMaxUnicode = 0x10FFFF;

// A bounded view of bytes: every read past the end gives 0 and marks it bad.
struct Bytes {
    const uint8_t *d;
    int64_t n;
    // Compares len with what is left after off rather than adding the two, so large offsets cannot
    // overflow. An empty range at the very end (off == n, len 0) counts as inside.
    bool in(int64_t off, int64_t len) const { return off >= 0 && len >= 0 && off <= n && len <= n - off; }
    // A 0 from these readers may be a real zero or a read past the end; where the difference
    // matters, callers ask in() first.
    uint32_t u8(int64_t off) const { return in(off, 1) ? d[off] : 0; }
    uint32_t u16(int64_t off) const { return in(off, 2) ? (uint32_t{d[off]} << 8 | d[off + 1]) : 0; }
    uint32_t u32(int64_t off) const {
        return in(off, 4) ? (uint32_t{d[off]} << 24 | uint32_t{d[off + 1]} << 16 | uint32_t{d[off + 2]} << 8 |
                             d[off + 3])
                          : 0;
    }
    // A negative len means up to the end, and a len that is too long is cut there. An offset
    // outside the view gives an empty one, from which everything reads as 0.
    Bytes sub(int64_t off, int64_t len) const {
        if (!in(off, 0)) return Bytes{d, 0};
        if (len < 0 || len > n - off) len = n - off;
        return Bytes{d + off, len};
    }
};

// Walks the 16-byte directory records after the 12-byte header (record 2 starts at byte 44) and
// takes the first with this tag. *out is written only on success; a table whose stated length runs
// past the data is cut, not refused.
bool find_table(const Bytes &b, const char *tag, Bytes *out) {
    int count = static_cast<int>(b.u16(4));
    if (count > kMaxTables) count = kMaxTables;
    for (int i = 0; i < count; i++) {
        int64_t rec = 12 + 16 * int64_t{i};
        if (!b.in(rec, 16)) return false;
        if (std::memcmp(b.d + rec, tag, 4) != 0) continue;
        int64_t off = b.u32(rec + 8);
        int64_t len = b.u32(rec + 12);
        if (!b.in(off, 0)) return false;
        *out = b.sub(off, len);
        return true;
    }
    return false;
}

// Where the subtable maps code to gid: the Unicode subtables fill the
// glyph-to-character table, the byte ones their code tables.
struct Sink {
    TrueTypeInfo *t;
    int kind;  // 0 Unicode, 1 symbol, 2 Mac Roman
    // All subtable readers end here, so this one check keeps gid inside gid_unicode, which
    // truetype_read sizes to num_glyphs, and within 16 bits for the casts below. Glyph 0 is the
    // missing glyph and maps nothing.
    void put(uint32_t code, uint32_t gid) {
        if (gid == 0 || gid >= static_cast<uint32_t>(t->num_glyphs)) return;
        if (kind == 0) {
            if (code == 0 || code > kMaxUnicode || (code >= 0xD800 && code <= 0xDFFF)) return;
            char32_t &u = t->gid_unicode[gid];
            // The lowest code wins whatever the order of subtables: a glyph shown for both U+0020
            // and U+00A0 reads as U+0020.
            if (u == 0 || code < u) u = static_cast<char32_t>(code);
        } else if (kind == 1) {
            // Symbol fonts place their glyphs at 0xF000 + code (or 0xF100,
            // 0xF200 pages); some at the byte itself.
            uint32_t page = code & 0xFF00;
            if (page == 0 || page == 0xF000 || page == 0xF100 || page == 0xF200) {
                uint16_t &g = t->symbol_gid[code & 0xFF];
                // Codes 0x0041 and 0xF041 share slot 0x41. The 0xF000 page overrides what is
                // there; the other pages only fill an empty slot.
                if (g == 0 || page == 0xF000) g = static_cast<uint16_t>(gid);
            }
        } else if (code < 256) {
            t->mac_gid[code] = static_cast<uint16_t>(gid);
        }
    }
};

void read_format0(const Bytes &s, Sink *k) {
    for (uint32_t c = 0; c < 256; c++)
        if (s.in(6 + c, 1)) k->put(c, s.u8(6 + c));
}

void read_format4(const Bytes &s, Sink *k) {
    // The field holds twice the segment count; clearing the low bit keeps the four parallel arrays
    // aligned. With seg2 = 4 they start at 14, 20, 24 and 28, two padding bytes following the
    // first.
    int64_t seg2 = s.u16(6) & ~1u;
    const int64_t ends = 14, starts = 16 + seg2, deltas = 16 + 2 * seg2, ranges = 16 + 3 * seg2;
    int64_t prev_end = -1;
    for (int64_t i = 0; i < seg2; i += 2) {
        if (!s.in(ranges + i, 2)) return;
        int64_t end = s.u16(ends + i), start = s.u16(starts + i);
        uint32_t delta = s.u16(deltas + i), roff = s.u16(ranges + i);
        // Segments must rise: one that overlaps the last is skipped, so
        // no code is visited twice.
        if (start <= prev_end) start = prev_end + 1;
        // An overlapping segment is cut rather than dropped whole: after one ending at 80, a
        // segment 60 to 90 still gives 81 to 90.
        if (end < start) continue;
        prev_end = end;
        for (int64_t c = start; c <= end; c++) {
            uint32_t gid;
            if (roff == 0) {
                // The sum wraps at 16 bits, which is how a delta goes down: code 0x41 with delta
                // 0xFFE3 gives glyph 0x24.
                gid = (static_cast<uint32_t>(c) + delta) & 0xFFFF;
            } else {
                // The offset counts from the position of its own range word. The index uses the
                // start stored in the table, not the one raised above, or a cut segment would read
                // its neighbours' glyphs.
                int64_t at = ranges + i + roff + 2 * (c - s.u16(starts + i));
                if (!s.in(at, 2)) break;
                gid = s.u16(at);
                // A stored 0 means no glyph and must stay 0; adding delta would turn it into a
                // real one.
                if (gid != 0) gid = (gid + delta) & 0xFFFF;
            }
            k->put(static_cast<uint32_t>(c), gid);
        }
    }
}

void read_format6(const Bytes &s, Sink *k) {
    uint32_t first = s.u16(6), count = s.u16(8);
    for (uint32_t i = 0; i < count && s.in(10 + 2 * int64_t{i}, 2); i++) k->put(first + i, s.u16(10 + 2 * int64_t{i}));
}

void read_format12(const Bytes &s, Sink *k) {
    int64_t groups = s.u32(12);
    // Bounds the 32-bit count by the groups that fit after the 16-byte header: 40 bytes hold two.
    // A shorter subtable gives zero or less, and the loop does not run.
    int64_t fit = (s.n - 16) / 12;
    if (groups > fit) groups = fit;
    int64_t next = 0;  // the lowest code a later group may start at
    for (int64_t i = 0; i < groups; i++) {
        int64_t g = 16 + 12 * i;
        int64_t start = s.u32(g), end = s.u32(g + 4), gid = s.u32(g + 8);
        if (end > kMaxUnicode) end = kMaxUnicode;
        if (start < next) {
            // The glyph moves along with the start: a group from code 10 at glyph 5, cut to begin
            // at 15, begins at glyph 10.
            gid += next - start;
            start = next;
        }
        if (end < start) continue;
        next = end + 1;
        // Past the glyph count nothing more of the group counts.
        int64_t last = std::min<int64_t>(end, start + (k->t->num_glyphs - gid) - 1);
        // With 100 glyphs, a group from code 32 at glyph 90 stops at code 41. If gid is already
        // past the count, last falls below start and nothing is put.
        for (int64_t c = start; c <= last; c++) k->put(static_cast<uint32_t>(c), static_cast<uint32_t>(gid + (c - start)));
    }
}

void read_cmap(const Bytes &b, TrueTypeInfo *t) {
    Bytes cm;
    if (!find_table(b, "cmap", &cm)) return;
    int count = std::min<int>(static_cast<int>(cm.u16(2)), kMaxSubtables);
    for (int i = 0; i < count; i++) {
        int64_t rec = 4 + 8 * int64_t{i};
        if (!cm.in(rec, 8)) break;
        uint32_t pid = cm.u16(rec), eid = cm.u16(rec + 2);
        int64_t off = cm.u32(rec + 4);
        Sink k{t, -1};
        if (pid == 0 || (pid == 3 && (eid == 1 || eid == 10))) k.kind = 0;
        else if (pid == 3 && eid == 0) k.kind = 1;
        else if (pid == 1 && eid == 0) k.kind = 2;
        if (k.kind < 0 || !cm.in(off, 4)) continue;
        // The length is stored inside the subtable, at a place that depends on the format, so the
        // view first runs to the end of 'cmap' and is narrowed below.
        Bytes s = cm.sub(off, -1);
        uint32_t format = s.u16(0);
        if (format == 0) read_format0(s.sub(0, s.u16(2)), &k);
        else if (format == 4) read_format4(s.sub(0, s.u16(2)), &k);
        else if (format == 6) read_format6(s.sub(0, s.u16(2)), &k);
        else if (format == 12) read_format12(s.sub(0, s.u32(4)), &k);
        else continue;
        if (k.kind == 1) t->has_symbol = true;
        if (k.kind == 2) t->has_mac = true;
    }
}

void read_post(const Bytes &b, TrueTypeInfo *t) {
    Bytes p;
    if (!find_table(b, "post", &p)) return;
    uint32_t version = p.u32(0);
    if (version == 0x00010000) {
        int n = std::min(t->num_glyphs, kMacGlyphCount);
        t->names.resize(static_cast<size_t>(n));
        for (int g = 0; g < n; g++) t->names[g] = kMacGlyphNames[g];
        return;
    }
    if (version != 0x00020000) return;
    int count = std::min<int>(static_cast<int>(p.u16(32)), t->num_glyphs);
    if (!p.in(34, 2 * int64_t{count})) return;
    // The names past the standard ones, in order; each takes at least one
    // byte, so there are never more of them than bytes.
    std::vector<std::pair<int64_t, int>> extra;
    for (int64_t q = 34 + 2 * int64_t{count}; q < p.n;) {
        int len = static_cast<int>(p.u8(q));
        // A name cut off by the end of the table ends the list; those before it are kept.
        if (!p.in(q + 1, len)) break;
        extra.emplace_back(q + 1, len);
        q += 1 + len;
    }
    t->names.resize(static_cast<size_t>(count));
    for (int g = 0; g < count; g++) {
        uint32_t idx = p.u16(34 + 2 * int64_t{g});
        if (idx < static_cast<uint32_t>(kMacGlyphCount)) {
            t->names[g] = kMacGlyphNames[idx];
        } else if (idx - kMacGlyphCount < extra.size()) {
            // Index kMacGlyphCount + 2 picks the third stored name. An index past the list leaves
            // the glyph's name empty.
            const auto &e = extra[idx - kMacGlyphCount];
            t->names[g].assign(reinterpret_cast<const char *>(p.d + e.first), static_cast<size_t>(e.second));
        }
    }
}

}  // namespace

bool sfnt_table(const uint8_t *d, int64_t n, const char *tag, int64_t *off, int64_t *len) {
    Bytes b{d, n}, t;
    if (!b.in(0, 12) || !find_table(b, tag, &t)) return false;
    *off = t.d - d;
    *len = t.n;
    return true;
}

// Fails only on the header; a font without 'cmap' or 'post' still succeeds, with less filled in.
// The glyph count must be set and gid_unicode sized before the two readers run, since both rely on
// them.
bool truetype_read(const uint8_t *d, int64_t n, TrueTypeInfo *out) {
    Bytes b{d, n};
    uint32_t tag = b.u32(0);
    // TrueType outlines (0x00010000, 'true') or CFF ones in an OpenType
    // wrapper ('OTTO'): both have the same table directory.
    if (!b.in(0, 12) || (tag != 0x00010000 && tag != 0x74727565 && tag != 0x4F54544F)) return false;
    Bytes maxp;
    out->num_glyphs = kMaxGlyphs;
    if (find_table(b, "maxp", &maxp) && maxp.in(4, 2) && maxp.u16(4) > 0) out->num_glyphs = static_cast<int>(maxp.u16(4));
    out->gid_unicode.assign(static_cast<size_t>(out->num_glyphs), 0);
    read_cmap(b, out);
    read_post(b, out);
    return true;
}

// The character from 'cmap' is preferred, and the glyph's name is tried only without one. Both
// tables are checked by their own size, as names can be shorter than the glyph count.
int truetype_glyph_text(const TrueTypeInfo &t, uint32_t gid, char32_t *out, int cap) {
    if (cap < 1 || gid == 0) return 0;
    if (gid < t.gid_unicode.size() && t.gid_unicode[gid] != 0) {
        out[0] = t.gid_unicode[gid];
        return 1;
    }
    if (gid < t.names.size() && !t.names[gid].empty())
        return glyph_name_unicode(t.names[gid].data(), static_cast<int64_t>(t.names[gid].size()), out, cap);
    return 0;
}

}  // namespace inkveil
