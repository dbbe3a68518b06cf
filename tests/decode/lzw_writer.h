// A tiny LZW encoder for building test streams: the writer side of the
// format lzw_decode reads (codes most significant bit first, 9 to 12 bits,
// clear 256, end 257), with early change on or off, and optionally without
// the clear code a writer must send when the table fills up.
#ifndef INKVEIL_TESTS_DECODE_LZW_WRITER_H
#define INKVEIL_TESTS_DECODE_LZW_WRITER_H

#include <cstdint>
#include <map>
#include <string>

namespace lzww {

struct Options {
    bool early_change = true;
    bool clear_when_full = true;
    bool end_code = true;
};

inline std::string encode(const std::string &in, Options o = {}) {
    std::string out;
    uint32_t acc = 0;
    int nbits = 0;
    int width = 9;
    auto put = [&](int code) {
        acc = (acc << width) | static_cast<uint32_t>(code);
        nbits += width;
        while (nbits >= 8) {
            out.push_back(static_cast<char>((acc >> (nbits - 8)) & 0xff));
            nbits -= 8;
        }
    };
    const int shift = o.early_change ? 1 : 0;
    std::map<std::string, int> table;
    int next = 258;
    put(256);
    std::string w;
    for (char c : in) {
        std::string wc = w + c;
        if (wc.size() == 1 || table.count(wc)) {
            w = wc;
            continue;
        }
        put(w.size() == 1 ? static_cast<uint8_t>(w[0]) : table[w]);
        if (next < 4096) table[wc] = next++;
        // The reader is one entry behind the writer, hence the "+ shift >"
        // against its "+ shift >=".
        if (next + shift > (1 << width) && width < 12) {
            width++;
        } else if (next == 4096 && o.clear_when_full) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        }
        w = std::string(1, c);
    }
    if (!w.empty()) put(w.size() == 1 ? static_cast<uint8_t>(w[0]) : table[w]);
    // The last code may have filled the table or reached a new width for the
    // reader; the end code is written at the width the reader then expects.
    if (!w.empty() && next < 4096) {
        const int after = next + 1;
        if (after + shift > (1 << width) && width < 12) width++;
    }
    if (o.end_code) put(257);
    if (nbits > 0) out.push_back(static_cast<char>((acc << (8 - nbits)) & 0xff));
    return out;
}

}  // namespace lzww

#endif
