// The CCITT fax decoder against data written by other encoders (ImageMagick's
// and Ghostscript's TIFF writers, see fixtures/make_ccitt.py): Group 4,
// Group 3 one-dimensional with byte-aligned end-of-line codes, Group 3
// two-dimensional, and one-dimensional rows without end-of-line codes that
// each start on a byte (TIFF's Modified Huffman, /EncodedByteAlign). Then the bounds: data that never ends, data cut short,
// and garbage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/ccitt.h"
#include "image_support.h"

namespace {

using inkveil::CcittParms;
using inkveil::ccitt_decode;

struct Case {
    const char *bin;
    const char *pbm;
    int64_t k;
    bool byte_align;
};

// Decoded rows are 1 for white (BlackIs1 false); PBM rows are 1 for black.
TEST(Ccitt, DecodesWhatOtherEncodersWrote) {
    const Case cases[] = {
        {"ccitt_im_g4.bin", "ccitt_im.pbm", -1, false},
        {"ccitt_gs_g4.bin", "ccitt_gs.pbm", -1, false},
        {"ccitt_im_g3.bin", "ccitt_im.pbm", 0, false},
        {"ccitt_gs_g32d.bin", "ccitt_gs.pbm", 1, false},
        {"ccitt_gs_g3.bin", "ccitt_gs.pbm", 0, false},
        {"ccitt_gs_crle.bin", "ccitt_gs.pbm", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bin);
        const std::string data = imgtest::read_fixture(c.bin);
        const imgtest::Pbm pbm = imgtest::read_pbm(imgtest::read_fixture(c.pbm));
        ASSERT_FALSE(data.empty());
        ASSERT_GT(pbm.width, 0);
        CcittParms p;
        p.k = c.k;
        p.columns = pbm.width;
        p.rows = pbm.height;
        p.byte_align = c.byte_align;
        const int64_t rb = (pbm.width + 7) / 8;
        std::vector<uint8_t> out(static_cast<size_t>(rb * pbm.height), 0x55);
        int64_t rows = ccitt_decode(p, reinterpret_cast<const uint8_t *>(data.data()),
                                    static_cast<int64_t>(data.size()), pbm.height, out.data(), rb);
        EXPECT_EQ(rows, pbm.height);
        int wrong = 0, blacks = 0;
        for (int y = 0; y < pbm.height; y++)
            for (int x = 0; x < pbm.width; x++) {
                int got = (out[static_cast<size_t>(y * rb + x / 8)] >> (7 - x % 8)) & 1;
                int black = (static_cast<uint8_t>(pbm.rows[static_cast<size_t>(y * rb + x / 8)]) >> (7 - x % 8)) & 1;
                if (got == black) wrong++;
                blacks += black;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(blacks, 1000);  // the picture is not blank

        // BlackIs1 turns every sample over.
        p.black_is_1 = true;
        std::vector<uint8_t> inv(out.size());
        ccitt_decode(p, reinterpret_cast<const uint8_t *>(data.data()), static_cast<int64_t>(data.size()),
                     pbm.height, inv.data(), rb);
        for (int y = 0; y < pbm.height; y++)
            for (int x = 0; x < pbm.width; x++) {
                size_t i = static_cast<size_t>(y * rb + x / 8);
                ASSERT_NE((out[i] >> (7 - x % 8)) & 1, (inv[i] >> (7 - x % 8)) & 1);
            }

        // Cut short: the rows decoded so far are kept, the rest are white,
        // and nothing fails.
        const int64_t half = static_cast<int64_t>(data.size()) / 2;
        p.black_is_1 = false;
        std::vector<uint8_t> cut(out.size(), 0);
        int64_t cut_rows = ccitt_decode(p, reinterpret_cast<const uint8_t *>(data.data()), half, pbm.height,
                                        cut.data(), rb);
        EXPECT_LT(cut_rows, pbm.height);
        EXPECT_GT(cut_rows, 0);
        for (int64_t y = 0; y + 1 < cut_rows; y++)
            EXPECT_EQ(0, memcmp(cut.data() + y * rb, out.data() + y * rb, static_cast<size_t>(rb)));
        for (int64_t y = cut_rows; y < pbm.height; y++)
            for (int64_t i = 0; i < rb; i++) ASSERT_EQ(cut[static_cast<size_t>(y * rb + i)], 0xFF);
    }
}

// Bits of a (most significant first) followed by the bits of b.
std::string join_bits(const std::vector<int> &a, const std::string &b, const std::vector<int> &tail) {
    std::vector<int> bits = a;
    for (unsigned char c : b)
        for (int i = 7; i >= 0; i--) bits.push_back((c >> i) & 1);
    bits.insert(bits.end(), tail.begin(), tail.end());
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

// Group 4 data with an end-of-line code in front (as some writers put one),
// and data followed by an end-of-block mark and garbage: the same picture.
TEST(Ccitt, EndOfLineInFrontAndEndOfBlock) {
    const std::string data = imgtest::read_fixture("ccitt_im_g4.bin");
    const imgtest::Pbm pbm = imgtest::read_pbm(imgtest::read_fixture("ccitt_im.pbm"));
    std::vector<int> eol(12, 0);
    eol[11] = 1;
    std::vector<int> eofb = eol;
    eofb.insert(eofb.end(), eol.begin(), eol.end());
    std::vector<int> garbage(64, 1);
    eofb.insert(eofb.end(), garbage.begin(), garbage.end());
    CcittParms p;
    p.k = -1;
    p.columns = pbm.width;
    const int64_t rb = (pbm.width + 7) / 8;
    std::vector<uint8_t> plain(static_cast<size_t>(rb * pbm.height));
    ASSERT_EQ(ccitt_decode(p, reinterpret_cast<const uint8_t *>(data.data()), static_cast<int64_t>(data.size()),
                           pbm.height, plain.data(), rb),
              pbm.height);
    for (const std::string &variant : {join_bits(eol, data, {}), join_bits({}, data, eofb)}) {
        // One row more is allowed than there is: the end mark stops it.
        std::vector<uint8_t> room(plain.size() + static_cast<size_t>(rb));
        int64_t rows = ccitt_decode(p, reinterpret_cast<const uint8_t *>(variant.data()),
                                    static_cast<int64_t>(variant.size()), pbm.height + 1, room.data(), rb);
        EXPECT_EQ(rows, pbm.height);
        EXPECT_EQ(0, memcmp(room.data(), plain.data(), plain.size()));
    }
}

// Data that would never end on its own stops at max_rows; data that is no
// fax data stops at once. Either way every row of the output is written.
TEST(Ccitt, BoundedOnHostileData) {
    struct Hostile {
        std::string data;
        int64_t k;
        int64_t max_rows;
    };
    // Group 4 "V0" codes are single 1 bits: 0xFF... decodes an endless run
    // of rows copying the row above.
    std::vector<Hostile> cases = {
        {std::string(100000, '\xFF'), -1, 5000},
        {std::string(100000, '\x00'), -1, 5000},
        {std::string(100000, '\x00'), 0, 5000},
        {std::string(100000, '\x00'), 1, 5000},
        {std::string(4096, '\x5A'), 0, 5000},
        {std::string(4096, '\x13'), -1, 5000},
        {std::string(4096, '\x35'), 0, 300},
    };
    for (const Hostile &h : cases) {
        CcittParms p;
        p.k = h.k;
        p.columns = 1000;
        std::vector<uint8_t> out(static_cast<size_t>(125 * h.max_rows), 0x11);
        int64_t rows = ccitt_decode(p, reinterpret_cast<const uint8_t *>(h.data.data()),
                                    static_cast<int64_t>(h.data.size()), h.max_rows, out.data(), 125);
        EXPECT_LE(rows, h.max_rows);
        EXPECT_GE(rows, 0);
        for (size_t i = static_cast<size_t>(rows * 125); i < out.size(); i++) ASSERT_EQ(out[i], 0xFF);
    }
    // All ones: V0 in every position: white rows all the way down.
    CcittParms p;
    p.k = -1;
    p.columns = 1000;
    std::string ones(100000, '\xFF');
    std::vector<uint8_t> out(125 * 5000);
    EXPECT_EQ(ccitt_decode(p, reinterpret_cast<const uint8_t *>(ones.data()), 100000, 5000, out.data(), 125), 5000);
}

}  // namespace
