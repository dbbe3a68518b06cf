// libFuzzer target for the content-stream rewriter, redact_page_content:
// the input is decoded page content, rewritten once for a search text and
// once (on a fresh copy) for regions on the page.
//
// Besides memory safety it holds the rewriter to its main promise: the
// rewritten content, scanned again for the same text, holds no match and
// nothing left to blank.
// Blanking a match of letters only turns bytes inside strings into spaces,
// so it cannot change how the rest of the content is read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/buf.h"
#include "base/error.h"
#include "content/rewriter.h"
#include "fuzz_support.h"
#include "inkveil.h"

namespace {

bool refused_for_image() { return strstr(inkveil::g_err, "unterminated inline image") != nullptr; }

uint8_t *copy_of(const uint8_t *data, size_t size) {
    uint8_t *p = static_cast<uint8_t *>(malloc(size + 1));  // +1: never zero bytes
    if (size > 0) memcpy(p, data, size);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t len = static_cast<int64_t>(size);

    uint8_t *text = copy_of(data, size);
    inkveil::GrowBuf out;
    int modified = 0;
    int64_t matches = 0;
    int rc = inkveil::redact_page_content(text, len, &out, "Secret", nullptr, 0, 1, 0, 0, 0,
                                          &modified, &matches);
    // With memory to spare the only refusal is blanking that would end an
    // unterminated inline image.
    fuzz::check(rc == 0 || refused_for_image(), "text rewrite failed with memory to spare");
    if (rc == 0) {
        fuzz::check(out.data != nullptr && out.length >= len, "text rewrite lost content");
        // A comment or a dictionary string can be blanked without a match.
        fuzz::check(matches == 0 || modified == 1, "matches and the modified flag disagree");
        // The rewritten content must not give the text away a second time,
        // shown or in a comment or dictionary string.
        inkveil::GrowBuf again;
        int modified2 = 0;
        int64_t matches2 = 0;
        rc = inkveil::redact_page_content(out.data, out.length, &again, "secret", nullptr, 0, 1,
                                          0, 0, 0, &modified2, &matches2);
        fuzz::check(rc == 0 && matches2 == 0, "a match survived the rewrite");
        fuzz::check(modified2 == 0, "a comment or dictionary string kept the text");
    }
    free(text);

    uint8_t *area = copy_of(data, size);
    const Region regions[3] = {
        {1, 0, 0, 300, 300}, {1, -50, 600, 1e6f, 1e6f}, {2, 0, 0, 612, 792}};
    inkveil::GrowBuf out2;
    modified = 0;
    rc = inkveil::redact_page_content(area, len, &out2, nullptr, regions, 3, 1, 255, 0, 128,
                                      &modified, nullptr);
    fuzz::check(rc == 0 || refused_for_image(), "region rewrite failed with memory to spare");
    if (rc == 0) {
        fuzz::check(modified == 1, "the page's regions were not painted");
        fuzz::check(out2.data != nullptr && out2.length > len, "region rewrite lost content");
    }
    free(area);
    return 0;
}
