/*
 * Checks the text helpers against tables of inputs and results: reading numbers, rounding to 16
 * bits, slicing by character, and converting between UTF-8 and Windows-1252. Malformed input gets
 * a defined result instead of an error.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zopra::platform::text {
namespace {

// Blanks are skipped even inside a number, so "1 2 3" is 123, and reading stops at the first
// character that cannot continue it, so "1e" is 1 and "0x10" is 0. D works as an exponent letter;
// overflow gives infinity and underflow zero.
TEST(Text, NumericValueReadsAsMuchOfTheNumberAsThereIs) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},        {"", 0},          {"abc", 0},     {" 7 ", 7},       {"1 2 3", 123},
      {"-0.5", -0.5},  {"2.5", 2.5},     {"1e9", 1e9},   {"1.5e2x", 150},  {"12abc", 12},
      {"+4", 4},       {"- 3", -3},      {"1e", 1},      {".5", 0.5},      {"1D3", 1000},
      {"37 ", 37},     {"-1 ", -1},      {"   ", 0},     {"1e-400", 0},    {"0x10", 0},
      {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, SixteenBitConversionRoundsHalvesToEvenAndRejectsOverflow) {
  const struct {
    double value;
    std::optional<std::int16_t> result;
  } cases[] = {
      {1.5, 2},          {2.5, 2},           {-0.5, 0},         {-1.5, -2},     {0.49, 0},
      {32767, 32767},    {-32768, -32768},   {32767.5, std::nullopt},           {32768, std::nullopt},
      {-32769, std::nullopt}, {1e9, std::nullopt}, {HUGE_VAL, std::nullopt},
      {-2.5, -2},        {-3.5, -4},         {3.5, 4},          {-32768.5, -32768},
      {-32768.51, std::nullopt},             {32767.49, 32767}, {NAN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt16(c.value), c.result) << c.value;
}

TEST(Text, CharactersAreCodePointsNotBytes) {
  const std::string text = "Grüße €";  // ü, ß and € take 2, 2 and 3 bytes
  EXPECT_EQ(Length(text), 7u);
  EXPECT_EQ(Left(text, 3), "Grü");
  // Mid counts from 0: ß is character 3, so 4 starts at the e. A start past the end gives an empty
  // string.
  EXPECT_EQ(Mid(text, 4, 2), "e ");
  EXPECT_EQ(Right(text, 1), "€");
  EXPECT_EQ(Mid(text, 10), "");
  // A stray byte is one character, so any byte string has a length.
  EXPECT_EQ(Length("a\xff" "b"), 3u);
}

TEST(Text, Windows1252GivesOneBytePerCharacter) {
  EXPECT_EQ(ToCp1252("Café €5 — ok"), "Caf\xe9 \x80" "5 \x97 ok");
  // A character with no Windows-1252 byte becomes one question mark, however many bytes it took.
  EXPECT_EQ(ToCp1252("日本"), "??");
  EXPECT_EQ(ToCp1252("\xff"), "?");
  EXPECT_EQ(FromCp1252("Caf\xe9 \x80"), "Café €");
}

TEST(Text, ValidUtf8ReplacesEachIllFormedCharacterByOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string in, out;
  } cases[] = {
      {"L'été 日本語 ✓ \xF0\x9F\x8E\xB5", "L'été 日本語 ✓ \xF0\x9F\x8E\xB5"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xE0\x80\x80", r},          // overlong: one character, so one replacement
      {"\xED\xA0\x80", r},          // a surrogate
      {"\xF4\x90\x80\x80", r},      // past U+10FFFF
      {"\xC3", r},                   // cut short
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(Length(ValidUtf8(c.in)), Length(c.in)) << c.in;
  }
}

}  // namespace
}  // namespace zopra::platform::text
