// The image code's stand-in compressor against zlib's decoder: empty data,
// runs, text-like data, noise, and data longer than the match window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "image/stopgap_deflate.h"

namespace {

// Packs each input with img_flate_store, unpacks it with zlib's uncompress and requires identical
// bytes back.
TEST(StopgapDeflate, InflatesBackWithZlib) {
    std::string noise(200000, '\0');
    uint32_t s = 7;
    for (char &c : noise) {
        // The fixed seed and wrapping 32-bit arithmetic give the same noise on every run.
        s = s * 1103515245u + 12345u;
        c = static_cast<char>(s >> 16);
    }
    std::string text;
    for (int i = 0; text.size() < 300000; i++) text += "row " + std::to_string(i % 977) + " of the scan; ";
    // In the last case the closing 40000 bytes repeat the opening ones from 110000 bytes back,
    // beyond DEFLATE's 32768-byte reach.
    const std::string cases[] = {"", "a", std::string(3, 'x'), std::string(1000000, '\xFF'), text, noise,
                                 text.substr(0, 40000) + noise.substr(0, 70000) + text.substr(0, 40000)};
    for (const std::string &in : cases) {
        inkveil::GrowBuf out;
        ASSERT_EQ(inkveil::img_flate_store(reinterpret_cast<const uint8_t *>(in.data()), static_cast<int64_t>(in.size()),
                                           &out),
                  0);
        // The spare byte keeps the buffer non-empty for empty input and lets one byte too many
        // show up in len.
        std::string back(in.size() + 1, '\0');
        uLongf len = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &len, out.data, static_cast<uLong>(out.length)), Z_OK)
            << in.size();
        back.resize(len);
        EXPECT_TRUE(back == in) << in.size();
        if (in.size() == 1000000) {
            EXPECT_LT(out.length, 20000);
        }
    }
}

}  // namespace
