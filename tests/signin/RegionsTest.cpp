/*
 * Builds a small hand-made list of country records and checks how they are named per language,
 * sorted, and looked up by phone code. The second test runs the default lookup on the country list
 * built into the program. The hand-made list repeats one country and mixes codes with and without
 * a plus sign, so the expected results depend on its order and its exact texts.
 */
#include "kit/RegionPanel.h"

#include "data/AppDataCache.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

using testsupport::u;

namespace {
CountryItem region(const char* code, const char* phone, const char* en, const char* pinyin, const char* el = "")
{
    CountryItem c;
    c.country_code = QString::fromLatin1(code);
    c.phone_code = QString::fromLatin1(phone);
    c.en = QString::fromUtf8(en);
    // The suffix makes this name differ from the English one, so a check shows which of the two
    // fields was read.
    c.cn = QString::fromUtf8(en) + QStringLiteral("-cn");
    c.cn_pinyin = QString::fromLatin1(pinyin);
    c.el = QString::fromUtf8(el);
    return c;
}
} // namespace

TEST(RegionRecords, DisplayNamesOrderAndLookups)
{
    const std::vector<CountryItem> list{
        region("GB", "+44", "United Kingdom", "yingguo", "Ηνωμένο Βασίλειο"),
        region("CN", "+86", "China", "zhongguo"),
        region("AL", "355", "Albania", "aerbaniya"),
        region("CN", "86", "China (second)", "zzz"),
    };
    EXPECT_EQ(regionName(list[0], QStringLiteral("el")), u("Ηνωμένο Βασίλειο"));
    EXPECT_EQ(regionName(list[0], QStringLiteral("en-GB")), "United Kingdom");
    EXPECT_EQ(regionName(list[0], QStringLiteral("zh-Hans")), "United Kingdom-cn");

    auto names = [](const std::vector<CountryItem>& items) {
        QStringList out;
        for (const auto& i : items)
            out << i.country_code + i.phone_code;
        return out;
    };
    // Chinese sorts by the pinyin: aerbaniya, yingguo, zhongguo, zzz. German has no name of its
    // own in these records, and its order below follows the English names.
    EXPECT_EQ(names(sortedRegions(list, QStringLiteral("zh-Hans"))),
              (QStringList{"AL355", "GB+44", "CN+86", "CN86"}));
    EXPECT_EQ(names(sortedRegions(list, QStringLiteral("de"))), (QStringList{"AL355", "CN+86", "CN86", "GB+44"}));

    EXPECT_EQ(defaultRegion(list)->phone_code, "+86") << "the first CN";
    // The argument carries no plus sign but has to find the record stored as "+44".
    EXPECT_EQ(regionForPhoneCode(list, QStringLiteral("44"))->country_code, "GB");
    EXPECT_EQ(regionForPhoneCode(list, QStringLiteral("355"))->country_code, "AL");
    EXPECT_FALSE(regionForPhoneCode(list, QStringLiteral("1")).has_value());
    EXPECT_EQ(bareRegionCode(list[0]), "44");
    EXPECT_EQ(bareRegionCode(list[2]), "355");
}

TEST(RegionRecords, ShippedListHasTheDefaultRegion)
{
    const auto list = AppDataCache::parseCountries(QString::fromLatin1(AppDataCache::countriesResource));
    ASSERT_TRUE(list);
    const auto cn = defaultRegion(*list);
    ASSERT_TRUE(cn);
    EXPECT_EQ(bareRegionCode(*cn), "86");
}
