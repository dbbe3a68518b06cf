// libFuzzer target for the CCITT fax decoder. The first byte chooses K
// (Group 4, Group 3 1-D or 2-D), /BlackIs1 and /EncodedByteAlign; the second
// and third the column count (1 to 4096); the rest is the fax data. The
// decoder must stop within its row bound, write every row of the block it
// was given (and nothing past it: the block ends at a guard byte), and
// never report more rows than it was allowed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "image/ccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    inkveil::CcittParms p;
    p.k = static_cast<int64_t>(data[0] % 3) - 1;
    p.black_is_1 = (data[0] & 4) != 0;
    p.byte_align = (data[0] & 8) != 0;
    p.columns = 1 + ((data[1] << 8 | data[2]) % 4096);
    const int64_t rows = 64;
    const int64_t rb = (p.columns + 7) / 8;
    std::vector<uint8_t> out(static_cast<size_t>(rows * rb + 1), 0x5A);
    int64_t got = inkveil::ccitt_decode(p, data + 3, static_cast<int64_t>(size - 3), rows, out.data(), rb);
    fuzz::check(got >= 0 && got <= rows, "row count out of range");
    fuzz::check(out[static_cast<size_t>(rows * rb)] == 0x5A, "wrote past the block");
    const uint8_t white = p.black_is_1 ? 0x00 : 0xFF;
    for (size_t i = static_cast<size_t>(got * rb); i < static_cast<size_t>(rows * rb); i++)
        fuzz::check(out[i] == white, "a row the data did not reach is not white");
    return 0;
}
