#pragma once
// Stands in for the per-user data protection of secrets at rest
// (CryptProtectData). A secret is sealed with authenticated encryption
// (crypto_secretbox) under a random per-user key kept in its own file of mode
// 0600, so the file that holds the sealed text alone does not reveal it.
//
// Sealed form: "sbx1:" followed by base64 of nonce || ciphertext. Any text
// without that prefix is not sealed.

#include <QString>

#include <optional>

namespace secretbox
{

inline constexpr char kPrefix[] = "sbx1:";

// True when the text has the sealed form's prefix.
bool isSealed(const QString &text);

// Seals the UTF-8 bytes of plain with the key in keyFile, creating the key file
// (mode 0600, 32 random bytes) when it does not exist. Empty optional when the
// key cannot be read or made.
std::optional<QString> seal(const QString &plain, const QString &keyFile);

// Opens a sealed text. Empty optional when the text is not sealed, is damaged,
// or the key file is missing or wrong. Never creates a key file.
std::optional<QString> open(const QString &sealed, const QString &keyFile);

} // namespace secretbox
