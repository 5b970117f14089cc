#pragma once

// Settings of the platform client that are no part of the platform address in
// net.ini: the request-signing suffix shared with the platform, the hosts of
// the consent-version check and of the terms pages, the certificate file the
// transports verify servers against, and the transfer time-outs.
//
// The three texts start from build definitions (LUMORA_NET_SIGN_SUFFIX,
// LUMORA_NET_CONSENT_HOST, LUMORA_NET_TERMS_HOST; empty when not defined) and
// can be replaced by the optional keys "signSuffix", "consentHost",
// "termsHost" and "caFile" of section "Client" in net.ini beside the program,
// read once on first use. The setters replace a value in memory for the rest
// of the run. The signing suffix is never written to the log. Any thread.

#include <string>

#include "common/WCritSec.h"

class NetSettings {
public:
    static NetSettings& Instance();

    std::string GetSignSuffix() const;
    // Host (optionally with ":port") of the consent-version check; HTTPS only.
    std::string GetConsentHost() const;
    // "https://" + consent host + "/ws/newTeacher/personal/checkProtocol".
    std::string GetConsentCheckUrl() const;
    // Host of the platform's public web site that serves the terms pages.
    std::string GetTermsHost() const;
    // PEM file of the certificate authorities that servers are verified
    // against; empty: libcurl's default bundle. Verification is always on.
    std::string GetCaFile() const;

    // Whole-transfer bound of a web-API request (10 s).
    long GetRequestTimeoutMs() const;
    // Synchronous client: connect (5 s), each wait for reply data (5 s) and
    // each wait for the peer to take request data (30 s).
    long GetConnectTimeoutMs() const;
    long GetReceiveTimeoutMs() const;
    long GetSendTimeoutMs() const;
    // Synchronous client: whole-exchange bound of one request (15 s), from
    // its start to the last reply byte, plus time for the bytes the request
    // sends or announces at GetMinTransferBytesPerSecond.
    long GetExchangeTimeoutMs() const;
    static constexpr long GetMinTransferBytesPerSecond() { return 32 * 1024; }

    void SetSignSuffix(const std::string& value);
    void SetConsentHost(const std::string& value);
    void SetTermsHost(const std::string& value);
    void SetCaFile(const std::string& value);
    // Values below 1 ms are raised to 1 ms.
    void SetRequestTimeoutMs(long value);
    void SetConnectTimeoutMs(long value);
    void SetReceiveTimeoutMs(long value);
    void SetSendTimeoutMs(long value);
    void SetExchangeTimeoutMs(long value);

private:
    NetSettings();
    mutable WCritSec m_lock;
    std::string m_signSuffix;
    std::string m_consentHost;
    std::string m_termsHost;
    std::string m_caFile;
    long m_requestTimeoutMs = 10000;
    long m_connectTimeoutMs = 5000;
    long m_receiveTimeoutMs = 5000;
    long m_sendTimeoutMs = 30000;
    long m_exchangeTimeoutMs = 15000;
};
