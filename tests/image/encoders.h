// Plain encoders for the image tests: they make filtered data for the
// decoders to read back (hexadecimal, base-85, run-length, LZW with literal
// codes only, the PNG "Up" and TIFF predictors).
#ifndef INKVEIL_TESTS_IMAGE_ENCODERS_H
#define INKVEIL_TESTS_IMAGE_ENCODERS_H

#include <cstdint>
#include <string>

namespace imgtest {

inline std::string ahx_encode(const std::string &in) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : in) {
        s += d[c >> 4];
        s += d[c & 15];
        if (s.size() % 61 == 0) s += '\n';
    }
    return s + ">";
}

inline std::string a85_encode(const std::string &in) {
    std::string s;
    for (size_t i = 0; i < in.size(); i += 4) {
        uint32_t v = 0;
        size_t n = in.size() - i < 4 ? in.size() - i : 4;
        for (size_t k = 0; k < 4; k++) v = v * 256 + (k < n ? static_cast<unsigned char>(in[i + k]) : 0);
        if (v == 0 && n == 4) {
            s += 'z';
            continue;
        }
        char g[5];
        for (int k = 4; k >= 0; k--) {
            g[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        s.append(g, n + 1);
    }
    return s + "~>";
}

// Alternating repeats and literals, so both kinds of run are read.
inline std::string rl_encode(const std::string &in) {
    std::string s;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) run++;
        if (run >= 2) {
            s += static_cast<char>(257 - run);
            s += in[i];
            i += run;
        } else {
            size_t n = in.size() - i < 128 ? in.size() - i : 128;
            s += static_cast<char>(n - 1);
            s.append(in, i, n);
            i += n;
        }
    }
    return s + '\x80';
}

// Every byte as its literal code; a clear code before the table would make
// the codes wider.
inline std::string lzw_encode(const std::string &in) {
    std::string s;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        acc = (acc << 9) | code;
        bits += 9;
        while (bits >= 8) {
            s += static_cast<char>((acc >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    };
    put(256);
    int since = 0;
    for (unsigned char c : in) {
        if (since == 250) {
            put(256);
            since = 0;
        }
        put(c);
        since++;
    }
    put(257);
    if (bits > 0) s += static_cast<char>((acc << (8 - bits)) & 0xFF);
    return s;
}

// PNG rows, alternately "Up" (2) and "Sub" (1) for bytes_per_pixel.
inline std::string png_predict(const std::string &in, size_t row, size_t bpp) {
    std::string s;
    for (size_t r = 0; r * row < in.size(); r++) {
        const bool up = r % 2 == 0;
        s += static_cast<char>(up ? 2 : 1);
        for (size_t i = 0; i < row; i++) {
            unsigned char x = static_cast<unsigned char>(in[r * row + i]);
            unsigned char p = up ? (r > 0 ? static_cast<unsigned char>(in[(r - 1) * row + i]) : 0)
                                 : (i >= bpp ? static_cast<unsigned char>(in[r * row + i - bpp]) : 0);
            s += static_cast<char>(x - p);
        }
    }
    return s;
}

// TIFF predictor 2 at 8 bits.
inline std::string tiff_predict8(const std::string &in, size_t row, size_t colors) {
    std::string s = in;
    for (size_t r = 0; r * row < in.size(); r++)
        for (size_t i = row - 1; i >= colors; i--) {
            s[r * row + i] = static_cast<char>(in[r * row + i] - in[r * row + i - colors]);
            if (i == colors) break;
        }
    return s;
}

}  // namespace imgtest

#endif
