// Callers on several threads at once: every operation may run beside
// others, each with its own last-error text. Threads run text and region
// redactions, counts and refused jobs side by side, over and over, and each
// must get what it gets alone: the same output bytes, the same count, its
// own message (empty after its success, whatever another thread's job
// failed with). A long document makes each call start helpers of its own
// too. CI runs this program under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

namespace {

// pages pages, every third with the word "secret".
std::string document(int pages) {
    std::vector<testutil::Obj> objs;
    std::string kids;
    for (int i = 0; i < pages; i++) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"});
    for (int i = 0; i < pages; i++) {
        const int64_t page = 3 + 2 * i;
        objs.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                              "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> "
                              "/Contents " + std::to_string(page + 1) + " 0 R >>"});
        std::string content = "BT /F1 12 Tf 72 700 Td (page " + std::to_string(i + 1) + ") Tj";
        if (i % 3 == 0) content += " 0 -14 Td (a secret line) Tj";
        objs.push_back({page + 1, testutil::stream_body("", content + " ET\n")});
    }
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

// One job a thread runs, and what it gave: its return value, the file it
// wrote, its message.
struct Job {
    const char *what;
    const testutil::TempFile *in;
    int kind;  // 0 text redaction, 1 region redaction, 2 count
};
struct Outcome {
    int result = 0;
    std::string bytes, error;
};

Outcome run(const Job &job, const std::string &out) {
    Outcome o;
    if (job.kind == 0) o.result = inkveil_text(job.in->path(), out.c_str(), "secret", 0, 0, 0);
    if (job.kind == 1) {
        const Region r[2] = {{1, 60, 690, 200, 30}, {5, 0, 0, 612, 792}};
        o.result = inkveil_regions(job.in->path(), out.c_str(), r, 2, 255, 0, 0);
    }
    if (job.kind == 2) o.result = inkveil_count_matches(job.in->path(), "secret");
    if (job.kind != 2 && o.result == 1) o.bytes = testutil::read_file(out);
    o.error = inkveil_last_error();
    return o;
}

TEST(Operations, ThreadsRunThemAtOnceEachWithItsOwnMessage) {
    const testutil::TempFile small(document(6), "small.pdf"), big(document(80), "big.pdf");
    const testutil::TempFile broken("%PDF-1.4\nnot a PDF at all\n", "broken.pdf");
    const std::vector<Job> jobs = {
        {"text, short", &small, 0}, {"text, long", &big, 0},   {"regions, long", &big, 1},
        {"count, long", &big, 2},   {"refused", &broken, 0},  {"refused count", &broken, 2},
    };
    // Each job alone first: what it must give beside the others.
    std::vector<Outcome> alone;
    for (const Job &job : jobs) {
        const testutil::TempPath out;
        alone.push_back(run(job, out.path()));
    }
    const int expected[] = {1, 1, 1, 27, 0, -1};
    for (size_t i = 0; i < jobs.size(); i++) {
        EXPECT_EQ(alone[i].result, expected[i]) << jobs[i].what;
        const bool success = jobs[i].kind == 2 ? expected[i] >= 0 : expected[i] == 1;
        EXPECT_EQ(alone[i].error.empty(), success) << jobs[i].what;
    }
    for (int round = 0; round < 4; round++) {
        std::vector<Outcome> together(jobs.size());
        std::vector<testutil::TempPath> outs(jobs.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < jobs.size(); i++)
            threads.emplace_back([&, i] { together[i] = run(jobs[i], outs[i].path()); });
        for (std::thread &t : threads) t.join();
        for (size_t i = 0; i < jobs.size(); i++) {
            SCOPED_TRACE(std::string(jobs[i].what) + ", round " + std::to_string(round));
            EXPECT_EQ(together[i].result, alone[i].result);
            EXPECT_EQ(together[i].error, alone[i].error);
            EXPECT_TRUE(together[i].bytes == alone[i].bytes);
        }
    }
}

}  // namespace
