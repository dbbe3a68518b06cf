// References in PDF text: every "num gen R" of a dictionary, array or
// object body, read as tokens.
//
// Format note: a reference is the three tokens "num gen R", two
// non-negative integers and the keyword R. Inside a literal or hexadecimal
// string, a comment or a name the same bytes are no reference, so the
// scan reads the tokenizer's tokens, not bytes. Nesting is not tracked: the references
// of nested dictionaries and arrays are found as well. One pass, no
// allocation.
#ifndef INKVEIL_PDF_REFERENCES_H
#define INKVEIL_PDF_REFERENCES_H

#include <cstdint>

namespace inkveil {

// Calls f(num, gen) for every reference in the PDF text t[0, n), in order.
template <typename F>
void for_each_reference(const uint8_t *t, int64_t n, F f);

// The untyped form the template calls.
void reference_scan(const uint8_t *t, int64_t n, void (*cb)(void *, int64_t, int64_t), void *ctx);

template <typename F>
void for_each_reference(const uint8_t *t, int64_t n, F f) {
    reference_scan(
        t, n, [](void *c, int64_t num, int64_t gen) { (*static_cast<F *>(c))(num, gen); }, &f);
}

}  // namespace inkveil

#endif
