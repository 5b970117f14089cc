/*
 * Reads a reply into a tree of XmlNode values in one pass, and escapes text for XML that is sent.
 * ParseXml drives Qt's pull reader and keeps a stack of the open elements, whose top receives
 * children and text; Child and ChildText then search one level of the finished tree.
 */
#include "platform/oss/OssXml.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace oss {

namespace {

// Nesting deeper than any reply of the store means hostile input.
constexpr int kMaxDepth = 32;

std::string Utf8(const QStringRef& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

// The pointer refers into children and holds only while that vector is unchanged.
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
    // fromRawData does not copy, so document must outlive the reader.
    QXmlStreamReader reader(QByteArray::fromRawData(document.data(), static_cast<int>(document.size())));
    // Prefixes stay part of the names; no replies declare entities, so a
    // document type that does is refused rather than expanded.
    reader.setNamespaceProcessing(false);
    // These pointers stay valid although the children vectors grow: only the top element gains a
    // child, and its earlier children are closed by then, so no open node is moved.
    std::vector<XmlNode*> open;
    bool seenRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty()) return false;
            break;
        case QXmlStreamReader::StartElement: {
            XmlNode* node = nullptr;
            if (open.empty()) {
                if (seenRoot) return false;
                seenRoot = true;
                node = root;
            } else {
                // The root is not counted: 33 elements may be open at once, and a 34th is refused.
                if (static_cast<int>(open.size()) > kMaxDepth) return false;
                open.back()->children.emplace_back();
                node = &open.back()->children.back();
            }
            node->name = Utf8(reader.qualifiedName());
            open.push_back(node);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Appended, because text around a child element arrives in pieces.
            if (!open.empty()) open.back()->text += Utf8(reader.text());
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not resolve.
            return false;
        default:
            break;
        }
    }
    return !reader.hasError() && seenRoot && open.empty();
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each input character is seen once, so the ampersand of an inserted entity is not escaped
        // again.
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
