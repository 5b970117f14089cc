#pragma once

// Addresses as a log shows them: without the user information before the
// host, and with the value of every query or fragment parameter whose name
// speaks of a secret (password, pwd, pass, token, key, secret, auth,
// signature, credential, session, ...) replaced by "***". Any thread.

#include <string>

// The address, safe to log.
std::string AddressForLog(const std::string& address);

// Form or query fields without their leading '?' ("a=1&password=2", as a
// request body carries them), masked as the parameters of an address are.
std::string FieldsForLog(const std::string& fields);

// name (percent-encoded as in an address, any case) names a secret.
bool IsSecretParameterName(const std::string& name);
