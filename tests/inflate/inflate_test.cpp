// The DEFLATE decoder against zlib as the control, and its wrapper, limit
// and outcome rules. Every decode here runs both the fast decoder and the
// reference decoder and checks that they agree.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "deflate_writer.h"
#include "inflate_support.h"

using inflate_test::Outcome;
using inflate_test::run;
using inflate_test::run_both;

namespace {

// zlib-wrapped DEFLATE of data with a given level and strategy.
std::string compress(const std::string &data, int level, int strategy = Z_DEFAULT_STRATEGY,
                     int mem_level = 8) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, mem_level, strategy) != Z_OK) abort();
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    return s;
}

// Text-like data with many repeats at all distances, like content streams.
std::string content_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"BT ", "ET\n", "/F1 12 Tf ", "(Hello) Tj ", "0 0 1 rg ",
                                  "72 720 Td ", "q ", "Q\n", "[(A) -120 (B)] TJ ", "1 0 0 1 ",
                                  "re f\n", "0.5 w ", "(Confidential) Tj "};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 13];
        if (rng() % 7 == 0) s += std::to_string(rng() % 100000);
        if (rng() % 50 == 0 && s.size() > 40000) s += s.substr(s.size() - 40000 + rng() % 1000, 300);
    }
    s.resize(n);
    return s;
}

// Skewed bytes: long Huffman codes for the rare ones.
std::string skewed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> g(0.35);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(std::min(g(rng), 255));
    return s;
}

std::string runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += std::string(1 + rng() % 600, static_cast<char>("ab\0\xff"[rng() % 4]));
    s.resize(n);
    return s;
}

// Decodes a full stream with room equal to its output, and with one byte
// less, and checks both against the data.
void check_roundtrip(const std::string &data, const std::string &z, const std::string &what) {
    SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
    Outcome o = run_both(z, static_cast<int64_t>(data.size()));
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.len, static_cast<int64_t>(data.size()));
    ASSERT_TRUE(o.bytes == data);
    if (!data.empty()) {
        Outcome small = run_both(z, static_cast<int64_t>(data.size()) - 1);
        EXPECT_EQ(small.rc, -1);
        EXPECT_EQ(small.len, 0);
    }
}

TEST(InflateZlib, DecodesWhatZlibWritesAtEveryLevelAndStrategy) {
    struct Data {
        const char *name;
        std::string bytes;
    };
    const std::vector<Data> inputs = {
        {"empty", ""},
        {"one byte", "x"},
        {"random", random_bytes(70000, 1)},
        {"content", content_like(150000, 2)},
        {"skewed", skewed(60000, 3)},
        {"runs", runs(80000, 4)},
        {"short text", "BT /F1 12 Tf 72 720 Td (Hello, world) Tj ET"},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Data &d : inputs) {
        for (int level : {0, 1, 6, 9})
            check_roundtrip(d.bytes, compress(d.bytes, level),
                            std::string(d.name) + " level " + std::to_string(level));
        for (int strategy : strategies)
            check_roundtrip(d.bytes, compress(d.bytes, 6, strategy),
                            std::string(d.name) + " strategy " + std::to_string(strategy));
        // A small memory level makes many short blocks.
        check_roundtrip(d.bytes, compress(d.bytes, 9, Z_DEFAULT_STRATEGY, 1),
                        std::string(d.name) + " memLevel 1");
    }
}

TEST(InflateZlib, LargeStreamFast) {
    std::string data = content_like(3 << 20, 9) + random_bytes(1 << 20, 10) + runs(1 << 20, 11);
    std::string z = compress(data, 6);
    Outcome o = run(inkveil::inflate_decompress, z, static_cast<int64_t>(data.size()));
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.bytes == data);
}

TEST(InflateWrapper, ChecksumIsNeverRead) {
    std::string data = content_like(5000, 5);
    std::string z = compress(data, 9);
    std::string no_sum = z.substr(0, z.size() - 4);
    std::string bad_sum = z;
    bad_sum[bad_sum.size() - 1] ^= 0x55;
    std::string junk = no_sum + "trailing junk that is not a checksum";
    for (const std::string &s : {z, no_sum, bad_sum, junk}) {
        Outcome o = run_both(s, 6000);
        EXPECT_EQ(o.rc, 0);
        EXPECT_TRUE(o.bytes == data);
    }
}

TEST(InflateWrapper, HeaderRules) {
    std::string data = "header rules header rules header rules";
    std::string body = compress(data, 9).substr(2);
    struct Case {
        const char *hdr;
        int rc;
    } cases[] = {
        {"\x78\x9c", 0},   // the usual header
        {"\x08\x00", 0},   // method 8, header check not a multiple of 31: not examined
        {"\xf8\x00", 0},   // any window size field
        {"\x78\xbb", -1},  // preset dictionary requested
        {"\x78\x20", -1},  // the dictionary bit alone
        {"\x77\x9c", -1},  // method 7
        {"\x7f\x9c", -1},  // method 15
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.hdr, 2)));
        Outcome o = run_both(std::string(c.hdr, 2) + body, 100);
        EXPECT_EQ(o.rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(o.bytes, data);
        }
    }
    // A raw DEFLATE stream has no header of its own: its first two bytes are
    // taken as one (here a fixed block whose first byte does not say method 8).
    std::string raw = body.substr(0, body.size() - 4);
    ASSERT_NE(raw[0] & 0x0f, 8);
    EXPECT_EQ(run_both(raw, 100).rc, -1);
}

TEST(InflateWrapper, ShortInputFails) {
    for (const std::string &s : {std::string(), std::string("\x78"), std::string("\x78\x9c")}) {
        Outcome o = run_both(s, 100);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.len, 0);
    }
}

// The room limit is checked before the input is touched: the input here is
// an unreadable page, so any read would crash.
TEST(InflateWrapper, RoomLimitCheckedBeforeInput) {
    const size_t page = 4096;
    void *guard = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    uint8_t out[16];
    for (auto fn : {inkveil::inflate_decompress, inkveil::inflate_decompress_ref}) {
        int64_t len = 99;
        EXPECT_EQ(fn(static_cast<const uint8_t *>(guard), 100, out, inkveil::kInflateMaxRoom + 1, &len), -1);
        EXPECT_EQ(len, 0);
        len = 99;
        EXPECT_EQ(fn(static_cast<const uint8_t *>(guard), 100, out, -1, &len), -1);
        EXPECT_EQ(len, 0);
        len = 99;
        EXPECT_EQ(fn(static_cast<const uint8_t *>(guard), 1, out, 16, &len), -1);
        EXPECT_EQ(len, 0);
    }
    munmap(guard, page);
}

// A room of exactly 2^30 is accepted. The space is reserved, not touched.
TEST(InflateWrapper, RoomOfTwoToTheThirtyAccepted) {
    const int64_t room = inkveil::kInflateMaxRoom;
    void *big = mmap(nullptr, static_cast<size_t>(room), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(big, MAP_FAILED);
    std::string data = runs(300000, 12);
    std::string z = compress(data, 9);
    std::vector<uint8_t> in(z.begin(), z.end());
    for (auto fn : {inkveil::inflate_decompress, inkveil::inflate_decompress_ref}) {
        int64_t len = -1;
        EXPECT_EQ(fn(in.data(), static_cast<int64_t>(in.size()), static_cast<uint8_t *>(big), room, &len), 0);
        EXPECT_EQ(len, static_cast<int64_t>(data.size()));
        EXPECT_EQ(std::memcmp(big, data.data(), data.size()), 0);
    }
    munmap(big, static_cast<size_t>(room));
}

// Cut anywhere before the end of the final block, a stream fails and
// reports nothing, although output was produced.
TEST(InflateOutcome, TruncatedStreamFails) {
    std::string data = content_like(20000, 6) + random_bytes(3000, 7);
    std::string z = compress(data, 9, Z_DEFAULT_STRATEGY, 1);  // several blocks
    std::string deflate_end = z.substr(0, z.size() - 4);
    for (size_t cut = 0; cut < deflate_end.size(); cut++) {
        Outcome o = cut % 37 == 0 || cut + 40 > deflate_end.size()
                        ? run_both(z.substr(0, cut), 30000)
                        : run(inkveil::inflate_decompress, z.substr(0, cut), 30000);
        ASSERT_EQ(o.rc, -1) << "cut at " << cut;
        ASSERT_EQ(o.len, 0);
    }
    EXPECT_EQ(run_both(deflate_end, 30000).rc, 0);
}

// With a cut flag, data that ends early gives what inflated: every cut of a
// multi-block stream yields a prefix of the data (the whole of it once only
// the checksum is missing), and a stream whose blocks all say "not last"
// (a sync flush without the finish) inflates whole. Room still bounds it.
TEST(InflateOutcome, DataWithoutItsEndGivesWhatInflated) {
    auto cut_run = [](const std::string &z, int64_t room, bool *cut, bool *short_room) {
        std::string out(static_cast<size_t>(room), '\0');
        int64_t len = -1;
        const int rc = inkveil::inflate_decompress_cut(reinterpret_cast<const uint8_t *>(z.data()),
                                                       static_cast<int64_t>(z.size()),
                                                       reinterpret_cast<uint8_t *>(out.data()), room,
                                                       &len, short_room, cut);
        return rc == 0 ? out.substr(0, static_cast<size_t>(len)) : std::string("failed");
    };
    const std::string data = content_like(20000, 6) + random_bytes(3000, 7);
    const std::string z = compress(data, 9, Z_DEFAULT_STRATEGY, 1);
    size_t last = 0;
    for (size_t at = 2; at + 4 <= z.size(); at += at % 5 == 0 ? 1 : 97) {
        bool cut = false, short_room = true;
        const std::string got = cut_run(z.substr(0, at), 30000, &cut, &short_room);
        ASSERT_EQ(data.compare(0, got.size(), got), 0) << "cut at " << at;
        ASSERT_GE(got.size(), last) << "cut at " << at;  // longer input, no shorter output
        ASSERT_FALSE(short_room);
        last = got.size();
    }
    bool cut = true, short_room = true;
    EXPECT_EQ(cut_run(z.substr(0, z.size() - 4), 30000, &cut, &short_room), data);
    EXPECT_FALSE(cut);  // the final block ended

    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
    std::string flushed(64 << 10, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(flushed.data());
    zs.avail_out = static_cast<uInt>(flushed.size());
    ASSERT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
    flushed.resize(zs.total_out);
    deflateEnd(&zs);
    EXPECT_EQ(run_both(flushed, 30000).rc, -1);
    EXPECT_EQ(cut_run(flushed, 30000, &cut, &short_room), data);
    EXPECT_TRUE(cut);
    // Too little room is still a failure that more room cures.
    EXPECT_EQ(cut_run(flushed, 1000, &cut, &short_room), "failed");
    EXPECT_TRUE(short_room);

    // A stored block cut inside its contents gives the bytes it holds.
    dw::BitWriter w;
    dw::stored_block(w, true, "hello");
    const std::string full = dw::wrap(w.str());
    EXPECT_EQ(cut_run(full.substr(0, full.size() - 2), 10, &cut, &short_room), "hel");
    EXPECT_TRUE(cut);
    EXPECT_EQ(cut_run(full.substr(0, 2), 10, &cut, &short_room), "");
}

TEST(InflateOutcome, StoredBlocks) {
    // One empty final stored block.
    Outcome empty = run_both(std::string("\x78\x01\x01\x00\x00\xff\xff", 7), 10);
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.len, 0);

    // A non-final stored block "ABC", then a block of type 3: a data error
    // after the three bytes.
    dw::BitWriter w;
    dw::stored_block(w, false, "ABC");
    dw::block_header(w, true, 3);
    Outcome abc = run_both(dw::wrap(w.str()), 10);
    EXPECT_EQ(abc.rc, 0);
    EXPECT_EQ(abc.bytes, "ABC");

    // A wrong complement keeps what earlier blocks produced.
    dw::BitWriter w2;
    dw::stored_block(w2, false, "first");
    dw::Code lit = dw::fixed_litlen();
    dw::block_header(w2, false, 1);
    dw::put(w2, lit, 'x');
    dw::put(w2, lit, 256);
    dw::block_header(w2, true, 0);
    w2.align();
    w2.bits(3, 16);
    w2.bits(0xfffd, 16);  // complement of 2, not of 3
    w2.bits(0x414243, 24);
    Outcome bad = run_both(dw::wrap(w2.str()), 20);
    EXPECT_EQ(bad.rc, 0);
    EXPECT_EQ(bad.bytes, "firstx");

    // Input that runs out in a stored block's header or contents fails.
    dw::BitWriter w3;
    dw::stored_block(w3, true, "hello");
    std::string full = dw::wrap(w3.str());
    for (size_t cut = 2; cut < full.size(); cut++) EXPECT_EQ(run_both(full.substr(0, cut), 10).rc, -1);
    EXPECT_EQ(run_both(full, 10).bytes, "hello");
    // A stored block that does not fit is refused whole.
    EXPECT_EQ(run_both(full, 4).rc, -1);
}

TEST(InflateOutcome, OutputExactlyRoom) {
    // A copy, a literal and a stored block each as the item that overflows.
    dw::Code lit = dw::fixed_litlen(), dist = dw::fixed_dist();
    std::vector<std::pair<std::string, std::string>> streams;
    {
        dw::BitWriter w;
        dw::block_header(w, true, 1);
        dw::put(w, lit, 'a');
        dw::put_match(w, lit, dist, 258, 1);
        dw::put(w, lit, 256);
        streams.push_back({dw::wrap(w.str()), std::string(259, 'a')});
    }
    {
        dw::BitWriter w;
        dw::block_header(w, true, 1);
        dw::put(w, lit, 'a');
        dw::put(w, lit, 'b');
        dw::put_match(w, lit, dist, 10, 2);
        dw::put(w, lit, 'c');
        dw::put(w, lit, 256);
        streams.push_back({dw::wrap(w.str()), "ababababababc"});
    }
    {
        dw::BitWriter w;
        dw::block_header(w, false, 1);
        dw::put(w, lit, 'z');
        dw::put(w, lit, 256);
        dw::stored_block(w, true, "stored");
        streams.push_back({dw::wrap(w.str()), "zstored"});
    }
    for (const auto &[z, data] : streams) {
        SCOPED_TRACE(data);
        int64_t n = static_cast<int64_t>(data.size());
        Outcome fit = run_both(z, n);
        EXPECT_EQ(fit.rc, 0);
        EXPECT_EQ(fit.bytes, data);
        for (int64_t room = 0; room < n; room++) {
            Outcome o = run_both(z, room);
            EXPECT_EQ(o.rc, -1) << "room " << room;
            EXPECT_EQ(o.len, 0);
        }
    }
}

// The fixed tables are shared by every call; two threads that decode fixed
// blocks at the same moment, first thing in the process, both get it right.
TEST(InflateThreads, FixedBlocksFromTwoThreadsAtOnce) {
    std::string data = content_like(200000, 8);
    std::string z = compress(data, 6, Z_FIXED);
    std::vector<uint8_t> in(z.begin(), z.end());
    bool ok[4] = {};
    auto work = [&](int i) {
        auto fn = i % 2 ? inkveil::inflate_decompress_ref : inkveil::inflate_decompress;
        std::vector<uint8_t> out(data.size());
        int64_t len = 0;
        ok[i] = fn(in.data(), static_cast<int64_t>(in.size()), out.data(),
                   static_cast<int64_t>(out.size()), &len) == 0 &&
                len == static_cast<int64_t>(data.size()) &&
                std::memcmp(out.data(), data.data(), data.size()) == 0;
    };
    std::thread a(work, 0), b(work, 1), c(work, 2), d(work, 3);
    a.join();
    b.join();
    c.join();
    d.join();
    for (bool v : ok) EXPECT_TRUE(v);
}

}  // namespace
