#pragma once

// Per-user protection of stored secrets (passwords): AES-256-GCM under a
// random key kept in the per-user data folder ("protect.key", mode 0600),
// created on first use. The stored form is the marker "lumo-gcm1:" followed
// by standard Base64 of nonce, cipher text and tag; the marker holds
// characters outside the Base64 alphabet, so it never starts an older,
// Base64-only value. Any thread.

#include <string>

// The stored form of the secret's bytes; empty for an empty secret and when no
// key can be had (the secret is then not stored at all, never in the clear).
std::string ProtectSecret(const std::string& clear);

// Reverses ProtectSecret. False when the text is not in the stored form or
// does not decrypt under this user's key (*clear untouched).
bool UnprotectSecret(const std::string& stored, std::string* clear);

// Whether the text carries the stored form's marker.
bool IsProtectedSecret(const std::string& stored);
