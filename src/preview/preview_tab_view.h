#pragma once
// The preview tab: a toolbar (preview mode, device frame, Deploy, Clear and
// Window) over the content: the simulator panel in simulator mode; in web
// mode the debate arena while a debate is on, else a load error with Retry,
// else hints when there is nothing to show, else the HTML preview inside its
// device frame. It follows the preview state and the debate at once.
#include "preview/preview_manager.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class DebateArenaView;
class DeployPopover;
class DeviceFrameView;
class WebPreviewPanel;

class PreviewTabView : public QWidget {
  Q_OBJECT
 public:
  enum class Content { simulator, arena, loadError, hints, framedPreview };

  explicit PreviewTabView(AppViewModel& viewModel, QWidget* parent = nullptr);

  // What the content area shows for a state, by priority.
  static Content chooseContent(PreviewMode mode, bool debateArenaActive, bool hasDebatePanels,
                               bool hasLoadError, bool hasHTML);
  Content content() const { return content_; }
  QWidget* contentView() const { return contentView_; }
  bool deployPopoverOpen() const;

  // The toolbar's controls; a hidden one is not shown in this state.
  QWidget* modePicker() const { return modePicker_; }
  QAbstractButton* modeButton(PreviewMode mode) const;
  QWidget* frameChips() const { return chips_; }
  QAbstractButton* frameChip(WebDeviceFrame frame) const;
  QAbstractButton* deployButton() const { return deployButton_; }
  QAbstractButton* clearButton() const { return clearButton_; }
  QAbstractButton* windowButton() const { return windowButton_; }
  // The content's parts, when shown.
  QAbstractButton* retryButton() const;
  WebPreviewPanel* webPanel() const;
  DeviceFrameView* deviceFrameView() const;
  DebateArenaView* arena() const;

 private:
  void buildToolbar(QVBoxLayout* column);
  void retranslate();
  void refreshToolbar();
  void refreshContent(bool rebuild = false);
  QWidget* makeHints();
  QWidget* makeLoadError();
  QWidget* makeFramedPreview(const QString& html);
  QWidget* takeFramedPreview();
  void layOutReadyPreview();
  void warmReadyPreview();
  void toggleDeployPopover();

  AppViewModel& vm_;
  PreviewManager& preview_;
  QVBoxLayout* column_ = nullptr;
  QWidget* modePicker_ = nullptr;
  QList<QAbstractButton*> modeButtons_;
  QWidget* chips_ = nullptr;
  QList<QAbstractButton*> chipButtons_;
  QAbstractButton* deployButton_ = nullptr;
  QAbstractButton* clearButton_ = nullptr;
  QAbstractButton* windowButton_ = nullptr;
  QPointer<DeployPopover> deployPopover_;

  Content content_ = Content::hints;
  QWidget* contentView_ = nullptr;
  QPointer<QAbstractButton> retryButton_;
  QPointer<QLabel> errorText_;
  QPointer<WebPreviewPanel> webPanel_;
  QPointer<DeviceFrameView> deviceFrameView_;
  QPointer<DebateArenaView> arena_;
  // A framed preview on the shell page, hidden until the first page comes.
  QPointer<QWidget> readyPreview_;
  // Whether the toolbar was last laid out for a page (a streamed page
  // changes many times a second; the toolbar only when one comes or goes).
  bool toolbarHasHTML_ = false;
};

}  // namespace korvantis
