// The stream filter chain over hand-made stream objects: where the result
// lives, the filter-entry table, each filter's room rule, and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "decode/filter.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;

const char *kDesc = "the page 2 content stream";

// One object "1 0 obj\n<<dict>>\nstream\n<data>\nendstream\nendobj\n" with its
// entry filled the way the loader fills it.
struct StreamObj {
    std::string bytes;
    ObjectEntry e{};

    StreamObj(const std::string &dict, const std::string &data) {
        bytes = "1 0 obj\n<<" + dict + ">>\nstream\n" + data + "\nendstream\nendobj\n";
        e.num = 1;
        e.header_off = 0;
        e.dict_off = static_cast<int64_t>(bytes.find("<<"));
        e.stream_kw_off = static_cast<int64_t>(bytes.find("stream\n", 8 + dict.size()));
        e.data_start = e.stream_kw_off + 7;
        e.data_end = e.data_start + static_cast<int64_t>(data.size());
        e.endobj_off = static_cast<int64_t>(bytes.rfind("endobj"));
        e.has_stream = 1;
    }
    const uint8_t *image() const { return reinterpret_cast<const uint8_t *>(bytes.data()); }
    int64_t len() const { return static_cast<int64_t>(bytes.size()); }
};

struct Result {
    const uint8_t *ptr;
    int64_t len;
    int failed;
    std::string bytes() const {
        return ptr ? std::string(reinterpret_cast<const char *>(ptr), static_cast<size_t>(len))
                   : std::string();
    }
};

Result decode(const StreamObj &s, GrowBuf *scratch) {
    Result r{nullptr, -5, -5};
    r.ptr = decode_stream_obj(&s.e, s.image(), s.len(), scratch, &r.len, kDesc, &r.failed);
    return r;
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

std::string msg(const std::string &middle) {
    return std::string(kDesc) + middle + " \xE2\x80\x94 the text was not redacted";
}

TEST(FilterChain, UnfilteredStreamIsReturnedInPlace) {
    StreamObj s("/Length 5", "BT ET");
    GrowBuf scratch;
    Result r = decode(s, &scratch);
    EXPECT_EQ(r.ptr, s.image() + s.e.data_start);
    EXPECT_EQ(r.len, 5);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(scratch.data, nullptr);

    // Without a dictionary there is no /Filter to read either.
    s.e.dict_off = -1;
    r = decode(s, &scratch);
    EXPECT_EQ(r.ptr, s.image() + s.e.data_start);
    EXPECT_EQ(r.len, 5);
}

TEST(FilterChain, NoStreamDataGivesNullWithoutMessage) {
    StreamObj s("/Filter /Bogus", "abc");
    GrowBuf scratch;
    set_error("untouched");
    for (int variant = 0; variant < 2; variant++) {
        StreamObj t = s;
        if (variant == 0) t.e.has_stream = 0;
        if (variant == 1) t.e.data_end = t.e.data_start;
        Result r = decode(t, &scratch);
        EXPECT_EQ(r.ptr, nullptr) << variant;
        EXPECT_EQ(r.len, 0);
        EXPECT_EQ(r.failed, 0);
    }
    EXPECT_STREQ(g_err, "untouched");
}

TEST(FilterChain, StreamWithoutAnEndIsAFailure) {
    // No usable /Length and no "endstream": the data cannot be read whole.
    StreamObj t("", "abc");
    t.e.data_end = -1;
    GrowBuf scratch;
    Result r = decode(t, &scratch);
    EXPECT_EQ(r.ptr, nullptr);
    EXPECT_EQ(r.failed, 1);
    EXPECT_STREQ(g_err, "the page 2 content stream has no end (no endstream) \xE2\x80\x94 the text was not redacted");
}

TEST(FilterChain, SupportedFiltersAndChains) {
    const std::string text = "BT /F1 12 Tf (Hello, world) Tj ET\n";
    const std::string z = testutil::zlib_compress(text);
    struct Case {
        std::string dict;
        std::string data;
    } cases[] = {
        {"/Filter /FlateDecode", z},
        {"/Filter [/FlateDecode]", z},
        {"/Filter[ /FlateDecode ]", z},
        {"/Filter /ASCIIHexDecode", hex(text)},
        {"/Filter /AHx", hex(text)},
        {"/Filter [/ASCIIHexDecode /FlateDecode]", hex(z)},
        {"/Filter [/AHx/FlateDecode]", hex(z)},
        {std::string("/Filter\r\n[\0/AHx\t/AHx]", 21), hex(hex(text))},
        // Decode parameters are never applied: the inflated bytes come back
        // exactly, predictor or not.
        {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", z},
        {"/DecodeParms [<< /Predictor 15 >>] /Filter [/FlateDecode]", z},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        StreamObj s(c.dict, c.data);
        GrowBuf scratch;
        Result r = decode(s, &scratch);
        ASSERT_EQ(r.failed, 0) << g_err;
        EXPECT_EQ(r.bytes(), text);
        EXPECT_EQ(r.ptr, scratch.data);
        EXPECT_EQ(scratch.length, static_cast<int64_t>(text.size()));
        EXPECT_EQ(scratch.data[scratch.length], 0);
    }
    // Base-85 on its own and inside a chain (short and long names).
    StreamObj a85("/Filter /A85", "87cURDZ~>");
    GrowBuf scratch;
    EXPECT_EQ(decode(a85, &scratch).bytes(), "Hello");
    StreamObj a85hex("/Filter [/ASCII85Decode /AHx]", "1bggB4o~>");  // base-85 of "4142>"
    EXPECT_EQ(decode(a85hex, &scratch).bytes(), "AB");
}

TEST(FilterChain, ResultIsAppendedAfterScratchContents) {
    StreamObj s("/Filter /AHx", "48 69>");
    GrowBuf scratch;
    buf_str(&scratch, "abc");
    Result r = decode(s, &scratch);
    ASSERT_EQ(r.failed, 0);
    EXPECT_EQ(r.ptr, scratch.data + 3);
    EXPECT_EQ(r.bytes(), "Hi");
    EXPECT_STREQ(reinterpret_cast<char *>(scratch.data), "abcHi");

    // A failure leaves the scratch buffer as it was.
    StreamObj bad("/Filter /AHx", "4X>");
    r = decode(bad, &scratch);
    EXPECT_EQ(r.failed, 1);
    EXPECT_STREQ(reinterpret_cast<char *>(scratch.data), "abcHi");
    EXPECT_EQ(scratch.length, 5);
}

// Comments are white space in the dictionary: before the filter's name, and
// between the names of a list.
TEST(FilterChain, CommentsInTheFilterEntry) {
    for (const char *dict : {"/Filter % comment\n/AHx", "/Filter [ % (\r/AHx % ]\n]"}) {
        SCOPED_TRACE(dict);
        StreamObj s(dict, "41>");
        GrowBuf scratch;
        Result r = decode(s, &scratch);
        ASSERT_EQ(r.failed, 0) << g_err;
        EXPECT_EQ(r.bytes(), "A");
    }
}

TEST(FilterChain, MalformedUnsupportedAndDamagedStreams) {
    const std::string malformed = msg(" has a malformed /Filter entry");
    const std::string flate = msg(" could not be decompressed (/FlateDecode)");
    const std::string hexbad = msg(" is not valid ASCIIHex data (/ASCIIHexDecode)");
    const std::string a85bad = msg(" is not valid ASCII85 data (/ASCII85Decode)");
    auto unsupported = [](const std::string &name) {
        return msg(" uses /" + name + ", which this engine cannot decode");
    };
    std::string nine = "[";
    for (int i = 0; i < 9; i++) nine += "/AHx ";
    nine += "]";
    const std::string name39(39, 'N');
    const std::string z = testutil::zlib_compress("q Q");
    struct Case {
        std::string dict;
        std::string data;
        std::string message;
    } cases[] = {
        {"/Filter []", "x", malformed},
        {"/Filter [ ]", "x", malformed},
        {"/Filter 7 0 R", "x", malformed},
        {"/Filter null", "x", malformed},
        {"/Filter /", "x", malformed},                  // empty name
        {"/Filter [/AHx", "41>", malformed},            // ']' missing before the dictionary ends
        {"/Filter [/AHx 5]", "41>", malformed},
        {"/Filter " + nine, "41>", malformed},
        {"/Filter /" + name39 + "N", "x", malformed},   // 40 bytes
        {"/Filter /" + name39, "x", unsupported(name39)},
        {"/Filter /LZWDecode", "x", unsupported("LZWDecode")},
        {"/Filter /flatedecode", z, unsupported("flatedecode")},  // names are case-sensitive
        {"/Filter /Fl", z, unsupported("Fl")},          // no short form of FlateDecode
        {"/Filter /DCTDecode /DecodeParms <<>>", "x", unsupported("DCTDecode")},
        // Stages run in order: an unsupported name is reached only after the
        // stages before it have decoded, and an earlier failure wins.
        {"/Filter [/AHx /LZWDecode]", "41>", unsupported("LZWDecode")},
        {"/Filter [/AHx /LZWDecode]", "4X>", hexbad},
        {"/Filter [/LZWDecode /AHx]", "41>", unsupported("LZWDecode")},
        {"/Filter /FlateDecode", "not zlib data", flate},
        {"/Filter /FlateDecode", z.substr(0, z.size() - 6), flate},  // cut before the end
        {"/Filter [/AHx /FlateDecode]", "41>", flate},  // one byte is no zlib stream
        {"/Filter /AHx", "48 zz", hexbad},
        {"/Filter /A85", "9~>", a85bad},
        {"/Filter /A85", "<~87cURDZ~>", a85bad},
        {"/Filter /A85", std::string(24, 'z'), a85bad},  // 96 bytes, room 24+6+64 = 94
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        StreamObj s(c.dict, c.data);
        GrowBuf scratch;
        set_error("stale");
        Result r = decode(s, &scratch);
        EXPECT_EQ(r.ptr, nullptr);
        EXPECT_EQ(r.len, 0);
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(std::string(g_err), c.message);
        EXPECT_EQ(scratch.data, nullptr);
    }
    // 23 'z' bytes are 92 bytes and fit the room of 23+5+64.
    StreamObj fits("/Filter /A85", std::string(23, 'z'));
    GrowBuf scratch;
    Result r = decode(fits, &scratch);
    ASSERT_EQ(r.failed, 0);
    EXPECT_EQ(r.bytes(), std::string(92, '\0'));
}

TEST(FilterChain, FilterKeyAtEndOfDictionaryRangeIsMalformed) {
    // The range stops at the stream keyword; bound it right after the key
    // and right after the slash of its value.
    for (const char *dict : {"/Filter", "/Filter /"}) {
        StreamObj s(dict, "41>");
        s.e.stream_kw_off = s.e.dict_off + 2 + static_cast<int64_t>(std::strlen(dict));
        GrowBuf scratch;
        Result r = decode(s, &scratch);
        EXPECT_EQ(r.failed, 1) << dict;
        EXPECT_EQ(std::string(g_err), msg(" has a malformed /Filter entry"));
    }
}

// The inflate room is 20n + 4096 for n input bytes. Zero bytes compress well
// beyond that ratio, so some length L inflates to exactly the room of its own
// compressed size; L + 1 with the same compressed size must then fail.
TEST(FilterChain, FlateRoomBoundary) {
    std::string exact;
    size_t n = 0;
    for (size_t L = 4096; L < 20000 && exact.empty(); L++) {
        std::string c = testutil::zlib_compress(std::string(L, '\0'));
        if (L != 20 * c.size() + 4096) continue;
        if (testutil::zlib_compress(std::string(L + 1, '\0')).size() != c.size()) continue;
        exact = c;
        n = c.size();
    }
    ASSERT_FALSE(exact.empty());
    const size_t room = 20 * n + 4096;
    {
        StreamObj s("/Filter /FlateDecode", exact);
        GrowBuf scratch;
        Result r = decode(s, &scratch);
        ASSERT_EQ(r.failed, 0) << g_err;
        EXPECT_EQ(r.len, static_cast<int64_t>(room));
    }
    {
        StreamObj s("/Filter /FlateDecode", testutil::zlib_compress(std::string(room + 1, '\0')));
        ASSERT_EQ(s.e.data_end - s.e.data_start, static_cast<int64_t>(n));
        GrowBuf scratch;
        Result r = decode(s, &scratch);
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(std::string(g_err), msg(" could not be decompressed (/FlateDecode)"));
        // The stage decodes into the scratch buffer, but a block with room to
        // spare still gives it no more than its own room.
        buf_str(&scratch, "abc");
        buf_reserve(&scratch, 4 * static_cast<int64_t>(room));
        r = decode(s, &scratch);
        EXPECT_EQ(r.failed, 1);
        EXPECT_STREQ(reinterpret_cast<char *>(scratch.data), "abc");
    }
}

TEST(ParseOneFilter, ReadsOneNameOrLeavesEverythingAlone) {
    FilterList list;
    list.count = 0;
    const std::string text = "  /AHx/A85 [/x";
    const uint8_t *d = reinterpret_cast<const uint8_t *>(text.data());
    const int64_t end = static_cast<int64_t>(text.size());
    int64_t pos = 0;
    ASSERT_EQ(parse_one_filter(d, &pos, end, &list), 0);
    EXPECT_EQ(pos, 6);
    ASSERT_EQ(parse_one_filter(d, &pos, end, &list), 0);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(list.count, 2);
    EXPECT_STREQ(list.names[0], "AHx");
    EXPECT_STREQ(list.names[1], "A85");
    EXPECT_EQ(parse_one_filter(d, &pos, end, &list), -1);  // '[' is no slash
    EXPECT_EQ(pos, 10);
    pos = 12;
    EXPECT_EQ(parse_one_filter(d, &pos, end - 1, &list), -1);  // slash is the last byte
    EXPECT_EQ(parse_one_filter(d, &pos, end, &list), 0);       // name runs to the end
    EXPECT_EQ(pos, end);
    EXPECT_STREQ(list.names[2], "x");
    list.count = kMaxFilters;
    pos = 0;
    EXPECT_EQ(parse_one_filter(d, &pos, end, &list), -1);  // a ninth name
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(list.count, kMaxFilters);
}

}  // namespace
