// Just enough JSON to read what a compositor's tools print (swaymsg's tree):
// objects, arrays, strings, numbers, true, false and null.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class Json {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    // Throws std::runtime_error on text that is not one JSON value.
    static Json parse(const std::string& text);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    double number() const;
    const std::string& string() const;
    bool boolean() const;
    const std::vector<Json>& array() const;

    // A member of an object; null when this is no object or has none.
    const Json& operator[](const std::string& name) const;

private:
    friend class JsonReader;

    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> array_;
    std::map<std::string, Json> object_;
};

}  // namespace testing_support
