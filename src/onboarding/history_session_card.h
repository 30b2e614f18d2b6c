#pragma once
// One archived session in the history: its title, when it was archived and
// how many messages and tasks it held, with expand, restore and delete
// buttons; collapsed under a search it previews up to three matching
// messages, expanded it lists up to twenty messages of the conversation.
#include "model/app_language.h"
#include "model/archived_session.h"
#include "onboarding/history_query.h"

#include <QPixmap>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvantis {

class ElidedLabel;
class LineLimitedLabel;

class HistorySessionCard : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> toggleExpanded;
    std::function<void()> restore;
    std::function<void()> remove;
  };

  HistorySessionCard(AppLanguage lang, Actions actions, QWidget* parent = nullptr);

  // Shows the session: its header and, expanded, the first messages of its
  // summary (never its snapshot); `hits` are the matching messages as the
  // search found them (empty without a query).
  void setSession(const ArchivedSession& session, bool expanded, const HistoryHits& hits);

  const QUuid& sessionId() const { return id_; }
  bool isExpanded() const { return expanded_; }
  QString title() const;
  QString metaText() const;  // the meta line's texts, joined by " · "
  QPushButton* expandButton() const { return expand_; }
  QPushButton* restoreButton() const { return restore_; }
  QPushButton* deleteButton() const { return delete_; }
  QWidget* header() const { return header_; }
  // The hit lines and the more-hits line as shown (empty when none).
  QStringList hitTexts() const;
  // The message lines and the more-messages line as shown when expanded.
  QStringList messageTexts() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildBody(const ArchivedSession& session, const HistoryHits& hits);
  void fillHits(const HistoryHits& hits);
  void setSymbol(QPushButton* button, const QString& symbol);

  AppLanguage lang_;
  Actions actions_;
  QUuid id_;
  bool expanded_ = false;
  QVBoxLayout* column_;
  QWidget* header_;
  ElidedLabel* title_;
  QLabel* date_;
  QLabel* messages_;
  QWidget* tasksBox_;
  QLabel* tasks_;
  QPushButton* expand_;
  QPushButton* restore_;
  QPushButton* delete_;
  QWidget* body_ = nullptr;
  // The hit preview's rows, kept and refilled while the card stays collapsed.
  struct HitRow {
    QWidget* row;
    QLabel* symbol;
    LineLimitedLabel* text;
  };
  QList<HitRow> hitRows_;
  QLabel* moreHits_ = nullptr;
  QPixmap background_;
  QStringList hitTexts_;
  QStringList messageTexts_;
  // What the body shows, so that an unchanged card is not rebuilt.
  QString bodyKey_;
};

}  // namespace korvantis
