#pragma once

#include <QLatin1StringView>

// The first letter of the common pinyin reading of each CJK ideograph in
// U+4E00...U+9FA5, generated at build time.
namespace pinyin {

constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FA5;

// The lower-case letter of an ideograph in the range; 0 for any other character.
char firstLetter(char32_t c);

// The whole table: one letter per ideograph, in code-point order.
QLatin1StringView firstLetterTable();

} // namespace pinyin
