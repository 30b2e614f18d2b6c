#pragma once
// Asks the freedesktop Secret Service, over D-Bus and with short waits,
// whether an item can be read, replaced or removed without the desktop's
// unlock prompt. The secret store client (QtKeychain over libsecret) would
// raise that prompt itself and wait for it as long as it takes; the calls
// here never ask for a prompt, they only look at what is locked.
#include <QString>

namespace korvantis::SecretServiceGate {

enum class Access {
  // Nothing locked stands in the way.
  open,
  // The service answered: no item of that name in any collection.
  missing,
  // Going on would raise a prompt: the item (or the collection new items go
  // to) is locked, or there is no such collection yet.
  wouldPrompt,
  // No answer: no session bus, or no service.
  unreachable,
  // The service is there but gave no answer in time.
  silent,
};

// Whether the secrets go through the Secret Service here. On a KDE desktop
// with its wallet running, QtKeychain keeps them in the wallet instead.
bool applies();

// The items of `account` under `service`, for reading or removing them.
Access itemAccess(const QString& service, const QString& account, int waitMs);
// The collection that new items go to (the "default" alias), for writing.
Access defaultCollectionAccess(int waitMs);

}  // namespace korvantis::SecretServiceGate
