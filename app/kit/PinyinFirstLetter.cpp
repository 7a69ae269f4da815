#include "kit/PinyinFirstLetter.h"

extern const char kPinyinFirstLetters[];

namespace pinyin {

char firstLetter(char32_t c)
{
    if (c < kFirstIdeograph || c > kLastIdeograph)
        return 0;
    return kPinyinFirstLetters[c - kFirstIdeograph];
}

QLatin1StringView firstLetterTable()
{
    return QLatin1StringView(kPinyinFirstLetters, qsizetype(kLastIdeograph - kFirstIdeograph + 1));
}

} // namespace pinyin
