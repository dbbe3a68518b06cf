// Flags: a set of named on/off options for a call, in place of trailing int
// parameters whose meaning a reader has to look up at every call site
// ("..., 0, 1)"). Each user declares an enum class of single bits and
// INKVEIL_FLAGS(enum) after it; a set is then built with | and asked with
// has(). An empty set is written {}.
#ifndef INKVEIL_BASE_FLAGS_H
#define INKVEIL_BASE_FLAGS_H

#include <cstdint>

namespace inkveil {

template <typename E>
struct Flags {
    uint32_t bits = 0;

    constexpr Flags() = default;
    // A single flag is a set of one.
    constexpr Flags(E e) : bits(static_cast<uint32_t>(e)) {}  // NOLINT(google-explicit-constructor)
    constexpr bool has(E e) const { return (bits & static_cast<uint32_t>(e)) != 0; }
    constexpr Flags operator|(Flags o) const {
        Flags f;
        f.bits = bits | o.bits;
        return f;
    }
};

}  // namespace inkveil

// Lets two flags of enum E combine into a set: E::a | E::b.
#define INKVEIL_FLAGS(E)                                       \
    constexpr ::inkveil::Flags<E> operator|(E a, E b) {        \
        return ::inkveil::Flags<E>(a) | ::inkveil::Flags<E>(b); \
    }

#endif
