#pragma once

// The field table of one signalling model: each entry names a field, its JSON
// key and its kind, and one reader and one writer walk the table for every
// model. Included by the models' sources only.

#include "signalling/models/SignalModel.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

template <class M>
class ModelTable {
public:
    using Json = nlohmann::json;
    using Text = std::optional<QString>;
    template <class N>
    using List = std::optional<std::vector<std::shared_ptr<N>>>;
    // Reads the field from the whole table being read.
    using Reader = std::function<void(M&, const Json&)>;
    // Adds the field to the table being written, unless it is absent.
    using Writer = std::function<void(const M&, Json&)>;

    ModelTable& field(Reader read, Writer write)
    {
        fields_.push_back({std::move(read), std::move(write)});
        return *this;
    }

    ModelTable& text(const char* key, Text M::*member)
    {
        return field([key, member](M& m, const Json& d) { m.*member = SignalModel::textValue(fetch(key, d)); },
                     [key, member](const M& m, Json& out) { writeText(out, key, m.*member); });
    }

    ModelTable& integer(const char* key, std::int64_t M::*member)
    {
        return field([key, member](M& m, const Json& d) { m.*member = SignalModel::integerValue(fetch(key, d)); },
                     [key, member](const M& m, Json& out) { out[key] = m.*member; });
    }

    ModelTable& boolean(const char* key, bool M::*member)
    {
        return field([key, member](M& m, const Json& d) { m.*member = SignalModel::boolValue(fetch(key, d)); },
                     [key, member](const M& m, Json& out) { out[key] = m.*member; });
    }

    ModelTable& raw(const char* key, RawJson M::*member)
    {
        return field([key, member](M& m, const Json& d) { m.*member = SignalModel::rawValue(fetch(key, d)); },
                     [key, member](const M& m, Json& out) {
                         if (m.*member)
                             out[key] = *(m.*member);
                     });
    }

    // Always filled after reading. A missing, null or non-object value reads
    // as an empty object, so the nested model's own nested fields are filled
    // too and its written form ({...}) reads back to the same model.
    template <class N>
    ModelTable& nested(const char* key, std::shared_ptr<N> M::*member)
    {
        return field(
            [key, member](M& m, const Json& d) {
                static const Json empty = Json::object();
                const auto it = d.find(key);
                m.*member = N::modelObjectWithDictionary(it != d.end() && it->is_object() ? *it : empty);
            },
            [key, member](const M& m, Json& out) { writeNested(out, key, m.*member); });
    }

    // Filled only from an array, one model per element in order; anything else
    // leaves the list absent.
    template <class N>
    ModelTable& array(const char* key, List<N> M::*member)
    {
        return field(
            [key, member](M& m, const Json& d) {
                const Json* value = fetch(key, d);
                if (!value || !value->is_array()) {
                    m.*member = std::nullopt;
                    return;
                }
                std::vector<std::shared_ptr<N>> list;
                list.reserve(value->size());
                for (const Json& element : *value)
                    list.push_back(N::modelObjectWithDictionary(element));
                m.*member = std::move(list);
            },
            [key, member](const M& m, Json& out) {
                const auto& list = m.*member;
                if (!list)
                    return;
                Json elements = Json::array();
                for (const auto& element : *list)
                    if (element)
                        elements.push_back(element->dictionaryRepresentation());
                out[key] = std::move(elements);
            });
    }

    // A table that is not an object leaves every field at its default.
    void read(M& model, const Json& dictionary) const
    {
        if (!dictionary.is_object())
            return;
        for (const auto& f : fields_)
            f.read(model, dictionary);
    }

    Json write(const M& model) const
    {
        Json out = Json::object();
        for (const auto& f : fields_)
            f.write(model, out);
        return out;
    }

    static void writeText(Json& out, const char* key, const Text& value)
    {
        if (value)
            out[key] = value->toStdString();
    }

    template <class N>
    static void writeNested(Json& out, const char* key, const std::shared_ptr<N>& value)
    {
        if (value)
            out[key] = value->dictionaryRepresentation();
    }

private:
    // nullptr for a missing key and for JSON null.
    static const Json* fetch(const char* key, const Json& d) { return SignalModel::objectOrNilForKey(key, d); }

    struct Field {
        Reader read;
        Writer write;
    };
    std::vector<Field> fields_;
};
