#pragma once
// Sealing of the session file: AES-256-GCM in the combined form
// nonce (12 bytes) | ciphertext | tag (16 bytes), no additional data.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

namespace SessionEncryption {

inline constexpr auto kErrorDomain = "SessionEncryption";
// Secret-store account that, when it holds the base64 of 32 bytes, replaces
// the derived key.
inline constexpr auto kKeyAccount = "korvantis.session_key";
inline constexpr int kNonceSize = 12;
inline constexpr int kTagSize = 16;

// The key choice of every sealed session file (the working session and
// anything else sealed the same way). Each asks the secret store once and
// waits for its answer, a few seconds at most: call them off the GUI thread.
//
// The key a save seals with: the configured key from the secret store when
// present and well formed; the key this process last read from the store
// when the store cannot be asked now (locked, away, silent); else the
// derived key. So the file opens with a key its next read tries.
struct SealingKey {
  QByteArray key;
  bool storeAnswered = false;
};
SealingKey sealingKey();
// The keys a read tries, in order and each once: the store's key (when it
// answers with one), the derived key, and the key this process last read
// from the store.
struct OpeningKeys {
  QList<QByteArray> keys;
  bool storeAnswered = false;
};
OpeningKeys openingKeys();
// sealingKey().key.
QByteArray key();
// The derived key alone: SHA-256 of the bundle identifier and a fixed
// suffix (the value every build shares).
QByteArray derivedKey();

// Seals with a fresh random nonce (the one-argument forms use key()). Absent on failure, with
// "Encryption failed" (code 1) or the cipher's own reason in *error.
std::optional<QByteArray> seal(const QByteArray& plain, QString* error = nullptr);
std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& key,
                               QString* error = nullptr);
// Seals the bytes of `pieces` one after the other, as if joined.
std::optional<QByteArray> seal(const QList<QByteArrayView>& pieces, const QByteArray& key,
                               QString* error = nullptr);

// A box sealed in parts, for text that is made while it is sealed: start(),
// then seal() the text part by part in order, then finish(). The box is the
// nonce, the parts as sealed, then the tag: what seal() gives for the joined
// text. A step that fails gives false or absent (with "Encryption failed" in
// *error) and the box is then of no use.
class Sealer {
 public:
  Sealer();
  ~Sealer();
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  // Starts a box under `key` with a fresh random nonce.
  bool start(const QByteArray& key, QString* error = nullptr);
  // The box's first bytes, once started.
  QByteArrayView nonce() const;
  // Seals the next bytes of text into `out` (room for as many bytes), which
  // may be the text's own place.
  bool seal(QByteArrayView text, char* out, QString* error = nullptr);
  // The box's last bytes.
  std::optional<QByteArray> finish(QString* error = nullptr);

 private:
  struct Cipher;
  std::unique_ptr<Cipher> cipher_;
  unsigned char nonce_[kNonceSize] = {};
};

// Opens a sealed box. Absent when the bytes are no sealed box (fewer than
// 28 bytes) or do not open under the key (another key, damaged data).
std::optional<QByteArray> open(const QByteArray& sealed);
std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& key);
// Opens a sealed box while its bytes arrive: update() each time more of them
// are in place, in one buffer that does not move; finish() once all are.
// The text grows in plain(), which does not move either. Nothing of it is to
// be trusted unless finish() answers true.
class Opener {
 public:
  // `sealedSize`: the size of the whole box.
  Opener(const QByteArray& key, qsizetype sealedSize);
  ~Opener();
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  // Whether a box of that size can be sealed under `key` at all.
  static bool fits(const QByteArray& key, qsizetype sealedSize);

  // The first `available` bytes of the box are in place at `sealed`.
  // False once deciphering failed.
  bool update(const char* sealed, qsizetype available);
  // The whole box is in place: whether its seal holds.
  bool finish(const char* sealed);

  const QByteArray& plain() const { return plain_; }
  // How much of plain() is deciphered.
  qsizetype ready() const { return ready_; }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  QByteArray key_;
  qsizetype sealedSize_ = 0;
  QByteArray plain_;
  qsizetype ready_ = 0;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace SessionEncryption

}  // namespace korvantis
