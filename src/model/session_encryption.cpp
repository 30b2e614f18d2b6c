/*
 * Builds and opens AES-256-GCM boxes and chooses the key for them. Key choice starts with one
 * question to the secret store; its answer updates a mutex-guarded, process-wide record of the
 * last key, which steps in when the store later gives no answer. The whole-buffer seal() and
 * open() run on Sealer and Opener, which can also be driven piece by piece: start, seal in text
 * order, then finish on one side, update and finish on the other. Both drop into a failed state
 * after a cipher error, and opened text counts only once finish() has checked the tag.
 */
#include "session_encryption.h"

#include "base/log.h"
#include "model/crypto_library.h"
#include "model/keychain.h"

#include <QCryptographicHash>
#include <QMutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <cstring>
#include <memory>

namespace korvantis::SessionEncryption {

namespace {

// Shared by every build that is to read the files of another.
constexpr auto kKeySuffix = ".sess-v1-k7q";
// Stops the build if an edit changes the suffix's length; one that keeps 12 characters passes
// here, yet still changes the derived key and locks out existing files.
static_assert(std::char_traits<char>::length(kKeySuffix) == 12);

// AES-256 takes exactly 32 bytes, which is also the size of a SHA-256 digest, so the derived key
// fits without trimming.
constexpr int kKeySize = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The result may hold null if allocation fails; callers test it before use.
CipherContext newContext() {
  initCryptoLibrary();
  return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// EVP takes int lengths; feed large inputs in pieces.
constexpr qsizetype kChunk = 1 << 30;

}  // namespace

QByteArray derivedKey() {
  const QByteArray material = QByteArray(kKeychainService) + QByteArray(kKeySuffix);
  return QCryptographicHash::hash(material, QCryptographicHash::Sha256);
}

namespace {

// What the secret store said of the session key: its key (found), none
// (missing, or a value that is no key), or no answer (unavailable).
struct StoreKey {
  SecretStatus status = SecretStatus::unavailable;
  QByteArray key;
};

// The key last read from the store, for the store it was read from.
struct KnownKey {
  // Guards the fields below, since saves and reads may run on different threads.
  QMutex mutex;
  quint64 generation = 0;
  std::optional<QByteArray> key;
  bool storeWasAway = false;
};
KnownKey& known() {
  static KnownKey k;
  return k;
}

// A key read under an earlier backend generation is withheld, so one store's key never stands in
// for another's.
std::optional<QByteArray> lastKnownKey() {
  KnownKey& k = known();
  QMutexLocker lock(&k.mutex);
  if (k.generation != secretBackendGeneration()) return std::nullopt;
  return k.key;
}

StoreKey readStoreKey() {
  // Taken before the lookup: if the backend changes meanwhile, the key is filed under the old
  // generation and lastKnownKey() will not offer it.
  const quint64 generation = secretBackendGeneration();
  const SecretText read = keychainLookup(QString::fromLatin1(kKeyAccount));
  StoreKey result{read.status, {}};
  if (read.status == SecretStatus::found) {
    // Trimming lets a stored value end in a newline, which strict decoding would otherwise reject.
    // A well-formed value is 44 characters with padding, giving 32 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(read.text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == kKeySize) {
      result.key = decoded.decoded;
    } else {
      // A malformed value counts as an answer of "no key", so sealingKey() takes the derived key
      // rather than the last known one.
      result.status = SecretStatus::missing;
      logLine(QStringLiteral("[Session] The configured session key is not the base64 of 32 bytes; "
                             "using the derived key"));
    }
  }
  KnownKey& k = known();
  // Locked only after the lookup, so a slow store does not hold up lastKnownKey() on other
  // threads.
  QMutexLocker lock(&k.mutex);
  if (k.generation != generation) {
    k.generation = generation;
    k.key.reset();
    k.storeWasAway = false;
  }
  // A "missing" answer leaves the earlier key in place, so openingKeys() can still try it on files
  // sealed before the entry was removed.
  if (result.status == SecretStatus::found) k.key = result.key;
  // Said once as the store goes away, not at every save.
  const bool away = result.status == SecretStatus::unavailable;
  if (away && !k.storeWasAway)
    logLine(QStringLiteral("[Session] The secret store could not be asked for the session key "
                           "(locked, not running or silent); saves seal with ") +
            (k.key ? QStringLiteral("the key last read from it") : QStringLiteral("the derived key")));
  // Cleared by an answer from the store, so the next outage is logged again.
  k.storeWasAway = away;
  return result;
}

}  // namespace

SealingKey sealingKey() {
  const StoreKey store = readStoreKey();
  switch (store.status) {
    case SecretStatus::found: return {store.key, true};
    case SecretStatus::missing: return {derivedKey(), true};
    case SecretStatus::unavailable: break;
  }
  return {lastKnownKey().value_or(derivedKey()), false};
}

OpeningKeys openingKeys() {
  const StoreKey store = readStoreKey();
  OpeningKeys result;
  result.storeAnswered = store.status != SecretStatus::unavailable;
  // Skips duplicates: after a successful read of key K, lastKnownKey() normally returns K too, and
  // the list stays K, derived.
  const auto add = [&](const QByteArray& key) {
    if (!result.keys.contains(key)) result.keys.append(key);
  };
  if (store.status == SecretStatus::found) add(store.key);
  add(derivedKey());
  if (const std::optional<QByteArray> last = lastKnownKey()) add(*last);
  return result;
}

QByteArray key() { return sealingKey().key; }

std::optional<QByteArray> seal(const QByteArray& plain, QString* error) {
  return seal(plain, key(), error);
}

std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& keyBytes,
                               QString* error) {
  return seal(QList<QByteArrayView>{plain}, keyBytes, error);
}

std::optional<QByteArray> seal(const QList<QByteArrayView>& pieces, const QByteArray& keyBytes,
                               QString* error) {
  Sealer sealer;
  if (!sealer.start(keyBytes, error)) return std::nullopt;
  qsizetype size = 0;
  for (QByteArrayView plain : pieces) size += plain.size();
  // GCM adds no padding, so the size is exact: pieces of 60 and 40 bytes give 12 + 100 + 16 = 128,
  // with the tag at offset 112.
  QByteArray out(kNonceSize + size + kTagSize, Qt::Uninitialized);
  std::memcpy(out.data(), sealer.nonce().data(), kNonceSize);
  char* cipher = out.data() + kNonceSize;
  for (QByteArrayView plain : pieces) {
    if (!sealer.seal(plain, cipher, error)) return std::nullopt;
    cipher += plain.size();
  }
  const std::optional<QByteArray> tag = sealer.finish(error);
  if (!tag) return std::nullopt;
  std::memcpy(cipher, tag->constData(), kTagSize);
  return out;
}

struct Sealer::Cipher {
  CipherContext context = newContext();
};

Sealer::Sealer() = default;
// Defined here, where Cipher is complete, because unique_ptr needs the full type to delete it.
Sealer::~Sealer() = default;

bool Sealer::start(const QByteArray& keyBytes, QString* error) {
  const QString failed = QStringLiteral("Encryption failed");
  cipher_.reset();
  initCryptoLibrary();
  // Every start draws a new nonce; repeating one under the same key would break GCM's secrecy and
  // its authentication.
  if (keyBytes.size() != kKeySize || RAND_bytes(nonce_, kNonceSize) != 1)
    return fail(error, failed);
  auto cipher = std::make_unique<Cipher>();
  EVP_CIPHER_CTX* ctx = cipher->context.get();
  // The order matters: cipher first, then nonce length, and only then key and nonce, which are
  // read according to those settings.
  if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(keyBytes.constData()), nonce_) != 1)
    return fail(error, failed);
  // Set only after full initialisation, so a non-null cipher_ means a box is in progress.
  cipher_ = std::move(cipher);
  return true;
}

QByteArrayView Sealer::nonce() const {
  return QByteArrayView(reinterpret_cast<const char*>(nonce_), kNonceSize);
}

bool Sealer::seal(QByteArrayView text, char* out, QString* error) {
  if (!cipher_) return fail(error, QStringLiteral("Encryption failed"));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* sealed = reinterpret_cast<unsigned char*>(out);
  // A text of 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB; empty text skips the loop and
  // succeeds.
  for (qsizetype offset = 0; offset < text.size(); offset += kChunk) {
    const int piece = int(qMin(kChunk, text.size() - offset));
    int n = 0;
    // GCM is a stream: each piece comes out whole, in place if asked.
    if (EVP_EncryptUpdate(cipher_->context.get(), sealed + offset, &n, in + offset, piece) != 1 ||
        n != piece) {
      cipher_.reset();
      return fail(error, QStringLiteral("Encryption failed"));
    }
  }
  return true;
}

std::optional<QByteArray> Sealer::finish(QString* error) {
  const QString failed = QStringLiteral("Encryption failed");
  QByteArray tag(kTagSize, Qt::Uninitialized);
  unsigned char rest[16];
  int n = 0;
  EVP_CIPHER_CTX* const ctx = cipher_ ? cipher_->context.get() : nullptr;
  if (!ctx || EVP_EncryptFinal_ex(ctx, rest, &n) != 1 || n != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    cipher_.reset();
    fail(error, failed);
    return std::nullopt;
  }
  // Ends the box: further seal() or finish() calls fail until start() runs again.
  cipher_.reset();
  return tag;
}

// Tries only the current sealing key, not the list from openingKeys().
std::optional<QByteArray> open(const QByteArray& sealed) { return open(sealed, key()); }

std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& keyBytes) {
  if (!Opener::fits(keyBytes, sealed.size())) return std::nullopt;
  Opener opener(keyBytes, sealed.size());
  if (!opener.finish(sealed.constData())) return std::nullopt;
  return opener.plain();
}

struct Opener::Context {
  CipherContext ctx = newContext();
};

// The key is copied because the cipher is set up later, once update() sees the nonce. The text
// buffer gets its full size now, so its address stays fixed while it fills.
Opener::Opener(const QByteArray& keyBytes, qsizetype sealedSize)
    : context_(std::make_unique<Context>()), key_(keyBytes), sealedSize_(sealedSize) {
  failed_ = !fits(keyBytes, sealedSize) || !context_->ctx;
  if (!failed_) plain_ = QByteArray(sealedSize - kNonceSize - kTagSize, Qt::Uninitialized);
}

Opener::~Opener() = default;

bool Opener::fits(const QByteArray& keyBytes, qsizetype sealedSize) {
  return sealedSize >= kNonceSize + kTagSize && keyBytes.size() == kKeySize;
}

bool Opener::update(const char* sealed, qsizetype available) {
  if (failed_) return false;
  EVP_CIPHER_CTX* ctx = context_->ctx.get();
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed);
  if (!started_) {
    // Too few bytes for the nonce is no failure; the caller simply comes back with more.
    if (available < kNonceSize) return true;
    if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx, nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), bytes) != 1)
      return !(failed_ = true);
    started_ = true;
  }
  // The last bytes of the box are its tag, not text.
  const qsizetype upTo = qMin(available, sealedSize_ - kTagSize) - kNonceSize;
  auto* out = reinterpret_cast<unsigned char*>(plain_.data());
  while (ready_ < upTo) {
    const int piece = int(qMin(kChunk, upTo - ready_));
    int n = 0;
    if (EVP_DecryptUpdate(ctx, out + ready_, &n, bytes + kNonceSize + ready_, piece) != 1 || n != piece)
      return !(failed_ = true);
    ready_ += n;
  }
  return true;
}

bool Opener::finish(const char* sealed) {
  if (!update(sealed, sealedSize_) || !started_) return false;
  unsigned char tag[kTagSize];
  std::memcpy(tag, sealed + sealedSize_ - kTagSize, kTagSize);
  EVP_CIPHER_CTX* ctx = context_->ctx.get();
  int n = 0;
  // The expected tag must be set before the final call, which compares it and fails on a mismatch.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain_.data()) + ready_, &n) != 1)
    return !(failed_ = true);
  return true;
}

}  // namespace korvantis::SessionEncryption
