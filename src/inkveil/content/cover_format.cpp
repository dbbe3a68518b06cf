// The "%.2f" formatter of the cover lines.
//
// Why it is exact: a float has 24 significant bits and 100 needs 7 bits, so
// the product of a float and 100 has at most 31 significant bits and is
// computed exactly in a double. Rounding that product to an integer in the
// current rounding mode gives the value in hundredths exactly as printf
// rounds the decimal expansion at two places (printf works from the exact
// binary value too, and honours the same mode for the half-way cases).
// Values too large for the integer arithmetic below (1e15 and beyond, far
// outside any page), infinities and NaNs are left to snprintf itself.
#include "content/cover_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace inkveil {

int format_hundredths(float v, char *out) {
    const double d = static_cast<double>(v);
    if (!(std::fabs(d) < 1e15)) return std::snprintf(out, kHundredthsMax, "%.2f", d);
    // Exact (see above), and rounded with its sign so that the directed
    // rounding modes go the same way as printf's; below 1e17, so the
    // magnitude fits in 64 bits.
    const double hundredths = std::nearbyint(d * 100.0);
    uint64_t n = static_cast<uint64_t>(std::fabs(hundredths));
    char digits[24];
    int k = 0;
    // The two decimals, then the integer part (at least one digit).
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    int len = 0;
    // printf keeps the sign of a negative value whatever it rounds to.
    if (std::signbit(d)) out[len++] = '-';
    while (k > 2) out[len++] = digits[--k];
    out[len++] = '.';
    out[len++] = digits[1];
    out[len++] = digits[0];
    out[len] = '\0';
    return len;
}

}  // namespace inkveil
