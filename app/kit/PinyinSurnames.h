#pragma once

#include <QStringList>
#include <QStringView>

#include <optional>

namespace pinyin {

// The reading of the surname a person's name starts with, where it differs
// from the character's everyday reading (曾 zeng, not ceng; 阚 kan, not han;
// 尉迟 yu chi), or where the polyphone mapping of the sort would take the
// surname for a place (沈, 长).
struct SurnameReading {
    qsizetype length = 0;   // UTF-16 units of the surname in the name
    QStringList syllables;  // lower-case, toneless, one per character
};

std::optional<SurnameReading> surnameReading(QStringView name);

} // namespace pinyin
