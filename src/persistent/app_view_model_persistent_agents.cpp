// The persistent agents' part of the central view model: start-up.
#include "orchestration/app_view_model.h"

#include "agents/builtin_file_system_server.h"
#include "agents/builtin_git_server.h"
#include "agents/builtin_shell_server.h"
#include "agents/image_generation_server.h"
#include "model/keychain.h"

#include <QDir>

namespace korvantis {

QCoro::Task<> AppViewModel::bootstrapPersistentAgents() {
  const QString root = selectedProject_ ? selectedProject_->path : QDir::homePath();
  toolRouter_->registerServer(std::make_shared<BuiltinShellServer>(root));
  toolRouter_->registerServer(std::make_shared<BuiltinFileSystemServer>(root));
  toolRouter_->registerServer(std::make_shared<BuiltinGitServer>(root));
  if (const std::optional<QString> key = keychainRead(QStringLiteral("openai_api_key"));
      key && !key->isEmpty())
    toolRouter_->registerServer(std::make_shared<BuiltinImageGenServer>(*key));
  // No persistent-agent configurations exist in this build, so none is
  // started.
  co_return;
}

}  // namespace korvantis
