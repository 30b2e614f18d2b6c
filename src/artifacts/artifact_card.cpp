/*
 * Shows one task artifact as a card: a header with icon, title, kind badge and copy button above a
 * selectable monospaced preview. The constructor builds the widgets once, taking colour, symbol
 * and label from the artifact's kind. The preview holds only the first kShownLines lines, while
 * copying takes the full content. The badge text alone depends on the interface language, so it is
 * set again on showing and on a language change.
 */
#include "artifact_card.h"

#include "artifacts/text_styles.h"
#include "artifacts/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

namespace korvantis {

// One colour per kind tints the icon and the badge, and in fainter form the badge's background and
// the card's border.
QColor ArtifactCard::kindColor(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::command: return Theme::indigo();
    case ArtifactKind::file: return Theme::cyan();
    case ArtifactKind::diff: return Theme::accentOrange();
    case ArtifactKind::log: return Theme::red();
    case ArtifactKind::note: return Theme::grey();
  }
  // Reached only by a value outside the enumerators; the card then looks like a note.
  return Theme::grey();
}

QString ArtifactCard::kindIcon(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::command: return QStringLiteral("terminal");
    case ArtifactKind::file: return QStringLiteral("doc.text");
    case ArtifactKind::diff: return QStringLiteral("square.and.pencil");
    case ArtifactKind::log: return QStringLiteral("exclamationmark.triangle");
    case ArtifactKind::note: return QStringLiteral("note.text");
  }
  return QStringLiteral("note.text");
}

QString ArtifactCard::kindLabel(ArtifactKind kind, AppLanguage lang) {
  switch (kind) {
    case ArtifactKind::command: return bilingual(lang, QStringLiteral("Command"), QStringLiteral("Команда"));
    case ArtifactKind::file: return bilingual(lang, QStringLiteral("File"), QStringLiteral("Файл"));
    case ArtifactKind::diff: return QStringLiteral("Diff");
    case ArtifactKind::log: return bilingual(lang, QStringLiteral("Log"), QStringLiteral("Лог"));
    case ArtifactKind::note: return bilingual(lang, QStringLiteral("Note"), QStringLiteral("Заметка"));
  }
  return {};
}

// The base class is built before artifact_, so the border colour has to come from the parameter.
ArtifactCard::ArtifactCard(const TaskArtifact& artifact, QWidget* parent)
    : CardFrame(Theme::nearBlack(), withOpacity(kindColor(artifact.kind), 0.2), 12, parent),
      artifact_(artifact) {
  const QColor color = kindColor(artifact.kind);
  // Maximum makes the height hint an upper limit, so a layout with spare room does not stretch the
  // card.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(11, 11, 11, 11);
  column->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("kindIcon"));
  icon->setPixmap(symbolPixmap(kindIcon(artifact.kind), color, 12));
  // A pixmap does not tell which symbol it shows, so the name is kept as a property.
  icon->setProperty("symbol", kindIcon(artifact.kind));
  auto* title = new ElidedLabel(this);
  title->setObjectName(QStringLiteral("artifactTitle"));
  title->setFont(textStyleFont(TextStyle::caption, QFont::DemiBold));
  setLabelColor(title, Theme::white());
  title->setFullText(artifact.title);
  // Created without text; refreshLanguage fills it at the end of the constructor and needs badge_
  // to exist by then.
  badge_ = new CapsuleLabel(QString(), monospacedFont(8, QFont::Bold), color, withOpacity(color, 0.12),
                            6, 2, this);
  badge_->setObjectName(QStringLiteral("kindBadge"));
  copyButton_ = makeSymbolButton(QStringLiteral("doc.on.doc"), Theme::grey(), 11,
                                 QStringLiteral("Скопировать артефакт"), this);
  copyButton_->setToolTip(copyButton_->accessibleName());
  connect(copyButton_, &QToolButton::clicked, this, &ArtifactCard::copyContent);
  header->addWidget(icon);
  // The stretch gives the title all spare width, which keeps the badge and button at the far edge.
  header->addWidget(title, 1);
  header->addWidget(badge_);
  header->addWidget(copyButton_);
  column->addLayout(header);

  content_ = plainLabel(QString(), monospacedFont(12), withOpacity(Theme::white(), 0.88), this);
  content_->setObjectName(QStringLiteral("artifactContent"));
  content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Ignored drops the width hint, so one very long line cannot force the card wider.
  content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  const QStringList lines = artifact.content.split(QLatin1Char('\n'));
  // mid stops at the end of the list, so shorter content is shown whole, and empty content gives
  // an empty label.
  content_->setText(lines.mid(0, kShownLines).join(QLatin1Char('\n')));
  column->addWidget(content_);
  refreshLanguage();
}

QString ArtifactCard::badgeText() const { return badge_->text(); }
QString ArtifactCard::shownContent() const { return content_->text(); }

// Takes the artifact's content, not the label's text, so lines cut from the preview are copied
// too.
void ArtifactCard::copyContent() const { copyPlainText(artifact_.content); }

// The badge follows the interface language whenever the card is drawn again.
void ArtifactCard::refreshLanguage() {
  // Upper case is applied after translation: "File" shows as "FILE" and "Файл" as "ФАЙЛ".
  badge_->setText(kindLabel(artifact_.kind, appLanguageCurrent()).toUpper());
}

// Refreshing before the base class handles the event also catches a language switched while the
// card was hidden.
void ArtifactCard::showEvent(QShowEvent* event) {
  refreshLanguage();
  CardFrame::showEvent(event);
}

void ArtifactCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) refreshLanguage();
  CardFrame::changeEvent(event);
}

}  // namespace korvantis
