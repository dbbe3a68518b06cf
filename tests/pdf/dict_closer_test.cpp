// The memoised dictionary closer must answer exactly as the direct walk,
// whatever the order of the questions, and in linear time on files whose
// dictionaries never close.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "pdf/dict_closer.h"
#include "pdf/scan.h"

using namespace inkveil;

TEST(DictCloser, AgreesWithDirectWalk) {
    std::mt19937 rng(7);
    const char alphabet[] = "<<>>()\\a %\n";
    for (int round = 0; round < 3000; round++) {
        int n = static_cast<int>(rng() % 48);
        std::string s;
        for (int i = 0; i < n; i++) s += alphabet[rng() % (sizeof alphabet - 1)];
        const uint8_t *b = reinterpret_cast<const uint8_t *>(s.data());
        DictCloser closer(b, n);
        closer.budget = round % 2 ? 0 : 16;  // the engine, or a few direct walks first
        std::vector<int64_t> starts;
        for (int p = 0; p <= n; p++) starts.push_back(p);
        std::shuffle(starts.begin(), starts.end(), rng);
        for (int64_t p : starts) {
            int64_t limit = rng() % 3 == 0 ? n : static_cast<int64_t>(rng() % (n + 2));
            ASSERT_EQ(closer.close(p, limit), rd_dict_close(b, n, p, limit))
                << "'" << s << "' at " << p << " limit " << limit;
        }
    }
}

TEST(DictCloser, UnclosedDictionariesStayLinear) {
    std::string s;
    for (int i = 0; i < 200000; i++) s += i % 3 ? "1 0 obj <<\n" : "2 0 obj <(\n";
    const uint8_t *b = reinterpret_cast<const uint8_t *>(s.data());
    DictCloser closer(b, static_cast<int64_t>(s.size()));
    int64_t found = 0;
    for (size_t p = s.find('<'); p != std::string::npos; p = s.find('<', p + 1))
        found += closer.close(static_cast<int64_t>(p), static_cast<int64_t>(s.size())) >= 0;
    EXPECT_EQ(found, 0);
    ASSERT_NE(closer.engine, nullptr);  // the direct walks gave up early
}
