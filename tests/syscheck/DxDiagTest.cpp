// The diagnostic reader on in-memory trees, the DirectX version and driver
// status probes.
#include <gtest/gtest.h>

#include "FakeRoot.h"
#include "SysTestLog.h"
#include "platform/dxdiag/DxDiagProvider.h"
#include "runtime/syscheck/DriverUtils.h"
#include "runtime/syscheck/DxDiagFieldList.h"
#include "runtime/syscheck/DxDiagReader.h"

namespace {

using plat::DxDiagContainer;
using plat::DxValue;

// Gives a container every property of a record, with values the test can check.
class FillAll {
public:
    // The property named by skip is left out of the container; an empty skip leaves nothing out,
    // since no property has an empty name.
    FillAll(DxDiagContainer& c, std::string skip) : m_c(c), m_skip(std::move(skip)) {}
    template <size_t N>
    bool Text(const char* name, char (&)[N]) {
        // The stored text is the property's own name behind "t:", so szPath must read back as
        // "t:szPath" and a value read into the wrong field shows at once.
        return Set(name, DxValue::String(std::string("t:") + name));
    }
    bool Flag(const char* name, int32_t*) { return Set(name, DxValue::Bool(true)); }
    bool U32(const char* name, uint32_t*) { return Set(name, DxValue::Uint32(7)); }
    bool I32(const char* name, int32_t*) { return Set(name, DxValue::Int32(-7)); }
    // A 64-bit number travels as text. 12884901888 is 12 * 2^30 and doesn't fit in 32 bits, so a
    // reader that parses too narrowly can't pass.
    bool U64(const char* name, uint64_t*) { return Set(name, DxValue::String("12884901888")); }

private:
    bool Set(const char* name, DxValue v) {
        // The skipped name still answers true, so a visit that stops at the first false goes on to
        // the properties after it.
        if (name != m_skip) m_c.SetProp(name, std::move(v));
        return true;
    }
    DxDiagContainer& m_c;
    std::string m_skip;
};

// The general VisitFields takes a third argument for this record. Fixing it to true here lets Fill
// use the same two-argument call for every record type.
bool VisitFields(DxFileInfo& r, FillAll& in) { return VisitFields(r, in, true); }

// Gives a container every property of a record but skip.
template <class Record>
void Fill(DxDiagContainer& c, const std::string& skip = "") {
    // The record only tells VisitFields which fields exist. FillAll ignores the pointers it gets,
    // so the uninitialised values are never read.
    Record scratch;
    FillAll fill(c, skip);
    VisitFields(scratch, fill);
}

// The builder captures this and returns m_tree as it stands when it is called, so a test may
// change or replace the tree up to the moment it opens a reader. TearDown must put the old builder
// back, because the lambda would otherwise point at a destroyed fixture.
class DxDiag : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = plat::SetDxDiagTreeBuilder([this](bool) { return m_tree; });
    }
    void TearDown() override { plat::SetDxDiagTreeBuilder(m_previous); }
    std::shared_ptr<DxDiagContainer> m_tree = std::make_shared<DxDiagContainer>();
    plat::DxDiagTreeBuilder m_previous;
};

TEST_F(DxDiag, ReadingBeforeOpenFailsAndChangesNothing) {
    CDxDiagReader reader;
    EXPECT_FALSE(reader.IsOpen());
    DxList<DxDisplayInfo> displays;
    EXPECT_EQ(reader.ReadDisplayDevices(&displays), plat::kDxInvalidArg);
    EXPECT_TRUE(displays.empty());
    std::unique_ptr<DxSystemInfo> info;
    EXPECT_EQ(reader.ReadSystemInfo(&info), plat::kDxInvalidArg);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(reader.ReadAll(), plat::kDxInvalidArg);
}

TEST_F(DxDiag, ADisplayWithoutASignDateKeepsWhatWasReadBeforeIt) {
    auto displays = m_tree->AddChild("DxDiag_DisplayDevices");
    auto first = displays->AddChild("0");
    Fill<DxDisplayInfo>(*first);
    first->AddChild("DXVADeinterlaceCaps");
    auto second = displays->AddChild("1");
    Fill<DxDisplayInfo>(*second, "szDriverSignDate");
    // Replaces the value Fill stored with a text longer than the field: 300 characters go in and
    // 199 come back.
    second->SetProp("szDescription", DxValue::String(std::string(300, 'x')));

    CDxDiagReader reader;
    ASSERT_EQ(reader.Open(true), 0);
    EXPECT_TRUE(reader.IsOpen());
    DxList<DxDisplayInfo> out;
    // The error doesn't empty the list. The complete first display and the half-read second one
    // both stay in it, and the caller still has to free them with FreeDxList.
    EXPECT_EQ(reader.ReadDisplayDevices(&out), plat::kDxInvalidArg);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_STREQ(out[0]->szDriverSignDate, "t:szDriverSignDate");
    EXPECT_EQ(out[0]->dwWHQLLevel, 7u);
    EXPECT_EQ(out[0]->lDriverSize, -7);
    EXPECT_EQ(out[0]->bAGPEnabled, 1);
    const DxDisplayInfo& half = *out[1];
    EXPECT_EQ(std::string(half.szDescription), std::string(199, 'x'));  // cut to its field
    EXPECT_STREQ(half.szDeviceIdentifier, "t:szDeviceIdentifier");     // read before the missing one
    EXPECT_EQ(half.dwDDIVersion, 0u);                                  // read after it: zero
    EXPECT_STREQ(half.szDDStatusEnglish, "");
    FreeDxList(&out);
    EXPECT_TRUE(out.empty());
}

TEST_F(DxDiag, SystemInfoParsesItsSixtyFourBitTextsAndAFlagMustBeABoolean) {
    auto info = m_tree->AddChild("DxDiag_SystemInfo");
    Fill<DxSystemInfo>(*info);
    // Sixteen functions of four words each. i + 9 is printed in hex, so the names run from
    // 0x80000009 (i = 0) to 0x80000018 (i = 15), and each word holds i. That is why [15][3] must
    // read 15.
    for (int i = 0; i < 16; ++i)
        for (const char* bits : {"0_31", "32_63", "64_95", "96_127"}) {
            char name[80];
            std::snprintf(name, sizeof name, "ExtendedCPUFunctionBitmasks_0x800000%.2x_bits%s", i + 9, bits);
            info->SetProp(name, DxValue::Uint32(static_cast<uint32_t>(i)));
        }
    CDxDiagReader reader;
    ASSERT_EQ(reader.Open(true), 0);
    std::unique_ptr<DxSystemInfo> out;
    ASSERT_EQ(reader.ReadSystemInfo(&out), 0);
    EXPECT_EQ(out->ullPhysicalMemory, 12884901888ull);
    EXPECT_EQ(out->ExtendedCPUFunctionBitmasks[15][3], 15u);

    // The same property now holds the number 1 instead of a boolean. It isn't converted: the read
    // fails at this property.
    info->SetProp("bDebug", DxValue::Uint32(1));
    EXPECT_EQ(reader.ReadSystemInfo(&out), plat::kDxInvalidArg);
    EXPECT_EQ(out->dwDirectXVersionMinor, 7u);  // read before the flag
    // The first read had put 12884901888 into this field of the same out, so a zero here shows
    // that the second read didn't keep the old record's values.
    EXPECT_EQ(out->ullPhysicalMemory, 0u);      // after it

    // The fixture's builder picks up the new empty tree at the next Open. A missing container
    // gives kDxFail, while a missing or mistyped property gives kDxInvalidArg.
    m_tree = std::make_shared<DxDiagContainer>();
    CDxDiagReader empty;
    ASSERT_EQ(empty.Open(false), 0);
    EXPECT_EQ(empty.ReadSystemInfo(&out), plat::kDxFail);
    EXPECT_EQ(empty.ReadAll(), 0);  // every group is tried
}

// The USB root holds a hub, and the hub holds one driver file and a mouse. The hub's "Drivers"
// container must end up in drivers and not be counted as a child, so children has just the mouse.
TEST_F(DxDiag, InputTreesWalkTheirNodesAndDriverFiles) {
    auto input = m_tree->AddChild("DxDiag_DirectInput");
    Fill<DxInputInfo>(*input);
    input->AddChild("DxDiag_DirectInputDevices");
    auto usb = input->AddChild("DxDiag_DirectInputUSBRoot");
    Fill<DxInputRelatedDevice>(*usb);
    auto hub = usb->AddChild("hub");
    Fill<DxInputRelatedDevice>(*hub);
    auto drivers = hub->AddChild("Drivers");
    Fill<DxFileInfo>(*drivers->AddChild("0"));
    Fill<DxInputRelatedDevice>(*hub->AddChild("mouse"));
    Fill<DxInputRelatedDevice>(*input->AddChild("DxDiag_DirectInputGameports"));
    Fill<DxInputRelatedDevice>(*input->AddChild("DxDiag_DirectInputPS2Devices"));
    CDxDiagReader reader;
    ASSERT_EQ(reader.Open(true), 0);
    std::unique_ptr<DxInputInfo> out;
    ASSERT_EQ(reader.ReadInputInfo(&out), 0);
    ASSERT_EQ(out->usbRoot.size(), 1u);
    const DxInputRelatedDevice& root = *out->usbRoot[0];
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0]->drivers.size(), 1u);
    EXPECT_STREQ(root.children[0]->drivers[0]->szPath, "t:szPath");
    EXPECT_EQ(root.children[0]->children.size(), 1u);
}

TEST(SysDirectX, NumberTokensAndTheVersionOfThisSystem) {
    std::vector<std::string> tokens;
    // A token keeps its inner dots and loses a trailing one, and a sign joins the digits after it
    // even across a blank, so "- 5" gives "-5". Dots and signs with no digit give no token.
    EXPECT_EQ(SplitNumberTokens("build 1.2.3-4", &tokens), 2);
    EXPECT_EQ(tokens, (std::vector<std::string>{"1.2.3", "-4"}));
    EXPECT_EQ(SplitNumberTokens("- 5", &tokens), 1);
    EXPECT_EQ(tokens, std::vector<std::string>{"-5"});
    EXPECT_EQ(SplitNumberTokens("DirectX 11.0.", &tokens), 1);
    EXPECT_EQ(tokens, std::vector<std::string>{"11.0"});
    EXPECT_EQ(SplitNumberTokens(". + -", &tokens), 0);
    // Tokens are counted from 1; number 0 and a number past the last token both give an empty
    // text.
    EXPECT_EQ(GetNumberToken("a 1 b 22 c 333", 2), "22");
    EXPECT_EQ(GetNumberToken("a 1", 2), "");
    EXPECT_EQ(GetNumberToken("a 1", 0), "");

    auto tree = std::make_shared<DxDiagContainer>();
    auto info = tree->AddChild("DxDiag_SystemInfo");
    info->SetProp("dwDirectXVersionMajor", DxValue::Uint32(9));
    info->SetProp("dwDirectXVersionMinor", DxValue::Uint32(0));
    info->SetProp("szDirectXVersionLetter", DxValue::String("C"));
    // This test has no fixture, so it keeps the previous builder itself and restores it near the
    // end.
    plat::DxDiagTreeBuilder previous = plat::SetDxDiagTreeBuilder([tree](bool) { return tree; });
    uint32_t packed = 0;
    char text[16];
    EXPECT_EQ(GetDirectXVersion(&packed, text, sizeof text), 0);
    // The major version sits above the low 16 bits and the letter C counts as 3: 9 * 65536 + 3 =
    // 589827. The text shows the letter in lower case.
    EXPECT_EQ(packed, 9u * 65536 + 3);
    EXPECT_STREQ(text, "9.0c");
    // The long name wins over the major number 9, but the letter still counts, giving 11 * 65536 +
    // 3. A buffer of 3 has room for "11" and the terminator.
    info->SetProp("szDirectXVersionLongEnglish", DxValue::String("DirectX 11"));
    EXPECT_EQ(GetDirectXVersion(&packed, text, 3), 0);
    EXPECT_EQ(packed, 11u * 65536 + 3);
    EXPECT_STREQ(text, "11");  // cut to the buffer

    // This system: no diagnostic version and no DirectX files.
    plat::SetDxDiagTreeBuilder([](bool) { return std::make_shared<DxDiagContainer>(); });
    // Finding no version is not an error: the call returns 0 and overwrites the values left from
    // the calls above.
    EXPECT_EQ(GetDirectXVersion(&packed, text, sizeof text), 0);
    EXPECT_EQ(packed, 0u);
    EXPECT_STREQ(text, "0.0");
    plat::SetDxDiagTreeBuilder(previous);
    uint32_t ms = 1, ls = 1;
    EXPECT_EQ(GetFileVersionNumbers(nullptr, &ms, &ls), plat::kDxInvalidArg);
}

TEST(SysDrivers, PrintersAndTheMirrorDriver) {
    // Emptied first, so the assert line looked for below can only come from the null-name call.
    ClearSysLogLines();
    EXPECT_EQ(CDriverUtils::GetPrinterDriverStatus(nullptr), 0);
    EXPECT_TRUE(SysLogHas({"16 Assert failed: file=.\\SysChecker\\DriverUtils", "expr=szPrinterName"}));
    // An unknown printer gives the same 0 as a null name; only the null name is checked for an
    // assert line.
    EXPECT_EQ(CDriverUtils::GetPrinterDriverStatus("No Such Printer 4242"), 0);
    EXPECT_EQ(CDriverUtils::GetDSDriverStatus(), 0);
}

}  // namespace
