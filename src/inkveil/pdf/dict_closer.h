// DictCloser: answers rd_dict_close(data, len, pos, limit) for many start
// positions of one file image in time linear in the file overall.
//
// The header scan asks for the end of the dictionary of every object
// header. Done naively, a file made of many headers whose dictionaries never
// close (or close only at the very end) costs time quadratic in its size,
// because each walk runs to the end of the file. The walk's next step does
// not depend on its depth, so walks from different starts merge; the closer
// memoises, per "<<", ">>" and "(" position, where the walk next returns to
// the level it started at, and answers each query from those memos. Small
// files and ordinary dictionaries are walked directly; the memo engine is
// built only once the direct walks have spent more than a few times the
// file size.
#ifndef INKVEIL_PDF_DICT_CLOSER_H
#define INKVEIL_PDF_DICT_CLOSER_H

#include <cstdint>
#include <memory>

namespace inkveil {

struct DictCloseEngine;

struct DictCloser {
    const uint8_t *data;
    int64_t len;
    int64_t budget;  // direct-walk steps left before the engine takes over
    std::unique_ptr<DictCloseEngine> engine;

    DictCloser(const uint8_t *data, int64_t len);
    ~DictCloser();

    // Exactly rd_dict_close(data, len, pos, limit).
    int64_t close(int64_t pos, int64_t limit);
};

}  // namespace inkveil

#endif
