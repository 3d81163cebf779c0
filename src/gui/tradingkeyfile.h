#ifndef TAVRIN_GUI_TRADINGKEYFILE_H
#define TAVRIN_GUI_TRADINGKEYFILE_H

// The trading page's saved exchange keys as APIcache.txt holds them: one line
// of ASCII text, with no line feed, behind a version marker,
//
//   TVRKEYS2$<salt>$<nonce>$<sealed>
//
// each field in standard base64. The 32-byte key of AES-256-GCM is scrypt
// (N = 2^16, r = 8, p = 1, 64 MiB) of the password's UTF-8 bytes with the
// 16-byte random salt; the 12-byte nonce is drawn afresh for every file;
// sealed is the ciphertext of the secret's UTF-8, a line feed and the key's,
// followed by the 16-byte tag, with the marker "TVRKEYS2" as associated data.
// The parameters belong to the marker: other ones would get another marker.
// Any text without the marker is the older two-line form, which the page
// reads itself.
//
// Every copy of the password, the derived key and the plain text made here is
// wiped before it is freed; the QStrings passed in and out are Qt's.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace TradingKeyFile {

// The derivation's parameters under the marker: 64 MiB and about 0.3 s on a
// current desktop (bench_tavrin KeyFileUnlock), so an unlock stays under a
// second on a machine three times slower.
const uint64_t SCRYPT_N = uint64_t(1) << 16;
const uint64_t SCRYPT_R = 8;
const uint64_t SCRYPT_P = 1;

// A text's UTF-8 bytes (a password's, say), wiped when they go.
class WipedUtf8
{
public:
    explicit WipedUtf8(const QString& text) : bytes(text.toUtf8()) {}
    ~WipedUtf8();
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;

    QByteArray bytes;
};

// Whether the file's bytes are of this form (they begin with the marker).
bool IsSealed(const QByteArray& file);

// The file's bytes for the two values, which hold no line feed, under the
// password. False only when OpenSSL fails (the derivation's memory, say).
bool Seal(const QString& secret, const QString& key, const QString& password, QByteArray& fileOut);

enum class Opened {
    OK,
    // The tag does not match: another password, or a changed file.
    WRONG_PASSWORD,
    // Not the marker, the fields or the plain text this form has.
    DAMAGED,
};
// The two values of a file of this form; they are set only with OK.
Opened Open(const QByteArray& file, const QString& password, QString& secretOut, QString& keyOut);

} // namespace TradingKeyFile

#endif // TAVRIN_GUI_TRADINGKEYFILE_H
