// A hash of a sequence of symbols (or of other 32-bit numbers), for the
// tables that look rows up by their symbols on some columns: start from
// symbol_hash_start and fold each number in with mix_symbol(). Equal
// sequences hash equal; the tables compare the symbols on a match.
#ifndef LOSSLESS_JOIN_SYMBOL_HASH_H
#define LOSSLESS_JOIN_SYMBOL_HASH_H

#include <cstdint>

constexpr std::uint64_t symbol_hash_start = 0x9E3779B97F4A7C15ULL;

// h with symbol folded in.
inline std::uint64_t mix_symbol(std::uint64_t h, std::int32_t symbol) {
    h ^= static_cast<std::uint32_t>(symbol);
    h *= 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 32U);
}

#endif
