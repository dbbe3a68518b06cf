// The stream filter chain over hand-made stream objects: where the result
// lives, the filter-entry table, each filter's room rule, and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "decode/filter.h"
#include "decode/lzw_writer.h"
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

// The chain reads the file image and the budget from a document; this one
// borrows the stream object's bytes instead of owning them.
struct BorrowedDoc {
    Document doc;
    BorrowedDoc(const StreamObj &s, int64_t budget) {
        doc.data = const_cast<uint8_t *>(s.image());
        doc.len = s.len();
        doc.decode_left = budget;
    }
    ~BorrowedDoc() { doc.data = nullptr; }
};

Result decode(const StreamObj &s, GrowBuf *scratch, int64_t budget = INT64_C(1) << 40,
              const char *refusal = kRefusalText) {
    BorrowedDoc d(s, budget);
    Result r{nullptr, -5, -5};
    r.ptr = decode_stream_obj(&d.doc, &s.e, scratch, &r.len, kDesc, refusal, &r.failed);
    return r;
}

// PNG rows of width bytes each, every one filtered with Up.
std::string png_up(const std::string &raw, size_t width) {
    std::string out, prev(width, '\0');
    for (size_t at = 0; at < raw.size(); at += width) {
        const std::string row = raw.substr(at, width);
        out += '\x02';
        for (size_t i = 0; i < row.size(); i++) out += static_cast<char>(row[i] - prev[i]);
        prev = row + std::string(width - row.size(), '\0');
    }
    return out;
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
        // Short names, and the /F of a dictionary without /Filter when its
        // value is a name (an /F naming an external file never is).
        {"/Filter /Fl", z},
        {"/F /Fl", z},
        {"/F [/AHx /Fl]", hex(z)},
        {"/Length 9 /F (file.txt) /Filter /Fl", z},
        {"/Filter /LZW", lzww::encode(text)},
        {"/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", lzww::encode(text, {false})},
        {"/Filter [/AHx /LZWDecode] /DecodeParms [null << /EarlyChange 0 >>]",
         hex(lzww::encode(text, {false}))},
        {"/Filter /LZW /DP << /EarlyChange 0 >>", lzww::encode(text, {false})},
        {"/Filter /RunLengthDecode", std::string(1, static_cast<char>(text.size() - 1)) + text + "\x80"},
        {"/Filter /RL", std::string("\x00" "B", 2) + std::string(1, static_cast<char>(text.size() - 2)) + text.substr(1)},
        // Predictors: the PNG rows of the text (Up filter, rows of 5) after
        // Flate and LZW, from one dictionary or an array matched to filters.
        {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>", testutil::zlib_compress(png_up(text, 5))},
        {"/Filter [/AHx /Fl] /DecodeParms [null << /Predictor 15 /Columns 5 >>]", hex(testutil::zlib_compress(png_up(text, 5)))},
        {"/Filter /LZWDecode /DecodeParms << /Predictor 11 /Colors 5 >>", lzww::encode(png_up(text, 5))},
        {"/Filter /Fl /DecodeParms << /Predictor 1 /Columns 5 >>", z},  // 1: none
        // A nested /F or /DP is not the stream's.
        {"/Filter /Fl /Resources << /DP << /Predictor 12 >> >>", z},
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
    // The TIFF predictor over RGB pixels, and /F inside a nested dictionary.
    {
        StreamObj tiff("/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >>",
                       testutil::zlib_compress(std::string("\x01\x02\x03\x01\x01\x01", 6)));
        GrowBuf scratch;
        EXPECT_EQ(decode(tiff, &scratch).bytes(), std::string("\x01\x02\x03\x02\x03\x04", 6));
        // Only the stream's own keys count, /Filter and /DecodeParms as /F.
        for (const char *dict : {"/Resources << /F /Fl >>", "/Resources << /Filter /Fl >>",
                                 "/X [<< /Filter /AHx >>] /Filter /AHx /Y << /DecodeParms << /Predictor 12 >> >>"}) {
            StreamObj nested(dict, dict[1] == 'X' ? "4254 2045 54>" : "BT ET");
            EXPECT_EQ(decode(nested, &scratch).bytes(), "BT ET") << dict;
        }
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
    const std::string lzwbad = msg(" is not valid LZW data (/LZWDecode)");
    const std::string rlbad = msg(" is not valid run-length data (/RunLengthDecode)");
    const std::string rows = msg(" has predictor rows that cannot be undone (/DecodeParms)");
    const std::string parms = msg(" has /DecodeParms this engine cannot apply");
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
        {"/Filter /CCITTFaxDecode", "x", unsupported("CCITTFaxDecode")},
        {"/Filter /flatedecode", z, unsupported("flatedecode")},  // names are case-sensitive
        {"/Filter /DCTDecode /DecodeParms <<>>", "x", unsupported("DCTDecode")},
        // Stages run in order: an unsupported name is reached only after the
        // stages before it have decoded, and an earlier failure wins.
        {"/Filter [/AHx /DCT]", "41>", unsupported("DCT")},
        {"/Filter [/AHx /DCT]", "4X>", hexbad},
        {"/Filter [/DCT /AHx]", "41>", unsupported("DCT")},
        {"/Filter /LZWDecode", std::string("\x80\x10\x65\x80", 4), lzwbad},
        {"/Filter /RunLengthDecode", "\x05" "abc", rlbad},
        {"/Filter /Fl /DecodeParms << /Predictor 12 /Columns 2 >>", testutil::zlib_compress("\x07" "ab"), rows},
        {"/Filter /Fl /DecodeParms << /Predictor 9 >>", z, parms},
        {"/Filter /Fl /DecodeParms << /Predictor 12 /BitsPerComponent 3 >>", z, parms},
        {"/Filter /Fl /DecodeParms 5 0 R", z, parms},
        {"/Filter /Fl /DecodeParms << /Columns 5 0 R >>", z, parms},
        {"/Filter /Fl /DecodeParms (x)", z, parms},
        {"/Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12", hex(z), parms},
        {"/Filter /FlateDecode", "not zlib data", flate},
        {"/Filter [/AHx /FlateDecode]", "41>", flate},  // one byte is no zlib stream
        {"/Filter /AHx", "48 zz", hexbad},
        {"/Filter /A85", "9~>", a85bad},
        {"/Filter /A85", "<~87cURDZ~>", a85bad},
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
    // Any run of 'z' fits: each is four zero bytes.
    StreamObj fits("/Filter /A85", std::string(3000, 'z'));
    GrowBuf scratch;
    Result r = decode(fits, &scratch);
    ASSERT_EQ(r.failed, 0);
    EXPECT_EQ(r.bytes(), std::string(12000, '\0'));
    // A region redaction's refusal says no output was written.
    StreamObj bad("/Filter /AHx", "4X>");
    decode(bad, &scratch, INT64_C(1) << 40, kRefusalOutput);
    EXPECT_EQ(std::string(g_err), std::string(kDesc) + " is not valid ASCIIHex data (/ASCIIHexDecode) \xE2\x80\x94 no output written");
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

// Any ratio inflates while the budget lasts; each stage's output is taken
// from it, and the stream that would pass it fails with its own message.
TEST(FilterChain, RoomGrowsAndTheBudgetBounds) {
    const std::string big(4 << 20, 'q');
    const std::string z = testutil::zlib_compress(big);
    ASSERT_GT(big.size(), 500 * z.size());
    StreamObj s("/Filter /FlateDecode", z);
    GrowBuf scratch;
    BorrowedDoc d(s, 10 << 20);
    Result r{nullptr, 0, 0};
    r.ptr = decode_stream_obj(&d.doc, &s.e, &scratch, &r.len, kDesc, kRefusalText, &r.failed);
    ASSERT_EQ(r.failed, 0) << g_err;
    EXPECT_EQ(r.bytes(), big);
    EXPECT_EQ(d.doc.decode_left, (10 << 20) - (4 << 20));
    // Through a hex stage, both stages' outputs count.
    StreamObj two("/Filter [/AHx /Fl]", hex(z));
    BorrowedDoc d2(two, 10 << 20);
    r.ptr = decode_stream_obj(&d2.doc, &two.e, &scratch, &r.len, kDesc, kRefusalText, &r.failed);
    ASSERT_EQ(r.failed, 0) << g_err;
    EXPECT_EQ(d2.doc.decode_left, (10 << 20) - (4 << 20) - static_cast<int64_t>(z.size()));

    // One byte short of the budget: refused, and the scratch buffer keeps
    // what it held. The message names the file's whole budget.
    buf_free(&scratch);
    buf_str(&scratch, "abc");
    r = decode(s, &scratch, static_cast<int64_t>(big.size()) - 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_STREQ(reinterpret_cast<char *>(scratch.data), "abc");
    EXPECT_EQ(std::string(g_err), std::string(kDesc) + " decodes past 256 MB, the most this file may "
                                  "decode to in all (64 times its size plus 256 MB) \xE2\x80\x94 the text was not redacted");
    // A damaged stream is damaged, not over the budget, however much is left.
    StreamObj cut("/Filter /FlateDecode", "\x7f" + z.substr(1));
    r = decode(cut, &scratch);
    EXPECT_EQ(std::string(g_err), msg(" could not be decompressed (/FlateDecode)"));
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
