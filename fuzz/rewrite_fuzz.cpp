// libFuzzer target for the content-stream rewriter, redact_page_content:
// the input is decoded page content, rewritten once for a search text and
// once (on a fresh copy) for regions on the page.
//
// Besides memory safety it holds the rewriter to its promises: the
// rewritten content, read again by the interpreter, shows no match of the
// text (shown, or in a comment), and no glyph that a region removes. Removal rewrites whole show
// operators, so a fault there would change how the rest reads.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/buf.h"
#include "base/error.h"
#include "content/glyphs.h"
#include "content/rewriter.h"
#include "fuzz_support.h"
#include "pdf/lexer.h"
#include "text/interp.h"
#include "text/text_string.h"
#include "inkveil.h"

namespace {

// The refusals a rewrite may give with memory to spare: removal that would
// end an unterminated inline image, or move text shown at font size 0.
bool refused_for_image() {
    return strstr(inkveil::g_err, "unterminated inline image") != nullptr ||
           strstr(inkveil::g_err, "at font size 0") != nullptr;
}

// Glyphs of the content that one of the regions (all on page 1) removes.
int64_t glyphs_under(const uint8_t *data, int64_t len, const Region *regions, int count) {
    inkveil::TextCache cache;
    inkveil::ContentWalker w;
    if (inkveil::walker_init(&w, nullptr, &cache, data, len, inkveil::ResourceRef{}, inkveil::Matrix{}) < 0)
        return 0;
    inkveil::WalkOp op;
    inkveil::GlyphList gl;
    int64_t n = 0;
    while (inkveil::walker_next(&w, &op) > 0) {
        if (op.op != inkveil::Op::Tj && op.op != inkveil::Op::TJ && op.op != inkveil::Op::Quote &&
            op.op != inkveil::Op::DQuote)
            continue;
        if (inkveil::show_glyphs(data, len, op.show, &gl) < 0) return 0;
        for (int64_t i = 0; i < gl.count; i++)
            for (int r = 0; r < count; r++)
                if (inkveil::region_on_page(regions[r], 1) &&
                    inkveil::region_removes(regions[r], gl.items[i].box, gl.items[i].ox, gl.items[i].oy))
                    n++;
    }
    return n;
}

// Whether a comment of the content, as the walker and every reader of
// content delimit comments and inline images, holds the text: the rewrite
// blanks every such comment, so one left means two readers disagreed.
bool comment_holds_secret(const uint8_t *data, int64_t len) {
    static inkveil::TextPattern pattern;
    static const bool ready = inkveil::text_pattern_init(&pattern, "secret") == 0;
    if (!ready || data == nullptr) return false;
    inkveil::ContentLexer cl = inkveil::content_lexer(data, len);
    inkveil::Token t;
    while (inkveil::lex_content_next(&cl, &t))
        if (t.kind == inkveil::kTokComment && inkveil::bytes_hold_pattern(data + t.start, t.end - t.start, pattern))
            return true;
    return false;
}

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
        fuzz::check(out.data != nullptr || len == 0, "text rewrite lost content");
        fuzz::check(matches == 0 || modified == 1, "matches and the modified flag disagree");
        // The rewritten content must not give the text away a second time.
        inkveil::GrowBuf again;
        int modified2 = 0;
        int64_t matches2 = 0;
        rc = inkveil::redact_page_content(out.data, out.length, &again, "secret", nullptr, 0, 1,
                                          0, 0, 0, &modified2, &matches2);
        fuzz::check(rc == 0 && matches2 == 0, "a match survived the rewrite");
        fuzz::check(!comment_holds_secret(out.data, out.length), "the text survived the rewrite in a comment");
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
        fuzz::check(out2.data != nullptr, "region rewrite lost content");
        fuzz::check(glyphs_under(out2.data, out2.length, regions, 3) == 0,
                    "a glyph under a region survived");
    }
    free(area);
    return 0;
}
