// A small recursive-descent JSON reader.
#include "json.h"

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

// Turns JSON text into a tree of Json values with one forward pass. Json::parse runs value() once
// and then end(), so text left over after the first value is an error. value() picks the kind from
// the next byte and calls itself for members and elements. The helpers share the cursor at_ and
// move it past what they accept, so their order of calls is the grammar. fail() throws with the
// cursor's byte offset.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json value()
    {
        skipBlanks();
        Json json;
        const char c = peek();
        if (c == '{') {
            json.kind_ = Json::Kind::Object;
            ++at_;
            // An empty object is settled here, because the loop below demands a name on its first
            // turn.
            if (!take('}')) {
                do {
                    skipBlanks();
                    const std::string name = quoted();
                    expect(':');
                    // The member's value comes from a nested call that leaves the cursor after it.
                    // A repeated name overwrites the earlier value.
                    json.object_[name] = value();
                } while (take(','));
                expect('}');
            }
        } else if (c == '[') {
            json.kind_ = Json::Kind::Array;
            ++at_;
            if (!take(']')) {
                do {
                    json.array_.push_back(value());
                } while (take(','));
                expect(']');
            }
        } else if (c == '"') {
            json.kind_ = Json::Kind::String;
            json.string_ = quoted();
        } else if (word("true")) {
            json.kind_ = Json::Kind::Boolean;
            json.boolean_ = true;
        } else if (word("false")) {
            // boolean_ is already false by default, so only the kind needs setting.
            json.kind_ = Json::Kind::Boolean;
        } else if (word("null")) {
            json.kind_ = Json::Kind::Null;
        } else {
            // Whatever matched nothing above is tried as a number, including empty text, where
            // peek() gives '\0', strtod consumes nothing and fail() reports byte 0.
            json.kind_ = Json::Kind::Number;
            const char* start = text_.c_str() + at_;
            char* end = nullptr;
            json.number_ = std::strtod(start, &end);
            if (end == start) {
                fail("a value");
            }
            at_ += static_cast<std::size_t>(end - start);
        }
        skipBlanks();
        return json;
    }

    void end()
    {
        skipBlanks();
        if (at_ != text_.size()) {
            fail("the end");
        }
    }

private:
    // '\0' stands for the end of the text, so callers can compare the result without a bounds
    // check of their own.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    void skipBlanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // Skips blanks even when c does not follow; only a match moves the cursor past c.
    bool take(char c)
    {
        skipBlanks();
        if (peek() == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c)) {
            fail(std::string("'") + c + "'");
        }
    }

    // The byte after the word is not looked at: in "[truex]" the word matches and the 'x' then
    // fails at the expected ']'.
    bool word(const char* w)
    {
        const std::string text(w);
        if (text_.compare(at_, text.size(), text) == 0) {
            at_ += text.size();
            return true;
        }
        return false;
    }

    // A string, its escapes decoded; \u escapes become UTF-8.
    std::string quoted()
    {
        expect('"');
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) {
                fail("a closing quote");
            }
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = peek();
            ++at_;
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                const unsigned long code = std::stoul(text_.substr(at_, 4), nullptr, 16);
                at_ += 4;
                appendUtf8(out, code);
                break;
            }
            default:
                out += e;
                break;  // \" \\ \/
            }
        }
    }

    // Splits the code into six-bit groups from the right. U+00E9 takes the two-byte branch and
    // gives C3 A9; U+20AC takes the last one and gives E2 82 AC.
    static void appendUtf8(std::string& out, unsigned long code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    [[noreturn]] void fail(const std::string& wanted) const
    {
        throw std::runtime_error("JSON: expected " + wanted + " at byte " + std::to_string(at_));
    }

    // Held by reference, so the text must outlive the reader, as it does within Json::parse.
    const std::string& text_;
    std::size_t at_ = 0;
};

Json Json::parse(const std::string& text)
{
    JsonReader reader(text);
    Json json = reader.value();
    reader.end();
    return json;
}

double Json::number() const
{
    return number_;
}

const std::string& Json::string() const
{
    return string_;
}

bool Json::boolean() const
{
    return boolean_;
}

const std::vector<Json>& Json::array() const
{
    return array_;
}

const Json& Json::operator[](const std::string& name) const
{
    // One shared null value, returned by reference when the name is absent. Its own object_ is
    // empty, so a chained lookup such as json["a"]["b"] also ends in null when "a" is missing.
    static const Json none;
    const auto found = object_.find(name);
    return found != object_.end() ? found->second : none;
}

}  // namespace testing_support
