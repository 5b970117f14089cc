#pragma once

// The little XML the store's replies and the completion request need, read
// with QXmlStreamReader: elements with text and children, the predefined
// entities and character references, CDATA; declarations, comments and
// processing instructions are skipped, attributes ignored, namespace
// prefixes kept in names, nesting limited. Value types; any thread.

#include <string>
#include <vector>

namespace oss {

struct XmlNode {
    std::string name;
    std::string text;  // character data directly inside the element, decoded
    std::vector<XmlNode> children;

    // First child of that name, or null.
    const XmlNode* Child(const std::string& childName) const;
    // Text of the first child of that name; empty when there is none.
    std::string ChildText(const std::string& childName) const;
};

// Parses a document into its root element. False on malformed input
// (mismatched or unclosed tags, a bad entity, no root); *root is then
// unspecified.
bool ParseXml(const std::string& document, XmlNode* root);

// Text made safe for element content: & < > " ' as entities.
std::string XmlEscape(const std::string& text);

}  // namespace oss
