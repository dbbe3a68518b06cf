// The image unit's benchmark, until the page walk hands it images: every
// image XObject of a file (as gen_scans.py writes them, one 300 dpi scan a
// page) is redacted under one box, as a page would have it: decoded, blanked
// and encoded again (JPEG in the coefficient domain, everything else with
// Flate), then read back and checked. Prints the time of each phase, the
// peak memory of the process and the bytes before and after.
//
//   inkveil_image_bench FILE.pdf [RUNS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "image/image_redact.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"

using namespace inkveil;

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    Document doc;
    if (doc_load(argv[1], &doc) != 0) {
        std::fprintf(stderr, "%s\n", g_err);
        return 1;
    }
    std::vector<int64_t> images;
    for (int32_t i = 0; i < doc.object_count; i++)
        if (obj_name_is(&doc, &doc.objects[i], "Subtype", "Image")) images.push_back(doc.objects[i].num);
    double best_redact = 1e30, best_check = 1e30;
    int64_t in_bytes = 0, out_bytes = 0;
    for (int run = 0; run < runs; run++) {
        Resolver r;
        r.src = doc_source(&doc);
        ImageBudget budget;
        double t_redact = 0, t_check = 0;
        in_bytes = out_bytes = 0;
        for (int64_t num : images) {
            const ParsedObj *p = resolve_obj(&r, num);
            if (p == nullptr) continue;
            ImageRedactJob job;
            job.tree = &p->tree;
            job.dict = p->root;
            job.data = p->stream;
            job.len = p->stream_len;
            // A letter page at 300 dpi, the image filling it; the box is a
            // name-and-address block near the top.
            const double ctm[6] = {612, 0, 0, 792, 0, 0};
            for (int i = 0; i < 6; i++) job.ctm[i] = ctm[i];
            UserRect box{72, 600, 340, 700};
            job.regions = &box;
            job.region_count = 1;
            job.resolver = &r;
            job.budget = &budget;
            char desc[64];
            std::snprintf(desc, sizeof desc, "image %lld", static_cast<long long>(num));
            job.desc = desc;
            ImageRedactResult res;
            auto a = std::chrono::steady_clock::now();
            if (image_redact(job, &res) < 0) {
                std::fprintf(stderr, "%s\n", g_err);
                return 1;
            }
            auto b = std::chrono::steady_clock::now();
            if (image_check(job, res) != 0) {
                std::fprintf(stderr, "%s\n", g_err);
                return 1;
            }
            auto c = std::chrono::steady_clock::now();
            t_redact += std::chrono::duration<double>(b - a).count();
            t_check += std::chrono::duration<double>(c - b).count();
            in_bytes += p->stream_len;
            out_bytes += res.image.data.length;
        }
        if (t_redact < best_redact) best_redact = t_redact;
        if (t_check < best_check) best_check = t_check;
    }
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%s: %zu images, redact %.3f s (%.1f ms an image), read-back check %.3f s, peak memory %.1f MB, "
                "image data %lld -> %lld bytes (best of %d runs)\n",
                argv[1], images.size(), best_redact, 1000 * best_redact / static_cast<double>(images.size() ? images.size() : 1),
                best_check, ru.ru_maxrss / 1024.0, static_cast<long long>(in_bytes), static_cast<long long>(out_bytes),
                runs);
    return 0;
}
