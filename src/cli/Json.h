#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

struct JsonMember;

// A parsed JSON value. Objects keep their keys in file order; numbers keep the
// text they were written as, so that 1.25 and 1.2 are told apart exactly.
struct Json {
    struct Number {
        double value = 0;
        std::string text;
    };
    using Array = std::vector<Json>;
    using Object = std::vector<JsonMember>;
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data;
};

struct JsonMember {
    std::string key;
    Json value;
};

struct JsonError {
    std::string message;
    std::size_t offset = 0;
};

// A whole document: one value, then only white space. No Qt: the tool stays fast
// to start. Nesting deeper than 64 levels is refused rather than recursed into.
std::variant<Json, JsonError> parseJson(const std::string& text);

} // namespace cli
