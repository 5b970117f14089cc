#include "platform/oss/OssXml.h"

#include <cstdlib>

namespace oss {

namespace {

// Nesting deeper than any reply of the store means hostile input.
constexpr int kMaxDepth = 32;

class Parser {
public:
    explicit Parser(const std::string& doc) : m_doc(doc) {}

    bool ParseDocument(XmlNode* root) {
        if (!SkipMisc()) return false;
        if (!ParseElement(root, 0)) return false;
        return SkipMisc() && m_pos == m_doc.size();
    }

private:
    bool AtEnd() const { return m_pos >= m_doc.size(); }
    bool StartsWith(const char* s) const { return m_doc.compare(m_pos, std::char_traits<char>::length(s), s) == 0; }

    void SkipSpace() {
        while (!AtEnd() && (m_doc[m_pos] == ' ' || m_doc[m_pos] == '\t' || m_doc[m_pos] == '\r' ||
                            m_doc[m_pos] == '\n')) {
            ++m_pos;
        }
    }

    bool SkipPast(const char* terminator) {
        const size_t at = m_doc.find(terminator, m_pos);
        if (at == std::string::npos) return false;
        m_pos = at + std::char_traits<char>::length(terminator);
        return true;
    }

    // Blanks, the declaration, comments, processing instructions, doctype.
    bool SkipMisc() {
        for (;;) {
            SkipSpace();
            if (StartsWith("<?")) {
                if (!SkipPast("?>")) return false;
            } else if (StartsWith("<!--")) {
                if (!SkipPast("-->")) return false;
            } else if (StartsWith("<!DOCTYPE")) {
                if (!SkipPast(">")) return false;
            } else {
                return true;
            }
        }
    }

    static bool IsNameChar(char c) {
        return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '=' ||
                 c == '<' || c == '"' || c == '\'');
    }

    bool ParseName(std::string* name) {
        const size_t begin = m_pos;
        while (!AtEnd() && IsNameChar(m_doc[m_pos])) ++m_pos;
        if (m_pos == begin) return false;
        name->assign(m_doc, begin, m_pos - begin);
        return true;
    }

    static void AppendUtf8(std::string* out, unsigned long cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // At '&': decodes one reference into *out.
    bool ParseReference(std::string* out) {
        const size_t end = m_doc.find(';', m_pos);
        if (end == std::string::npos || end - m_pos > 12) return false;
        const std::string ref = m_doc.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        if (ref == "amp") {
            out->push_back('&');
        } else if (ref == "lt") {
            out->push_back('<');
        } else if (ref == "gt") {
            out->push_back('>');
        } else if (ref == "quot") {
            out->push_back('"');
        } else if (ref == "apos") {
            out->push_back('\'');
        } else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const std::string digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            char* stop = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (*stop != '\0' || cp == 0 || cp > 0x10FFFF) return false;
            AppendUtf8(out, cp);
        } else {
            return false;
        }
        return true;
    }

    bool ParseElement(XmlNode* node, int depth) {
        if (depth > kMaxDepth || AtEnd() || m_doc[m_pos] != '<') return false;
        ++m_pos;
        if (!ParseName(&node->name)) return false;
        // Attributes are skipped; their quoted values may hold '>'.
        for (;;) {
            if (AtEnd()) return false;
            const char c = m_doc[m_pos];
            if (c == '"' || c == '\'') {
                const size_t close = m_doc.find(c, m_pos + 1);
                if (close == std::string::npos) return false;
                m_pos = close + 1;
            } else if (c == '/') {
                if (m_pos + 1 >= m_doc.size() || m_doc[m_pos + 1] != '>') return false;
                m_pos += 2;
                return true;
            } else if (c == '>') {
                ++m_pos;
                break;
            } else {
                ++m_pos;
            }
        }
        for (;;) {
            if (AtEnd()) return false;
            const char c = m_doc[m_pos];
            if (c == '&') {
                if (!ParseReference(&node->text)) return false;
            } else if (c != '<') {
                node->text.push_back(c);
                ++m_pos;
            } else if (StartsWith("</")) {
                m_pos += 2;
                std::string closing;
                if (!ParseName(&closing) || closing != node->name) return false;
                SkipSpace();
                if (AtEnd() || m_doc[m_pos] != '>') return false;
                ++m_pos;
                return true;
            } else if (StartsWith("<![CDATA[")) {
                const size_t begin = m_pos + 9;
                const size_t end = m_doc.find("]]>", begin);
                if (end == std::string::npos) return false;
                node->text.append(m_doc, begin, end - begin);
                m_pos = end + 3;
            } else if (StartsWith("<!--")) {
                if (!SkipPast("-->")) return false;
            } else if (StartsWith("<?")) {
                if (!SkipPast("?>")) return false;
            } else {
                node->children.emplace_back();
                if (!ParseElement(&node->children.back(), depth + 1)) return false;
            }
        }
    }

    const std::string& m_doc;
    size_t m_pos = 0;
};

}  // namespace

const XmlNode* XmlNode::Child(const std::string& childName) const {
    for (const XmlNode& c : children) {
        if (c.name == childName) return &c;
    }
    return nullptr;
}

std::string XmlNode::ChildText(const std::string& childName) const {
    const XmlNode* c = Child(childName);
    return c ? c->text : std::string();
}

bool ParseXml(const std::string& document, XmlNode* root) {
    *root = XmlNode();
    return Parser(document).ParseDocument(root);
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace oss
