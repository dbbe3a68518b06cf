// Checks shared by the fuzz targets of the stand-alone decoders (LZW,
// run-length, predictors): every call appends to a buffer that already holds
// a prefix, and whatever the outcome the prefix, the NUL after the data and
// the length rules of the decoders' headers must hold.
#ifndef INKVEIL_FUZZ_CODEC_FUZZ_SUPPORT_H
#define INKVEIL_FUZZ_CODEC_FUZZ_SUPPORT_H

#include <cstring>

#include "base/buf.h"
#include "decode/outcome.h"
#include "fuzz_support.h"

namespace fuzz {

constexpr char kCodecPrefix[] = "earlier result";
constexpr int64_t kCodecPrefixLen = sizeof kCodecPrefix - 1;

inline void codec_prefix(inkveil::GrowBuf *out) { inkveil::buf_str(out, kCodecPrefix); }

// The promises every decoder of the folder makes about out after rc.
inline void codec_check(int rc, const inkveil::GrowBuf &out, int64_t limit) {
    check(rc == inkveil::kDecodeOk || rc == inkveil::kDecodeBadData ||
              rc == inkveil::kDecodeOverLimit || rc == inkveil::kDecodeNoMemory ||
              rc == inkveil::kDecodeBadParms || rc == inkveil::kDecodeBadRows,
          "an outcome the header does not list");
    if (out.data == nullptr) {
        check(rc == inkveil::kDecodeNoMemory, "storage lost without running out of memory");
        return;
    }
    check(std::memcmp(out.data, kCodecPrefix, kCodecPrefixLen) == 0, "the prefix changed");
    check(out.data[out.length] == 0, "output not NUL-terminated");
    if (rc == inkveil::kDecodeOk)
        check(out.length - kCodecPrefixLen <= limit, "more output than the limit");
    else
        check(out.length == kCodecPrefixLen, "a failure kept output");
}

}  // namespace fuzz

#endif
