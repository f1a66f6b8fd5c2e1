#pragma once
// How the tool shows names and counts: a name from an archive may hold any byte, and none of
// them may reach the terminal as a control character.
#include <cstdint>
#include <exception>
#include <string>

// text with its control characters (C0, DEL and, in UTF-8, C1) written as \xNN.
std::string EscapeControls(const std::string& text);
// A member name as stored (Windows-1252), shown in UTF-8 with control characters escaped.
std::string DisplayName(const std::string& stored);
// "1 member", "2 members": count and the noun, plural unless count is 1.
std::string CountOf(int64_t count, const std::string& noun);
// The message of the exception held by error.
std::string MessageOf(std::exception_ptr error);
