/*
 * Pins the exact text of the JSON output, from single strings and numbers up to the layout of
 * nested containers. The first two tests call JsonString and JsonNumber directly; the last drives
 * a JsonWriter through a whole document. Since whole strings are compared, a change of a blank or
 * a line break in the writer fails here.
 */
#include "report/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Json, StringsAreValidJsonForAnyBytes) {
  // The case with the zero byte passes its length, 8, because a string built from the bare literal
  // would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.txt", "\"plain name.txt\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tn\nz\0e\x7f", 8), "\"t\\u0009n\\u000Az\\u0000e\\u007F\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", "\"\\u00FF\""},                                   // not UTF-8: its Latin-1 reading
      {"\xc3", "\"\\u00C3\""},                                   // a sequence cut short
      {"\xc0\xaf", "\"\\u00C0\\u00AF\""},                        // an overlong form
      {"\xed\xa0\x80", "\"\\u00ED\\u00A0\\u0080\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\u00F4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
      {"\xe2\x82", "\"\\u00E2\\u0082\""},
  };
  for (const auto& [bytes, json] : cases) EXPECT_EQ(json, JsonString(bytes)) << bytes;
}

TEST(Json, NumbersReadBackExactlyAndNeverShowNanOrInfinity) {
  EXPECT_EQ("0.1", JsonNumber(0.1));
  // The sum differs from 0.3 in its last bits, so the shortest form that reads back the same needs
  // all 17 digits.
  EXPECT_EQ("0.30000000000000004", JsonNumber(0.1 + 0.2));
  EXPECT_EQ("-2", JsonNumber(-2.0));
  EXPECT_EQ("1e-21", JsonNumber(1e-21));
  EXPECT_EQ("null", JsonNumber(std::nan("")));
  EXPECT_EQ("null", JsonNumber(std::numeric_limits<double>::infinity()));
  EXPECT_EQ("null", JsonNumber(-std::numeric_limits<double>::infinity()));
}

TEST(Json, LayoutOfNestedValues) {
  JsonWriter json;
  json.BeginObject();
  json.Key("n").Integer(3);
  json.Key("v").BeginArray().Number(0.5).Null().End();
  json.Key("m").BeginArray();
  json.BeginArray().Integer(1).Integer(2).End();
  // An empty array is still a container, so it gets its own line inside "m".
  json.BeginArray().End();
  json.End();
  json.Key("rows").BeginArray();
  json.BeginObject().Key("a").Integer(1).Key("b").String("x").End();
  json.End();
  json.Key("empty").BeginObject().End();
  json.End();
  EXPECT_EQ(
      "{\n"
      "  \"n\": 3,\n"
      "  \"v\": [0.5, null],\n"
      "  \"m\": [\n"
      "    [1, 2],\n"
      "    []\n"
      "  ],\n"
      "  \"rows\": [\n"
      "    {\"a\": 1, \"b\": \"x\"}\n"
      "  ],\n"
      "  \"empty\": {}\n"
      "}\n",
      std::move(json).Text());
}
