#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/GbkCodec.h"

namespace {

struct Sample {
    const char* utf8;
    const char* gbk;  // bytes as Windows code page 936 writes them
};

// GBK bytes as given by `iconv -t CP936` and the code page 936 table.
const Sample kSamples[] = {
    {"星帆录制工具", "\xD0\xC7\xB7\xAB\xC2\xBC\xD6\xC6\xB9\xA4\xBE\xDF"},
    {"开始录制", "\xBF\xAA\xCA\xBC\xC2\xBC\xD6\xC6"},
    {"abc 123", "abc 123"},
    {"\xE2\x82\xAC", "\x80"},  // euro sign, the one single-byte extra of 936
    {"", ""},
};

TEST(GbkCodec, KnownTextRoundTrips) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.utf8);
        EXPECT_EQ(s.gbk, plat::Utf8ToGbk(s.utf8));
        EXPECT_EQ(s.utf8, plat::GbkToUtf8(s.gbk));
        std::wstring wide = plat::GbkToWide(s.gbk);
        EXPECT_EQ(plat::Utf8ToWide(s.utf8), wide);
        EXPECT_EQ(s.gbk, plat::WideToGbk(wide));
        EXPECT_EQ(s.utf8, plat::WideToUtf8(wide));
        std::u16string u16 = plat::GbkToUtf16(s.gbk);
        EXPECT_EQ(plat::Utf8ToUtf16(s.utf8), u16);
        EXPECT_EQ(s.gbk, plat::Utf16ToGbk(u16));
        EXPECT_EQ(s.utf8, plat::Utf16ToUtf8(u16));
    }
    EXPECT_EQ(std::wstring(L"\x661F\x5E06\x5F55\x5236\x5DE5\x5177"), plat::Utf8ToWide("星帆录制工具"));
}

TEST(GbkCodec, EmbeddedZeroIsConverted) {
    std::string gbk("\xBF\xAA\0\xCA\xBC", 5);
    EXPECT_EQ(std::string("开\0始", 7), plat::GbkToUtf8(gbk));
}

TEST(GbkCodec, BadInputIsReplacedOrStops) {
    struct Case {
        std::string in;
        std::string replaced;
        std::string stopped;
    } utf8ToGbk[] = {
        // An emoji has no GBK form: one '?' for the whole character.
        {"a\xF0\x9F\x98\x80" "b", "a?b", "a"},
        // Broken UTF-8: a stray continuation byte, a cut-off sequence at the end.
        {"x\x80y", "x?y", "x"},
        {"\xE5\xBC\x80\xE5\xBC", "\xBF\xAA?", "\xBF\xAA"},
    };
    for (const Case& c : utf8ToGbk) {
        EXPECT_EQ(c.replaced, plat::Utf8ToGbk(c.in));
        EXPECT_EQ(c.stopped, plat::Utf8ToGbk(c.in, plat::BadInput::kStop));
    }
    // A GBK lead byte without a trail byte, and a cut-off pair at the end.
    EXPECT_EQ("? A", plat::GbkToUtf8("\x81 A"));
    EXPECT_EQ("开?", plat::GbkToUtf8("\xBF\xAA\xCA"));
    EXPECT_EQ("开", plat::GbkToUtf8("\xBF\xAA\xCA", plat::BadInput::kStop));
    // Wide text outside GBK and an unpaired surrogate.
    EXPECT_EQ("a?", plat::WideToGbk(std::wstring(L"a") + wchar_t(0x1F600)));
    EXPECT_EQ("?b", plat::Utf16ToGbk(std::u16string(1, char16_t(0xDC00)) + u"b"));
    EXPECT_EQ(std::u16string(u"?"), plat::Utf8ToUtf16("\xFF"));
}

TEST(GbkCodec, Utf8IsToldFromOtherBytes) {
    for (const char* utf8 : {"", "name=demo", "path=/home/录制/a.mp4", "\xF0\x9F\x98\x80"})
        EXPECT_TRUE(plat::IsUtf8(utf8)) << utf8;
    // GBK text, a GBK pair that alone reads as UTF-8 followed by one that does
    // not, overlong forms, a surrogate, past U+10FFFF, cut off, no character.
    for (const char* other : {"\xD1\xDD\xCA\xBE", "\xC4\xA3\xD6\xD0", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                              "\xF4\x90\x80\x80", "\xE5\xBC", "a\xFF"})
        EXPECT_FALSE(plat::IsUtf8(other)) << other;
}

TEST(GbkCodec, ConcurrentUseFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                const Sample& s = kSamples[(t + i) % 2];
                if (plat::Utf8ToGbk(s.utf8) != s.gbk || plat::GbkToUtf8(s.gbk) != s.utf8) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int f : failures) {
        EXPECT_EQ(0, f);
    }
}

}  // namespace
