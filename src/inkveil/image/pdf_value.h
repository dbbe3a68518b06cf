// A small parsed form of PDF values, for the image code: image dictionaries
// nest arrays and dictionaries (colour spaces, /DecodeParms arrays, palettes
// as strings) deeper than the textual queries of pdf/ can answer. A value is
// parsed once into a flat tree of nodes; every node remembers the source
// range it came from, so a dictionary can be written back with some keys
// replaced and the others exactly as they were.
//
// The parser is bounded: nesting deeper than kPvMaxDepth fails, and it never
// reads outside [pos, end). It allocates through std::vector (so running out
// of memory throws std::bad_alloc, which the image unit's entry points turn
// into a message).
#ifndef INKVEIL_IMAGE_PDF_VALUE_H
#define INKVEIL_IMAGE_PDF_VALUE_H

#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

constexpr int kPvMaxDepth = 32;

enum class PvKind : uint8_t { null, boolean, integer, real, name, string, array, dict, ref };

struct PvNode {
    PvKind kind = PvKind::null;
    int64_t num = 0;      // integer value, boolean 0/1, or a reference's object number
    int64_t gen = 0;      // a reference's generation
    double real = 0;      // the value of integers and reals alike
    std::string bytes;    // a name (without the slash, #xx undone) or a string's bytes
    int32_t first = 0;    // arrays: first child in PvTree::kids; dicts: key/value pairs
    int32_t count = 0;    // arrays: elements; dicts: pairs (kids holds 2 * count)
    int64_t start = 0;    // source range of the value
    int64_t end = 0;
};

struct PvTree {
    std::vector<PvNode> nodes;
    std::vector<int32_t> kids;
    const uint8_t *src = nullptr;  // the buffer the ranges refer to (not owned)
};

// Parses one value starting at pos (after white space and comments) before
// end. Returns the root node's index in t (t is cleared first), and stores
// the position after the value in *after when after is not null; -1 when no
// value can be read there (bad syntax, nesting too deep, the range ends
// inside it). Bare keywords other than true, false and null fail, except
// that inside dictionaries and arrays "n g R" is read as a reference.
int pv_parse(const uint8_t *buf, int64_t end, int64_t pos, PvTree *t, int64_t *after);

// The value of key in dictionary node d (-1 when d is not a dictionary or
// has no such key). Later duplicates lose to the first.
int pv_get(const PvTree &t, int d, const char *key);

// Element i of array node a, or -1.
int pv_elem(const PvTree &t, int a, int i);

inline bool pv_is(const PvTree &t, int n, PvKind k) {
    return n >= 0 && n < static_cast<int>(t.nodes.size()) && t.nodes[n].kind == k;
}
// True when n is a name equal to s.
bool pv_name_is(const PvTree &t, int n, const char *s);
// True (and *v set) when n is an integer or a real.
bool pv_number(const PvTree &t, int n, double *v);
// True (and *v set) when n is an integer (a real with no fraction counts too).
bool pv_integer(const PvTree &t, int n, int64_t *v);

}  // namespace inkveil

#endif
