// Hand-made streams for the data errors: invalid dynamic block headers,
// invalid symbols and distances, and the incomplete codes that are allowed.
// Each stream starts with a stored block "AB", so a data error shows as a
// successful decode of exactly the bytes before the faulty item; accepted
// blocks are followed by a final stored block "C".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deflate_writer.h"
#include "inflate_support.h"

namespace {

using dw::BitWriter;
using dw::Code;

struct Case {
    const char *name;
    std::function<void(BitWriter &)> body;
    int rc;
    const char *bytes;  // expected output when rc is 0
};

std::vector<int> lengths_with(int n, std::vector<std::pair<int, int>> set) {
    std::vector<int> l(static_cast<size_t>(n), 0);
    for (auto [sym, len] : set) l[static_cast<size_t>(sym)] = len;
    return l;
}

// A complete literal/length code of 259 symbols: 'x', 'y' and 256 of two
// bits, 257 and 258 of three bits; and a complete two-symbol distance code.
const std::vector<int> kLit = lengths_with(259, {{'x', 2}, {'y', 2}, {256, 2}, {257, 3}, {258, 3}});
const std::vector<int> kDist = {1, 1};

void end_ok(BitWriter &w) { dw::stored_block(w, true, "C"); }

// A dynamic header with the standard code-length code, then the given
// code-length symbols (symbol, extra bits value).
void cl_run(BitWriter &w, int nlen, int ndist, std::vector<std::pair<int, int>> syms) {
    std::vector<int> cl = dw::standard_cl_lengths();
    dw::dynamic_start(w, false, nlen, ndist, 19, cl);
    Code clc = dw::make_code(cl);
    for (auto [sym, extra] : syms) {
        dw::put(w, clc, sym);
        if (sym == 16) w.bits(static_cast<uint32_t>(extra), 2);
        if (sym == 17) w.bits(static_cast<uint32_t>(extra), 3);
        if (sym == 18) w.bits(static_cast<uint32_t>(extra), 7);
    }
}

void pad(BitWriter &w) {
    for (int i = 0; i < 4; i++) w.bits(0, 8);
}

const std::vector<Case> kCases = {
    // Counts out of range.
    {"287 literal/length codes", [](BitWriter &w) { dw::dynamic_start(w, false, 287, 2, 19, dw::standard_cl_lengths()); pad(w); }, 0, "AB"},
    {"288 literal/length codes", [](BitWriter &w) { dw::dynamic_start(w, false, 288, 2, 19, dw::standard_cl_lengths()); pad(w); }, 0, "AB"},
    {"31 distance codes", [](BitWriter &w) { dw::dynamic_start(w, false, 259, 31, 19, dw::standard_cl_lengths()); pad(w); }, 0, "AB"},
    {"32 distance codes", [](BitWriter &w) { dw::dynamic_start(w, false, 259, 32, 19, dw::standard_cl_lengths()); pad(w); }, 0, "AB"},
    {"counts cut off", [](BitWriter &w) { dw::block_header(w, false, 2); w.bits(0, 5); }, -1, ""},

    // The code-length code must be complete.
    {"code-length code incomplete", [](BitWriter &w) { dw::dynamic_start(w, false, 259, 2, 4, lengths_with(19, {{0, 1}})); pad(w); }, 0, "AB"},
    {"code-length code over-subscribed", [](BitWriter &w) { dw::dynamic_start(w, false, 259, 2, 4, lengths_with(19, {{16, 1}, {17, 1}, {18, 1}})); pad(w); }, 0, "AB"},
    {"code-length code empty", [](BitWriter &w) { dw::dynamic_start(w, false, 259, 2, 4, lengths_with(19, {})); pad(w); }, 0, "AB"},
    // An empty code counts as incomplete: refused before any code is read,
    // even with too few bits left to read one.
    {"code-length code empty at the end of the input", [](BitWriter &w) { dw::dynamic_start(w, false, 259, 2, 4, lengths_with(19, {})); }, 0, "AB"},
    {"code-length lengths cut off", [](BitWriter &w) {
         dw::block_header(w, false, 2);
         w.bits(2, 5);
         w.bits(1, 5);
         w.bits(15, 4);  // 19 lengths announced, two sent
         w.bits(4, 3);
         w.bits(4, 3);
     }, -1, ""},

    // The run of lengths.
    {"repeat with nothing before it", [](BitWriter &w) { cl_run(w, 259, 2, {{16, 0}}); pad(w); }, 0, "AB"},
    {"repeat with nothing before it at the end of the input", [](BitWriter &w) {
         // Refused before its two extra bits are read: 74 header bits and
         // the 5-bit code leave one bit in the last byte.
         std::vector<int> cl = dw::standard_cl_lengths();
         dw::dynamic_start(w, false, 259, 2, 19, cl);
         dw::put(w, dw::make_code(cl), 16);
     }, 0, "AB"},
    {"zeros past the declared count", [](BitWriter &w) { cl_run(w, 257, 1, {{18, 127}, {18, 127}}); pad(w); }, 0, "AB"},
    {"repeat past the declared count", [](BitWriter &w) { cl_run(w, 257, 1, {{18, 127}, {18, 107}, {1, 0}, {16, 0}}); pad(w); }, 0, "AB"},
    {"run ends exactly at the count", [](BitWriter &w) {
         // 256 zeros, 256 and 257 of one bit, the repeat carrying the
         // length on into both distance codes.
         cl_run(w, 258, 2, {{18, 127}, {18, 107}, {1, 0}, {16, 0}});
         Code lit = dw::make_code(lengths_with(258, {{256, 1}, {257, 1}}));
         Code dist = dw::make_code({1, 1});
         dw::put_match(w, lit, dist, 3, 1);
         dw::put(w, lit, 256);
         end_ok(w);
     }, 0, "ABBBBC"},

    // The literal/length code.
    {"no code for end-of-block", [](BitWriter &w) { dw::dynamic_header(w, false, lengths_with(257, {{'x', 1}, {'y', 1}}), kDist); pad(w); }, 0, "AB"},
    {"literal/length over-subscribed", [](BitWriter &w) { dw::dynamic_header(w, false, lengths_with(257, {{'x', 1}, {'y', 1}, {256, 1}}), kDist); pad(w); }, 0, "AB"},
    {"literal/length incomplete", [](BitWriter &w) { dw::dynamic_header(w, false, lengths_with(257, {{'x', 2}, {256, 1}}), kDist); pad(w); }, 0, "AB"},
    {"literal/length single one-bit code", [](BitWriter &w) {
         dw::dynamic_header(w, false, lengths_with(257, {{256, 1}}), {0});
         w.code(0, 1);
         end_ok(w);
     }, 0, "ABC"},
    {"the unused pattern of a one-bit code", [](BitWriter &w) {
         dw::dynamic_header(w, false, lengths_with(257, {{256, 1}}), {0});
         w.code(1, 1);
         pad(w);
     }, 0, "AB"},
    {"the unused pattern at the end of the input", [](BitWriter &w) {
         dw::dynamic_header(w, false, lengths_with(257, {{256, 1}}), {0});
         w.code(1, 1);
     }, -1, ""},

    // The distance code.
    {"distance over-subscribed", [](BitWriter &w) { dw::dynamic_header(w, false, kLit, {1, 1, 1}); pad(w); }, 0, "AB"},
    {"distance incomplete", [](BitWriter &w) { dw::dynamic_header(w, false, kLit, {1, 2}); pad(w); }, 0, "AB"},
    {"distance single one-bit code", [](BitWriter &w) {
         dw::dynamic_header(w, false, kLit, {0, 0, 1});
         Code lit = dw::make_code(kLit), dist = dw::make_code({0, 0, 1});
         dw::put(w, lit, 'x');
         dw::put(w, lit, 257);
         dw::put(w, dist, 2);  // distance 3
         dw::put(w, lit, 256);
         end_ok(w);
     }, 0, "ABxABxC"},
    {"no distance codes, literals only", [](BitWriter &w) {
         dw::dynamic_header(w, false, kLit, {0});
         Code lit = dw::make_code(kLit);
         dw::put(w, lit, 'x');
         dw::put(w, lit, 256);
         end_ok(w);
     }, 0, "ABxC"},
    {"no distance codes, then a length", [](BitWriter &w) {
         dw::dynamic_header(w, false, kLit, {0});
         Code lit = dw::make_code(kLit);
         dw::put(w, lit, 'x');
         dw::put(w, lit, 257);
         pad(w);
     }, 0, "ABx"},
    {"no distance codes, a length at the end of the input", [](BitWriter &w) {
         dw::dynamic_header(w, false, kLit, {0});
         Code lit = dw::make_code(kLit);
         dw::put(w, lit, 'x');
         dw::put(w, lit, 257);
     }, -1, ""},

    // Items of a fixed block.
    {"distance beyond the output", [](BitWriter &w) {
         Code lit = dw::fixed_litlen(), dist = dw::fixed_dist();
         dw::block_header(w, true, 1);
         dw::put(w, lit, 'x');
         dw::put_match(w, lit, dist, 3, 4);
         pad(w);
     }, 0, "ABx"},
    {"distance exactly the output", [](BitWriter &w) {
         Code lit = dw::fixed_litlen(), dist = dw::fixed_dist();
         dw::block_header(w, false, 1);
         dw::put(w, lit, 'x');
         dw::put_match(w, lit, dist, 4, 3);
         dw::put(w, lit, 256);
         end_ok(w);
     }, 0, "ABxABxAC"},
    {"length symbol 286", [](BitWriter &w) { Code lit = dw::fixed_litlen(); dw::block_header(w, true, 1); dw::put(w, lit, 286); pad(w); }, 0, "AB"},
    {"length symbol 287", [](BitWriter &w) { Code lit = dw::fixed_litlen(); dw::block_header(w, true, 1); dw::put(w, lit, 287); }, 0, "AB"},
    {"fixed distance code 30", [](BitWriter &w) {
         Code lit = dw::fixed_litlen();
         dw::block_header(w, true, 1);
         dw::put(w, lit, 257);
         w.code(30, 5);
         pad(w);
     }, 0, "AB"},
    {"fixed distance code 31 at the end of the input", [](BitWriter &w) {
         Code lit = dw::fixed_litlen();
         dw::block_header(w, true, 1);
         dw::put(w, lit, 257);
         w.code(31, 5);
     }, -1, ""},
    {"block type 3", [](BitWriter &w) { dw::block_header(w, true, 3); }, 0, "AB"},
};

TEST(InflateDataErrors, HandMadeStreams) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        dw::stored_block(w, false, "AB");
        c.body(w);
        inflate_test::Outcome o = inflate_test::run_both(dw::wrap(w.str()), 64);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.len, c.rc == 0 ? static_cast<int64_t>(strlen(c.bytes)) : 0);
        if (c.rc == 0) {
            EXPECT_EQ(o.bytes, c.bytes);
        }
    }
}

// A data error wins over a full output: with the output exactly full, an
// invalid item still ends the decode as a truncated success.
TEST(InflateDataErrors, DataErrorWithFullOutput) {
    BitWriter w;
    dw::stored_block(w, false, "AB");
    Code lit = dw::fixed_litlen();
    dw::block_header(w, true, 1);
    dw::put(w, lit, 286);
    inflate_test::Outcome o = inflate_test::run_both(dw::wrap(w.str()), 2);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.bytes, "AB");
}

}  // namespace
