#pragma once
// Text as the panel sees it: UTF-16 code units, so that caret positions, lengths and
// selections count the same units everywhere.
#include <string>
#include <string_view>

namespace vor {

using String = std::u16string;
using Char = char16_t;

std::string ToUtf8(std::u16string_view s);
String FromUtf8(std::string_view s);
// Each byte is the code point of its value.
String FromLatin1(std::string_view s);
// One or two units; a surrogate or a value above U+10FFFF, which no text holds, gives U+FFFD.
String FromCodePoint(char32_t cp);

} // namespace vor
