// The hostile corpus: files built to make a PDF reader crash, run out of
// memory or take forever. hostile_test.cpp writes them into a temporary
// directory at test time (the largest is 100 MB, too big to keep) and runs
// every operation over them.
#ifndef INKVEIL_TESTS_HOSTILE_CORPUS_H
#define INKVEIL_TESTS_HOSTILE_CORPUS_H

#include <string>
#include <vector>

namespace hostile {

struct File {
    const char *name;         // descriptive, for messages and the file name
    std::string (*make)();    // builds the bytes (the largest takes 100 MB)
};

// Every file of the corpus, in a fixed order.
const std::vector<File> &corpus();

}  // namespace hostile

#endif
