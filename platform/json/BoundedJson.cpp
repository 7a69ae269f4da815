#include "json/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

// Builds the value as a plain parse does and stops at the first container
// that opens too deep. The library's filtering parse would do the same
// through its callback, but it searches the enclosing container for
// discarded members after every object, which costs time quadratic in the
// number of members.
class DepthBoundBuilder : public DomBuilder {
public:
    DepthBoundBuilder(nlohmann::json& root, int maxDepth) : DomBuilder(root, false), maxDepth_(maxDepth) {}

    bool start_object(std::size_t size) { return enter() && DomBuilder::start_object(size); }
    bool start_array(std::size_t size) { return enter() && DomBuilder::start_array(size); }
    bool end_object()
    {
        --depth_;
        return DomBuilder::end_object();
    }
    bool end_array()
    {
        --depth_;
        return DomBuilder::end_array();
    }

private:
    bool enter() { return ++depth_ <= maxDepth_; }

    const int maxDepth_;
    int depth_ = 0;
};

} // namespace

std::optional<nlohmann::json> BoundedJson::parse(std::string_view text, int maxDepth)
{
    if (text.empty())
        return std::nullopt;
    nlohmann::json value;
    DepthBoundBuilder builder(value, maxDepth);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder) || builder.is_errored())
        return std::nullopt;
    return value;
}
