// Every Sys_ export resolved from the built libTessel.so and called with the
// edge cases of its contract.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "SysChecker.h"
#include "platform/registry/Registry.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

struct Ordinal {
    int number;
    const char* name;
};

// The export table by ordinal, as the header lists it.
const Ordinal kExports[] = {
    {6, "Sys_Check"},
    {7, "Sys_CheckItem"},
    {8, "Sys_GetCheckItem"},
    {9, "Sys_KillByName"},
    {10, "Sys_KillByID"},
    {11, "Sys_IsUACEnabled"},
    {12, "Sys_UACEnable"},
    {13, "Sys_IsSysDir"},
    {14, "Sys_Uninstall"},
    {15, "Sys_EnumUninstall"},
    {16, "Sys_UninstallByLikeName"},
    {17, "Sys_IsVistaOrLater"},
    {18, "Sys_UnInstWarp"},
    {19, "Sys_KillByNameWithPromptWarp"},
    {20, "Sys_GetInfo"},
    {21, "Sys_GetInfoEx"},
    {22, "Sys_GetInfoItem"},
    {32, "Sys_InstallWindbg"},
    {34, "Sys_EnumServiceInfo"},
    {36, "Sys_GetHardwareInfo"},
    {39, "Sys_RegAVDevPnP"},
    {40, "Sys_UnRegAVDevPnP"},
    {41, "Sys_QueryNetCommInfo"},
    {45, "Sys_GetInputAudioDevices"},
    {46, "Sys_GetOutputAudioDevices"},
    {47, "Sys_IsMicOnly"},
    {48, "Sys_SetMicOnly"},
    {49, "Sys_SetMicFilter"},
    {63, "Sys_GetVersionEx"},
};

// Loads the library once for the whole suite and shares the handle through s_lib. The tests reach
// each export by name with Fn, which takes the function's type from the header by decltype; that
// use is unevaluated, so the test needs no link to the symbol.
class SysExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* bin = std::getenv("LUMORA_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL
        // keeps the library's names out of the global scope, so they are found through this
        // handle.
        s_lib = ::dlopen((std::string(bin) + "/libTessel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_lib, nullptr) << ::dlerror();
    }
    template <typename F>
    static F* Fn(const char* name) {
        // A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search the
        // whole process.
        void* symbol = s_lib ? ::dlsym(s_lib, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F*>(symbol);
    }
    static void* s_lib;
};
void* SysExports::s_lib = nullptr;

TEST_F(SysExports, EveryNameOfTheTableResolves) {
    // EXPECT lets the loop go on after a failure, so one run names every missing export. The
    // ordinal is only printed; the lookup goes by name.
    for (const Ordinal& e : kExports) EXPECT_NE(::dlsym(s_lib, e.name), nullptr) << e.number << " " << e.name;
}

TEST_F(SysExports, CheckListsAndPicks) {
    std::vector<SysCheckItem> none;
    // An empty list passes, as no item in it can fail.
    EXPECT_TRUE(Fn<decltype(Sys_Check)>("Sys_Check")(&none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(Fn<decltype(Sys_CheckItem)>("Sys_CheckItem")(nullptr));

    // The first item fails (an impossible memory minimum), the later one still runs.
    std::vector<SysCheckItem> items(3);
    items[0].type = 4;
    // The ull suffix is needed: 2^40 does not fit in a 32-bit int.
    items[0].minimum = 1ull << 40;
    items[1].type = 704;
    items[1].minimum = 0;
    items[2].type = 704;
    items[2].minimum = 0;
    // Items 1 and 2 have the same type, so the parameter is what tells later which of them was
    // picked.
    items[2].parameter = "second";
    EXPECT_FALSE(Fn<decltype(Sys_Check)>("Sys_Check")(&items));
    EXPECT_FALSE(items[0].pass);
    EXPECT_TRUE(items[1].pass);
    // The text shows that item 1 was really run after item 0 had failed, and not just left at a
    // default.
    EXPECT_FALSE(items[1].infoText.empty());

    auto getCheck = Fn<decltype(Sys_GetCheckItem)>("Sys_GetCheckItem");
    SysCheckItem picked;
    EXPECT_TRUE(getCheck(&items, 704, &picked));
    // Of the two items of type 704 the first wins: its parameter is empty, where the other's is
    // "second".
    EXPECT_EQ(picked.parameter, "");
    EXPECT_EQ(picked.infoText, items[1].infoText);
    SysCheckItem untouched;
    untouched.parameter = "kept";
    // No item has type 999. The call fails and leaves the output item as the caller filled it,
    // which "kept" makes visible.
    EXPECT_FALSE(getCheck(&items, 999, &untouched));
    EXPECT_EQ(untouched.parameter, "kept");
    EXPECT_FALSE(getCheck(nullptr, 4, &untouched));
}

TEST_F(SysExports, InfoListsAndPicks) {
    auto getInfo = Fn<decltype(Sys_GetInfo)>("Sys_GetInfo");
    SysInfoItem unknown;
    unknown.type = 999;
    // For an unknown type the result follows the got flag passed in: true here, false once it is
    // cleared below. Text and value are set beforehand to show that the call leaves them alone.
    unknown.got = true;
    unknown.text = "as left";
    unknown.value = 7;
    EXPECT_TRUE(getInfo(&unknown));
    EXPECT_EQ(unknown.text, "as left");
    EXPECT_EQ(unknown.value, 7u);
    unknown.got = false;
    EXPECT_FALSE(getInfo(&unknown));
    EXPECT_FALSE(getInfo(nullptr));

    std::vector<SysInfoItem> items(3);
    items[0].type = 201;
    items[1].type = 202;
    items[2].type = 201;
    items[2].parameter = "second";
    EXPECT_TRUE(Fn<decltype(Sys_GetInfoEx)>("Sys_GetInfoEx")(&items));
    EXPECT_TRUE(items[0].got);
    EXPECT_GT(items[0].value, 0u);
    EXPECT_TRUE(items[1].got);
    std::vector<SysInfoItem> empty;
    // An empty list succeeds here too, as with Sys_Check.
    EXPECT_TRUE(Fn<decltype(Sys_GetInfoEx)>("Sys_GetInfoEx")(&empty));

    auto pick = Fn<decltype(Sys_GetInfoItem)>("Sys_GetInfoItem");
    SysInfoItem out;
    EXPECT_TRUE(pick(&items, 201, &out));
    // Again the first match wins: items 0 and 2 are both of type 201, and only item 2 has a
    // parameter.
    EXPECT_EQ(out.parameter, "");
    EXPECT_EQ(out.value, items[0].value);
    SysInfoItem kept;
    kept.text = "kept";
    // Type 305 is not in the list, so the pick fails and the output keeps its text.
    EXPECT_FALSE(pick(&items, 305, &kept));
    EXPECT_EQ(kept.text, "kept");
}

TEST_F(SysExports, ConstantsAndMissingTexts) {
    EXPECT_FALSE(Fn<decltype(Sys_UACEnable)>("Sys_UACEnable")(1));
    EXPECT_FALSE(Fn<decltype(Sys_UACEnable)>("Sys_UACEnable")(0));
    EXPECT_FALSE(Fn<decltype(Sys_IsSysDir)>("Sys_IsSysDir")(nullptr));
    int anything = 0;
    // A valid pointer gives the same false as null, so the answer does not hang on the argument
    // being missing.
    EXPECT_FALSE(Fn<decltype(Sys_IsSysDir)>("Sys_IsSysDir")(&anything));
    EXPECT_TRUE(Fn<decltype(Sys_IsUACEnabled)>("Sys_IsUACEnabled")());
    EXPECT_TRUE(Fn<decltype(Sys_IsVistaOrLater)>("Sys_IsVistaOrLater")());

    EXPECT_FALSE(Fn<decltype(Sys_Uninstall)>("Sys_Uninstall")(nullptr, true));
    EXPECT_FALSE(Fn<decltype(Sys_UninstallByLikeName)>("Sys_UninstallByLikeName")(nullptr));
    // A null line gives 0, unlike the empty line in UninstWarpWithAnEmptyLineRemovesNothing, which
    // gives 1.
    EXPECT_EQ(Fn<decltype(Sys_UnInstWarp)>("Sys_UnInstWarp")(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(Fn<decltype(Sys_InstallWindbg)>("Sys_InstallWindbg")(nullptr));
    EXPECT_FALSE(Fn<decltype(Sys_InstallWindbg)>("Sys_InstallWindbg")("/tmp/dbg.msi"));
    // Starts with one entry so that a call that cleared or filled the list would show in its size.
    std::vector<UninstallEntry> entries(1);
    EXPECT_EQ(Fn<decltype(Sys_EnumUninstall)>("Sys_EnumUninstall")(nullptr, &entries), 0);
    EXPECT_EQ(entries.size(), 1u);  // untouched

    // Finding no process of that name counts as success, and so does a null name.
    EXPECT_TRUE(Fn<decltype(Sys_KillByName)>("Sys_KillByName")("no-such-program-lumora", true));
    EXPECT_TRUE(Fn<decltype(Sys_KillByName)>("Sys_KillByName")(nullptr, false));
    EXPECT_TRUE(Fn<decltype(Sys_KillByNameWithPromptWarp)>("Sys_KillByNameWithPromptWarp")(nullptr, nullptr,
                                                                                          "no-such-program-lumora", 1));
    // A process that has ended and been reaped leaves its id free.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, so the child cannot
    // print test output a second time.
    if (child == 0) ::_exit(0);
    // Stops on a failed fork: -1 passed on to waitpid would mean any child.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(Fn<decltype(Sys_KillByID)>("Sys_KillByID")(static_cast<uint32_t>(child)));
    // The caller's own id is refused; the test still running afterwards shows that nothing was
    // killed.
    EXPECT_FALSE(Fn<decltype(Sys_KillByID)>("Sys_KillByID")(static_cast<uint32_t>(::getpid())));

    EXPECT_EQ(Fn<decltype(Sys_GetVersionEx)>("Sys_GetVersionEx")(nullptr), 0);
    OsVersionInfoEx version;
    // The caller states the structure's size before the call. The same object is accepted with 156
    // and refused with 100.
    version.dwOSVersionInfoSize = 156;
    EXPECT_NE(Fn<decltype(Sys_GetVersionEx)>("Sys_GetVersionEx")(&version), 0);
    version.dwOSVersionInfoSize = 100;
    EXPECT_EQ(Fn<decltype(Sys_GetVersionEx)>("Sys_GetVersionEx")(&version), 0);
}

TEST_F(SysExports, UninstWarpWithAnEmptyLineRemovesNothing) {
    char pattern[] = "/tmp/lumora-exports-XXXXXX";
    // mkdtemp writes the final name into its argument, so pattern has to be a writable array and
    // not a string literal.
    const std::string dir = ::mkdtemp(pattern);
    ::setenv("LUMORA_MACHINE_REGISTRY", (dir + "/HKLM").c_str(), 1);
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kLocalMachine,
                                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orphan", &key),
              plat::RegResult::kOk);
    // Neither path is meant to exist, so no real uninstaller can be started by the calls below.
    key.SetString("UninstallString", "/nonexistent/uninst /nonexistent/file");

    // The empty line reports success, and the lookup that follows shows the entry still there with
    // its command unchanged.
    EXPECT_EQ(Fn<decltype(Sys_UnInstWarp)>("Sys_UnInstWarp")(nullptr, nullptr, "", 0), 1);
    std::vector<UninstallEntry> entries;
    EXPECT_EQ(Fn<decltype(Sys_EnumUninstall)>("Sys_EnumUninstall")("Orph", &entries), 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].uninstallCommand, "/nonexistent/uninst /nonexistent/file");

    // A name too short to be sure of its entry fails and removes nothing.
    EXPECT_EQ(Fn<decltype(Sys_UnInstWarp)>("Sys_UnInstWarp")(nullptr, nullptr, "Or", 0), 0);
    // From here on only the returned count is checked, as entries is passed in again without being
    // cleared. The count of 1 shows that the refused "Or" left the entry in place.
    EXPECT_EQ(Fn<decltype(Sys_EnumUninstall)>("Sys_EnumUninstall")("Orph", &entries), 1);
    // The full name is enough: the call gives 1 and the entry is gone from the next count, though
    // its command names a nonexistent program.
    EXPECT_EQ(Fn<decltype(Sys_UnInstWarp)>("Sys_UnInstWarp")(nullptr, nullptr, "Orphan", 0), 1);
    EXPECT_EQ(Fn<decltype(Sys_EnumUninstall)>("Sys_EnumUninstall")("Orph", &entries), 0);
    ::unsetenv("LUMORA_MACHINE_REGISTRY");
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(SysExports, ServiceAndDeviceListsAnswer) {
    std::vector<ServiceInfo> services;
    const int count = Fn<decltype(Sys_EnumServiceInfo)>("Sys_EnumServiceInfo")(&services);
    // Which services run depends on the machine, so the test compares the count with the list and
    // expects no fixed number. An empty list passes as well.
    EXPECT_EQ(count, static_cast<int>(services.size()));
    // Each listed service must have a process id, as 0 would mean one that is not running.
    for (const ServiceInfo& s : services) EXPECT_NE(s.dwProcessId, 0u) << s.strServiceName;
    EXPECT_EQ(Fn<decltype(Sys_EnumServiceInfo)>("Sys_EnumServiceInfo")(nullptr), 0);
    // The remaining calls pass a null output, which has to come back as false or 0 and not crash.
    EXPECT_FALSE(Fn<decltype(Sys_GetHardwareInfo)>("Sys_GetHardwareInfo")(1, nullptr));
    EXPECT_FALSE(Fn<decltype(Sys_QueryNetCommInfo)>("Sys_QueryNetCommInfo")(nullptr));
    EXPECT_EQ(Fn<decltype(Sys_GetInputAudioDevices)>("Sys_GetInputAudioDevices")(nullptr), 0);
}

}  // namespace
