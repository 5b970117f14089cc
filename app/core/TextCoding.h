#pragma once

// Base64 and URL coding. Two independent sets with different rules:
// - the web-request set (Http*): strict Base64 decoding; URL encoding keeps
//   letters, digits and "-_.~", turns a blank into "+";
// - the general set (Base64*, CUrlCodec): tolerant Base64 decoding; URL
//   encoding keeps only letters and digits and turns any white space into "+".
// Every function works on byte strings and keeps no state; any thread.

#include <string>

#include "platform/nbase/Closure.h"

// Standard padded Base64 (RFC 4648) of input into *output. Always true.
bool HttpBase64Encode(const std::string& input, std::string* output);

// Strict decoding: the length must be a multiple of four (empty is fine), at
// most two trailing pads, nothing outside the alphabet. False on bad input,
// *output then untouched.
bool HttpBase64Decode(const std::string& input, std::string* output);

// Letters, digits and "-_.~" stay, a blank becomes "+", any other byte "%XX".
std::string HttpUrlEncode(const std::string& input);

// "+" becomes a blank and "%" with two hex digits (either case) that byte. A
// "%" not followed by two hex digits is copied as it stands.
std::string HttpUrlDecode(const std::string& input);

// Four characters per started group of three bytes.
size_t Base64EncodedSize(size_t inputLength);

// length * 6 / 8 minus the trailing pads, never below zero.
size_t Base64DecodedSize(const std::string& input);

// Standard padded Base64; true when the length came out as predicted (always).
bool Base64Encode(const std::string& input, std::string* output);

// Tolerant decoding: no pads needed, stops at the first pad. *output is sized
// to Base64DecodedSize; true when exactly that many bytes were decoded. A
// group that would not fit is not written; a character outside the alphabet
// among those decoded gives false.
bool Base64Decode(const std::string& input, std::string* output);

class CUrlCodec {
public:
    // ASCII letters and digits stay, white space becomes "+", every other byte
    // (also "-_.~") becomes "%XX" in upper case.
    static std::string UrlEncode(const std::string& input);

    // "%" and the next two characters give one byte (a non-hex character
    // counts as all bits set), "+" becomes a blank. A "%" with fewer than two
    // characters behind it is copied as it stands, with them.
    static std::string UrlDecode(const std::string& input);

    // UrlEncode of the UTF-8 form of an ANSI (GBK) text.
    static std::string UrlEncodeUtf8(const std::string& ansi);
    // UrlDecode, then the UTF-8 result turned into ANSI (GBK).
    static std::string UrlDecodeUtf8(const std::string& input);

    static std::string AnsiToUtf8Bytes(const std::string& ansi);
    static std::string Utf8ToAnsiBytes(const std::string& utf8);
};

// Thread ids of the base kit's thread manager used by this program.
enum LumoraThreadId { kThreadId1 = 1, kMiscThreadId = 2, kCurlThreadId = 4 };

// Posts a closure to the thread registered under 2, 1 or 4; false (closure
// dropped, warning logged) when no such thread runs. Any thread.
bool PostToMiscThread(const nbase::StdClosure& task);
bool PostToThread1(const nbase::StdClosure& task);
bool PostToCurlThread(const nbase::StdClosure& task);
