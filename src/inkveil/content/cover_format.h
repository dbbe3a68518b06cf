// Formatting of the cover rectangles' numbers. A cover line prints four
// floats with two decimals, and a long document has thousands of them;
// going through printf for each costs more than finding the matches did.
// format_hundredths prints exactly what "%.2f" prints for the same float.
#ifndef INKVEIL_CONTENT_COVER_FORMAT_H
#define INKVEIL_CONTENT_COVER_FORMAT_H

namespace inkveil {

// Room one formatted value needs: the largest float, 39 digits, with sign,
// point and two decimals fits with room to spare.
constexpr int kHundredthsMax = 64;

// Writes v as snprintf's "%.2f" writes the double equal to v, NUL included,
// into out (kHundredthsMax bytes), and returns the number of characters
// before the NUL. Every value gives the same bytes: the rounding (half-way
// cases go as the current rounding mode takes them, which is what printf
// follows too), the minus sign of a negative value that rounds to zero and
// of negative zero, "inf" and "nan" with their signs, and the long digit
// runs of huge values.
int format_hundredths(float v, char *out);

}  // namespace inkveil

#endif
