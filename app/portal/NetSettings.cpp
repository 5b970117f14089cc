/*
 * Holds the client's process-wide network settings behind one lock. The first call of Instance
 * builds the object: texts start from the build definitions and are then overlaid with the
 * non-empty values of net.ini. After that each getter and setter takes the lock for a single
 * value, so two values read one after the other may straddle a change made by another thread.
 */
#include "app/portal/NetSettings.h"

#include "app/core/FolderHelpers.h"
#include "app/core/IniFile.h"
#include "platform/text/GbkCodec.h"

#ifndef LUMORA_NET_SIGN_SUFFIX
#define LUMORA_NET_SIGN_SUFFIX ""
#endif
#ifndef LUMORA_NET_CONSENT_HOST
#define LUMORA_NET_CONSENT_HOST ""
#endif
#ifndef LUMORA_NET_TERMS_HOST
#define LUMORA_NET_TERMS_HOST ""
#endif

namespace {

constexpr wchar_t kClientSection[] = L"Client";

// Turns 0 and -5 into 1 and leaves 250 alone. The lower bound matters because libcurl reads a
// time-out of 0 as no limit at all.
long AtLeastOneMs(long value) {
    return value < 1 ? 1 : value;
}

}  // namespace

NetSettings& NetSettings::Instance() {
    // The language makes this first construction thread-safe.
    static NetSettings* instance = new NetSettings;  // never freed: read until the very end
    return *instance;
}

NetSettings::NetSettings()
    : m_signSuffix(LUMORA_NET_SIGN_SUFFIX), m_consentHost(LUMORA_NET_CONSENT_HOST), m_termsHost(LUMORA_NET_TERMS_HOST) {
    const std::wstring dir = GetAppDirectory();
    // Without a program directory the build values stay in force and m_caFile stays empty.
    if (dir.empty()) return;
    const CIniFile ini(dir + L"net.ini");
    auto load = [&ini](const wchar_t* key, std::string* target) {
        const std::wstring value = ini.ReadStringOrEmpty(kClientSection, key);
        // A missing or empty key keeps the earlier value, so net.ini cannot blank out a build
        // definition.
        if (!value.empty()) *target = plat::WideToUtf8(value);
    };
    load(L"signSuffix", &m_signSuffix);
    load(L"consentHost", &m_consentHost);
    load(L"termsHost", &m_termsHost);
    load(L"caFile", &m_caFile);
}

// The text getters return copies made under the lock. A reference would let a setter change the
// string while the caller reads it.
std::string NetSettings::GetSignSuffix() const {
    AutoSyncLock lock(&m_lock);
    return m_signSuffix;
}

std::string NetSettings::GetConsentHost() const {
    AutoSyncLock lock(&m_lock);
    return m_consentHost;
}

// Takes no lock itself; GetConsentHost has released it again before the address is put together.
std::string NetSettings::GetConsentCheckUrl() const {
    return "https://" + GetConsentHost() + "/ws/newTeacher/personal/checkProtocol";
}

std::string NetSettings::GetTermsHost() const {
    AutoSyncLock lock(&m_lock);
    return m_termsHost;
}

std::string NetSettings::GetCaFile() const {
    AutoSyncLock lock(&m_lock);
    return m_caFile;
}

long NetSettings::GetRequestTimeoutMs() const {
    AutoSyncLock lock(&m_lock);
    return m_requestTimeoutMs;
}

long NetSettings::GetConnectTimeoutMs() const {
    AutoSyncLock lock(&m_lock);
    return m_connectTimeoutMs;
}

long NetSettings::GetReceiveTimeoutMs() const {
    AutoSyncLock lock(&m_lock);
    return m_receiveTimeoutMs;
}

long NetSettings::GetSendTimeoutMs() const {
    AutoSyncLock lock(&m_lock);
    return m_sendTimeoutMs;
}

long NetSettings::GetExchangeTimeoutMs() const {
    AutoSyncLock lock(&m_lock);
    return m_exchangeTimeoutMs;
}

void NetSettings::SetSignSuffix(const std::string& value) {
    AutoSyncLock lock(&m_lock);
    m_signSuffix = value;
}

void NetSettings::SetConsentHost(const std::string& value) {
    AutoSyncLock lock(&m_lock);
    m_consentHost = value;
}

void NetSettings::SetTermsHost(const std::string& value) {
    AutoSyncLock lock(&m_lock);
    m_termsHost = value;
}

void NetSettings::SetCaFile(const std::string& value) {
    AutoSyncLock lock(&m_lock);
    m_caFile = value;
}

void NetSettings::SetRequestTimeoutMs(long value) {
    AutoSyncLock lock(&m_lock);
    m_requestTimeoutMs = AtLeastOneMs(value);
}

void NetSettings::SetConnectTimeoutMs(long value) {
    AutoSyncLock lock(&m_lock);
    m_connectTimeoutMs = AtLeastOneMs(value);
}

void NetSettings::SetReceiveTimeoutMs(long value) {
    AutoSyncLock lock(&m_lock);
    m_receiveTimeoutMs = AtLeastOneMs(value);
}

void NetSettings::SetSendTimeoutMs(long value) {
    AutoSyncLock lock(&m_lock);
    m_sendTimeoutMs = AtLeastOneMs(value);
}

void NetSettings::SetExchangeTimeoutMs(long value) {
    AutoSyncLock lock(&m_lock);
    m_exchangeTimeoutMs = AtLeastOneMs(value);
}
