// Several threads decoding fixed-code DEFLATE streams for the first time at
// once: the decoders' fixed code tables are the only state they share, and
// no thread may see them half-built. This program holds nothing else, so
// the threads below are the first fixed-code decodes of the process; CI
// runs it under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "inflate/inflate.h"
#include "inflate/inflate_ref.h"

namespace {

// data compressed with fixed Huffman codes only.
std::string fixed_code_stream(const std::string &data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_FIXED), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

using Decoder = int (*)(const uint8_t *, int64_t, uint8_t *, int64_t, int64_t *);

}  // namespace

TEST(FixedCodeThreads, FirstDecodesAtOnceGiveCorrectOutput) {
    std::string text;
    for (int i = 0; i < 2000; i++) text += "BT /F1 12 Tf (line " + std::to_string(i) + ") Tj ET\n";
    const std::string z = fixed_code_stream(text);
    ASSERT_EQ(static_cast<uint8_t>(z[2]) & 7, 3);  // final block, fixed codes

    const Decoder decoders[] = {inkveil::inflate_decompress, inkveil::inflate_decompress_ref};
    const int kThreads = 4;  // per decoder, all released at once
    std::latch start(2 * kThreads);
    std::vector<int> good(2 * kThreads, 0);
    std::vector<std::thread> threads;
    for (int d = 0; d < 2; d++) {
        for (int t = 0; t < kThreads; t++) {
            const int slot = d * kThreads + t;
            threads.emplace_back([&, d, slot] {
                std::vector<uint8_t> out(text.size());
                start.arrive_and_wait();
                for (int round = 0; round < 20; round++) {
                    int64_t got = -1;
                    int rc = decoders[d](reinterpret_cast<const uint8_t *>(z.data()),
                                         static_cast<int64_t>(z.size()), out.data(),
                                         static_cast<int64_t>(out.size()), &got);
                    if (rc == 0 && got == static_cast<int64_t>(text.size()) &&
                        std::equal(out.begin(), out.end(), text.begin()))
                        good[static_cast<size_t>(slot)]++;
                }
            });
        }
    }
    for (std::thread &t : threads) t.join();
    for (int slot = 0; slot < 2 * kThreads; slot++) EXPECT_EQ(good[static_cast<size_t>(slot)], 20) << slot;
}
