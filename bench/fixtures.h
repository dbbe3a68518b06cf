// Generated inputs for the benchmarks, written once per process into /tmp.
#ifndef INKVEIL_BENCH_FIXTURES_H
#define INKVEIL_BENCH_FIXTURES_H

#include <string>

namespace bench {

// A file of `pages` pages, each a small uncompressed content stream.
const std::string &pages_file(int pages);

// A file of `objects` small dictionary objects behind a one-page tree.
const std::string &objects_file(int objects);

// A file of `pages` pages of Flate-compressed Helvetica text with a few
// occurrences of "Confidential" per page, one split across a TJ array.
const std::string &text_file(int pages);

// Size in bytes of a generated file.
long file_size(const std::string &path);

}  // namespace bench

#endif
