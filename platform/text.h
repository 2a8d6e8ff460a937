// Wide strings (one code point per WCHAR) to and from UTF-8, as file names and hosts need.
// File names on Linux are bytes: a byte that is not valid UTF-8 becomes U+DC80 + (byte - 0x80)
// on the way in and the same byte again on the way out, so toUtf8(fromUtf8(bytes)) == bytes for
// every name and a file whose name is not UTF-8 can still be opened and written.
#pragma once
#include <string>

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
