// Redaction beyond the plain sample table: soft masks and masks blanked over
// the same area, inline images, CCITT and JPEG 2000 data written back with
// Flate, and the hostile cases (data shorter than the image, fax data that
// never ends, sizes past the budget, short palettes).
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "encoders.h"
#include "decode/ascii_decode.h"
#include "image/jpeg.h"
#include "image_support.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;
using imgtest::Objects;
using imgtest::Redaction;

std::string inflated(const GrowBuf &b, size_t cap) {
    std::string out(cap + 64, '\0');
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &len, b.data, static_cast<uLong>(b.length)), Z_OK);
    out.resize(len);
    return out;
}

int bit(const std::string &rows, int64_t rb, int64_t x, int64_t y) {
    return (static_cast<uint8_t>(rows[static_cast<size_t>(y * rb + x / 8)]) >> (7 - x % 8)) & 1;
}

TEST(ImageMasks, SoftMaskAndMaskBlankedOverTheSameArea) {
    Objects objs;
    // An 8 x 8 soft mask of mid grey, and a 2 x 2 stencil mask that paints
    // nothing, for a 4 x 4 image on a 4 x 4 square; the region is the left
    // half.
    objs.add_stream(20, "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                        "/Filter /FlateDecode >>",
                    testutil::zlib_compress(std::string(64, '\x80')));
    objs.add_stream(21, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true >>", std::string(2, '\xFF'));
    const std::string raw(16, '\x40');
    Redaction r;
    imgtest::redact(&r, "<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask 20 0 R /Mask 21 0 R >>",
                    raw, objs, {4, 0, 0, 4, 0, 0}, {{0, 0, 2, 4}});
    ASSERT_EQ(r.rc, 1) << g_err;
    ASSERT_TRUE(r.result.smask.changed);
    EXPECT_EQ(r.result.smask.num, 20);
    const std::string sm = inflated(r.result.smask.data, 64);
    ASSERT_EQ(sm.size(), 64u);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(static_cast<uint8_t>(sm[static_cast<size_t>(y * 8 + x)]), x < 4 ? 255 : 128);
    ASSERT_TRUE(r.result.mask.changed);
    EXPECT_EQ(r.result.mask.num, 21);
    const std::string mk = inflated(r.result.mask.data, 2);
    ASSERT_EQ(mk.size(), 2u);
    // Left column paints (0), right column still paints nothing (1).
    for (int y = 0; y < 2; y++) {
        EXPECT_EQ(bit(mk, 1, 0, y), 0);
        EXPECT_EQ(bit(mk, 1, 1, y), 1);
    }
    EXPECT_NE(r.result.smask.dict.find("/ColorSpace /DeviceGray"), std::string::npos);
    // The read-back check looks at the masks too.
    ImageRedactJob check_job;
    check_job.tree = &r.tree;
    check_job.dict = 0;
    const double unit[6] = {4, 0, 0, 4, 0, 0};
    std::copy(unit, unit + 6, check_job.ctm);
    UserRect left{0, 0, 2, 4};
    check_job.regions = &left;
    check_job.region_count = 1;
    check_job.rgb[0] = 1;
    check_job.resolver = &r.resolver;
    check_job.budget = &r.budget;
    check_job.desc = "page 1: image 5";
    EXPECT_EQ(image_check(check_job, r.result), 0) << g_err;
    ImageRedactResult stale;
    stale.smask.changed = true;
    stale.smask.dict = r.result.smask.dict;
    const std::string grey = testutil::zlib_compress(std::string(64, '\x80'));
    buf_bytes(&stale.smask.data, grey.data(), static_cast<int64_t>(grey.size()));
    EXPECT_EQ(image_check(check_job, stale), -1);
    EXPECT_STREQ(g_err, "page 1: image 5: 32 samples of its soft mask under a region still hold other values after the "
                        "redaction \xE2\x80\x94 no output written");
    // Without new numbers the image keeps naming its masks as they were.
    EXPECT_NE(r.result.image.dict.find("/SMask 20 0 R"), std::string::npos);

    // With new numbers (the masks of a copy) it names those.
    Redaction r2;
    int root = pv_parse(reinterpret_cast<const uint8_t *>("<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask 20 0 R /Mask 21 0 R >>"),
                        96, 0, &r2.tree, nullptr);
    ASSERT_GE(root, 0);
    r2.resolver.src = objs.source();
    ImageRedactJob job;
    job.tree = &r2.tree;
    job.dict = root;
    job.data = reinterpret_cast<const uint8_t *>(raw.data());
    job.len = 16;
    const double ctm[6] = {4, 0, 0, 4, 0, 0};
    std::copy(ctm, ctm + 6, job.ctm);
    UserRect reg{0, 0, 2, 4};
    job.regions = &reg;
    job.region_count = 1;
    job.resolver = &r2.resolver;
    job.budget = &r2.budget;
    job.smask_num_out = 33;
    job.mask_num_out = 34;
    ASSERT_EQ(image_redact(job, &r2.result), 1) << g_err;
    EXPECT_NE(r2.result.image.dict.find("/SMask 33 0 R"), std::string::npos) << r2.result.image.dict;
    EXPECT_NE(r2.result.image.dict.find("/Mask 34 0 R"), std::string::npos) << r2.result.image.dict;

    // A colour-key /Mask needs nothing.
    Redaction r3;
    imgtest::redact(&r3, "<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Mask [0 10] >>", raw, objs,
                    {4, 0, 0, 4, 0, 0}, {{0, 0, 2, 4}});
    ASSERT_EQ(r3.rc, 1) << g_err;
    EXPECT_FALSE(r3.result.mask.changed);
    EXPECT_NE(r3.result.image.dict.find("/Mask [0 10]"), std::string::npos);
}

TEST(ImageRedactInline, WritesAbbreviatedKeys) {
    Objects objs;
    Redaction r;
    imgtest::redact(&r, "<< /W 4 /H 2 /BPC 8 /CS /G /F /AHx /DP null /I true >>", imgtest::ahx_encode(std::string(8, 'A')),
                    objs, {4, 0, 0, 2, 0, 0}, {{0, 0, 1, 2}}, true);
    ASSERT_EQ(r.rc, 1) << g_err;
    const std::string &d = r.result.image.dict;
    EXPECT_EQ(d.find("<<"), std::string::npos) << d;
    EXPECT_NE(d.find("/F [/A85 /Fl]"), std::string::npos) << d;
    EXPECT_EQ(d.find("AHx"), std::string::npos) << d;
    EXPECT_EQ(d.find("/DP"), std::string::npos) << d;
    EXPECT_EQ(d.find("Length"), std::string::npos) << d;
    EXPECT_NE(d.find("/I true"), std::string::npos) << d;
    // The data is base-85 text: no white space, so no "EI" a reader could
    // take for the end; it decodes to the blanked samples.
    const std::string text(reinterpret_cast<char *>(r.result.image.data.data),
                           static_cast<size_t>(r.result.image.data.length));
    EXPECT_EQ(text.find_first_of(" \t\r\n\f"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "~>");
    std::vector<uint8_t> raw(text.size());
    int64_t raw_len = 0;
    ASSERT_EQ(ascii85_decode(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()), raw.data(),
                             static_cast<int64_t>(raw.size()), &raw_len),
              0);
    GrowBuf flate;
    buf_bytes(&flate, raw.data(), raw_len);
    EXPECT_EQ(inflated(flate, 8), std::string("\x4c") + "AAA" + "\x4c" + "AAA");
    EXPECT_EQ(image_check(r.job, r.result), 0) << g_err;

    // An inline JPEG stays JPEG, under base-85 too.
    Redaction j;
    imgtest::redact(&j, "<< /W 24 /H 16 /BPC 8 /CS /RGB /F /DCT /DP << /ColorTransform 1 >> >>",
                    imgtest::read_fixture("seed_rgb.jpg"), objs, {24, 0, 0, 16, 0, 0}, {{0, 0, 8, 8}}, true);
    ASSERT_EQ(j.rc, 1) << g_err;
    EXPECT_NE(j.result.image.dict.find("/F [/A85 /DCT] /DP [null << /ColorTransform 1 >>]"), std::string::npos)
        << j.result.image.dict;
    EXPECT_EQ(image_check(j.job, j.result), 0) << g_err;
}

TEST(ImageRedactCodecs, CcittWrittenBackWithFlate) {
    const std::string g4 = imgtest::read_fixture("ccitt_im_g4.bin");
    const imgtest::Pbm pbm = imgtest::read_pbm(imgtest::read_fixture("ccitt_im.pbm"));
    Objects objs;
    Redaction r;
    // 203 x 97 samples on a square of the same size in points; the region
    // covers columns 50..99 and rows (from the top) 20..59.
    imgtest::redact(&r,
                    "<< /Width 203 /Height 97 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                    "/DecodeParms << /K -1 /Columns 203 /Rows 97 >> >>",
                    g4, objs, {203, 0, 0, 97, 0, 0}, {{50, 97 - 60, 100, 97 - 20}});
    ASSERT_EQ(r.rc, 1) << g_err;
    const int64_t rb = 26;
    const std::string out = inflated(r.result.image.data, static_cast<size_t>(rb * 97));
    ASSERT_EQ(out.size(), static_cast<size_t>(rb * 97));
    for (int y = 0; y < 97; y++)
        for (int x = 0; x < 203; x++) {
            const bool covered = x >= 50 && x < 100 && y >= 20 && y < 60;
            // Red is dark: the covered samples are black (0).
            const int want = covered ? 0 : !bit(pbm.rows, rb, x, y);
            ASSERT_EQ(bit(out, rb, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(r.result.image.dict.find("DecodeParms"), std::string::npos);
    EXPECT_EQ(r.result.image.dict.find("CCITT"), std::string::npos);
}

TEST(ImageRedactCodecs, JpxWrittenBackLosslesslyWithFlate) {
    struct J {
        const char *file;
        const char *ppm;
        const char *dict;
        int nc, bpc;
    };
    const J cases[] = {
        {"jpx_rgb.jp2", "jpx_rgb.ppm", "<< /Width 21 /Height 13 /Filter /JPXDecode >>", 3, 8},
        {"jpx_gray16.j2k", "jpx_gray16.pgm", "<< /Width 17 /Height 11 /ColorSpace /DeviceGray /Filter /JPXDecode >>", 1, 16},
    };
    for (const J &j : cases) {
        SCOPED_TRACE(j.file);
        const std::string data = imgtest::read_fixture(j.file);
        std::string pnm = imgtest::read_fixture(j.ppm);
        // Width, height and maximum, then the samples.
        size_t pos = 2;
        int nums[3];
        for (int &n : nums) {
            while (isspace(static_cast<unsigned char>(pnm[pos]))) pos++;
            n = 0;
            while (isdigit(static_cast<unsigned char>(pnm[pos]))) n = n * 10 + (pnm[pos++] - '0');
        }
        pos++;
        const std::string want = pnm.substr(pos);
        const int w = nums[0], h = nums[1];
        Objects objs;
        Redaction r;
        imgtest::redact(&r, j.dict, data, objs, {static_cast<double>(w), 0, 0, static_cast<double>(h), 0, 0},
                        {{0, static_cast<double>(h) - 4, 5, static_cast<double>(h)}});
        ASSERT_EQ(r.rc, 1) << g_err;
        const size_t bytes = static_cast<size_t>(w * h * j.nc * j.bpc / 8);
        const std::string out = inflated(r.result.image.data, bytes);
        ASSERT_EQ(out.size(), bytes);
        const int per = j.nc * j.bpc / 8;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t at = static_cast<size_t>((y * w + x) * per);
                if (x < 5 && y < 4) {
                    if (j.nc == 3) EXPECT_EQ(out.substr(at, 3), std::string("\xff\x00\x00", 3));
                    else EXPECT_EQ(out.substr(at, 2), "\x4c\x8b");  // 0.299 of 65535
                } else {
                    ASSERT_EQ(out.substr(at, static_cast<size_t>(per)), want.substr(at, static_cast<size_t>(per)))
                        << x << "," << y;
                }
            }
        const std::string &d = r.result.image.dict;
        EXPECT_NE(d.find("/Filter /FlateDecode"), std::string::npos) << d;
        EXPECT_NE(d.find("/BitsPerComponent " + std::to_string(j.bpc)), std::string::npos) << d;
        EXPECT_NE(d.find(j.nc == 3 ? "/ColorSpace /DeviceRGB" : "/ColorSpace /DeviceGray"), std::string::npos) << d;
    }
}

// JPEG data behind another filter (as some writers wrap it in base-85)
// comes out as plain JPEG, under /DCTDecode alone; /ColorTransform is kept.
TEST(ImageRedactCodecs, WrappedJpegComesOutPlain) {
    const std::string jpg = imgtest::read_fixture("seed_rgb.jpg");
    Objects objs;
    Redaction r;
    imgtest::redact(&r,
                    "<< /Width 24 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [/A85 /DCTDecode] "
                    "/DecodeParms [null << /ColorTransform 1 >>] >>",
                    imgtest::a85_encode(jpg), objs, {24, 0, 0, 16, 0, 0}, {{0, 0, 8, 8}});
    ASSERT_EQ(r.rc, 1) << g_err;
    const std::string &d = r.result.image.dict;
    EXPECT_NE(d.find("/Filter /DCTDecode"), std::string::npos) << d;
    EXPECT_NE(d.find("/DecodeParms << /ColorTransform 1 >>"), std::string::npos) << d;
    EXPECT_EQ(d.find("A85"), std::string::npos) << d;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(r.result.image.data.data), 2), "\xFF\xD8");
}

// A dictionary that gives other dimensions than its JPEG data: the data's
// own grid is what readers show, so that is the grid redacted and checked.
TEST(ImageRedactCodecs, JpegThatLiesAboutItsSize) {
    const std::string jpg = imgtest::read_fixture("seed_rgb.jpg");  // 24 x 16
    Objects objs;
    Redaction r;
    imgtest::redact(&r, "<< /Width 1000 /Height 1000 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                    jpg, objs, {24, 0, 0, 16, 0, 0}, {{0, 8, 8, 16}});
    ASSERT_EQ(r.rc, 1) << g_err;
    ImageRedactJob job;
    job.tree = &r.tree;
    job.dict = 0;
    const double ctm[6] = {24, 0, 0, 16, 0, 0};
    std::copy(ctm, ctm + 6, job.ctm);
    UserRect reg{0, 8, 8, 16};
    job.regions = &reg;
    job.region_count = 1;
    job.rgb[0] = 1;
    job.resolver = &r.resolver;
    job.budget = &r.budget;
    EXPECT_EQ(image_check(job, r.result), 0) << g_err;
    Samples s;
    ImageBudget b;
    ASSERT_EQ(jpeg_decode_samples(r.result.image.data.data, r.result.image.data.length, -1, &b, "x", &s), 0);
    EXPECT_EQ(s.width, 24);
    EXPECT_EQ(s.height, 16);
}

// One image drawn at two places (two pages, say), each with its own region:
// the samples either place covers are blanked, and the read-back check
// looks at both.
TEST(ImageRedactPlaces, EveryPlaceCounts) {
    Objects objs;
    Redaction r;
    ImagePlace second;
    // The second place draws the image at (100, 100), 8 x 2 points; its
    // region covers the right quarter.
    const double ctm2[6] = {8, 0, 0, 2, 100, 100};
    std::copy(ctm2, ctm2 + 6, second.ctm);
    UserRect right{106, 99, 120, 103};
    second.regions = &right;
    second.region_count = 1;
    r.job.more_places = &second;
    r.job.more_count = 1;
    // The first place: the image on an 8 x 2 square at the origin, the left
    // quarter covered.
    int root = pv_parse(reinterpret_cast<const uint8_t *>("<< /Width 8 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>"),
                        68, 0, &r.tree, nullptr);
    ASSERT_GE(root, 0);
    r.resolver.src = objs.source();
    const std::string raw(16, '\x80');
    r.job.tree = &r.tree;
    r.job.dict = root;
    r.job.data = reinterpret_cast<const uint8_t *>(raw.data());
    r.job.len = 16;
    const double ctm1[6] = {8, 0, 0, 2, 0, 0};
    std::copy(ctm1, ctm1 + 6, r.job.ctm);
    r.regions = {{-1, -1, 2, 3}};
    r.job.regions = r.regions.data();
    r.job.region_count = 1;
    r.job.resolver = &r.resolver;
    r.job.budget = &r.budget;
    ASSERT_EQ(image_redact(r.job, &r.result), 1) << g_err;
    const std::string out = inflated(r.result.image.data, 16);
    EXPECT_EQ(out, std::string("\0\0\x80\x80\x80\x80\0\0\0\0\x80\x80\x80\x80\0\0", 16));
    EXPECT_EQ(image_check(r.job, r.result), 0) << g_err;
    // A result that blanked only the first place fails the check at the
    // second.
    ImageRedactResult half;
    half.image.changed = true;
    half.image.dict = r.result.image.dict;
    const std::string z = testutil::zlib_compress(std::string("\0\0\x80\x80\x80\x80\x80\x80\0\0\x80\x80\x80\x80\x80\x80", 16));
    buf_bytes(&half.image.data, z.data(), static_cast<int64_t>(z.size()));
    EXPECT_EQ(image_check(r.job, half), -1);
}

TEST(ImageRedactHostile, BoundedAndClear) {
    Objects objs;
    // Data shorter than the image: the missing samples are written as zero.
    {
        Redaction r;
        imgtest::redact(&r, "<< /Width 6 /Height 5 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 10 >>",
                        std::string(10, '\x77'), objs, {6, 0, 0, 5, 0, 0}, {{0, 0, 1, 1}});
        ASSERT_EQ(r.rc, 1) << g_err;
        const std::string out = inflated(r.result.image.data, 30);
        ASSERT_EQ(out.size(), 30u);
        EXPECT_EQ(out.substr(0, 10), std::string(10, '\x77'));
        EXPECT_EQ(out.substr(10, 14), std::string(14, '\0'));
        EXPECT_EQ(out[24], '\x4c');  // bottom-left sample, under the region
    }
    // Fax data that never ends, with no /Rows: it stops at the image height.
    {
        Redaction r;
        imgtest::redact(&r,
                        "<< /Width 1000 /Height 2000 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                        "/DecodeParms << /K -1 /Columns 1000 >> >>",
                        std::string(1 << 20, '\xFF'), objs, {100, 0, 0, 200, 0, 0}, {{0, 0, 10, 10}});
        ASSERT_EQ(r.rc, 1) << g_err;
        EXPECT_EQ(inflated(r.result.image.data, 125 * 2000).size(), 125u * 2000);
    }
    // Past the per-image budget: refused before anything is decoded.
    {
        Redaction r;
        imgtest::redact(&r, "<< /Width 16777216 /Height 16777216 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", "", objs,
                        {100, 0, 0, 100, 0, 0}, {{0, 0, 10, 10}}, false, "page 3: image 12");
        EXPECT_EQ(r.rc, -1);
        EXPECT_NE(std::string(g_err).find("page 3: image 12 needs more bytes of samples than inkveil decodes for one image"),
                  std::string::npos)
            << g_err;
    }
    // Past the operation's total: two images of 600 KB under a 1 MB budget.
    {
        Redaction r;
        r.budget.total = 1 << 20;
        imgtest::redact(&r, "<< /Width 1000 /Height 600 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "", objs,
                        {100, 0, 0, 100, 0, 0}, {{0, 0, 10, 10}});
        ASSERT_EQ(r.rc, 1) << g_err;
        ImageRedactResult again;
        ImageRedactJob job;
        job.tree = &r.tree;
        job.dict = 0;
        const double ctm[6] = {100, 0, 0, 100, 0, 0};
        std::copy(ctm, ctm + 6, job.ctm);
        UserRect reg{0, 0, 10, 10};
        job.regions = &reg;
        job.region_count = 1;
        job.resolver = &r.resolver;
        job.budget = &r.budget;
        job.desc = "page 9: image 4";
        EXPECT_EQ(image_redact(job, &again), -1);
        EXPECT_NE(std::string(g_err).find("page 9: image 4 needs 600000 bytes of samples, more than is left"), std::string::npos)
            << g_err;
    }
    // A palette shorter than hival: the padded entries are black, so red's
    // nearest is the one real entry or black.
    {
        Redaction r;
        imgtest::redact(&r, "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 200 <00ff00>] >>",
                        std::string("\x05\x06", 2), objs, {2, 0, 0, 1, 0, 0}, {{0, 0, 1, 1}});
        ASSERT_EQ(r.rc, 1) << g_err;
        const std::string out = inflated(r.result.image.data, 2);
        EXPECT_EQ(out, std::string("\x01\x06", 2));
    }
    // 16-bit samples with a /Decode of 64 numbers: the first pair governs.
    {
        std::string dec = "[1 0";
        for (int i = 0; i < 31; i++) dec += " 0 1";
        dec += "]";
        Redaction r;
        imgtest::redact(&r, "<< /Width 2 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray /Decode " + dec + " >>",
                        std::string(4, '\x10'), objs, {2, 0, 0, 1, 0, 0}, {{0, 0, 1, 1}});
        ASSERT_EQ(r.rc, 1) << g_err;
        const std::string out = inflated(r.result.image.data, 4);
        // 1 - 0.299 of 65535 = 45940 = 0xB374.
        EXPECT_EQ(out, std::string("\xb3\x74\x10\x10", 4));
    }
    // Not covered: not even read, so a filter inkveil cannot decode does
    // not matter.
    {
        Redaction r;
        imgtest::redact(&r, "<< /Width 2 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /Frobnicate >>",
                        "x", objs, {2, 0, 0, 1, 0, 0}, {{5, 5, 6, 6}});
        EXPECT_EQ(r.rc, 0) << g_err;
    }
    // Not covered: nothing decoded, nothing written.
    {
        Redaction r;
        imgtest::redact(&r, "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                        "garbage", objs, {2, 0, 0, 1, 0, 0}, {{5, 5, 6, 6}});
        EXPECT_EQ(r.rc, 0);
        EXPECT_FALSE(r.result.image.changed);
    }
    // Damaged compressed data fails with the filter named.
    {
        Redaction r;
        imgtest::redact(&r, "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                        "garbage", objs, {2, 0, 0, 1, 0, 0}, {{0, 0, 1, 1}}, false, "page 2: image 8");
        EXPECT_EQ(r.rc, -1);
        EXPECT_STREQ(g_err, "page 2: image 8 could not be decompressed (/FlateDecode) \xE2\x80\x94 no output written");
    }
}

}  // namespace
