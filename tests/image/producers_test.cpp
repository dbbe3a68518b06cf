// Images as real producers write them (img2pdf and Ghostscript's pdfwrite,
// see fixtures/producers/make_producers.py): each file's image is decoded
// with inkveil's own code and compared with what poppler's pdfimages made
// of it; then it is redacted, read back, and its samples outside the region
// must be what they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "image/image_redact.h"
#include "image_support.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"

namespace {

using namespace inkveil;

// Each fixture goes through loading, object search, image_read and image_decode, and as_pnm then
// lays the samples out like the raster that read_pnm takes from the reference file, so the two can
// be compared byte by byte. The same parsed object, resolver and budget then feed image_redact and
// image_check. Unless the last filter is DCT, the new dictionary and data are decoded again and
// held against the samples of the first decode, which must therefore stay unchanged until the end.
struct Pnm {
    char kind = 0;  // '4' bitmap (1 = black) or '6' RGB
    int w = 0, h = 0;
    std::string data;
};

// Expects a complete header without comment lines, since only whitespace and digits are stepped
// over.
Pnm read_pnm(const std::string &s) {
    Pnm p;
    p.kind = s[1];
    size_t pos = 2;
    int nums[3] = {0, 0, 0};
    // A P4 header ends after width and height; P6 adds a maximum value, read only to get past it.
    const int count = p.kind == '4' ? 2 : 3;
    for (int i = 0; i < count; i++) {
        while (isspace(static_cast<unsigned char>(s[pos]))) pos++;
        while (isdigit(static_cast<unsigned char>(s[pos]))) nums[i] = nums[i] * 10 + (s[pos++] - '0');
    }
    // Exactly one whitespace byte ends the header. Skipping more could eat raster bytes that
    // happen to look like whitespace.
    pos++;
    p.w = nums[0];
    p.h = nums[1];
    p.data = s.substr(pos);
    return p;
}

// The decoded samples as pdfimages writes them: 8-bit RGB, or a bitmap.
std::string as_pnm(const ImageInfo &info, const Samples &s) {
    std::string out;
    // One-bit indexed images take the RGB path, because their two palette entries can be any
    // colours.
    if (s.bpc == 1 && s.ncomp == 1 && info.cs.family != CsFamily::indexed) {
        const int64_t rb = (s.width + 7) / 8;
        out.assign(static_cast<size_t>(rb * s.height), '\0');
        for (int64_t y = 0; y < s.height; y++)
            for (int64_t x = 0; x < s.width; x++) {
                // The decode array maps 0 to its first entry and 1 to its second, so with [1 0] a
                // 0 sample becomes 1, which is white and leaves the bit clear.
                double v = info.decode[0] + sample_get(s, x, y, 0) * (info.decode[1] - info.decode[0]);
                // The leftmost pixel is the high bit: x = 10 sets 0x20 in the row's second byte.
                if (v < 0.5) out[static_cast<size_t>(y * rb + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        return out;
    }
    for (int64_t y = 0; y < s.height; y++)
        for (int64_t x = 0; x < s.width; x++) {
            uint32_t rgb[3];
            if (info.cs.family == CsFamily::indexed) {
                const uint32_t i = sample_get(s, x, y, 0);
                for (int c = 0; c < 3; c++) rgb[c] = info.cs.palette[static_cast<size_t>(i * 3 + static_cast<uint32_t>(c))];
            } else {
                for (int c = 0; c < 3; c++) {
                    // A single component is repeated in all three channels, giving gray as RGB.
                    uint32_t v = sample_get(s, x, y, s.ncomp == 1 ? 0 : c);
                    // Sixteen-bit samples keep their high byte without rounding, so 0x12FF becomes
                    // 0x12.
                    rgb[c] = s.bpc == 16 ? v >> 8 : v;
                }
            }
            for (uint32_t v : rgb) out += static_cast<char>(v);
        }
    return out;
}

TEST(RealProducers, DecodeAsPopplerDoesAndRedactCleanly) {
    const char *files[] = {"i2p_rgb_png", "i2p_rgb16_png", "i2p_gray_png", "i2p_pal_png", "i2p_bw_tif",
                           "i2p_rgb_jpg", "i2p_gray_jpg", "i2p_rgb_jp2", "gs_rgb_flate", "gs_rgb_dct",
                           "gs_bw_ccitt", "gs_bw_rl"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const std::string dir = std::string(INKVEIL_IMAGE_FIXTURES) + "/producers/";
        Document doc;
        ASSERT_EQ(doc_load((dir + name + ".pdf").c_str(), &doc), 0) << g_err;
        int64_t num = 0;
        // Stops at the first image; num staying 0 means none was found.
        for (int32_t i = 0; i < doc.object_count && num == 0; i++)
            if (obj_name_is(&doc, &doc.objects[i], "Subtype", "Image")) num = doc.objects[i].num;
        ASSERT_GT(num, 0);
        Resolver r;
        r.src = doc_source(&doc);
        const ParsedObj *p = resolve_obj(&r, num);
        ASSERT_NE(p, nullptr);
        ImageInfo info;
        ASSERT_EQ(image_read(p->tree, p->root, false, &r, name, &info), 0) << g_err;
        ImageBudget budget;
        Samples s;
        ASSERT_EQ(image_decode(info, p->stream, p->stream_len, &budget, name, &s), 0) << g_err;
        EXPECT_FALSE(s.short_data);
        // The extension must follow the same split as as_pnm, or the two layouts would not match.
        const Pnm want = read_pnm(imgtest::read_fixture(std::string("producers/") + name + (info.bpc == 1 && info.cs.family != CsFamily::indexed ? ".pbm" : ".ppm")));
        ASSERT_EQ(want.w, s.width);
        ASSERT_EQ(want.h, s.height);
        const std::string got = as_pnm(info, s);
        ASSERT_EQ(got.size(), want.data.size());
        // A bitmap row's padding bits are not samples (pdfimages sets them).
        std::string expect = want.data;
        // For width 10 the mask is 0xC0, keeping the last byte's two real pixels. At a multiple of
        // 8 the mask would come out as 0 and wipe eight real pixels, hence the test.
        if (want.kind == '4' && s.width % 8 != 0) {
            const int64_t rb = (s.width + 7) / 8;
            for (int64_t y = 0; y < s.height; y++)
                expect[static_cast<size_t>(y * rb + rb - 1)] &= static_cast<char>(0xFF << (8 - s.width % 8));
        }
        int worst = 0;
        for (size_t i = 0; i < got.size(); i++)
            worst = std::max(worst, std::abs(static_cast<uint8_t>(got[i]) - static_cast<uint8_t>(expect[i])));
        // Both decode JPEG through the same library, but may pick another
        // inverse transform.
        EXPECT_LE(worst, info.filters.back().kind == FilterKind::dct ? 3 : 0);

        // Redacted under a region over the middle third of the image, placed
        // one point a sample: read back clean, and lossless images keep every
        // sample outside the region.
        ImageRedactJob job;
        // The job holds pointers to the tree, the region, the resolver and the budget, so these
        // must outlive both image_redact and image_check.
        job.tree = &p->tree;
        job.dict = p->root;
        job.data = p->stream;
        job.len = p->stream_len;
        const double ctm[6] = {static_cast<double>(s.width), 0, 0, static_cast<double>(s.height), 0, 0};
        std::copy(ctm, ctm + 6, job.ctm);
        UserRect region{s.width / 3.0, s.height / 3.0, 2 * s.width / 3.0, 2 * s.height / 3.0};
        job.regions = &region;
        job.region_count = 1;
        job.rgb[2] = 1;
        job.resolver = &r;
        job.budget = &budget;
        job.desc = name;
        ImageRedactResult res;
        // Success is 1 here, unlike the 0 expected from the calls around it.
        ASSERT_EQ(image_redact(job, &res), 1) << g_err;
        EXPECT_EQ(image_check(job, res), 0) << g_err;
        // JPEG coding is lossy, so exact equality outside the region cannot be asked of these
        // files.
        if (info.filters.back().kind == FilterKind::dct) continue;
        std::string text = res.image.dict;
        PvTree nt;
        int root = pv_parse(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()), 0, &nt, nullptr);
        ImageInfo ni;
        ASSERT_EQ(image_read(nt, root, false, &r, name, &ni), 0) << g_err;
        Samples after;
        ASSERT_EQ(image_decode(ni, res.image.data.data, res.image.data.length, &budget, name, &after), 0) << g_err;
        ASSERT_EQ(after.width, s.width);
        std::vector<CoverSpan> spans;
        // Uses the job's own matrix and region; each span covers samples lo up to but not
        // including hi.
        cover_spans(job.ctm, s.width, s.height, &region, 1, &spans);
        int64_t changed_outside = 0, covered = 0;
        for (int64_t y = 0; y < s.height; y++)
            for (int64_t x = 0; x < s.width; x++) {
                bool in = false;
                for (const CoverSpan &sp : spans) in = in || (sp.y == y && x >= sp.lo && x < sp.hi);
                covered += in;
                for (int c = 0; c < s.ncomp && !in; c++)
                    changed_outside += sample_get(after, x, y, c) != sample_get(s, x, y, c);
            }
        EXPECT_EQ(changed_outside, 0);
        // The region is a ninth of the area: at 90 by 60 about 600 samples, above the bound of
        // 450. The slack allows for rounding at the edges.
        EXPECT_GT(covered, s.width * s.height / 12);
    }
}

}  // namespace
