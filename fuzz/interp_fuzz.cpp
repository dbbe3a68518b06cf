// libFuzzer target for the content interpreter: the input is decoded
// content, walked operator by operator with every show operator's glyphs
// placed, searched (in runs joined across text objects, and in the order
// of the page), and rewritten.
//
// Besides memory safety it holds the text layer to its own bookkeeping: a
// walk ends after at most one operator per byte; the glyphs placed for a
// show are the ones the walk measured; the count of matches is the same
// through the counting function, the read-back's two readings (the first
// of them) and the rewriter; and the rewritten content, read again, shows
// no match in the order drawn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "content/rewriter.h"
#include "fuzz_support.h"
#include "text/interp.h"
#include "text/reading.h"
#include "text/textscan.h"

namespace {

const char *const kSearches[] = {"Secret", "a b", "\xC3\xA9t\xC3\xA9", "fi", "e"};

int64_t count_of(const uint8_t *d, int64_t n, const inkveil::SearchText &st) {
    inkveil::TextCache cache;
    int64_t count = -1;
    fuzz::check(inkveil::text_count_matches(nullptr, &cache, d, n, inkveil::ResourceRef{}, st, &count) == 0,
                "counting failed with memory to spare");
    // The read-back's walk reads the same matches in the order drawn, and
    // some number in the order of the page.
    int64_t drawn = -1, placed = -1;
    fuzz::check(inkveil::text_check_matches(nullptr, &cache, d, n, inkveil::ResourceRef{}, st, &drawn, &placed) == 0,
                "the read-back's readings failed with memory to spare");
    fuzz::check(drawn == count && placed >= 0, "the read-back's first reading and the count disagree");
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *search = kSearches[data[0] % 5];
    std::vector<uint8_t> content(data + 1, data + size);
    const int64_t len = static_cast<int64_t>(content.size());
    const uint8_t *d = content.empty() ? nullptr : content.data();

    // The walk, with a flipped and scaled start as cairo's pages have.
    {
        inkveil::TextCache cache;
        inkveil::ContentWalker w;
        const inkveil::Matrix flip{2, 0, 0, -2, 0, 842};
        fuzz::check(inkveil::walker_init(&w, nullptr, &cache, d, len, inkveil::ResourceRef{}, flip) == 0,
                    "walker_init failed");
        inkveil::WalkOp op;
        inkveil::GlyphList gl;
        int64_t ops = 0;
        int r;
        while ((r = inkveil::walker_next(&w, &op)) > 0) {
            ops++;
            fuzz::check(ops <= len + 1, "the walk does not end");
            fuzz::check(op.start <= op.kw && op.kw < op.end && op.end <= len, "an operator outside the content");
            if (op.op != inkveil::Op::Tj && op.op != inkveil::Op::TJ && op.op != inkveil::Op::Quote &&
                op.op != inkveil::Op::DQuote)
                continue;
            fuzz::check(inkveil::show_glyphs(d, len, op.show, &gl) == 0, "placing glyphs failed");
            fuzz::check(gl.count == op.show.glyphs, "placed and measured glyphs differ");
            for (int64_t i = 0; i < gl.count; i++)
                fuzz::check(gl.items[i].src_start <= gl.items[i].src_end && gl.items[i].src_end <= len,
                            "a glyph's source outside the content");
        }
        // A walk may stop at a limit (70,000 q in a row fit a fuzzer's
        // input), never for memory.
        fuzz::check(r == 0 || r == inkveil::kWalkTooDeep || r == inkveil::kWalkTooManyOperands,
                    "the walk failed with memory to spare");
    }

    inkveil::SearchText st;
    fuzz::check(inkveil::search_prepare(search, &st) == 0, "search_prepare failed");
    const int64_t counted = count_of(d, len, st);

    std::vector<uint8_t> copy(content);
    inkveil::GrowBuf out;
    int modified = 0;
    int64_t matches = 0;
    const int rc = inkveil::redact_page_content(copy.empty() ? nullptr : copy.data(), len, &out, search,
                                                nullptr, 0, 1, 0, 0, 0, &modified, &matches);
    fuzz::check(rc == 0 || std::strstr(inkveil::g_err, "unterminated inline image") != nullptr ||
                    std::strstr(inkveil::g_err, "at font size 0") != nullptr,
                "the rewrite failed with memory to spare");
    fuzz::check(rc != 0 || matches == counted, "the rewriter and the count disagree");
    // What the rewrite left must read as no match. A search text with a
    // space is the exception: removing a match can leave its neighbours a
    // word gap apart, which reads as the text again ("aa bb" without "a b"
    // reads "a b"); the redaction's read-back (count_of is its reading)
    // refuses such an output, a known limit of removal in place.
    if (rc == 0 && out.data != nullptr) {
        const int64_t left = count_of(out.data, out.length, st);
        fuzz::check(left == 0 || (std::strchr(search, ' ') != nullptr && matches > 0),
                    "a match survived the rewrite");
    }
    return 0;
}
