// Text the tool prints about files: names in tab-separated lines and in messages, and
// strings inside JSON records.
#pragma once

#include <string>

namespace trel::cli {

// A field of a tab-separated line: backslash, tab, newline and carriage return become
// \\, \t, \n and \r, so that a file name can never start a field or a line of its own.
std::string EscapeField(const std::string& text);

// A library message on one line: each run of line breaks becomes "; ".
std::string OneLine(const std::string& text);

// A JSON string literal, quotes included. Control characters are escaped; valid UTF-8
// passes through; each byte that is not part of valid UTF-8 becomes \udcXX (XX its value),
// the lone surrogate Python's "surrogateescape" uses, so that os.fsencode() of the decoded
// string gives the original bytes back.
std::string JsonString(const std::string& text);

}  // namespace trel::cli
