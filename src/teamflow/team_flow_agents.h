#pragma once
// Who a team-flow node can be given and how an API node stands in the task
// list and in its request: the agents offered to nodes, the phase of a role,
// the command-line agent that stands for a provider, the instructions key,
// the message author, the command line of the response and the images of
// the first node.
#include "agents/api_agent_config.h"
#include "agents/provider_requests.h"
#include "model/attached_file.h"
#include "model/local_agent.h"
#include "model/task_item.h"
#include "teamflow/team_flow_records.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

// Every local agent (switched off ones too), then one entry per model of
// every enabled API agent: sorted by provider, then by display name
// (case-insensitive, in the user's locale); the selected models that are not
// switched off, trimmed, or one entry with an empty model id.
QList<TeamFlowAgent> teamFlowAgentOptions(const QList<LocalAgent>& localAgents,
                                          const QList<ApiAgentConfig>& apiAgents);

// The task phase of a role (fix works as implementation).
TeamTaskPhase teamTaskPhaseForRole(TeamFlowNodeRole role);

// The id of the built-in command-line agent that stands for a provider in
// the task list; none for an unknown provider.
std::optional<QString> representativeAgentID(ApiProvider provider);

// "api:<ID>" when the model id is empty, else "model:<ID>|<model>".
QString apiFlowInstructionsKey(const QUuid& configID, const QString& modelID);

// "api-flow:<provider>:<model>", "default" standing for an empty model.
QString apiFlowCommandLine(ApiProvider provider, const QString& modelID);

// The first non-empty of the model id, the configuration's display name and
// the node's label.
QString apiFlowMessageAuthor(const QString& modelID, const QString& displayName,
                             const QString& label);

// "image/png", "image/gif", "image/webp" by the lower-cased extension of the
// name, "image/jpeg" for anything else.
QString flowImageMimeType(const QString& fileName);

// The images of the attachments in order: the data in memory, else the file
// at the image path; attachments without either, or whose file cannot be
// read, are left out. Reads files: call it off the main thread.
QList<ApiImage> flowImageList(const QList<AttachedFile>& attachments);

}  // namespace korvantis
