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

// Where the user information and the host of "scheme://[info@]host..." lie,
// as offsets into the address.
struct AddressAuthority {
    size_t schemeEnd = 0;  // at "://"
    size_t infoStart = 0;  // just past "://"
    size_t hostStart = 0;  // past the last '@' before hostEnd; infoStart without one
    size_t hostEnd = 0;    // at the first '/', '?' or '#' after "://", or the end
};
// False for an address that does not start with a scheme name and "://".
bool FindAuthority(const std::string& address, AddressAuthority* authority);
