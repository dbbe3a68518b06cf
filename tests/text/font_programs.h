// Builders of small font programs for the tests: TrueType programs with the
// tables the text reader looks at ('maxp', 'cmap', 'post') and CFF programs
// with a charset and an encoding. Each builder writes the bytes as the
// formats lay them out, so a test can also damage them on purpose.
#ifndef INKVEIL_TESTS_TEXT_FONT_PROGRAMS_H
#define INKVEIL_TESTS_TEXT_FONT_PROGRAMS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fontprog {

inline std::string be16(uint32_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
inline std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A table directory and its tables, in the order given (version 'OTTO'
// for CFF outlines).
inline std::string sfnt(const std::vector<std::pair<std::string, std::string>> &tables,
                        uint32_t version = 0x00010000) {
    std::string head = be32(version) + be16(static_cast<uint32_t>(tables.size())) + be16(0) + be16(0) + be16(0);
    uint32_t off = static_cast<uint32_t>(12 + 16 * tables.size());
    std::string body;
    for (const auto &t : tables) {
        head += t.first + be32(0) + be32(off + static_cast<uint32_t>(body.size())) + be32(static_cast<uint32_t>(t.second.size()));
        body += t.second;
        while (body.size() % 4) body += '\0';
    }
    return head + body;
}

inline std::string maxp(uint32_t glyphs) { return be32(0x00005000) + be16(glyphs); }

// A format 4 subtable of segments (start, end, delta), idRangeOffset 0,
// closed by the 0xFFFF segment.
struct Seg {
    uint32_t start, end, delta;
};
inline std::string cmap4(std::vector<Seg> segs) {
    segs.push_back({0xFFFF, 0xFFFF, 1});
    const uint32_t n = static_cast<uint32_t>(segs.size());
    std::string ends, starts, deltas, ranges;
    for (const Seg &s : segs) {
        ends += be16(s.end);
        starts += be16(s.start);
        deltas += be16(s.delta & 0xFFFF);
        ranges += be16(0);
    }
    std::string body = be16(0) + be16(2 * n) + be16(0) + be16(0) + be16(0) + ends + be16(0) + starts + deltas + ranges;
    return be16(4) + be16(static_cast<uint32_t>(body.size() + 4)) + body;
}

// A format 0 subtable (one-byte codes).
inline std::string cmap0(const std::map<int, int> &m) {
    std::string s = be16(0) + be16(262) + be16(0);
    for (int c = 0; c < 256; c++) s += static_cast<char>(m.count(c) ? m.at(c) : 0);
    return s;
}

// A format 12 subtable of groups (start, end, first glyph).
inline std::string cmap12(const std::vector<Seg> &groups, uint32_t claimed = 0) {
    std::string g;
    for (const Seg &s : groups) g += be32(s.start) + be32(s.end) + be32(s.delta);
    const uint32_t count = claimed ? claimed : static_cast<uint32_t>(groups.size());
    return be16(12) + be16(0) + be32(static_cast<uint32_t>(16 + g.size())) + be32(0) + be32(count) + g;
}

struct Sub {
    uint32_t pid, eid;
    std::string data;
};
inline std::string cmap(const std::vector<Sub> &subs) {
    std::string head = be16(0) + be16(static_cast<uint32_t>(subs.size()));
    uint32_t off = static_cast<uint32_t>(4 + 8 * subs.size());
    std::string body;
    for (const Sub &s : subs) {
        head += be16(s.pid) + be16(s.eid) + be32(off + static_cast<uint32_t>(body.size()));
        body += s.data;
    }
    return head + body;
}

// A format 2 'post' table: each glyph's name, by standard index when it is
// "#n", else spelled out.
inline std::string post2(const std::vector<std::string> &names) {
    std::string idx, strs;
    uint32_t next = 258;
    for (const std::string &n : names) {
        if (!n.empty() && n[0] == '#') {
            idx += be16(static_cast<uint32_t>(std::stoul(n.substr(1))));
        } else {
            idx += be16(next++);
            strs += static_cast<char>(n.size()) + n;
        }
    }
    return be32(0x00020000) + std::string(28, '\0') + be16(static_cast<uint32_t>(names.size())) + idx + strs;
}

// A CFF INDEX (offsets of one byte when they fit, else two).
inline std::string cff_index(const std::vector<std::string> &items) {
    if (items.empty()) return be16(0);
    size_t total = 1;
    for (const auto &i : items) total += i.size();
    const int size = total < 256 ? 1 : 2;
    std::string s = be16(static_cast<uint32_t>(items.size())) + static_cast<char>(size);
    uint32_t off = 1;
    auto put = [&](uint32_t v) { s += size == 1 ? std::string(1, static_cast<char>(v)) : be16(v); };
    put(off);
    for (const auto &i : items) put(off += static_cast<uint32_t>(i.size()));
    for (const auto &i : items) s += i;
    return s;
}

// A DICT operand as a five-byte integer, so offsets keep their size.
inline std::string cff_int(uint32_t v) { return std::string(1, '\x1d') + be32(v); }

// A CFF program of glyphs glyphs with the given charset and encoding data
// (empty: the predefined ISOAdobe charset, the standard encoding), extra
// strings, and ROS when cid_keyed.
inline std::string cff(uint32_t glyphs, const std::string &charset, const std::string &encoding,
                       const std::vector<std::string> &strings = {}, bool cid_keyed = false) {
    const std::string header("\x01\x00\x04\x01", 4);
    const std::string names = cff_index({"Test"});
    std::vector<std::string> cs(glyphs, std::string("\x0e", 1));  // endchar
    const std::string charstrings = cff_index(cs);
    const std::string string_index = cff_index(strings), gsubrs = cff_index({});
    // Top DICT of fixed size: ROS (3 operands), charset, Encoding, CharStrings.
    const size_t dict_len = (cid_keyed ? 3 * 5 + 2 : 0) + 3 * 6;
    const std::string probe = cff_index({std::string(dict_len, ' ')});
    const uint32_t at_charstrings = static_cast<uint32_t>(header.size() + names.size() + probe.size() +
                                                          string_index.size() + gsubrs.size());
    const uint32_t at_charset = at_charstrings + static_cast<uint32_t>(charstrings.size());
    const uint32_t at_encoding = at_charset + static_cast<uint32_t>(charset.size());
    std::string dict;
    if (cid_keyed) dict += cff_int(391) + cff_int(392) + cff_int(0) + "\x0c\x1e";
    dict += cff_int(charset.empty() ? 0 : at_charset) + "\x0f";
    dict += cff_int(encoding.empty() ? 0 : at_encoding) + "\x10";
    dict += cff_int(at_charstrings) + "\x11";
    return header + names + cff_index({dict}) + string_index + gsubrs + charstrings + charset + encoding;
}

}  // namespace fontprog

#endif
