// Which objects the output uses: references found by tokens (not inside
// strings, comments or names), the walk from the catalog through overrides
// what dropped objects used, cycles and long
// chains.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sanitize/reach.h"
#include "pdf/loader.h"
#include "support/testutil.h"

using namespace inkveil;
using testutil::Obj;

namespace {

std::vector<std::pair<int64_t, int64_t>> refs_in(const std::string &s) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for_each_reference(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int64_t>(s.size()),
                       [&](int64_t n, int64_t g) { out.emplace_back(n, g); });
    return out;
}

TEST(Reach, ReferencesAreTokens) {
    using V = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(refs_in("<< /A 1 0 R /B [2 3 R 4 0 R] /C<</D 5 0 R>> >>"),
              (V{{1, 0}, {2, 3}, {4, 0}, {5, 0}}));
    EXPECT_EQ(refs_in("[6 0\nR 7 0 R]"), (V{{6, 0}, {7, 0}}));
    // 1 2 3 R is the reference 2 3 R.
    EXPECT_EQ(refs_in("[1 2 3 R]"), (V{{2, 3}}));
    // Not references: in strings, comments and names, real numbers, a
    // keyword that only starts with R.
    EXPECT_EQ(refs_in("(8 0 R) <39 30 52> % 9 0 R\n /10 0 R 1.5 0 R 11 0 RG"), V{});
    // A sign is stepped over, as the page tree and the other reference
    // lists read it.
    EXPECT_EQ(refs_in("[-6 0 R]"), (V{{6, 0}}));
    // A comment between the tokens separates them and is no token.
    EXPECT_EQ(refs_in("12 % x\n0 R"), (V{{12, 0}}));
    // A string ends a candidate: "(x) 0 R" is no reference.
    EXPECT_EQ(refs_in("13 (x) 0 R"), V{});
}

struct Loaded {
    testutil::TempFile file;
    Document doc;
    explicit Loaded(const std::string &pdf) : file(pdf) { EXPECT_EQ(doc_load(file.path(), &doc), 0); }
};

std::vector<int64_t> reached(const Loaded &l, std::vector<uint8_t> drop = {},
                             std::vector<char *> overrides = {}) {
    const int64_t limit = l.doc.highest_obj + 64;
    drop.resize(static_cast<size_t>(limit), 0);
    overrides.resize(static_cast<size_t>(limit), nullptr);
    std::vector<uint8_t> reach(static_cast<size_t>(limit), 0);
    ReachInput in{&l.doc, drop.data(), overrides.data(), limit};
    EXPECT_EQ(mark_reachable(in, reach.data()), 0);
    std::vector<int64_t> out;
    for (int64_t n = 0; n < limit; n++)
        if (reach[static_cast<size_t>(n)]) out.push_back(n);
    return out;
}

TEST(Reach, OnlyWhatTheCatalogUses) {
    Loaded l(testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Names 6 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>"},
         {4, testutil::stream_body("", "BT /F1 12 Tf (x) Tj ET")},
         {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Self 5 0 R >>"},
         {6, "<< /JavaScript 7 0 R >>"},
         {7, "<< /S /JavaScript /JS 8 0 R >>"},
         {8, testutil::stream_body("", "app.alert(1)")},
         {9, "(an orphan) 1 0 R"},
         {10, "<< /Info (orphan that points into the document) /P 3 0 R >>"}},
        "/Root 1 0 R"));
    EXPECT_EQ(reached(l), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Dropping the name dictionary takes what only it used with it.
    std::vector<uint8_t> drop(16, 0);
    drop[6] = 1;
    EXPECT_EQ(reached(l, drop), (std::vector<int64_t>{1, 2, 3, 4, 5}));

    // An override is read instead of the object's own text.
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R /ZZ 9 0 R >>";
    std::vector<char *> overrides(16, nullptr);
    overrides[1] = catalog.data();
    EXPECT_EQ(reached(l, {}, overrides), (std::vector<int64_t>{1, 2, 3, 4, 5, 9}));
}

TEST(Reach, LongChainsAndCycles) {
    // A chain of 100,000 objects, each naming the next and the first: the
    // walk is iterative and visits each once.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R /Chain 4 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                             {3, "<< /Type /Page /Parent 2 0 R >>"}};
    const int kChain = 100000;
    for (int i = 0; i < kChain; i++)
        objs.push_back({4 + i, "<< /Next " + std::to_string(5 + i) + " 0 R /First 4 0 R >>"});
    Loaded l(testutil::build_pdf(objs, "/Root 1 0 R"));
    EXPECT_EQ(reached(l).size(), static_cast<size_t>(3 + kChain));
}

}  // namespace
