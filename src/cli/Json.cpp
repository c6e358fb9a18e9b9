#include "cli/Json.h"

#include <charconv>

namespace cli {

namespace {

constexpr int kMaxDepth = 64;

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    std::variant<Json, JsonError> document() {
        Json value;
        if (!parseValue(value, 0)) {
            return error_;
        }
        skipSpace();
        if (pos_ != text_.size()) {
            return JsonError{"text after the value", pos_};
        }
        return value;
    }

private:
    bool fail(const std::string& message) {
        error_ = {message, pos_};
        return false;
    }

    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool literal(const char* word) {
        const std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) {
            return fail("unexpected character");
        }
        pos_ += w.size();
        return true;
    }

    bool parseValue(Json& out, int depth) {
        if (depth > kMaxDepth) {
            return fail("nested too deeply");
        }
        skipSpace();
        if (pos_ >= text_.size()) {
            return fail("unexpected end");
        }
        const char c = text_[pos_];
        if (c == '{') {
            return parseObject(out, depth);
        }
        if (c == '[') {
            return parseArray(out, depth);
        }
        if (c == '"') {
            std::string s;
            if (!parseString(s)) {
                return false;
            }
            out.data = std::move(s);
            return true;
        }
        if (c == 't') {
            out.data = true;
            return literal("true");
        }
        if (c == 'f') {
            out.data = false;
            return literal("false");
        }
        if (c == 'n') {
            out.data = std::monostate{};
            return literal("null");
        }
        return parseNumber(out);
    }

    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // The items after an opening bracket, parted by commas, up to `close`.
    template <class ParseItem>
    bool parseList(char close, const char* expected, ParseItem parseItem) {
        ++pos_;
        skipSpace();
        if (take(close)) {
            return true;
        }
        while (true) {
            if (!parseItem()) {
                return false;
            }
            skipSpace();
            if (take(close)) {
                return true;
            }
            if (!take(',')) {
                return fail(expected);
            }
        }
    }

    bool parseObject(Json& out, int depth) {
        Json::Object object;
        const bool parsed = parseList('}', "expected ',' or '}'", [&] {
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail("expected a key in quotes");
            }
            std::string key;
            if (!parseString(key)) {
                return false;
            }
            skipSpace();
            if (!take(':')) {
                return fail("expected ':'");
            }
            Json value;
            if (!parseValue(value, depth + 1)) {
                return false;
            }
            object.push_back({std::move(key), std::move(value)});
            return true;
        });
        if (parsed) {
            out.data = std::move(object);
        }
        return parsed;
    }

    bool parseArray(Json& out, int depth) {
        Json::Array array;
        const bool parsed = parseList(']', "expected ',' or ']'", [&] {
            Json value;
            if (!parseValue(value, depth + 1)) {
                return false;
            }
            array.push_back(std::move(value));
            return true;
        });
        if (parsed) {
            out.data = std::move(array);
        }
        return parsed;
    }

    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) {
            return fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            code <<= 4;
            if (h >= '0' && h <= '9') {
                code |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                code |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                code |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                return fail("bad \\u escape");
            }
        }
        return true;
    }

    bool parseString(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a text");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (text_.compare(pos_, 2, "\\u") != 0) {
                        return fail("lone surrogate");
                    }
                    pos_ += 2;
                    if (!hex4(low)) {
                        return false;
                    }
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return fail("lone surrogate");
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated text");
    }

    bool parseNumber(Json& out) {
        const std::size_t start = pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        const std::size_t intStart = pos_;
        const std::size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && text_[intStart] == '0')) {
            pos_ = start;
            return fail("not a value");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                return fail("digits must follow '.'");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                return fail("digits must follow the exponent");
            }
        }
        Json::Number number{0, text_.substr(start, pos_ - start)};
        const auto [ptr, ec] = std::from_chars(
            number.text.data(), number.text.data() + number.text.size(), number.value);
        if (ec != std::errc() || ptr != number.text.data() + number.text.size()) {
            return fail("number out of range");
        }
        out.data = std::move(number);
        return true;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    JsonError error_;
};

} // namespace

std::variant<Json, JsonError> parseJson(const std::string& text) {
    return Parser(text).document();
}

} // namespace cli
