// The decoded-strings check of the leak verification: walks the bytes of a
// finished output file, decodes every literal and hexadecimal string of
// every dictionary, array and indirect object (and of the trailer), and
// reports the first one whose text holds the search text. Stream data is
// never read here; the stream read-back does that.
//
// Each string is read in every way text/text_string.h lists.
//
// The walk is iterative and allocates only the matcher tables of the search
// text: nesting of any depth costs no memory (keys are remembered for the
// first kTrackedDepth levels), and a string of any length is searched as it
// is decoded, in time linear in its length.
#ifndef INKVEIL_API_VERIFY_STRINGS_H
#define INKVEIL_API_VERIFY_STRINGS_H

#include <cstdint>

#include "text/text_string.h"

namespace inkveil {

// How many levels of nesting the walk remembers the keys of.
constexpr int kTrackedDepth = 64;

// What the string walk found: where the string opens in the data, the
// object that holds it and the key whose value it is.
struct StringHit {
    int64_t offset = -1;  // of the "(" or "<" that opens the string
    int64_t object = -1;  // the object number, or -1 in the trailer or outside any object
    bool in_trailer = false;
    char key[48] = {};     // "/Alt", or "" for a string that is no dictionary's value
    char context[96] = {};  // UTF-8 text around the match, control bytes shown as "."
};

// Walks data[0, len) as PDF file syntax. Returns 1 and fills hit at the
// first string that holds the pattern, else 0. Stream data (from the line
// after "stream" to the first "endstream" or "endobj") is passed over. Sets no message.
int find_string_hit(const uint8_t *data, int64_t len, const TextPattern &pattern, StringHit *hit);

}  // namespace inkveil

#endif
