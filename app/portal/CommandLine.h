#pragma once

// The command-line protocol of the program. The platform's web page starts it
// with an optional command word ("restart" or "refuse", written only by the
// updater), a '#', and a parameter text whose query carries the session:
// "&"-separated key=value pairs with the keys userId, appName, pathId,
// iconUrl, version, backUrl, userType, domainPath and realName. Texts are
// ANSI (GBK) byte strings unless said otherwise.
//
// SetCmdInfo, SetUserInfo and NotifyBackUrl run on the GUI thread (from main
// before any window exists, or from a window that received a forwarded text).
// The address check and the back-address notice run on the HTTP worker thread
// (id 4); the address check hands its writes to the GUI thread.

#include <map>
#include <string>
#include <vector>

using KeyValueMap = std::map<std::string, std::string>;

// The process's command line as this platform gives it: the arguments after
// the program path, UTF-8 decoded and joined by single blanks (an updater
// start "restart#..." thus begins with its command word, and a single
// argument comes back unchanged).
std::wstring CommandLineFromArgs(int argc, char* argv[]);

// Splits the ANSI command line at its first '#': the command word before it,
// the parameter text after it. Without '#', both are the whole text.
void SplitCommandLine(const std::string& commandLine, std::string* word, std::string* paramText);

// Pieces of text between delimiters into *pieces (appended), empty pieces
// included, the rest after the last delimiter only when not empty. Gives the
// number of pieces in *pieces afterwards: -1 for an empty text (nothing
// added); an empty delimiter gives the whole text as one piece.
int SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>* pieces);

// Blanks and tabs removed from both ends, the start, the end.
std::string StrTrim(const std::string& text);
std::string StrTrimLeft(const std::string& text);
std::string StrTrimRight(const std::string& text);

// "&"-separated pieces, each split at its first '=' (no '=': empty value),
// key and value trimmed, no decoding. A later key replaces an earlier one; an
// empty piece yields the empty key.
void ParseKeyValues(const std::string& text, KeyValueMap* values);

// The query of a parameter text: after the first '?' (all without one), and
// of that the part before the last '"' (all without one).
std::string CutQuery(const std::string& paramText);

// -1 for an empty text, else the value of its leading decimal digits (an
// optional sign first; no digits give 0; clamped to the int range).
int ParseUserType(const std::string& text);

// The display name of the realName parameter: percent-decoded, blanks turned
// back into '+', line breaks removed, Base64-decoded, UTF-8 to ANSI to wide.
// Logs every step.
std::wstring DecodeRealName(const std::string& raw);

// Stores the parameter text, cuts out its query, parses it and passes it to
// SetUserInfo.
void SetCmdInfo(const std::string& paramText);

// Fills the session holder from the launch parameters and starts the
// platform-address check of domainPath (when not empty and MaySwitchPlatform
// allows it; any other domainPath is logged and asks nobody).
void SetUserInfo(const KeyValueMap& values);

// Reply of the platform-address check of address (ending in '/'). Code
// "10000" records the address with the platform's names in UserInfo.json and
// in the platform settings; any other code leaves the platform address as it
// was. Any thread: the writes run on the GUI thread when an application
// object exists, else at once (no window can read them yet).
void OnCheckUrlReply(const std::string& address, const std::string& code, const std::string& message,
                     const std::string& appName, const std::string& displayName);

// True when url is an http(s) address whose host and port are those of the
// platform address platformAddress (host compared without regard to case).
bool IsPlatformHost(const std::string& url, const std::string& platformAddress);

// Whether a launch's domainPath (ending in '/') may become the platform
// address while currentPlatform is the one in use: it must pass the rules of
// a typed address (http or https, no user name or password, no query or
// fragment), and lie on the current platform's host and port without going
// from https to http. With no platform in use yet any usable address may.
bool MaySwitchPlatform(const std::string& address, const std::string& currentPlatform);

// The platform address in use: the current entry of UserInfo.json, else the
// platform settings' address.
std::string CurrentPlatformAddress();

// Sends the back-address notice (user id and time stamp of the session
// holder) when text is longer than 10 characters and the stored back address
// lies on the platform's host. Fire-and-forget; the reply is only logged.
void NotifyBackUrl(const std::string& text);
