// The image model and the value parser it reads with: what a dictionary
// says (long and abbreviated keys, colour spaces by reference and by
// resource name), and the messages for dictionaries that cannot be redacted.
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "image/image_model.h"
#include "image/pdf_value.h"
#include "image_support.h"

namespace {

using namespace inkveil;

// Gives the index of the root node in t, which the tests hand on to pv_get or image_read as the
// dictionary to read, or a negative number when the text does not parse.
int parse(const std::string &s, PvTree *t) {
    return pv_parse(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int64_t>(s.size()), 0, t, nullptr);
}

// One dictionary holds each kind of value next to the spellings that are easy to misread, and
// every lookup starts from the root index d.
TEST(PdfValue, ParsesNestedValuesAndKeepsTheirText) {
    const std::string s =
        "<< /A 1 /B -2.5 /C (a\\(b\\)\\101\\\nc) /D <48 65 6C6c 6f> /E [1 0 R /N#20x true null [ ] << >>] "
        "/F 12 0 R % comment\n /G false >>";
    PvTree t;
    int d = parse(s, &t);
    ASSERT_GE(d, 0);
    int64_t v = 0;
    EXPECT_TRUE(pv_integer(t, pv_get(t, d, "A"), &v));
    EXPECT_EQ(v, 1);
    double r = 0;
    EXPECT_TRUE(pv_number(t, pv_get(t, d, "B"), &r));
    EXPECT_EQ(r, -2.5);
    EXPECT_EQ(t.nodes[pv_get(t, d, "C")].bytes, "a(b)Ac");
    EXPECT_EQ(t.nodes[pv_get(t, d, "D")].bytes, "Hello");
    int e = pv_get(t, d, "E");
    ASSERT_TRUE(pv_is(t, e, PvKind::array));
    // The three tokens 1 0 R make one reference, so the array holds that, the name, true, null, an
    // empty array and an empty dictionary: 6 elements, not 8.
    EXPECT_EQ(t.nodes[e].count, 6);
    EXPECT_TRUE(pv_is(t, pv_elem(t, e, 0), PvKind::ref));
    EXPECT_TRUE(pv_name_is(t, pv_elem(t, e, 1), "N x"));
    EXPECT_TRUE(pv_is(t, pv_get(t, d, "F"), PvKind::ref));
    EXPECT_EQ(t.nodes[pv_get(t, d, "F")].num, 12);
    EXPECT_TRUE(pv_is(t, pv_get(t, d, "G"), PvKind::boolean));
    // Each node keeps its source text.
    const PvNode &f = t.nodes[pv_get(t, d, "F")];
    // start and end are byte offsets into the parsed text, with end one past the last byte, so the
    // slice stops at the R and takes in neither the space nor the comment after it.
    EXPECT_EQ(s.substr(static_cast<size_t>(f.start), static_cast<size_t>(f.end - f.start)), "12 0 R");

    // Unclosed, too deep, or not a value at all.
    for (const std::string &bad : {std::string("<< /A [1 2 >>"), std::string("<< /A 1"), std::string(40, '[') + std::string(40, ']'),
                                   std::string("<< 1 2 >>"), std::string("foo"), std::string("<< /A <4g> >>")}) {
        // The 40 nested arrays are properly closed, so only their depth can get them refused. The
        // others fail on a bracket left open, a key that is not a name, a bare word, and a g among
        // hex digits.
        PvTree u;
        EXPECT_LT(parse(bad, &u), 0) << bad;
    }
}

// A dictionary and what image_read must make of it. ncomp counts the samples stored per pixel, so
// an Indexed image has 1 although its base is RGB, and filters is the length of the filter chain.
struct ModelCase {
    const char *dict;
    bool is_inline;
    int64_t w, h;
    int bpc, ncomp;
    CsFamily family;
    size_t filters;
};

TEST(ImageModel, ReadsDictionaries) {
    const ModelCase cases[] = {
        {"<< /Width 10 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", false, 10, 4, 8, 3, CsFamily::rgb, 0},
        {"<< /W 3 /H 2 /BPC 1 /CS /G /F [/AHx /Fl] /DP [null << /Predictor 15 /Columns 3 >>] >>", true, 3, 2, 1, 1,
         CsFamily::gray, 2},
        {"<< /W 3 /H 2 /BPC 4 /CS /CS0 >>", true, 3, 2, 4, 4, CsFamily::cmyk, 0},
        {"<< /W 3 /H 2 /BPC 8 /CS [/I /RGB 1 (abcdef)] >>", true, 3, 2, 8, 1, CsFamily::indexed, 0},
        {"<< /Width 5 0 R /Height 2 /ImageMask true >>", false, 7, 2, 1, 1, CsFamily::mask, 0},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 6 0 R] >>", false, 1, 1, 8, 4, CsFamily::cmyk, 0},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B /C] /DeviceRGB 5 0 R] >>", false, 1, 1,
         8, 3, CsFamily::devicen, 0},
        {"<< /Width 1 /Height 1 /Filter /JPXDecode >>", false, 1, 1, 0, 1, CsFamily::gray, 1},
        {"<< /Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
         "/DecodeParms << /K -1 /Columns 8 /BlackIs1 true >> >>",
         false, 8, 8, 1, 1, CsFamily::gray, 1},
    };
    // What the table refers to: object 5 turns /Width 5 0 R into 7, the /N 4 of stream 6 makes the
    // ICCBased space count as CMYK, and the resource name CS0 leads to DeviceCMYK with its 4
    // components.
    imgtest::Objects objs;
    objs.add(5, "7");
    objs.add_stream(6, "<< /N 4 >>", "profile");
    objs.colorspaces["CS0"] = "/DeviceCMYK";
    for (const ModelCase &c : cases) {
        SCOPED_TRACE(c.dict);
        PvTree t;
        int d = parse(c.dict, &t);
        ASSERT_GE(d, 0);
        Resolver r;
        r.src = objs.source();
        ImageInfo info;
        ASSERT_EQ(image_read(t, d, c.is_inline, &r, "img", &info), 0) << g_err;
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.bpc, c.bpc);
        EXPECT_EQ(image_ncomp(info), c.ncomp);
        EXPECT_EQ(info.cs.family, c.family);
        EXPECT_EQ(info.filters.size(), c.filters);
    }
    // The parameters of each filter land on that filter.
    PvTree t;
    Resolver r;
    r.src = objs.source();
    ImageInfo info;
    // cases[1] here and cases[8] below pick rows by position, so a row added or moved above them
    // changes what is tested. The same info is filled again and again, and the checks on
    // filters[0] and filters[1] need each read to replace the filters of the one before.
    ASSERT_EQ(image_read(t, parse(cases[1].dict, &t), true, &r, "img", &info), 0);
    // The null in /DP belongs to /AHx, which therefore keeps predictor 1, meaning no prediction.
    EXPECT_EQ(info.filters[0].predictor, 1);
    EXPECT_EQ(info.filters[1].predictor, 15);
    EXPECT_EQ(info.filters[1].columns, 3);
    // One dictionary for two filters: each reads what it knows.
    ASSERT_EQ(image_read(t, parse("<< /W 3 /H 2 /BPC 8 /CS /G /F [/AHx /Fl] /DP << /Predictor 12 /Columns 3 >> >>", &t),
                         true, &r, "img", &info),
              0);
    EXPECT_EQ(info.filters[1].predictor, 12);
    ASSERT_EQ(image_read(t, parse(cases[8].dict, &t), false, &r, "img", &info), 0);
    EXPECT_EQ(info.filters[0].ccitt.k, -1);
    EXPECT_TRUE(info.filters[0].ccitt.black_is_1);
    // An Indexed palette shorter than hival + 1 entries is padded with zeros.
    ASSERT_EQ(image_read(t, parse("<< /W 1 /H 1 /BPC 8 /CS [/I /RGB 255 <ffffff>] >>", &t), true, &r, "img", &info), 0);
    EXPECT_TRUE(info.cs.palette_short);
    // hival 255 means 256 entries of 3 RGB bytes, 768 in all. The dictionary gives only entry 0,
    // so byte 2 is the last one given and byte 3 the first of the padding.
    ASSERT_EQ(info.cs.palette.size(), 768u);
    EXPECT_EQ(info.cs.palette[2], 0xFF);
    EXPECT_EQ(info.cs.palette[3], 0);
    // A /Decode of 64 numbers for one component: the first two are used.
    std::string dec = "<< /W 1 /H 1 /BPC 16 /CS /G /D [1 0";
    // 31 more pairs bring the array to 64 numbers. They run 0 1 while the first pair runs 1 0, so
    // taking any other pair would show in the checks.
    for (int i = 0; i < 31; i++) dec += " 0 1";
    dec += "] >>";
    ASSERT_EQ(image_read(t, parse(dec, &t), true, &r, "img", &info), 0);
    EXPECT_TRUE(info.has_decode);
    EXPECT_EQ(info.decode[0], 1);
    EXPECT_EQ(info.decode[1], 0);
}

// The messages are compared whole, so a change of wording has to be made here too. They begin with
// the label passed to image_read, and the \xE2\x80\x94 in them is a dash in UTF-8; the space after
// it also ends the last hex escape, which would otherwise swallow any hex digits that follow.
TEST(ImageModel, RefusesWhatItCannotRedact) {
    struct Bad {
        const char *dict;
        const char *message;
    };
    const Bad cases[] = {
        {"<< /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/FlateDecode /Frobnicate] >>",
         "page 3: image 12 uses /Frobnicate, which inkveil cannot redact \xE2\x80\x94 no output written"},
        {"<< /Width 2147483648 /Height 2147483648 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
         "page 3: image 12 is 2147483648 x 2147483648 samples, more than inkveil will decode (at most 16777216 a side) \xE2\x80\x94 no output written"},
        {"<< /Width 0 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
         "page 3: image 12 is 0 x 10 samples, more than inkveil will decode (at most 16777216 a side) \xE2\x80\x94 no output written"},
        {"<< /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "page 3: image 12 has no valid /Width and /Height \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 3 /ColorSpace /DeviceGray >>",
         "page 3: image 12 has 3 bits per component (1, 2, 4, 8 or 16 can be read) \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 >>", "page 3: image 12 has no /ColorSpace \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /Pattern >>",
         "page 3: image 12 has a colour space inkveil cannot read \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 9 0 R] >>",
         "page 3: image 12 has a colour space inkveil cannot read \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/DCTDecode /FlateDecode] >>",
         "page 3: image 12 applies /DCTDecode before another filter, which cannot be decoded \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode /DecodeParms << "
         "/Predictor 99 >> >>",
         "page 3: image 12 has a malformed /Filter or /DecodeParms entry \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /ImageMask true /BitsPerComponent 8 >>",
         "page 3: image 12 is an image mask with 8 bits per component (must be 1) \xE2\x80\x94 no output written"},
        {"<< /Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] >>",
         "page 3: image 12 is Indexed with 16 bits per component \xE2\x80\x94 no output written"},
    };
    // Left empty on purpose: the Indexed case takes its palette from 9 0 R, which leads nowhere,
    // and must be refused as an unreadable colour space.
    imgtest::Objects objs;
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.dict);
        PvTree t;
        int d = parse(c.dict, &t);
        // Each dictionary is well-formed, so the refusal has to come from image_read and not from
        // the parser.
        ASSERT_GE(d, 0);
        Resolver r;
        r.src = objs.source();
        ImageInfo info;
        EXPECT_EQ(image_read(t, d, false, &r, "page 3: image 12", &info), -1);
        EXPECT_STREQ(g_err, c.message);
    }
}

}  // namespace
