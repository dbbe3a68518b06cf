// The CFF charset and encoding reader (see cff.h).
#include "text/cff.h"

#include <algorithm>

#include "text/font_program_tables.h"
#include "text/truetype.h"

namespace inkveil {

namespace {

// Finds the name or CID of each glyph in a CFF font program and the glyph its built-in encoding
// gives each code. cff_read walks the header, the name INDEX, the top DICT INDEX and the string
// INDEX in file order, since each starts where the one before ends, then follows the CharStrings,
// charset and encoding offsets of the top DICT. The glyph count must be known before the charset
// is read, and the charset before the encoding, whose supplements look glyphs up by string number.
// The parsers read through Bytes, which gives zero outside the data.
constexpr int kMaxGlyphs = 65536;
constexpr int kMaxDictOperands = 48;  // the format allows 48 on the stack

struct Bytes {
    const uint8_t *d;
    int64_t n;
    // Comparing len with n - off, not off + len with n, keeps a huge offset or length from
    // overflowing the sum.
    bool in(int64_t off, int64_t len) const { return off >= 0 && len >= 0 && off <= n && len <= n - off; }
    uint32_t u8(int64_t off) const { return in(off, 1) ? d[off] : 0; }
    uint32_t u16(int64_t off) const { return in(off, 2) ? (uint32_t{d[off]} << 8 | d[off + 1]) : 0; }
    uint32_t uoff(int64_t off, int size) const {
        uint32_t v = 0;
        for (int i = 0; i < size; i++) v = v << 8 | u8(off + i);
        return v;
    }
};

// An INDEX: count entries whose data lie between offsets. end is where the
// next structure starts (-1 when the INDEX is unreadable).
struct Index {
    int64_t count = 0;
    int off_size = 0;
    int64_t offsets = 0;  // where the offset array starts
    int64_t data = 0;     // the byte before the first entry (offsets count from 1)
    int64_t end = -1;
};

// An unreadable INDEX comes back with end at -1 but perhaps a nonzero count, so callers test end
// first. With at 4, two entries and one-byte offsets, the offset array fills bytes 7 to 9, data is
// 9, and an entry with offset 1 starts at byte 10.
Index read_index(const Bytes &b, int64_t at) {
    Index x;
    if (!b.in(at, 2)) return x;
    x.count = b.u16(at);
    // An empty INDEX is just its two count bytes, with no offset size after them.
    if (x.count == 0) {
        x.end = at + 2;
        return x;
    }
    x.off_size = static_cast<int>(b.u8(at + 2));
    if (x.off_size < 1 || x.off_size > 4) return x;
    x.offsets = at + 3;
    if (!b.in(x.offsets, (x.count + 1) * x.off_size)) return x;
    x.data = x.offsets + (x.count + 1) * x.off_size - 1;
    // Only the final offset is checked here, as it fixes where the next structure starts;
    // index_entry checks the others when an entry is asked for.
    int64_t last = b.uoff(x.offsets + x.count * x.off_size, x.off_size);
    if (last < 1 || !b.in(x.data + 1, last - 1)) return x;
    x.end = x.data + last;
    return x;
}

// Entry i of the INDEX as [*s, *e), false when its offsets are bad.
bool index_entry(const Bytes &b, const Index &x, int64_t i, int64_t *s, int64_t *e) {
    if (x.end < 0 || i < 0 || i >= x.count) return false;
    int64_t a = b.uoff(x.offsets + i * x.off_size, x.off_size);
    int64_t z = b.uoff(x.offsets + (i + 1) * x.off_size, x.off_size);
    if (a < 1 || z < a || x.data + z > x.end) return false;
    *s = x.data + a;
    *e = x.data + z;
    return true;
}

// The top DICT entries read here.
struct TopDict {
    int64_t charset = 0;
    int64_t encoding = 0;
    int64_t charstrings = -1;
    bool ros = false;
};

// Operands collect in ops until an operator takes them; the operators kept here use the last one.
// An offset operator without a usable operand leaves the value in t as it was.
void read_top_dict(const Bytes &b, int64_t p, int64_t e, TopDict *t) {
    double ops[kMaxDictOperands];
    int k = 0;
    while (p < e) {
        uint32_t c = b.u8(p);
        if (c <= 21) {
            int op = static_cast<int>(c);
            p++;
            // Byte 12 starts a two-byte operator; adding 1200 keeps these apart from the one-byte
            // ones, so 12 30 (ROS) becomes 1230.
            if (c == 12) op = 1200 + static_cast<int>(b.u8(p++));
            double v = k > 0 ? ops[k - 1] : 0;
            bool fits = k > 0 && v >= 0 && v < 4294967296.0;
            if (op == 15 && fits) t->charset = static_cast<int64_t>(v);
            else if (op == 16 && fits) t->encoding = static_cast<int64_t>(v);
            else if (op == 17 && fits) t->charstrings = static_cast<int64_t>(v);
            else if (op == 1230) t->ros = true;
            k = 0;
            continue;
        }
        double v = 0;
        if (c == 28) {
            v = static_cast<int16_t>(b.u16(p + 1));
            p += 3;
        } else if (c == 29) {
            v = static_cast<int32_t>(b.uoff(p + 1, 4));
            p += 5;
        } else if (c == 30) {
            // A real: its value is never an offset, only skipped.
            p++;
            while (p < e && (b.u8(p) & 0x0F) != 0x0F && (b.u8(p) & 0xF0) != 0xF0) p++;
            // Steps over the byte with the end nibble. v stays 0 and is still pushed, so the real
            // keeps its place among the operands.
            p++;
        } else if (c >= 32 && c <= 246) {
            v = static_cast<double>(c) - 139;
            p++;
        } else if (c >= 247 && c <= 250) {
            // 248 then 10 gives 256 + 10 + 108 = 374; in the next branch 252 then 10 gives -374.
            v = (static_cast<double>(c) - 247) * 256 + b.u8(p + 1) + 108;
            p += 2;
        } else if (c >= 251 && c <= 254) {
            v = -(static_cast<double>(c) - 251) * 256 - b.u8(p + 1) - 108;
            p += 2;
        } else {
            p++;  // a reserved byte
            continue;
        }
        if (k == kMaxDictOperands) k = 0;  // a stack overflow: garbage
        ops[k++] = v;
    }
}

// Needs out->num_glyphs to be set. Glyphs the charset data does not reach keep 0, as does glyph 0,
// which the tables leave out.
void read_charset(const Bytes &b, int64_t at, CffInfo *out) {
    const int n = out->num_glyphs;
    out->charset.assign(static_cast<size_t>(n), 0);
    auto predefined = [&](const uint16_t *sids, int count) {
        for (int g = 1; g < n && g <= count; g++) out->charset[g] = sids[g - 1];
    };
    if (at == 0 && !out->cid_keyed) {
        for (int g = 1; g < n && g < 229; g++) out->charset[g] = static_cast<uint16_t>(g);  // ISOAdobe
        return;
    }
    if (at == 1) return predefined(kCffExpertCharset, kCffExpertCharsetCount);
    if (at == 2) return predefined(kCffExpertSubsetCharset, kCffExpertSubsetCharsetCount);
    if (!b.in(at, 1)) return;
    uint32_t format = b.u8(at);
    int64_t p = at + 1;
    int g = 1;
    if (format == 0) {
        for (; g < n && b.in(p, 2); g++, p += 2) out->charset[g] = static_cast<uint16_t>(b.u16(p));
        return;
    }
    if (format != 1 && format != 2) return;
    const int left_size = format == 1 ? 1 : 2;
    // Each range names at least one glyph, so the loop ends within the
    // glyph count.
    while (g < n && b.in(p, 2 + left_size)) {
        uint32_t first = b.u16(p);
        uint32_t left = left_size == 1 ? b.u8(p + 2) : b.u16(p + 2);
        p += 2 + left_size;
        // left counts the glyphs after the first: first 34 with left 2 gives three glyphs the
        // numbers 34, 35 and 36.
        for (uint32_t i = 0; i <= left && g < n; i++, g++) out->charset[g] = static_cast<uint16_t>((first + i) & 0xFFFF);
    }
}

void read_encoding(const Bytes &b, int64_t at, CffInfo *out) {
    if (at == 0) return;
    if (at == 1) {
        out->encoding = CffEncoding::expert;
        return;
    }
    if (!b.in(at, 2)) return;
    out->encoding = CffEncoding::custom;
    uint32_t format = b.u8(at);
    int64_t p = at + 2;
    uint32_t count = b.u8(at + 1);
    // Glyphs are numbered from 1 in the order their codes come; g moves on even past the glyph
    // count, where nothing is stored.
    uint32_t g = 1;
    if ((format & 0x7F) == 0) {
        for (uint32_t i = 0; i < count && b.in(p, 1); i++, p++, g++)
            if (g < static_cast<uint32_t>(out->num_glyphs)) out->code_gid[b.u8(p)] = static_cast<uint16_t>(g);
    } else if ((format & 0x7F) == 1) {
        for (uint32_t r = 0; r < count && b.in(p, 2); r++, p += 2) {
            uint32_t first = b.u8(p), left = b.u8(p + 1);
            // First 65 with left 2 at g = 1 maps codes 65, 66 and 67 to glyphs 1, 2 and 3. The
            // test against 256 keeps the index inside code_gid.
            for (uint32_t i = 0; i <= left && first + i < 256; i++, g++)
                if (g < static_cast<uint32_t>(out->num_glyphs)) out->code_gid[first + i] = static_cast<uint16_t>(g);
        }
    } else {
        return;
    }
    if ((format & 0x80) == 0) return;
    // Supplements: further codes for glyphs named by standard string.
    uint32_t sups = b.u8(p++);
    for (uint32_t i = 0; i < sups && b.in(p, 3); i++, p += 3) {
        uint32_t code = b.u8(p), sid = b.u16(p + 1);
        // The first glyph with that string number wins; a number no glyph has leaves the code as
        // it was.
        for (int gg = 1; gg < out->num_glyphs; gg++)
            if (out->charset[gg] == sid) {
                out->code_gid[code] = static_cast<uint16_t>(gg);
                break;
            }
    }
}

}  // namespace

// out should be fresh: strings are appended, and encoding and code_gid are written only when the
// program departs from the standard encoding.
bool cff_read(const uint8_t *d, int64_t n, CffInfo *out) {
    int64_t off = 0, len = 0;
    if (n >= 4 && d[0] == 'O' && d[1] == 'T' && d[2] == 'T' && d[3] == 'O') {
        if (!sfnt_table(d, n, "CFF ", &off, &len)) return false;
        // From here on offsets count from the start of the CFF table, as the format has them, not
        // from the wrapper.
        d += off;
        n = len;
    }
    Bytes b{d, n};
    if (!b.in(0, 4) || b.u8(0) != 1) return false;
    Index names = read_index(b, b.u8(2));
    if (names.end < 0) return false;
    Index top = read_index(b, names.end);
    int64_t ts = 0, te = 0;
    if (!index_entry(b, top, 0, &ts, &te)) return false;
    TopDict t;
    read_top_dict(b, ts, te, &t);
    out->cid_keyed = t.ros;
    Index strings = read_index(b, top.end);
    if (!out->cid_keyed && strings.end >= 0) {
        // Bounded by the data: each entry has its own offset bytes.
        out->strings.reserve(static_cast<size_t>(strings.count));
        for (int64_t i = 0; i < strings.count; i++) {
            int64_t s = 0, e = 0;
            // A bad or overlong entry still takes a slot, because cff_glyph_name finds strings by
            // position and a gap would shift the later names.
            if (!index_entry(b, strings, i, &s, &e) || e - s > 255) out->strings.emplace_back();
            else out->strings.emplace_back(reinterpret_cast<const char *>(d + s), static_cast<size_t>(e - s));
        }
    }
    Index cs = t.charstrings > 0 ? read_index(b, t.charstrings) : Index{};
    out->num_glyphs = static_cast<int>(std::min<int64_t>(cs.end >= 0 ? cs.count : 0, kMaxGlyphs));
    read_charset(b, t.charset, out);
    if (!out->cid_keyed) read_encoding(b, t.encoding, out);
    return true;
}

std::string cff_glyph_name(const CffInfo &c, uint32_t gid) {
    if (c.cid_keyed || gid >= c.charset.size()) return std::string();
    uint32_t sid = c.charset[gid];
    if (sid < static_cast<uint32_t>(kCffStdStringCount)) return kCffStdStrings[sid];
    // The first number past the standard strings is entry 0 of the program's own.
    uint32_t i = sid - kCffStdStringCount;
    return i < c.strings.size() ? c.strings[i] : std::string();
}

}  // namespace inkveil
