// Embedded CFF programs (FontFile3, bare or in an OpenType wrapper), read
// only for what text a glyph stands for: the charset (glyph to name, or to
// CID in a CID-keyed program) and the built-in encoding (code to glyph).
//
// The program is hostile input: every INDEX, DICT and table offset is
// checked against the data, DICT operands and charset ranges are bounded by
// the data and the glyph count (at most 65,536), and nothing recurses.
// Reading never fails for bad data, it finds less; it throws std::bad_alloc
// when memory runs out.
#ifndef INKVEIL_TEXT_CFF_H
#define INKVEIL_TEXT_CFF_H

#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

enum class CffEncoding : uint8_t { standard, expert, custom };

struct CffInfo {
    bool cid_keyed = false;  // the top DICT has ROS: the charset gives CIDs
    int num_glyphs = 0;      // CharStrings count
    // By glyph: the standard-string number or CID the charset gives it
    // (glyph 0 is .notdef, 0).
    std::vector<uint16_t> charset;
    // The strings past the standard ones (name-keyed programs only).
    std::vector<std::string> strings;
    CffEncoding encoding = CffEncoding::standard;
    uint16_t code_gid[256] = {};  // custom encodings: the glyph of each code, 0 for none
};

// Reads d[0, n) into *out. False when it is no CFF program (a bad header or
// no readable top DICT); true otherwise, however little was found.
bool cff_read(const uint8_t *d, int64_t n, CffInfo *out);

// The glyph name of gid in a name-keyed program (empty for none).
std::string cff_glyph_name(const CffInfo &c, uint32_t gid);

}  // namespace inkveil

#endif
