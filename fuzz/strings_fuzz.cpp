// libFuzzer target for PDF strings as text (pdf/text_string) and the leak
// check's walk over a file's strings (api/verify_strings): the input is
// PDF syntax, searched for "Secret".
//
// Besides memory safety and bounded time it holds the two to their
// promises: text cleared of the search text (strings rewritten, comments
// left out) holds it in no string or comment any more, and, for text with
// no stream data (which the file walk passes over, and which can make it
// read what follows differently), the file walk finds nothing in it
// either; blanking in place keeps the length and leaves nothing to find as
// well.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/verify_strings.h"
#include "base/buf.h"
#include "fuzz_support.h"
#include "text/text_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t len = static_cast<int64_t>(size);
    inkveil::TextPattern pattern;
    fuzz::check(inkveil::text_pattern_init(&pattern, "Secret") == 0, "pattern with memory to spare");

    inkveil::StringHit hit;
    const bool found = inkveil::find_string_hit(data, len, pattern, &hit) == 1;
    const bool holds = inkveil::text_strings_hold(data, len, pattern);
    fuzz::check(!found || hit.offset >= 0, "a hit without a place");

    inkveil::GrowBuf out;
    const int r = inkveil::scrub_text_strings(data, len, pattern, &out);
    fuzz::check(r >= 0, "clearing failed with memory to spare");
    fuzz::check((r == 1) == holds, "clearing and the search disagree");
    if (r == 1) {
        fuzz::check(!inkveil::text_strings_hold(out.data, out.length, pattern),
                    "a cleared text still holds the search text");
        const bool streams = memmem(data, size, "stream", 6) != nullptr;
        fuzz::check(streams || inkveil::find_string_hit(out.data, out.length, pattern, &hit) == 0,
                    "the file walk finds the search text in a cleared text");
    }

    std::vector<uint8_t> copy(data, data + size);
    inkveil::blank_text_strings(copy.data(), len, pattern);
    fuzz::check(!inkveil::text_strings_hold(copy.data(), len, pattern),
                "a blanked text still holds the search text");
    return 0;
}
