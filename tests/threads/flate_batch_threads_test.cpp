// The batch compressor's threads: every thread count gives the bytes that
// compressing each piece alone gives, in piece order. CI runs this program
// under ThreadSanitizer, which watches the threads' share of the slots and
// buffers. (No decoding here: the fixed-code test of this program must stay
// the process's first.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "decode/flate_batch.h"
#include "decode/flate_encode.h"

namespace {

using namespace inkveil;

// Pieces of uneven sizes, some empty, over 8 MB in all so that a batch
// really splits.
void make_pieces(std::string *in, std::vector<int64_t> *off, std::vector<int64_t> *len) {
    uint32_t x = 1;
    for (int k = 0; k < 3000; k++) {
        x = x * 1664525 + 1013904223;
        const int64_t n = k % 97 == 0 ? 0 : (x >> 20) % 6000;
        off->push_back(static_cast<int64_t>(in->size()));
        len->push_back(n);
        for (int64_t i = 0; i < n; i++) *in += static_cast<char>("BT (Tj) 12 Tf ET\n"[(x >> (i % 13)) % 17]);
    }
}

TEST(FlateBatch, EveryThreadCountGivesEachPieceAlone) {
    std::string in;
    std::vector<int64_t> off, len;
    make_pieces(&in, &off, &len);
    const auto *bytes = reinterpret_cast<const uint8_t *>(in.data());
    std::vector<std::string> alone;
    for (size_t k = 0; k < off.size(); k++) {
        GrowBuf z;
        ASSERT_EQ(flate_encode(bytes + off[k], len[k], kFlateWriteLevel, &z), 0);
        alone.emplace_back(reinterpret_cast<char *>(z.data), static_cast<size_t>(z.length));
    }
    for (int threads : {0, 1, 2, 8, 64}) {
        SCOPED_TRACE(threads);
        GrowBuf out;
        std::vector<int64_t> zoff(off.size(), -1), zlen(off.size(), -1);
        ASSERT_EQ(flate_encode_batch(bytes, off.data(), len.data(), static_cast<int64_t>(off.size()),
                                     kFlateWriteLevel, threads, &out, zoff.data(), zlen.data()),
                  0);
        int64_t at = 0;
        for (size_t k = 0; k < off.size(); k++) {
            ASSERT_EQ(zoff[k], at) << k;
            ASSERT_EQ(std::string(reinterpret_cast<char *>(out.data) + zoff[k], static_cast<size_t>(zlen[k])),
                      alone[k])
                << k;
            at += zlen[k];
        }
        EXPECT_EQ(out.length, at);
        // The unjoined form hands out the same streams where they were made.
        std::vector<GrowBuf> parts;
        std::vector<const uint8_t *> zdata(off.size(), nullptr);
        std::vector<int64_t> plen(off.size(), -1);
        ASSERT_EQ(flate_encode_batch_parts(bytes, off.data(), len.data(),
                                           static_cast<int64_t>(off.size()), kFlateWriteLevel,
                                           threads, &parts, zdata.data(), plen.data()),
                  0);
        for (size_t k = 0; k < off.size(); k++)
            ASSERT_EQ(std::string(reinterpret_cast<const char *>(zdata[k]), static_cast<size_t>(plen[k])),
                      alone[k])
                << k;
    }
    // Nothing to do is no failure.
    GrowBuf out;
    EXPECT_EQ(flate_encode_batch(bytes, nullptr, nullptr, 0, 1, 8, &out, nullptr, nullptr), 0);
    EXPECT_EQ(out.length, 0);
}

// The thread limit a test sets for every pass binds the batch too: it
// cuts no more groups than the limit allows threads (one buffer each),
// whatever the caller asks for, and the streams stay the same.
TEST(FlateBatch, HonoursThePassThreadLimit) {
    std::string in;
    std::vector<int64_t> off, len;
    make_pieces(&in, &off, &len);
    const auto *bytes = reinterpret_cast<const uint8_t *>(in.data());
    const auto count = static_cast<int64_t>(off.size());
    std::vector<std::string> first;
    for (int limit : {1, 3, 0}) {
        SCOPED_TRACE(limit);
        set_pass_threads(limit);
        std::vector<GrowBuf> parts;
        std::vector<const uint8_t *> zdata(off.size(), nullptr);
        std::vector<int64_t> zlen(off.size(), -1);
        const int rc = flate_encode_batch_parts(bytes, off.data(), len.data(), count, kFlateWriteLevel,
                                                kFlateBatchThreads, &parts, zdata.data(), zlen.data());
        set_pass_threads(0);
        ASSERT_EQ(rc, 0);
        const size_t most = limit > 0 ? static_cast<size_t>(limit)
                                      : static_cast<size_t>(std::min(pass_threads(), kFlateBatchThreads));
        EXPECT_EQ(parts.size(), most);
        std::vector<std::string> streams;
        for (size_t k = 0; k < off.size(); k++)
            streams.emplace_back(reinterpret_cast<const char *>(zdata[k]), static_cast<size_t>(zlen[k]));
        if (first.empty()) first = streams;
        else EXPECT_EQ(streams, first);
    }
}

}  // namespace
