#pragma once
// The help guide: a quick start in four steps, the three task modes and five
// tips, under a header with a close button; only the body scrolls. The top
// bar shows it in a popup below its help button at 420 × 540; the settings
// sheet embeds it at whatever size it is given. It keeps no state: its close
// button reports "not presented" to whoever hosts it (a host that passes
// nothing makes the button do nothing).
#include "model/app_language.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace korvantis {

class HelpGuideView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 540;

  struct Row {
    QString badge;   // step number, or empty
    QString symbol;
    QColor color;
    QString title;   // already in the language
    QString description;
  };
  enum class SectionKind { quickStart, modes, tips };
  struct Section {
    SectionKind kind;
    QString symbol;
    QColor color;
    QString title;  // mixed case, as stored
    QList<Row> rows;
  };
  // The three sections with their rows, in the language.
  static QList<Section> sections(AppLanguage lang);

  // `setPresented` is the host's presentation flag; the guide only ever writes false.
  explicit HelpGuideView(AppLanguage lang, std::function<void(bool)> setPresented = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override { return QSize(kWidth, kHeight); }
  AppLanguage language() const { return lang_; }
  QPushButton* closeButton() const { return close_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The section titles as shown (upper case).
  QStringList shownSectionTitles() const;
  void scrollToBottom();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* makeSection(const Section& section, QWidget* parent);
  QWidget* makeRow(const Section& section, const Row& row, QWidget* parent);

  AppLanguage lang_;
  std::function<void(bool)> setPresented_;
  QPushButton* close_;
  QScrollArea* scroll_;
  QList<QLabel*> sectionTitles_;
};

// The guide in a popup of its own size below an anchor (the top bar's help
// button); closing the guide or clicking elsewhere closes it.
class HelpGuidePopup : public QWidget {
  Q_OBJECT
 public:
  HelpGuidePopup(AppLanguage lang, QWidget* anchor);
  HelpGuideView* guide() const { return guide_; }
  // Opens below the anchor's bottom edge, centred on it, kept on screen.
  void open();

 private:
  QWidget* anchor_;
  HelpGuideView* guide_;
};

}  // namespace korvantis
