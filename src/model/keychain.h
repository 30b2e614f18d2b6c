#pragma once
// Secrets, kept in the system secret store (the freedesktop Secret Service)
// as items of the service "com.tovek.drelvanto", one per account name.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

inline constexpr auto kKeychainService = "com.tovek.drelvanto";

// Where secrets go. The default talks to the Secret Service; unit tests
// install MemorySecretBackend.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual std::optional<QByteArray> read(const QString& account) = 0;
  virtual bool save(const QString& account, const QByteArray& data) = 0;
  // True when the item was removed or did not exist.
  virtual bool remove(const QString& account) = 0;
};

class MemorySecretBackend : public SecretBackend {
 public:
  MemorySecretBackend();
  ~MemorySecretBackend() override;
  std::optional<QByteArray> read(const QString& account) override;
  bool save(const QString& account, const QByteArray& data) override;
  bool remove(const QString& account) override;
  int count() const;
  // While set, every write is refused, as by a locked or absent keyring.
  void setRefusingWrites(bool refusing);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

// Installs a backend for the whole process; nullptr restores the system one.
void setSecretBackend(std::shared_ptr<SecretBackend> backend);

// These may be called from any thread.
// The secret text, or absent (missing item, store failure, bytes that are not UTF-8).
std::optional<QString> keychainRead(const QString& account);
// Replaces the item; true when it was stored.
bool keychainSave(const QString& account, const QString& value);
// True when the item was removed or did not exist.
bool keychainDelete(const QString& account);

}  // namespace korvantis
