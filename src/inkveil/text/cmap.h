// CMaps: the code space (how a string splits into codes), code-to-CID
// mappings of embedded CMaps, and the code-to-Unicode mappings of
// ToUnicode CMaps, parsed from a CMap stream's decoded text.
//
// The text is hostile: every range is stored as a range (a range of 2^32
// codes costs one entry), the number of entries and the length of each
// destination are capped, and overlapping definitions are resolved once at
// the end, the later one winning. Garbage is stepped over token by token.
// Parsing never fails for bad input; it throws std::bad_alloc when memory
// runs out (the font reader turns that into its out-of-memory result).
#ifndef INKVEIL_TEXT_CMAP_H
#define INKVEIL_TEXT_CMAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

constexpr int kMaxCodeSpaceRanges = 64;
constexpr int64_t kMaxCMapEntries = 1 << 18;  // ranges and single codes together
constexpr int kMaxUnicodePerCode = 32;        // characters one code may stand for
constexpr int64_t kMaxCMapPool = 1 << 20;     // characters of all destinations

// One code-space range: codes of len bytes whose byte i lies in
// [lo[i], hi[i]].
struct CodeSpaceRange {
    uint8_t len;
    uint8_t lo[4];
    uint8_t hi[4];
};

struct CodeSpace {
    int count = 0;
    CodeSpaceRange r[kMaxCodeSpaceRanges];
};

// Adds a range (ignored when len is not 1..4 or the table is full).
void codespace_add(CodeSpace *cs, int len, uint32_t lo, uint32_t hi);

// Splits the next code off s[0, n): its length (1..4, at most n) with the
// code in *code. A sequence no range matches takes the length of the
// shortest range (1 when there are none).
int codespace_next(const CodeSpace *cs, const uint8_t *s, int64_t n, uint32_t *code);

// A sorted list of disjoint code ranges. The value of code c in range r is
// derived from r.value and c - r.base: a CID (value + c - base), or for
// Unicode a destination of r.len characters at pool[r.value], whose last
// character grows by c - base.
struct CodeRange {
    uint32_t lo;
    uint32_t hi;
    uint32_t base;   // the code the range's values count from
    uint32_t value;
    uint32_t len;
};

// The range holding code, or null.
const CodeRange *code_ranges_find(const std::vector<CodeRange> &ranges, uint32_t code);

// Sorts ranges given in definition order and makes them disjoint, a later
// range replacing what earlier ones said about its codes (a range cut in
// two keeps its base, so its values stay the same). Throws std::bad_alloc.
void code_ranges_make_disjoint(std::vector<CodeRange> *ranges);

// What one CMap stream says.
struct CMapData {
    CodeSpace space;
    std::vector<CodeRange> cids;     // cidrange / cidchar
    std::vector<CodeRange> unicode;  // bfrange / bfchar
    std::vector<char32_t> pool;      // destinations of unicode
    std::string usecmap;             // the name given to usecmap, if any
    int wmode = 0;                   // 1 for vertical writing
};

// Parses text[0, n) into *out, adding to what it holds (so that a used CMap
// can be parsed first and the using one on top). Throws std::bad_alloc.
void cmap_parse(const uint8_t *text, int64_t n, CMapData *out);

// Decodes a UTF-16BE byte string (odd trailing byte taken as a unit of its
// own, unpaired surrogates dropped) into out; returns the count (<= cap).
int utf16_decode(const uint8_t *s, int64_t n, char32_t *out, int cap);

}  // namespace inkveil

#endif
