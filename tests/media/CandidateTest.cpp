#include "media/Candidate.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using nlohmann::json;

inline void PrintTo(const Candidate& c, std::ostream* os)
{
    *os << "{sdp=" << (c.sdp ? c.sdp->toStdString() : "<none>")
        << " mid=" << (c.mid ? c.mid->toStdString() : "<none>") << " index=" << c.index << "}";
}

TEST(Candidate, EncodesPresentFieldsAndANumericIndex)
{
    struct Case {
        Candidate candidate;
        const char* expected;
    };
    const Case cases[] = {
        {Candidate{}, R"({"index":0})"},
        {Candidate{"candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host", std::nullopt, 1},
         R"({"sdp":"candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host","index":1})"},
        {Candidate{"a=x", "video", 2}, R"({"sdp":"a=x","mid":"video","index":2})"},
        {Candidate{std::nullopt, "0", -1}, R"({"mid":"0","index":-1})"},
    };
    for (const auto& c : cases) {
        const json encoded = c.candidate.toJson();
        EXPECT_EQ(encoded, json::parse(c.expected));
        EXPECT_TRUE(encoded.at("index").is_number_integer());
        EXPECT_EQ(Candidate::fromJson(encoded), c.candidate);
    }
}

TEST(Candidate, DecodesANumberOrDecimalTextIndexAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::optional<Candidate> expected;
    };
    const Case cases[] = {
        {R"({"index":1})", Candidate{std::nullopt, std::nullopt, 1}},
        {R"({"sdp":null,"mid":null,"index":0})", Candidate{}},
        {R"({"sdp":"s","mid":"audio","index":"1"})", Candidate{"s", "audio", 1}}, // as peers send it
        {R"({"index":"0"})", Candidate{}},
        {R"({"index":"-2"})", Candidate{std::nullopt, std::nullopt, -2}},
        {R"({"index":3.0})", Candidate{std::nullopt, std::nullopt, 3}},
        {R"({"index":2147483647,"extra":true})", Candidate{std::nullopt, std::nullopt, 2147483647}},
        {R"({"index":"abc"})", std::nullopt},
        {R"({"index":"1a"})", std::nullopt},
        {R"({"index":" 1"})", std::nullopt},
        {R"({"index":""})", std::nullopt},
        {R"({"index":"-"})", std::nullopt},
        {R"({"index":1.5})", std::nullopt},
        {R"({"index":2147483648})", std::nullopt},
        {R"({"index":"99999999999999999999"})", std::nullopt},
        {R"({"index":true})", std::nullopt},
        {R"({"index":null})", std::nullopt},
        {R"({"sdp":"s","mid":"0"})", std::nullopt},
        {R"({"sdp":5,"index":0})", std::nullopt},
        {R"({"mid":["0"],"index":0})", std::nullopt},
        {R"([{"index":0}])", std::nullopt},
        {R"("index")", std::nullopt},
    };
    for (const auto& c : cases) {
        QString error;
        const auto decoded = Candidate::fromJson(json::parse(c.text), &error);
        EXPECT_EQ(decoded, c.expected) << c.text;
        EXPECT_EQ(error.isEmpty(), decoded.has_value()) << c.text;
    }
}
