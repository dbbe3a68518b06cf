// Leak verification: searches the produced bytes of a text redaction for
// the search text once more, excusing matches inside stream data the
// read-back reads instead, names, comment lines and the string values of a
// few keys (which the decoded-strings check reads).
//
// Matching is byte for byte with ASCII letters folded to lower case; the
// folding is fixed and does not follow the locale, so a verification gives
// the same answer in every process.
#ifndef INKVEIL_API_VERIFY_H
#define INKVEIL_API_VERIFY_H

#include <cstdint>

#include "api/writer.h"

namespace inkveil {

// Size of a location description, its NUL included.
constexpr int kLeakLocationSize = 128;

// A job's rules for the byte search: an occurrence its search would not
// find (part of a longer word under whole words, ASCII letters alone;
// another case under exact case) is excused too.
struct LeakRule {
    bool whole_word = false;
    bool case_sensitive = false;
};

// Returns 0 when every occurrence is excused (or the search text is null or
// empty), or -1 with the message "redaction incomplete: the search text
// still appears in %s ("%s") — no output written" naming where the first
// unexcused occurrence lies and the bytes around it.
int verify_no_leak(const uint8_t *data, int64_t len, const char *search,
                   const RawRanges &ranges, const LeakRule *rule = nullptr);

// The position of the first occurrence of search that no rule excuses, or
// -1 when there is none. ranges must be in output order (as the writer
// records them) for the fast lookup; other orders are still answered
// correctly, by a linear search. Sets no message.
int64_t leak_position(const uint8_t *data, int64_t len, const char *search,
                      const RawRanges &ranges, const LeakRule *rule = nullptr);

// Writes into out (kLeakLocationSize bytes) the description of where an
// unexcused match at m lies: "object 12", "image stream 12", "stream 12",
// ... or "the output file". Reads at most 64 KiB forward of the object header it finds.
void leak_location(const uint8_t *data, int64_t len, int64_t m, char *out);

}  // namespace inkveil

#endif
