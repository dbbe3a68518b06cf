// Redaction of tiny images, one table row per bit depth, colour space and
// filter: the samples under the region must hold the fill value (the
// region's colour as the colour space stores it, through /Decode), every
// other sample must be as it was, and the new dictionary must describe the
// new data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "encoders.h"
#include "image/image_redact.h"
#include "image_support.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;

// Inflates n bytes of zlib data. The buffer has 16 bytes more than expected, so a result slightly
// too long still inflates and shows in the returned size; one longer still makes uncompress fail
// and is reported here.
std::string inflate_all(const uint8_t *d, int64_t n, size_t expect) {
    std::string out(expect + 16, '\0');
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &len, d, static_cast<uLong>(n)), Z_OK);
    out.resize(len);
    return out;
}

// Reads component c of the sample at x, y from packed rows of rb bytes, high bits first. With one
// component of 2 bits, x = 1 starts at bit 2, so the byte is shifted right by 8 - 2 - 2 = 4 and
// masked with 3. Depths under 8 must divide 8, since a sample is taken from a single byte.
uint32_t get(const std::string &rows, int64_t rb, int nc, int bpc, int64_t x, int64_t y, int c) {
    const uint8_t *row = reinterpret_cast<const uint8_t *>(rows.data()) + y * rb;
    const int64_t i = x * nc + c;
    if (bpc == 8) return row[i];
    // 16-bit samples are stored high byte first.
    if (bpc == 16) return (static_cast<uint32_t>(row[2 * i]) << 8) | row[2 * i + 1];
    const int64_t bit = i * bpc;
    return (row[bit >> 3] >> (8 - bpc - (bit & 7))) & ((1u << bpc) - 1);
}

// Repeatable noise from a linear congruential generator: the same seed gives the same bytes, so a
// failing row fails again. Unsigned arithmetic lets the product wrap.
std::string samples_of(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

enum class Enc { none, flate, ahx, a85, rl, lzw, png, tiff, a85_flate };

// row: bytes a row; nc and bpc: the samples' components and depth (the
// predictors' /Colors and /BitsPerComponent).
std::string encode(Enc e, const std::string &raw, size_t row, int nc, int bpc, std::string *filter) {
    // Whole bytes from one pixel to the same place in the next, at least 1: 16-bit RGB gives 6,
    // while 1-bit gray gives 0 and is raised to 1.
    const size_t bpp = static_cast<size_t>(nc * bpc / 8 > 0 ? nc * bpc / 8 : 1);
    // /Columns is worked back from the row's bytes, padding bits included: 18 bytes of 8-bit RGB
    // give 6, but the one byte of a 1-bit row gives 8. The bytes per row come out the same, which
    // is what the predictor works on. The closing >> ends the dictionary that the predictor cases
    // open.
    const std::string parms = " /Colors " + std::to_string(nc) + " /BitsPerComponent " + std::to_string(bpc) +
                              " /Columns " + std::to_string(row * 8 / static_cast<size_t>(nc * bpc)) + " >>";
    switch (e) {
    case Enc::none: *filter = ""; return raw;
    case Enc::flate: *filter = "/Filter /FlateDecode"; return testutil::zlib_compress(raw);
    case Enc::ahx: *filter = "/Filter /ASCIIHexDecode"; return imgtest::ahx_encode(raw);
    case Enc::a85: *filter = "/Filter /ASCII85Decode"; return imgtest::a85_encode(raw);
    case Enc::rl: *filter = "/Filter /RunLengthDecode"; return imgtest::rl_encode(raw);
    case Enc::lzw: *filter = "/Filter /LZWDecode"; return imgtest::lzw_encode(raw);
    case Enc::png:
        *filter = "/Filter /FlateDecode /DecodeParms << /Predictor 12" + parms;
        return testutil::zlib_compress(imgtest::png_predict(raw, row, bpp));
    case Enc::tiff:
        *filter = "/Filter /LZWDecode /DecodeParms << /Predictor 2" + parms;
        return imgtest::lzw_encode(imgtest::tiff_predict8(raw, row, bpp));
    // The /Filter array lists filters in decoding order, so the data is compressed first and put
    // into ASCII85 last.
    case Enc::a85_flate:
        *filter = "/Filter [/ASCII85Decode /FlateDecode]";
        return imgtest::a85_encode(testutil::zlib_compress(raw));
    }
    return raw;
}

struct Case {
    const char *name;
    std::string dict;  // entries besides /Width /Height /Filter /Length
    int nc;
    int bpc;
    Enc enc;
    // One stored value per component, already at the image's depth and passed through /Decode; for
    // Indexed spaces it is a palette index.
    std::vector<uint32_t> fill;
};

// The region is red; the image is 6 x 5 samples on a 6 x 5 point square, and
// the region covers columns 1..3 of rows 1..3.
TEST(ImageRedact, BlanksCoveredSamplesOnly) {
    // Gray fills are red's luma 0.299 times the largest sample: 76 of 255, 1 of 3, 4 of 15, 19595
    // of 65535. /Decode [1 0] turns it round, (1 - 0.299) * 255 = 179. Spot inks get full tint. In
    // Lab, 136 is a lightness of about 53 of 100, and 128 is the middle of the default a and b
    // ranges. In an image mask the fill is the bit that leaves the page unpainted, 1 by default
    // and 0 when /Decode is reversed.
    const std::vector<Case> cases = {
        {"gray8", "/ColorSpace /DeviceGray /BitsPerComponent 8", 1, 8, Enc::none, {76}},
        {"gray8 decode", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", 1, 8, Enc::flate, {179}},
        {"gray1", "/ColorSpace /DeviceGray /BitsPerComponent 1", 1, 1, Enc::ahx, {0}},
        {"gray2", "/ColorSpace /DeviceGray /BitsPerComponent 2", 1, 2, Enc::a85, {1}},
        {"gray4", "/ColorSpace /CalGray /BitsPerComponent 4", 1, 4, Enc::rl, {4}},
        {"gray16", "/ColorSpace /DeviceGray /BitsPerComponent 16", 1, 16, Enc::lzw, {19595}},
        {"rgb8", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 8, Enc::png, {255, 0, 0}},
        {"rgb16 png", "/ColorSpace /DeviceRGB /BitsPerComponent 16", 3, 16, Enc::png, {65535, 0, 0}},
        {"gray1 png", "/ColorSpace /DeviceGray /BitsPerComponent 1", 1, 1, Enc::png, {0}},
        {"rgb8 tiff", "/ColorSpace [/CalRGB << /WhitePoint [1 1 1] >>] /BitsPerComponent 8", 3, 8, Enc::tiff,
         {255, 0, 0}},
        {"rgb4", "/ColorSpace /DeviceRGB /BitsPerComponent 4", 3, 4, Enc::a85_flate, {15, 0, 0}},
        {"cmyk8", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 4, 8, Enc::flate, {0, 255, 255, 0}},
        {"cmyk16 decode", "/ColorSpace /DeviceCMYK /BitsPerComponent 16 /Decode [1 0 1 0 1 0 1 0]", 4, 16, Enc::flate,
         {65535, 0, 0, 65535}},
        {"icc3", "/ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8", 3, 8, Enc::flate, {255, 0, 0}},
        {"indexed2", "/ColorSpace [/Indexed /DeviceRGB 3 <000000 ff0000 ffffff 00ff00>] /BitsPerComponent 2", 1, 2,
         Enc::flate, {1}},
        {"indexed8 stream palette", "/ColorSpace [/Indexed /DeviceRGB 2 8 0 R] /BitsPerComponent 8", 1, 8, Enc::none,
         {2}},
        {"indexed cmyk", "/ColorSpace [/Indexed /DeviceCMYK 1 <00000000 00ffff00>] /BitsPerComponent 1", 1, 1,
         Enc::none, {1}},
        {"separation", "/ColorSpace [/Separation /Spot /DeviceCMYK 9 0 R] /BitsPerComponent 8", 1, 8, Enc::flate,
         {255}},
        {"devicen", "/ColorSpace [/DeviceN [/A /B] /DeviceCMYK 9 0 R] /BitsPerComponent 8", 2, 8, Enc::flate,
         {255, 255}},
        {"lab", "/ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] >>] /BitsPerComponent 8", 3, 8, Enc::flate,
         {136, 128, 128}},
        {"colorspace by reference", "/ColorSpace 10 0 R /BitsPerComponent 8", 1, 8, Enc::flate, {76}},
        {"image mask", "/ImageMask true", 1, 1, Enc::flate, {1}},
        {"image mask decode", "/ImageMask true /Decode [1 0]", 1, 1, Enc::flate, {0}},
    };
    // The object numbers must match the references in the table above: 7 for the ICC profile, 8
    // for the palette, 9 for the tint function and 10 for the colour space.
    imgtest::Objects objs;
    objs.add_stream(7, "<< /N 3 /Length 3 >>", "icc");
    // The palette holds black, white and F00000 but no exact red, so the row expects the nearest
    // entry, index 2. The explicit length 9 keeps the zero bytes in the string.
    objs.add_stream(8, "<< /Filter /FlateDecode >>", testutil::zlib_compress(std::string("\x00\x00\x00\xff\xff\xff\xf0\x00\x00", 9)));
    objs.add(9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
    objs.add(10, "[/DeviceGray]");
    const int64_t W = 6, H = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is padded to a whole byte: six 2-bit samples are 12 bits and take 2 bytes, six
        // 4-bit RGB pixels take 9.
        const int64_t rb = (W * c.nc * c.bpc + 7) / 8;
        // The noise must leave at least one covered sample unlike the fill, or the check on the
        // unredacted copy below would have nothing to find.
        const std::string raw = samples_of(static_cast<size_t>(rb * H), 99);
        std::string filter;
        const std::string data = encode(c.enc, raw, static_cast<size_t>(rb), c.nc, c.bpc, &filter);
        const std::string dict = "<< /Type /XObject /Subtype /Image /Width 6 /Height 5 " + c.dict + " " + filter +
                                 " /Length " + std::to_string(data.size()) + " >>";
        PvTree t;
        int root = pv_parse(reinterpret_cast<const uint8_t *>(dict.data()), static_cast<int64_t>(dict.size()), 0, &t, nullptr);
        ASSERT_GE(root, 0);
        Resolver r;
        r.src = objs.source();
        ImageBudget budget;
        // User space has y upwards while image rows run down from the top, so y 1.5 to 3.2 touches
        // rows 3, 2 and 1. Samples the region only partly touches count as covered: x 1.2 to 3.5
        // takes in columns 1 to 3.
        UserRect region{1.2, 1.5, 3.5, 3.2};
        ImageRedactJob job;
        job.tree = &t;
        job.dict = root;
        job.data = reinterpret_cast<const uint8_t *>(data.data());
        job.len = static_cast<int64_t>(data.size());
        // Scales the unit square of the image to 6 x 5 points, so one sample is one point wide and
        // high.
        const double ctm[6] = {6, 0, 0, 5, 0, 0};
        std::copy(ctm, ctm + 6, job.ctm);
        job.regions = &region;
        job.region_count = 1;
        job.rgb[0] = 1;
        job.resolver = &r;
        job.budget = &budget;
        // This text opens the error messages, which the end of the loop looks for.
        job.desc = "page 1: image 5";
        ImageRedactResult res;
        ASSERT_EQ(image_redact(job, &res), 1) << g_err;
        ASSERT_TRUE(res.image.changed);
        const std::string out = inflate_all(res.image.data.data, res.image.data.length, static_cast<size_t>(rb * H));
        // A predictor left in the output would add a tag byte to each of the 5 rows; those 5 bytes
        // fit the slack in inflate_all and are caught by this comparison.
        ASSERT_EQ(out.size(), static_cast<size_t>(rb * H));
        for (int64_t y = 0; y < H; y++)
            for (int64_t x = 0; x < W; x++) {
                const bool covered = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                for (int ch = 0; ch < c.nc; ch++) {
                    // Outside the region the value is compared with the samples before encoding,
                    // so each row also tests that its filter and predictor are undone correctly.
                    uint32_t want = covered ? c.fill[static_cast<size_t>(ch)] : get(raw, rb, c.nc, c.bpc, x, y, ch);
                    ASSERT_EQ(get(out, rb, c.nc, c.bpc, x, y, ch), want) << "x " << x << " y " << y << " c " << ch;
                }
            }
        const std::string &nd = res.image.dict;
        EXPECT_NE(nd.find("/Filter /FlateDecode"), std::string::npos) << nd;
        EXPECT_NE(nd.find("/Length " + std::to_string(res.image.data.length)), std::string::npos) << nd;
        // The new data has no predictor, so old parameters left behind would make a reader undo a
        // prediction that was never applied.
        EXPECT_EQ(nd.find("DecodeParms"), std::string::npos) << nd;
        EXPECT_EQ(nd.find("ASCII"), std::string::npos) << nd;
        EXPECT_NE(nd.find("/Width 6"), std::string::npos) << nd;
        EXPECT_EQ(nd.substr(0, 2), "<<");
        // The rest of the dictionary is as it was.
        EXPECT_NE(nd.find(c.dict.substr(0, c.dict.find(' '))), std::string::npos) << nd;

        // The read-back check passes the result, and fails the same
        // dictionary over the samples as they were.
        EXPECT_EQ(image_check(job, res), 0) << g_err;
        ImageRedactResult unredacted;
        unredacted.image.changed = true;
        unredacted.image.dict = nd;
        // Since nd declares plain Flate, the old samples are compressed that way here, not with
        // the filter of the table row.
        const std::string z = testutil::zlib_compress(raw);
        buf_bytes(&unredacted.image.data, z.data(), static_cast<int64_t>(z.size()));
        EXPECT_EQ(image_check(job, unredacted), -1);
        EXPECT_NE(std::string(g_err).find("page 1: image 5: "), std::string::npos) << g_err;
        EXPECT_NE(std::string(g_err).find(" samples under a region still hold other values after the redaction"),
                  std::string::npos)
            << g_err;
    }
}

// An image the region covers whole is written anew from the fill: its data
// is never decoded, so data no decoder could read does not stop it (and a
// huge scan costs no decoding). A region over part of it still needs the
// data, and fails on it.
TEST(ImageRedact, AnImageCoveredWholeIsNotDecoded) {
    struct Whole {
        const char *name;
        std::string dict;
        int nc;
        // The value of the first component, the only one this test compares; for RGB that is the
        // red channel.
        uint32_t fill;
    } cases[] = {
        {"flate", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", 1, 76},
        {"jpeg", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", 3, 255},
        {"mask", "/ImageMask true /Filter /FlateDecode", 1, 1},
    };
    imgtest::Objects objs;
    const std::string data = "no decoder reads this";
    for (const Whole &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dict = "<< /Type /XObject /Subtype /Image /Width 6 /Height 5 " + c.dict +
                                 " /Length " + std::to_string(data.size()) + " >>";
        PvTree t;
        int root = pv_parse(reinterpret_cast<const uint8_t *>(dict.data()), static_cast<int64_t>(dict.size()), 0, &t, nullptr);
        ASSERT_GE(root, 0);
        Resolver r;
        r.src = objs.source();
        // Both passes share the parsed dictionary and the resolver but get their own budget. In
        // the whole pass the regions overlap between y 2.9 and 3 and reach past the image's edges,
        // so no sample is missed.
        for (const bool whole : {true, false}) {
            ImageBudget budget;
            // Two regions that cover every sample together, neither alone
            // (one region over the whole image takes the one-sample way).
            const UserRect regions[2] = {whole ? UserRect{-1, -1, 7, 3} : UserRect{1.2, 1.5, 3.5, 3.2},
                                         whole ? UserRect{-1, 2.9, 7, 6} : UserRect{1.2, 1.5, 3.5, 3.2}};
            ImageRedactJob job;
            job.tree = &t;
            job.dict = root;
            job.data = reinterpret_cast<const uint8_t *>(data.data());
            job.len = static_cast<int64_t>(data.size());
            const double ctm[6] = {6, 0, 0, 5, 0, 0};
            std::copy(ctm, ctm + 6, job.ctm);
            job.regions = regions;
            // The partial pass lists the same rectangle twice, so both passes run with two
            // regions.
            job.region_count = 2;
            job.rgb[0] = 1;
            job.resolver = &r;
            job.budget = &budget;
            job.desc = "page 1: image 5";
            ImageRedactResult res;
            if (!whole) {
                // The samples outside the region can only come from the data, which cannot be
                // decoded, so the call must fail.
                EXPECT_EQ(image_redact(job, &res), -1);
                continue;
            }
            ASSERT_EQ(image_redact(job, &res), 1) << g_err;
            // The mask's dictionary gives no /BitsPerComponent; its samples are 1 bit deep.
            const int bpc = c.dict.find("ImageMask") != std::string::npos ? 1 : 8;
            const int64_t rb = (6 * c.nc * bpc + 7) / 8;
            const std::string out = inflate_all(res.image.data.data, res.image.data.length, static_cast<size_t>(rb * 5));
            // The image keeps its full 6 x 5 size here, unlike the one-sample replacement in the
            // next test.
            ASSERT_EQ(out.size(), static_cast<size_t>(rb * 5));
            for (int64_t y = 0; y < 5; y++)
                for (int64_t x = 0; x < 6; x++) ASSERT_EQ(get(out, rb, c.nc, bpc, x, y, 0), c.fill);
            // The old filter must give way to Flate, also where the image was a JPEG.
            EXPECT_NE(res.image.dict.find("/Filter /FlateDecode"), std::string::npos) << res.image.dict;
            EXPECT_EQ(image_check(job, res), 0) << g_err;
        }
    }
}

}  // namespace

// An image some place draws wholly under one region is written as one
// sample of the fill, its data never decoded: data that would fail, or
// pass the budget, does not matter then. JPEG 2000 data, which may decide
// its own colour space, is still decoded; so is an image that shows a
// row of samples beside the region.
TEST(ImageRedact, WhollyCoveredImageIsReplacedUndecoded) {
    struct Whole {
        const char *name;
        std::string dict, data;
        bool is_inline;
        std::vector<UserRect> regions;
        // What image_redact must return: 1 when the image was replaced, -1 when it had to be
        // decoded and could not be.
        int rc;
        std::string sample;  // the one sample written
    };
    // Reaches one point past the 10 x 10 point square on every side.
    const std::vector<UserRect> all = {{-1, -1, 11, 11}};
    // The exact fit puts the covering region second, so looking at the first one alone would not
    // do. The sliver leaves 0.5 point showing, less than a row of 10/9 points, and that is enough
    // to rule out the replacement. In the last row the samples are 2.5 points high and the region
    // stops at 7, so the top row, from 7.5 to 10, is untouched. The stencil's sample is a single 1
    // bit at the top of its byte, hence 80 in hex.
    const std::vector<Whole> cases = {
        {"3 GB of RGB that is no Flate", "<< /Width 30000 /Height 30000 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode >>",
         "not flate", false, all, 1, std::string("\xFF\x00\x00", 3)},
        {"an exact fit, two regions", "<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "", false,
         {{5, 5, 6, 6}, {0, 0, 10, 10}}, 1, "\x4C"},
        {"inline, abbreviated", "<< /W 4 /H 4 /BPC 8 /CS /G /F /Fl >>", "junk", true, all, 1, "\x4C"},
        {"stencil", "<< /Width 900 /Height 900 /ImageMask true /Filter /CCITTFaxDecode >>", "", false, all, 1, "\x80"},
        {"JPEG 2000", "<< /Width 9000 /Height 9000 /Filter /JPXDecode >>", "junk", false, all, -1, ""},
        {"a filter inkveil does not know", "<< /Width 9 /Height 9 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /Frobnicate >>",
         "junk", false, all, 1, "\x4C"},
        {"the same, a sliver showing", "<< /Width 9 /Height 9 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /Frobnicate >>", "junk",
         false, {{0, 0, 10, 9.5}}, -1, ""},
        {"a row shows", "<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>", "junk", false,
         {{0, 0, 10, 7}}, -1, ""},
    };
    // Stays empty, as the dictionaries hold no references.
    imgtest::Objects objs;
    for (const Whole &w : cases) {
        SCOPED_TRACE(w.name);
        // A new one for each row: its job points into its own tree, regions and budget, so it must
        // live until image_check has run.
        imgtest::Redaction r;
        imgtest::redact(&r, w.dict, w.data, objs, {10, 0, 0, 10, 0, 0}, w.regions, w.is_inline);
        ASSERT_EQ(r.rc, w.rc) << g_err;
        // A failed call leaves no image to look at.
        if (w.rc != 1) continue;
        const std::string &d = r.result.image.dict;
        // An inline image keeps its abbreviated keys, so the new size is looked for under the
        // short names.
        EXPECT_NE(d.find(w.is_inline ? "/W 1" : "/Width 1"), std::string::npos) << d;
        EXPECT_NE(d.find(w.is_inline ? "/H 1" : "/Height 1"), std::string::npos) << d;
        if (w.is_inline) {
            // Inline data is wrapped in ASCII85 around the Flate data, which inflate_all cannot
            // read, so these rows end with the dictionary.
            EXPECT_NE(d.find("[/A85 /Fl]"), std::string::npos) << d;
            continue;
        }
        // The expected length is that of a single pixel, 1 byte for gray or a stencil and 3 for
        // RGB, whatever size the image had.
        EXPECT_EQ(inflate_all(r.result.image.data.data, r.result.image.data.length, w.sample.size()), w.sample);
        EXPECT_EQ(image_check(r.job, r.result), 0) << g_err;
    }
}
