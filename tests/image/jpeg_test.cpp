// JPEG redaction in the coefficient domain: every block the region does not
// meet keeps its quantized coefficients bit for bit, blocks inside it become
// flat at the fill colour, and the decoded pixels under the region are the
// fill colour within the quantization's error. Also JPEG data that lies
// about its size or is no JPEG at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/error.h"
#include "image/image_redact.h"
#include "image/jpeg.h"
#include "image_support.h"

namespace {

using namespace inkveil;

// A test picture: smooth gradients with some texture, so that every block
// has AC coefficients.
std::string make_jpeg(int w, int h, int nc, int hsamp, int vsamp, int quality, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = nc;
    c.in_color_space = nc == 1 ? JCS_GRAYSCALE : nc == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (nc == 3) {
        c.comp_info[0].h_samp_factor = hsamp;
        c.comp_info[0].v_samp_factor = vsamp;
    }
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w * nc));
    while (c.next_scanline < c.image_height) {
        int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < w; x++)
            for (int k = 0; k < nc; k++)
                row[static_cast<size_t>(x * nc + k)] =
                    static_cast<unsigned char>((x * 3 + y * 2 + k * 60 + ((x * y) % 17) * 5) & 0xFF);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string s(reinterpret_cast<char *>(mem), size);
    free(mem);
    return s;
}

struct Coefs {
    int nc = 0;
    std::vector<int> wblocks, hblocks, hs, vs;
    std::vector<std::vector<JCOEF>> blocks;  // per component, 64 a block
};

Coefs read_coefs(const std::string &jpg) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(jpg.data()), jpg.size());
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr *arr = jpeg_read_coefficients(&d);
    Coefs c;
    c.nc = d.num_components;
    for (int ci = 0; ci < d.num_components; ci++) {
        jpeg_component_info *comp = &d.comp_info[ci];
        c.wblocks.push_back(static_cast<int>(comp->width_in_blocks));
        c.hblocks.push_back(static_cast<int>(comp->height_in_blocks));
        c.hs.push_back(comp->h_samp_factor);
        c.vs.push_back(comp->v_samp_factor);
        std::vector<JCOEF> all;
        for (JDIMENSION by = 0; by < comp->height_in_blocks; by++) {
            JBLOCKARRAY rows = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arr[ci], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp->width_in_blocks; bx++) all.insert(all.end(), rows[0][bx], rows[0][bx] + 64);
        }
        c.blocks.push_back(std::move(all));
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return c;
}

std::vector<uint8_t> decode(const std::string &jpg, int *w, int *h, int *nc) {
    ImageBudget b;
    Samples s;
    EXPECT_EQ(jpeg_decode_samples(reinterpret_cast<const uint8_t *>(jpg.data()), static_cast<int64_t>(jpg.size()), -1, &b,
                                  "test", &s),
              0)
        << g_err;
    *w = static_cast<int>(s.width);
    *h = static_cast<int>(s.height);
    *nc = s.ncomp;
    return std::vector<uint8_t>(s.data, s.data + s.row_bytes * s.height);
}

struct JCase {
    const char *name;
    int nc, hs, vs;
    bool progressive;
    const char *cs;
    std::vector<int> fill;  // decoded samples under the region
};

// The image is 61 x 47 samples on a page square of the same size; the region
// covers columns 10..37 and rows 9..30 (from the top), so some blocks lie
// wholly inside, some partly, and most outside.
TEST(JpegRedact, UntouchedBlocksStayBitIdentical) {
    const JCase cases[] = {
        {"gray", 1, 1, 1, false, "/DeviceGray", {76}},
        {"ycbcr 4:2:0", 3, 2, 2, false, "/DeviceRGB", {255, 0, 0}},
        {"ycbcr 4:4:4 progressive", 3, 1, 1, true, "/DeviceRGB", {255, 0, 0}},
        {"ycbcr 4:2:2", 3, 2, 1, false, "/DeviceRGB", {255, 0, 0}},
        {"cmyk", 4, 1, 1, false, "/DeviceCMYK", {0, 255, 255, 0}},
    };
    const int W = 61, H = 47;
    const int x0 = 10, x1 = 38, y0 = 9, y1 = 31;  // covered: [x0, x1) x [y0, y1)
    for (const JCase &jc : cases) {
        SCOPED_TRACE(jc.name);
        const std::string jpg = make_jpeg(W, H, jc.nc, jc.hs, jc.vs, 85, jc.progressive);
        const std::string dict = std::string("<< /Width 61 /Height 47 /BitsPerComponent 8 /ColorSpace ") + jc.cs +
                                 " /Filter /DCTDecode /Length " + std::to_string(jpg.size()) + " >>";
        PvTree t;
        int root = pv_parse(reinterpret_cast<const uint8_t *>(dict.data()), static_cast<int64_t>(dict.size()), 0, &t, nullptr);
        imgtest::Objects objs;
        Resolver r;
        r.src = objs.source();
        ImageBudget budget;
        // Page y runs up: rows y0..y1 from the top are H - y1 .. H - y0.
        UserRect region{x0 + 0.5, H - y1 + 0.5, x1 - 0.5, H - y0 - 0.5};
        ImageRedactJob job;
        job.tree = &t;
        job.dict = root;
        job.data = reinterpret_cast<const uint8_t *>(jpg.data());
        job.len = static_cast<int64_t>(jpg.size());
        const double ctm[6] = {W, 0, 0, H, 0, 0};
        std::copy(ctm, ctm + 6, job.ctm);
        job.regions = &region;
        job.region_count = 1;
        job.rgb[0] = 1;
        job.resolver = &r;
        job.budget = &budget;
        ImageRedactResult res;
        ASSERT_EQ(image_redact(job, &res), 1) << g_err;
        const std::string out(reinterpret_cast<char *>(res.image.data.data), static_cast<size_t>(res.image.data.length));
        EXPECT_NE(res.image.dict.find("/Filter /DCTDecode"), std::string::npos);
        EXPECT_NE(res.image.dict.find("/Length " + std::to_string(out.size())), std::string::npos);

        EXPECT_EQ(image_check(job, res), 0) << g_err;
        ImageRedactResult unredacted;
        unredacted.image.changed = true;
        unredacted.image.dict = res.image.dict;
        buf_bytes(&unredacted.image.data, jpg.data(), static_cast<int64_t>(jpg.size()));
        EXPECT_EQ(image_check(job, unredacted), -1);

        const Coefs a = read_coefs(jpg), b = read_coefs(out);
        ASSERT_EQ(a.nc, b.nc);
        int hmax = 1, vmax = 1;
        for (int ci = 0; ci < a.nc; ci++) {
            hmax = std::max(hmax, a.hs[static_cast<size_t>(ci)]);
            vmax = std::max(vmax, a.vs[static_cast<size_t>(ci)]);
        }
        int same = 0, flat = 0;
        for (int ci = 0; ci < a.nc; ci++) {
            const size_t c = static_cast<size_t>(ci);
            ASSERT_EQ(a.blocks[c].size(), b.blocks[c].size());
            // The covered component samples, and the blocks they touch.
            const int cx0 = x0 * a.hs[c] / hmax, cx1 = (x1 - 1) * a.hs[c] / hmax + 1;
            const int cy0 = y0 * a.vs[c] / vmax, cy1 = (y1 - 1) * a.vs[c] / vmax + 1;
            for (int by = 0; by < a.hblocks[c]; by++)
                for (int bx = 0; bx < a.wblocks[c]; bx++) {
                    const size_t at = static_cast<size_t>((by * a.wblocks[c] + bx) * 64);
                    const bool meets = bx * 8 < cx1 && bx * 8 + 8 > cx0 && by * 8 < cy1 && by * 8 + 8 > cy0;
                    const bool inside = bx * 8 >= cx0 && bx * 8 + 8 <= cx1 && by * 8 >= cy0 && by * 8 + 8 <= cy1;
                    if (!meets) {
                        ASSERT_EQ(0, memcmp(&a.blocks[c][at], &b.blocks[c][at], 64 * sizeof(JCOEF)))
                            << "component " << ci << " block " << bx << "," << by;
                        same++;
                    } else if (inside) {
                        for (int k = 1; k < 64; k++) ASSERT_EQ(b.blocks[c][at + static_cast<size_t>(k)], 0);
                        flat++;
                    }
                }
        }
        EXPECT_GT(same, 10);
        EXPECT_GT(flat, 0);

        // Under the region the pixels are the fill colour: in the blocks wholly
        // inside it (columns 16..31, rows 16..23 here) up to the rounding of
        // the DC steps and the upsampling from the chroma block next door; in the blocks the region's edge crosses, the new
        // quantization rings and the upsampled colour of the uncovered chroma
        // samples next to the edge blends in, so only the mean is bounded.
        int w = 0, h = 0, nc = 0;
        const std::vector<uint8_t> before = decode(jpg, &w, &h, &nc), after = decode(out, &w, &h, &nc);
        int worst_inner = 0;
        double sum = 0;
        int count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int k = 0; k < nc; k++) {
                    int dv = std::abs(after[static_cast<size_t>((y * w + x) * nc + k)] - jc.fill[static_cast<size_t>(k)]);
                    sum += dv;
                    count++;
                    if (x >= 16 && x < 32 && y >= 16 && y < 24) worst_inner = std::max(worst_inner, dv);
                }
        EXPECT_LE(worst_inner, 12);
        EXPECT_LE(sum / count, 10.0);
        int far_diff = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Two MCUs away from the region nothing may change at all.
                if (x >= x0 - 32 && x < x1 + 32 && y >= y0 - 32 && y < y1 + 32) continue;
                for (int k = 0; k < nc; k++)
                    far_diff += before[static_cast<size_t>((y * w + x) * nc + k)] != after[static_cast<size_t>((y * w + x) * nc + k)];
            }
        EXPECT_EQ(far_diff, 0);
    }
}

// A JPEG whose header claims 60000 x 60000 samples is refused by the budget
// before it is decoded; one whose data ends early decodes what it has; data
// that is no JPEG fails with the library's reason.
TEST(JpegRedact, HostileData) {
    std::string jpg = make_jpeg(64, 64, 1, 1, 1, 75, false);
    // The SOF0 marker holds the height and width after its length and
    // precision.
    size_t sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    std::string big = jpg;
    big[sof + 5] = static_cast<char>(0xEA);
    big[sof + 6] = static_cast<char>(0x60);
    big[sof + 7] = static_cast<char>(0xEA);
    big[sof + 8] = static_cast<char>(0x60);
    ImageBudget b;
    b.per_image = 100 << 20;
    Samples s;
    EXPECT_EQ(jpeg_decode_samples(reinterpret_cast<const uint8_t *>(big.data()), static_cast<int64_t>(big.size()), -1, &b,
                                  "page 2: image 7", &s),
              -1);
    EXPECT_NE(std::string(g_err).find("page 2: image 7 needs"), std::string::npos) << g_err;

    std::string cut = jpg.substr(0, jpg.size() / 2);
    Samples s2;
    ASSERT_EQ(jpeg_decode_samples(reinterpret_cast<const uint8_t *>(cut.data()), static_cast<int64_t>(cut.size()), -1, &b,
                                  "x", &s2),
              0);
    EXPECT_EQ(s2.width, 64);

    std::string junk = "\xFF\xD8 not really a picture";
    Samples s3;
    EXPECT_EQ(jpeg_decode_samples(reinterpret_cast<const uint8_t *>(junk.data()), static_cast<int64_t>(junk.size()), -1, &b,
                                  "page 1: image 3", &s3),
              -1);
    EXPECT_NE(std::string(g_err).find("page 1: image 3 is not valid JPEG data ("), std::string::npos) << g_err;
    std::string empty;
    EXPECT_EQ(jpeg_decode_samples(reinterpret_cast<const uint8_t *>(empty.data()), 0, -1, &b, "e", &s3), -1);
}

}  // namespace
