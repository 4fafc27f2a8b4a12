#pragma once
// The one way an answer of the ranking service is parsed. A body over kMaxJsonAnswerBytes
// is refused before parsing, and the parser is rapidjson's iterative one, so however
// deeply a body nests it cannot exhaust the stack. Callers still check every kind they
// read: a document that parses may have any shape.
#include <rapidjson/document.h>

#include <cstddef>
#include <string>

// A top-50 list is a few kilobytes; anything near this is not an answer of ours.
inline constexpr std::size_t kMaxJsonAnswerBytes = 1024 * 1024;

// True when `body` is at most kMaxJsonAnswerBytes and parses as JSON into `doc`.
bool parseJsonAnswer(const std::string& body, rapidjson::Document& doc);
