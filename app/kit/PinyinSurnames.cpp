#include "kit/PinyinSurnames.h"

#include <QString>

namespace pinyin {

namespace {

struct SurnameEntry {
    const char16_t* surname;
    const char* reading; // syllables separated by spaces
};

// Compound surnames first: the longest match wins.
constexpr SurnameEntry kSurnameReadings[] = {
    {u"尉迟", "yu chi"}, {u"单于", "chan yu"}, {u"万俟", "mo qi"}, {u"长孙", "zhang sun"},
    {u"曾", "zeng"},     {u"单", "shan"},      {u"解", "xie"},     {u"区", "ou"},
    {u"查", "zha"},      {u"仇", "qiu"},       {u"朴", "piao"},    {u"翟", "zhai"},
    {u"覃", "qin"},      {u"缪", "miao"},      {u"阚", "kan"},     {u"卜", "bu"},
    {u"乐", "yue"},      {u"盖", "ge"},        {u"都", "du"},      {u"薄", "bo"},
    {u"召", "shao"},     {u"粘", "nian"},      {u"乜", "nie"},     {u"员", "yun"},
    {u"秘", "bi"},       {u"句", "gou"},       {u"隗", "wei"},     {u"种", "chong"},
    {u"重", "chong"},    {u"郇", "xun"},       {u"蔚", "yu"},      {u"沈", "shen"},
    {u"长", "chang"},
};

} // namespace

std::optional<SurnameReading> surnameReading(QStringView name)
{
    for (const SurnameEntry& entry : kSurnameReadings) {
        const QStringView surname(entry.surname);
        if (name.startsWith(surname))
            return SurnameReading{surname.size(),
                                  QString::fromLatin1(entry.reading).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
    }
    return std::nullopt;
}

} // namespace pinyin
