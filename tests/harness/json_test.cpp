// The harness's JSON reader, on the shapes swaymsg prints: the sway tests
// find the program's window, its size, app id and pid only through it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "json.h"

namespace {

using testing_support::Json;

// The outer raw string keeps JSON's backslashes away from the C++ compiler, so the reader itself
// has to decode them.
TEST(Json, ReadsATreeAsSwaymsgPrintsIt)
{
    const Json tree = Json::parse(R"({
      "id": 1, "type": "root", "nodes": [
        {"type": "output", "nodes": [], "floating_nodes": [
          {"name": "Tollivane", "app_id": null, "pid": 4242, "visible": true,
           "rect": {"x": 110, "y": 160.5, "width": 980, "height": 571},
           "window_properties": {"class": "org.example.tollivane", "title": "T\u00f6\"\\/"}}
        ]}
      ]})");
    const Json& view = tree["nodes"].array().at(0)["floating_nodes"].array().at(0);
    EXPECT_EQ(view["name"].string(), "Tollivane");
    EXPECT_TRUE(view["app_id"].isNull());
    EXPECT_EQ(view["pid"].number(), 4242);
    EXPECT_TRUE(view["visible"].boolean());
    EXPECT_EQ(view["rect"]["y"].number(), 160.5);
    EXPECT_EQ(view["window_properties"]["class"].string(), "org.example.tollivane");
    EXPECT_EQ(view["window_properties"]["title"].string(), "T\xC3\xB6\"\\/") << "escapes decoded";
    EXPECT_TRUE(tree["nodes"].array().at(0)["nodes"].array().empty());
    // An absent member reads as null instead of throwing, so isNull() alone cannot tell it from a
    // member set to null, like app_id above.
    EXPECT_TRUE(tree["no such member"].isNull());
    EXPECT_FALSE(Json::parse("false").boolean());
    EXPECT_EQ(Json::parse("-3e2").number(), -300);
}

TEST(Json, RefusesWhatIsNotOneValue)
{
    // "1 2" and "{}x" begin with a complete value, so the reader must check that nothing follows
    // it.
    for (const char* text : {"", "{", R"({"a" 1})", "[1,]", R"("open)", "1 2", "nul", "{}x"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Json::parse(text), std::runtime_error);
    }
}

}  // namespace
