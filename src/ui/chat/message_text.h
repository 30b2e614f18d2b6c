#pragma once
// The one place where the chat and output views make the view that renders
// a reply's text, so that the renderer can change behind it.
#include "model/patch_highlight.h"

#include <QString>
#include <optional>

class QWidget;

namespace korvantis {

QWidget* createMessageTextView(QWidget* parent);
// Shows `text`; cheap when nothing changed.
void setMessageText(QWidget* view, const QString& text, const std::optional<PatchHighlight>& highlight);

}  // namespace korvantis

namespace korvantis {

struct TaskArtifact;

// The feed that shows agent output split into prose and code, with its
// artifacts.
QWidget* createOutputFeedView(QWidget* parent);
void setOutputFeed(QWidget* view, const QString& text, const QList<TaskArtifact>& artifacts, bool isStreaming);

}  // namespace korvantis
