#pragma once

// Proof of origin of a published update. The object-store credentials ship
// with every client, so a file fetched from the store proves nothing by
// itself: the update-information file carries a detached Ed25519 signature
// beside it (the same object key followed by ".sig", 64 raw bytes), checked
// with the public key installed with the program ("update_key.pem", PEM, in
// the program folder). The information file in turn names the SHA-256 of
// every package. Any thread.

#include <string>

inline const char kUpdateKeyFile[] = "update_key.pem";
inline const char kSignatureSuffix[] = ".sig";

// Whether signature is a valid Ed25519 signature of data under the public key
// in the PEM file keyPath (UTF-8). False with *why when the key cannot be
// read, is no Ed25519 key, or the signature does not match.
bool VerifyEd25519(const std::string& data, const std::string& signature, const std::string& keyPath,
                   std::string* why);

// Reads the file at path and its signature at path + ".sig" (UTF-8 paths) and
// verifies them; on success *data holds the bytes that were verified, so a
// caller never reads the file a second time.
bool ReadSignedFile(const std::string& path, const std::string& keyPath, std::string* data, std::string* why);

// Lower-case hexadecimal SHA-256 of the file; empty when it cannot be read.
std::string FileSha256Hex(const std::string& path);
