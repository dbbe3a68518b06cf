// The cover lines' number formatter against snprintf itself: random bit
// patterns of every kind, the half-way cases of the rounding, the values
// next to them, signs of zero, and the ends of the float range, in each
// rounding mode.
#include "content/cover_format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace inkveil;

namespace {

std::string ours(float v) {
    char out[kHundredthsMax];
    int n = format_hundredths(v, out);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return std::string(out);
}

std::string printed(float v) {
    char out[128];
    std::snprintf(out, sizeof out, "%.2f", static_cast<double>(v));
    return std::string(out);
}

float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Values worth a look: exact half-way cases (k + 0.5 hundredths that a
// float holds exactly), their neighbours, zeros, the ends of the range,
// the edge of the fast path, infinities and NaNs of both signs.
std::vector<float> edge_values() {
    std::vector<float> v = {0.0f, -0.0f, 0.005f, -0.005f, 0.015f, 0.125f, -0.125f, 0.375f,
                            2.5f, 1e-45f, -1e-45f, FLT_MIN, FLT_MAX, -FLT_MAX, 1e15f, -1e15f,
                            999999999999999.0f, 1e14f, 16777216.0f, 16777217.0f, 4294967296.0f,
                            HUGE_VALF, -HUGE_VALF, std::nanf(""), -std::nanf("")};
    // Every multiple of 1/8 has an exact half-hundredth where k/8 ends in 5
    // in its third decimal (0.125, 0.375, ...): ties of both parities.
    for (int k = -4000; k <= 4000; k++) v.push_back(static_cast<float>(k) / 8.0f);
    std::vector<float> around;
    for (float f : v) {
        around.push_back(f);
        around.push_back(std::nextafter(f, HUGE_VALF));
        around.push_back(std::nextafter(f, -HUGE_VALF));
    }
    return around;
}

TEST(CoverFormat, SameBytesAsPrintfInEveryRoundingMode) {
    std::mt19937 rng(12345);
    std::vector<float> values = edge_values();
    // Random bit patterns cover every exponent; random page-sized values
    // cover the numbers real covers have.
    for (int i = 0; i < 400000; i++) values.push_back(from_bits(static_cast<uint32_t>(rng())));
    std::uniform_real_distribution<float> page(-2000.0f, 2000.0f);
    for (int i = 0; i < 400000; i++) values.push_back(page(rng));

    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    const int saved = std::fegetround();
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        int failures = 0;
        for (float f : values) {
            std::string a = ours(f), b = printed(f);
            if (a != b && failures++ < 10) ADD_FAILURE() << "mode " << mode << ": " << a << " vs " << b;
        }
        EXPECT_EQ(failures, 0) << "mode " << mode;
    }
    std::fesetround(saved);
}

TEST(CoverFormat, KnownLines) {
    EXPECT_EQ(ours(0.125f), "0.12");  // a tie goes to the even neighbour
    EXPECT_EQ(ours(0.375f), "0.38");
    EXPECT_EQ(ours(-0.001f), "-0.00");
    EXPECT_EQ(ours(-0.0f), "-0.00");
    EXPECT_EQ(ours(71.0f), "71.00");
    EXPECT_EQ(ours(HUGE_VALF), "inf");
    EXPECT_EQ(ours(FLT_MAX), "340282346638528859811704183484516925440.00");
}

}  // namespace
