#include <gtest/gtest.h>

#include <string>

#include "app/core/TextCoding.h"

namespace {

struct EncodeCase {
    const char* name;
    std::string input;
    std::string encoded;
};

class Base64Encoders : public ::testing::TestWithParam<EncodeCase> {};

// Both encoders give standard padded Base64 and the predicted length.
TEST_P(Base64Encoders, GiveStandardPaddedBase64) {
    const EncodeCase& c = GetParam();
    std::string strict = "stale";
    std::string tolerant = "stale";
    EXPECT_TRUE(HttpBase64Encode(c.input, &strict));
    EXPECT_TRUE(Base64Encode(c.input, &tolerant));
    EXPECT_EQ(strict, c.encoded);
    EXPECT_EQ(tolerant, c.encoded);
    EXPECT_EQ(Base64EncodedSize(c.input.size()), c.encoded.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4648, Base64Encoders,
    ::testing::Values(EncodeCase{"Empty", "", ""}, EncodeCase{"One", "f", "Zg=="}, EncodeCase{"Two", "fo", "Zm8="},
                      EncodeCase{"Three", "foo", "Zm9v"}, EncodeCase{"Four", "foob", "Zm9vYg=="},
                      EncodeCase{"Five", "fooba", "Zm9vYmE="}, EncodeCase{"Six", "foobar", "Zm9vYmFy"},
                      EncodeCase{"HighBytes", std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
    const char* name;
    std::string input;
    bool strictOk;
    std::string strictOut;  // when strictOk
    bool tolerantOk;
    std::string tolerantOut;
};

class Base64Decoders : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decoders, StrictRejectsTolerantGuesses) {
    const DecodeCase& c = GetParam();
    std::string strict = "untouched";
    EXPECT_EQ(HttpBase64Decode(c.input, &strict), c.strictOk);
    EXPECT_EQ(strict, c.strictOk ? c.strictOut : std::string("untouched"));

    std::string tolerant;
    EXPECT_EQ(Base64Decode(c.input, &tolerant), c.tolerantOk);
    EXPECT_EQ(tolerant.size(), Base64DecodedSize(c.input));
    if (c.tolerantOk) {
        EXPECT_EQ(tolerant, c.tolerantOut);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeInputs, Base64Decoders,
    ::testing::Values(
        DecodeCase{"Empty", "", true, "", true, ""},
        DecodeCase{"Padded", "Zm9vYg==", true, "foob", true, "foob"},
        DecodeCase{"OnePad", "Zm9vYmE=", true, "fooba", true, "fooba"},
        DecodeCase{"NoPad", "Zm9vYmFy", true, "foobar", true, "foobar"},
        // Bits below the last whole byte are dropped, not checked.
        DecodeCase{"LooseTrailingBits", "Zh==", true, "f", true, "f"},
        DecodeCase{"Binary", "AP/+Pj8=", true, std::string("\x00\xff\xfe\x3e\x3f", 5), true,
                   std::string("\x00\xff\xfe\x3e\x3f", 5)},
        // Two characters without pads: strict needs a multiple of four.
        DecodeCase{"TwoCharsNoPad", "Zg", false, "", true, "f"},
        DecodeCase{"ThreeCharsNoPad", "Zm8", false, "", true, "fo"},
        // A blank inside: strict rejects; tolerant decodes wrong bytes and the
        // count misses the prediction.
        DecodeCase{"BlankInside", "QUJD RA==", false, "", false, ""},
        DecodeCase{"PadInside", "Zm=9vYmE", false, "", false, ""},
        DecodeCase{"ThreePads", "Zg===", false, "", true, ""},
        DecodeCase{"OnlyPads", "====", false, "", true, ""},
        DecodeCase{"TwoPadsOnly", "==", false, "", true, ""},
        DecodeCase{"TrailingNewline", "Zm9v\n", false, "", true, "foo"},
        DecodeCase{"LoneCharAfterGroup", "Zm9vY", false, "", true, "foo"},
        // Characters outside the alphabet (the URL-safe ones too) among those
        // decoded fail both.
        DecodeCase{"UrlSafeChars", "-_8=", false, "", false, ""},
        DecodeCase{"LineBreakInside", "Zm9v\nYmFy", false, "", false, ""},
        // Tolerant: a group whose bytes would pass the prediction is left out.
        DecodeCase{"GroupPastPrediction", "Zm9v==", false, "", false, ""},
        DecodeCase{"PadThenMore", "Zg==Zg==", false, "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Sizes, FollowTheLengthRules) {
    EXPECT_EQ(Base64EncodedSize(0), 0u);
    EXPECT_EQ(Base64EncodedSize(1), 4u);
    EXPECT_EQ(Base64EncodedSize(3), 4u);
    EXPECT_EQ(Base64EncodedSize(4), 8u);
    EXPECT_EQ(Base64DecodedSize("Zg=="), 1u);
    EXPECT_EQ(Base64DecodedSize("=="), 0u);
    EXPECT_EQ(Base64DecodedSize("Zm9vYmFy"), 6u);
    EXPECT_EQ(Base64DecodedSize(""), 0u);
}

struct UrlCase {
    const char* name;
    std::string input;
    std::string http;
    std::string codec;
};

class UrlEncoders : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlEncoders, KeepTheirOwnSets) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(HttpUrlEncode(c.input), c.http);
    EXPECT_EQ(CUrlCodec::UrlEncode(c.input), c.codec);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, UrlEncoders,
    ::testing::Values(UrlCase{"AlnumStays", "Az09", "Az09", "Az09"},
                      UrlCase{"Unreserved", "-_.~", "-_.~", "%2D%5F%2E%7E"},
                      UrlCase{"Blank", "a b", "a+b", "a+b"},
                      UrlCase{"Tab", "a\tb", "a%09b", "a+b"},
                      UrlCase{"LineBreaks", "\r\n\v\f", "%0D%0A%0B%0C", "++++"},
                      UrlCase{"Reserved", "/?&=+%", "%2F%3F%26%3D%2B%25", "%2F%3F%26%3D%2B%25"},
                      UrlCase{"HighBytes", "\xD6\xD0\xFF", "%D6%D0%FF", "%D6%D0%FF"},
                      UrlCase{"Zero", std::string("a\0b", 3), "a%00b", "a%00b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlDecodeCase {
    const char* name;
    std::string input;
    std::string http;
    std::string codec;
};

class UrlDecoders : public ::testing::TestWithParam<UrlDecodeCase> {};

TEST_P(UrlDecoders, HandleEscapesAndPlus) {
    const UrlDecodeCase& c = GetParam();
    EXPECT_EQ(HttpUrlDecode(c.input), c.http);
    EXPECT_EQ(CUrlCodec::UrlDecode(c.input), c.codec);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, UrlDecoders,
    ::testing::Values(UrlDecodeCase{"PlusAndBothCases", "a+b%2f%2F%41", "a b//A", "a b//A"},
                      UrlDecodeCase{"HighByte", "%d6%D0", "\xD6\xD0", "\xD6\xD0"},
                      UrlDecodeCase{"CutAtEnd", "ab%4", "ab%4", "ab%4"},
                      UrlDecodeCase{"LonePercent", "%", "%", "%"},
                      // Not hex: copied by the web set, all bits set by the codec.
                      UrlDecodeCase{"NotHex", "%zz!", "%zz!", "\xFF!"},
                      UrlDecodeCase{"HalfHex", "%4z", "%4z", "\x4F"},
                      UrlDecodeCase{"Plain", "abc", "abc", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlCodecUtf8, GoesThroughUtf8) {
    // GBK "中" is D6 D0; its UTF-8 form E4 B8 AD.
    EXPECT_EQ(CUrlCodec::UrlEncodeUtf8("a\xD6\xD0"), "a%E4%B8%AD");
    EXPECT_EQ(CUrlCodec::UrlDecodeUtf8("a%E4%B8%AD"), "a\xD6\xD0");
    // Greek alpha (GBK A6 C1) is a two-byte UTF-8 sequence, not an overlong three.
    EXPECT_EQ(CUrlCodec::AnsiToUtf8Bytes("\xA6\xC1"), "\xCE\xB1");
    EXPECT_EQ(CUrlCodec::Utf8ToAnsiBytes("\xCE\xB1"), "\xA6\xC1");
}

TEST(PostShortcuts, FailWithoutRegisteredThread) {
    bool ran = false;
    EXPECT_FALSE(PostToThread1([&ran] { ran = true; }));
    EXPECT_FALSE(PostToMiscThread([&ran] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
