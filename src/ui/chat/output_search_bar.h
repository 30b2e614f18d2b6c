#pragma once
// The output tab's search bar: a field for the query, the number of its
// occurrences in the output, a clear button and the "Esc" close button. It
// reads and writes a search state that its tab hands in.
//
// Enter or Down in the field asks for the next hit, Shift+Enter or Up for the
// previous one (stepRequested).
//
// Escape pressed anywhere in the bar closes it, as the window's Ctrl+F does
// (the query stays for the next opening), whatever else in the window listens
// for Escape. Whenever the bar is hidden while it holds the keyboard focus,
// however it was closed, the focus goes back to where it was before the bar
// took it, or to the bar's fallback (the output view) when that place is gone.
#include "model/app_language.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace korvantis {

class OutputSearchState;

class OutputSearchBar : public QWidget {
  Q_OBJECT
 public:
  // `count` gives the occurrences of a non-empty query in the output.
  OutputSearchBar(OutputSearchState& state, std::function<int(const QString&)> count, QWidget* parent = nullptr);
  void setLanguage(AppLanguage lang);
  // Counts again (the output changed).
  void recount();
  QString countText() const;
  bool showsClearButton() const;
  void clear();
  // The close button: closes the bar and empties the query.
  void close();
  QLineEdit* field() const { return field_; }
  // Puts the keyboard focus in the field.
  void focusField();
  // Where the focus goes when the bar closes and the place it came from is
  // gone.
  void setFocusFallback(QWidget* widget) { fallback_ = widget; }

 Q_SIGNALS:
  // The user asks for the next hit of the query (`forward`) or the one before.
  void stepRequested(bool forward);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  bool holds(const QWidget* widget) const;
  void giveFocusBack();
  OutputSearchState& state_;
  std::function<int(const QString&)> count_;
  AppLanguage lang_ = AppLanguage::ru;
  QLineEdit* field_ = nullptr;
  QLabel* count_label_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* close_ = nullptr;
  // The widget that had the focus before the bar took it.
  QPointer<QWidget> focusBefore_;
  QPointer<QWidget> fallback_;
};

}  // namespace korvantis
