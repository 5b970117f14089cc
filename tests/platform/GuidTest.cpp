/*
 * Checks the text forms of a GUID against fixed fields, then the shape of fresh ones and that 500
 * braced ones hold no repeat.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/guid/Guid.h"

namespace {

TEST(Guid, FormatsOfKnownFields) {
    plat::Guid g;
    g.data1 = 0x0123ABCD;
    g.data2 = 0x45EF;
    g.data3 = 0x0A1B;
    // The first two bytes print as the fourth group, 89AB, and the other six as the last,
    // 0001FEDCBA98.
    const uint8_t d4[8] = {0x89, 0xAB, 0x00, 0x01, 0xFE, 0xDC, 0xBA, 0x98};
    std::copy(d4, d4 + 8, g.data4);
    EXPECT_EQ("{0123ABCD-45EF-0A1B-89AB-0001FEDCBA98}", plat::GuidToBraced(g));
    EXPECT_EQ("0123ABCD45EF0A1B89AB0001FEDCBA98", plat::GuidToHexUpper(g));
    // Memory order: each integer field least significant byte first.
    EXPECT_EQ("cdab2301ef451b0a89ab0001fedcba98", plat::GuidToHexLower(g));
}

TEST(Guid, FreshGuidsAreVersion4AndDistinct) {
    // The 4 opening the third group is the version; 8, 9, A or B opening the fourth carries the
    // variant bits 10.
    const std::regex braced("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$");
    const std::regex upper("^[0-9A-F]{32}$");
    const std::regex lower("^[0-9a-f]{32}$");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::string b = plat::NewGuidBraced();
        ASSERT_TRUE(std::regex_match(b, braced)) << b;
        // insert returns false in second for a value already in the set.
        EXPECT_TRUE(seen.insert(b).second);
    }
    EXPECT_TRUE(std::regex_match(plat::NewGuidHexUpper(), upper));
    EXPECT_TRUE(std::regex_match(plat::NewGuidHexLower(), lower));
    EXPECT_NE(plat::NewGuidHexLower(), plat::NewGuidHexLower());
}

}  // namespace
