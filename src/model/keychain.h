#pragma once
// Secrets, kept in the system secret store (the freedesktop Secret Service)
// as items of the service "com.tovek.drelvanto", one per account name.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

inline constexpr auto kKeychainService = "com.tovek.drelvanto";

// What asking the secret store for an item found.
enum class SecretStatus {
  found,
  // The store answered: there is no such item.
  missing,
  // The store could not be asked without an unlock prompt, or did not
  // answer in time: it is locked, not running, or hangs.
  unavailable,
};

struct SecretRead {
  SecretStatus status = SecretStatus::unavailable;
  QByteArray data;  // when found
};

// Where secrets go. The default talks to the Secret Service; unit tests
// install MemorySecretBackend.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual SecretRead read(const QString& account) = 0;
  virtual bool save(const QString& account, const QByteArray& data) = 0;
  // True when the item was removed or did not exist.
  virtual bool remove(const QString& account) = 0;
};

class MemorySecretBackend : public SecretBackend {
 public:
  MemorySecretBackend();
  ~MemorySecretBackend() override;
  SecretRead read(const QString& account) override;
  bool save(const QString& account, const QByteArray& data) override;
  bool remove(const QString& account) override;
  int count() const;
  // While set, every write is refused, as by a locked or absent keyring.
  void setRefusingWrites(bool refusing);
  // While cleared, the store is away (locked or not running): reads say
  // so, and writes and removals fail; the items stay for its return.
  void setAvailable(bool available);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

// Installs a backend for the whole process; nullptr restores the system one.
void setSecretBackend(std::shared_ptr<SecretBackend> backend);
// Changes whenever setSecretBackend installs a store: what was read from
// one store says nothing of the next.
quint64 secretBackendGeneration();

// These may be called from any thread. None of them raises an unlock prompt
// of the desktop, and none waits on the store longer than a few seconds: a
// store that is locked, away or silent is "unavailable" (or false).
struct SecretText {
  SecretStatus status = SecretStatus::unavailable;
  QString text;  // when found
};
// The secret text; bytes that are not UTF-8 read as missing.
SecretText keychainLookup(const QString& account);
// The secret text, or absent (missing item, store failure, bytes that are not UTF-8).
std::optional<QString> keychainRead(const QString& account);
// Replaces the item; true when it was stored.
bool keychainSave(const QString& account, const QString& value);
// True when the item was removed or did not exist.
bool keychainDelete(const QString& account);

}  // namespace korvantis
