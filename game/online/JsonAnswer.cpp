#include "game/online/JsonAnswer.h"

bool parseJsonAnswer(const std::string& body, rapidjson::Document& doc) {
    // JSON never holds a raw zero byte; the parser would take one as the end.
    if (body.empty() || body.size() > kMaxJsonAnswerBytes || body.find('\0') != std::string::npos) {
        doc.SetNull();
        return false;
    }
    doc.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (doc.HasParseError()) {
        doc.SetNull();
        return false;
    }
    return true;
}
