#pragma once
// The iOS Simulator pane of the preview tab: the device picker, boot, build
// and run, refresh, and below them one of six views (boot error, failed
// build, the live screenshot, the build log, the code-ready hint or the
// empty placeholder). It shows PreviewManager's state and starts the view
// model's simulator operations; it keeps nothing of its own.
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace korvantis {

class AppViewModel;
class PreviewManager;
class ScreenshotView;

class SimulatorPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Content { bootError, buildFailure, screenshot, buildLog, codeReady, placeholder };
  Q_ENUM(Content)

  SimulatorPanel(AppViewModel& viewModel, PreviewManager& previewManager, QWidget* parent = nullptr);

  // The first view that applies, in this order.
  static Content chooseContent(bool hasBootError, bool buildFailed, bool hasScreenshot, bool building,
                               bool hasLog, bool hasCode);
  // The size of a w × h screenshot in a W × H area: reduced to fit, never
  // enlarged.
  static QSizeF fittedSize(QSizeF image, QSizeF area);

  Content content() const { return content_; }
  QComboBox* devicePicker() const { return picker_; }
  QAbstractButton* bootButton() const { return bootButton_; }
  QAbstractButton* buildButton() const { return buildButton_; }
  QAbstractButton* refreshButton() const { return refreshButton_; }
  QAbstractButton* bootRetryButton() const { return bootRetry_; }
  QAbstractButton* buildRetryButton() const { return buildRetry_; }
  QWidget* progressIndicator() const { return progress_; }

 private:
  void buildHeader();
  void buildPages();
  void retranslate();
  void refreshDevices();
  void refreshButtons();
  void refreshContent();
  void refreshLog();

  AppViewModel& vm_;
  PreviewManager& preview_;
  Content content_ = Content::placeholder;
  bool updatingPicker_ = false;

  QLabel* pickerTitle_ = nullptr;
  QComboBox* picker_ = nullptr;
  QAbstractButton* bootButton_ = nullptr;
  QAbstractButton* buildButton_ = nullptr;
  QAbstractButton* refreshButton_ = nullptr;
  QWidget* progress_ = nullptr;
  QLabel* buildingLabel_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* errorTitle_ = nullptr;
  QLabel* errorMessage_ = nullptr;
  QAbstractButton* bootRetry_ = nullptr;
  QLabel* failedTitle_ = nullptr;
  QAbstractButton* buildRetry_ = nullptr;
  QPlainTextEdit* failureLog_ = nullptr;
  ScreenshotView* screenshot_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QLabel* codeTitle_ = nullptr;
  QLabel* codeHint_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QLabel* noDevicesText_ = nullptr;
};

}  // namespace korvantis
