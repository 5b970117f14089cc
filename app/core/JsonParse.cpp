/*
 * Runs one pass over the raw text that counts brackets, and hands only texts within the limit to
 * rapidjson; whether the text is valid JSON is left to the parser.
 */
#include "app/core/JsonParse.h"

bool JsonDepthWithin(const char* text, size_t length, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character, whatever it is
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                // May drop below zero on a stray closing bracket; the parser then refuses the text
                // at that point.
                --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

bool ParseJsonBounded(const char* text, size_t length, rapidjson::Document* doc) {
    if (!JsonDepthWithin(text, length)) {
        // Sets no parse error, so callers must go by the return value.
        doc->SetNull();
        return false;
    }
    doc->Parse<rapidjson::kParseIterativeFlag>(text, length);
    return !doc->HasParseError();
}
