// Wide strings (one code point per WCHAR) to and from UTF-8, as file names and hosts need.
#pragma once
#include <string>

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
