// Writes the region list resource: one JSON object per region that has an
// international dialling code, with the region's name in each interface
// language (ICU's short display names), the pinyin of its Chinese name, its
// two-letter code and its dialling code ("+" and the digits). Regions are in
// the order of their English names. A few readings of the pinyin are fixed
// by hand.
//
// usage: zt_data_countrygen <output file>

#include <phonenumbers/phonenumberutil.h>

#include <unicode/locdspnm.h>
#include <unicode/translit.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Keys of a region record, in record order; names are looked up in the
// locale paired with each name key.
struct NameKey {
    const char* key;
    const char* locale;
};
constexpr NameKey kNames[] = {
    {"cn", "zh_Hans"}, {"cn_hant", "zh_Hant"}, {"en", "en"}, {"ar", "ar"}, {"de", "de"}, {"el", "el"},
    {"es", "es"},      {"fr", "fr"},           {"it", "it"}, {"ja", "ja"}, {"ko", "ko"}, {"nl", "nl"},
    {"pl", "pl"},      {"pt", "pt"},           {"ro", "ro"}, {"ru", "ru"}, {"th", "th"}, {"vi", "vi"},
};

// Readings that ICU's Han-Latin gets wrong in region names.
constexpr std::pair<const char*, const char*> kReadingFixes[] = {
    {"地", "di"}, {"勒", "le"}, {"秘", "mi"}, {"佛", "fo"}, {"埔", "pu"},
};

std::string utf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

class Names {
public:
    explicit Names(const char* locale)
    {
        UDisplayContext full[] = {UDISPCTX_LENGTH_FULL, UDISPCTX_CAPITALIZATION_FOR_STANDALONE};
        UDisplayContext shortForm[] = {UDISPCTX_LENGTH_SHORT, UDISPCTX_CAPITALIZATION_FOR_STANDALONE};
        full_.reset(icu::LocaleDisplayNames::createInstance(icu::Locale(locale), full, 2));
        short_.reset(icu::LocaleDisplayNames::createInstance(icu::Locale(locale), shortForm, 2));
    }
    // The full name, except for the regions whose full name carries an
    // administrative suffix that a dialling-code menu does not need.
    std::string region(const std::string& code) const
    {
        const bool preferShort = code == "HK" || code == "MO";
        icu::UnicodeString name;
        (preferShort ? short_ : full_)->regionDisplayName(code.c_str(), name);
        return utf8(name);
    }

private:
    std::unique_ptr<icu::LocaleDisplayNames> full_;
    std::unique_ptr<icu::LocaleDisplayNames> short_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zt_data_countrygen <output file>\n";
        return 2;
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> toPinyin(icu::Transliterator::createInstance(
        "Han-Latin; Latin-ASCII; Lower; [:^Letter:] Remove", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        std::cerr << "no Han-Latin transliterator: " << u_errorName(status) << "\n";
        return 1;
    }

    std::vector<std::pair<std::string, std::unique_ptr<Names>>> names;
    for (const auto& n : kNames)
        names.emplace_back(n.key, std::make_unique<Names>(n.locale));

    const auto* phone = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    std::set<std::string> regions;
    phone->GetSupportedRegions(&regions);

    std::vector<nlohmann::ordered_json> records;
    for (const auto& code : regions) {
        const int dialling = phone->GetCountryCodeForRegion(code);
        if (dialling <= 0 || code.size() != 2)
            continue;
        std::map<std::string, std::string> byKey;
        for (const auto& [key, n] : names) {
            byKey[key] = n->region(code);
            if (byKey[key].empty() || byKey[key] == code) {
                std::cerr << "no " << key << " name for " << code << "\n";
                return 1;
            }
        }
        icu::UnicodeString pinyin = icu::UnicodeString::fromUTF8(byKey["cn"]);
        for (const auto& [han, reading] : kReadingFixes)
            pinyin.findAndReplace(icu::UnicodeString::fromUTF8(han), icu::UnicodeString::fromUTF8(reading));
        toPinyin->transliterate(pinyin);

        nlohmann::ordered_json r;
        r["cn"] = byKey["cn"];
        r["cn_hant"] = byKey["cn_hant"];
        r["cn_pinyin"] = utf8(pinyin);
        r["en"] = byKey["en"];
        r["country_code"] = code;
        r["phone_code"] = "+" + std::to_string(dialling);
        for (const char* key : {"ar", "de", "el", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ro", "ru", "th",
                                "vi"})
            r[key] = byKey[key];
        records.push_back(std::move(r));
    }
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a["en"].template get<std::string>() < b["en"].template get<std::string>();
    });

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "[\n";
    for (std::size_t i = 0; i < records.size(); ++i)
        out << "  " << records[i].dump() << (i + 1 < records.size() ? ",\n" : "\n");
    out << "]\n";
    out.close();
    u_cleanup();
    if (!out) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << records.size() << " regions\n";
    return 0;
}
