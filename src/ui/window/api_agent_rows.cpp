/*
 * Turns agent configurations and their status into sidebar rows and rows with a remove button. For
 * the sidebar, each setRow works out the dot, glow and texts of its kind of row and hands them to
 * the shared setContent, which fills the child widgets and stores what paintEvent needs. The row
 * with the remove button has its own widgets and painting. Button clicks go to the callbacks of
 * the latest call, and an empty callback makes the click do nothing.
 */
#include "api_agent_rows.h"

#include "theme.h"
#include "window_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

// Cuts after the last slash: "a/b/c" gives "c", a name without a slash stays whole, and one that
// ends in a slash gives an empty text.
QString shortModelName(const QString& modelId) {
  const int slash = modelId.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? modelId : modelId.mid(slash + 1);
}

// Only the openrouter text depends on the configuration, through the number of selected models;
// the others are fixed samples. The return after the switch covers a value outside the
// enumerators.
QString apiModelsSummary(const ApiAgentConfig& config) {
  switch (config.provider) {
    case ApiProvider::openai: return QStringLiteral("GPT-4o, GPT-4 Turbo, o1…");
    case ApiProvider::anthropic: return QStringLiteral("Claude 3.5, Claude 3 Opus…");
    case ApiProvider::googleGemini: return QStringLiteral("Gemini 1.5 Pro, Flash…");
    case ApiProvider::openrouter:
      return QString::number(config.selectedModels.size()) + QStringLiteral(" models selected");
    case ApiProvider::unknown: return QStringLiteral("API agent");
  }
  return QStringLiteral("API agent");
}

// An unknown provider and a value outside the enumerators get the same question mark, so a row is
// never given an empty symbol name.
QString apiProviderSymbol(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::openai: return QStringLiteral("brain.head.profile");
    case ApiProvider::anthropic: return QStringLiteral("doc.text.magnifyingglass");
    case ApiProvider::googleGemini: return QStringLiteral("sparkles");
    case ApiProvider::openrouter: return QStringLiteral("point.3.connected.trianglepath.dotted");
    case ApiProvider::unknown: return QStringLiteral("questionmark.circle");
  }
  return QStringLiteral("questionmark.circle");
}

ApiAgentSidebarRow::ApiAgentSidebarRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(10);
  dot_ = new Dot(8, 22, this);
  row->addWidget(dot_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(5);
  symbol_ = new OneLineLabel(this);
  // The same size as the pixmap that setContent draws; the two belong together.
  symbol_->setFixedSize(10, 10);
  titleLine->addWidget(symbol_);
  const QFont sub = theme::font(theme::TextStyle::subheadline);
  // Two labels share the title's place, one that wraps and one that elides. setContent shows one
  // of them, and the layout gives the hidden one no room.
  title_ = wrappedLabel(QString(), sub, theme::primaryText(), this);
  titleLine->addWidget(title_, 1);
  titleOneLine_ = new ElidedLabel(sub, theme::primaryText(), this);
  titleLine->addWidget(titleOneLine_, 1);
  texts->addLayout(titleLine);
  second_ = new ElidedLabel(theme::font(theme::TextStyle::caption2), theme::muted(), this);
  texts->addWidget(second_);
  row->addLayout(texts, 1);
  auto* controls = new QVBoxLayout;
  controls->setSpacing(5);
  pill_ = new OnOffPill(this);
  // Both buttons are connected once, here. The lambdas read the members when clicked, so
  // setContent can replace the callbacks without connecting again.
  connect(pill_, &OnOffPill::clicked, this, [this] {
    if (onToggle_) onToggle_();
  });
  controls->addWidget(pill_, 0, Qt::AlignRight);
  prompt_ = new SymbolButton(QStringLiteral("text.quote"), QSize(24, 20), 6, this);
  prompt_->setSymbolSize(10);
  connect(prompt_, &SymbolButton::clicked, this, [this] {
    if (onPrompt_) onPrompt_();
  });
  controls->addWidget(prompt_, 0, Qt::AlignRight);
  row->addLayout(controls);
}

// Both sidebar setRow methods end here. Everything is set on each call, with no check for
// unchanged values, so nothing of the row's former agent remains when it is given another.
void ApiAgentSidebarRow::setContent(const QString& symbol, const QColor& identity, const QString& title,
                                    bool titleOneLine, const QString& second, const QColor& dot,
                                    const QColor& glow, double glowRadius, bool isEnabled,
                                    const QString& accessibleName, double outlineOpacity,
                                    std::function<void()> onToggle, std::function<void()> onPrompt) {
  identity_ = identity;
  outlineOpacity_ = outlineOpacity;
  symbolName_ = symbol;
  onToggle_ = std::move(onToggle);
  onPrompt_ = std::move(onPrompt);
  symbol_->setPixmap(tintedSymbol(symbol, identity, 10));
  title_->setVisible(!titleOneLine);
  titleOneLine_->setVisible(titleOneLine);
  // The label not in use is emptied, so it holds no title from an earlier call.
  title_->setText(titleOneLine ? QString() : title);
  titleOneLine_->setFullText(titleOneLine ? title : QString());
  second_->setFullText(second);
  dot_->setColor(dot);
  dot_->setGlow(glow, glowRadius);
  pill_->setOn(isEnabled);
  // Names what a click will do, not the present state: an enabled row's pill reads "Disable" and
  // the name.
  pill_->setAccessibleName((isEnabled ? QStringLiteral("Disable ") : QStringLiteral("Enable ")) + accessibleName);
  prompt_->setAccessibleName(QStringLiteral("System prompt for ") + accessibleName);
  // The outline is painted by the row itself from identity_ and outlineOpacity_, so changes to the
  // child widgets alone would not redraw it.
  update();
}

QColor ApiAgentSidebarRow::dotColor() const { return dot_->color(); }
// isHidden() tells which label setContent chose even before the row is on screen, when isVisible()
// would be false for both.
QString ApiAgentSidebarRow::titleText() const {
  return title_->isHidden() ? titleOneLine_->fullText() : title_->text();
}
QString ApiAgentSidebarRow::secondLine() const { return second_->fullText(); }

void ApiAgentSidebarRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side, so the outline, one pixel wide and centred on the path, stays
  // whole inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, 11, 11);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, theme::rgb(0.102, 0.106, 0.145));
  g.setColorAt(1, theme::rgb(0.082, 0.086, 0.118, 0.85));
  p.fillPath(path, g);
  p.setPen(QPen(theme::withAlpha(identity_, outlineOpacity_), 1));
  p.drawPath(path);
}

void ApiAgentStatusRow::setRow(const ApiAgentConfig& config, const ApiAgentStatus& status,
                               const QColor& identityColor, bool isEnabled, std::function<void()> onToggleEnabled,
                               std::function<void()> onEditPrompt) {
  // Disabled is decided first: such an agent is grey whether online or not. An enabled one has its
  // identity colour while online and red otherwise.
  const QColor dot = !isEnabled ? theme::withAlpha(theme::systemGrey(), 0.5)
                                : (status.isOnline ? identityColor : theme::red());
  // Taken from the dot's colour, not the identity, so an enabled agent that is offline glows red
  // as well.
  const QColor glow = isEnabled ? theme::withAlpha(dot, 0.6) : QColor(Qt::transparent);
  const QString name = config.displayName();
  // The name goes in twice, as the title and for the buttons' accessible names; the false between
  // lets a long title wrap.
  setContent(apiProviderSymbol(config.provider), identityColor, name, false, apiModelsSummary(config), dot, glow, 4,
             isEnabled, name, 0.22, std::move(onToggleEnabled), std::move(onEditPrompt));
}

// A model's row receives no online status, so its dot knows two states, the identity colour or
// grey. The title is the shortened id, kept to one line, with the provider's label under it:
// "vendor/model" is shown as "model".
void ApiAgentModelStatusRow::setRow(const QString& providerLabel, const QString& modelID,
                                    const QColor& identityColor, bool isEnabled,
                                    std::function<void()> onToggleEnabled, std::function<void()> onEditPrompt) {
  const QColor dot = isEnabled ? identityColor : theme::withAlpha(theme::systemGrey(), 0.5);
  const QColor glow = isEnabled ? theme::withAlpha(identityColor, 0.5) : QColor(Qt::transparent);
  const QString name = shortModelName(modelID);
  setContent(QStringLiteral("cube.transparent"), identityColor, name, true, providerLabel, dot, glow, 3, isEnabled,
             name, 0.2, std::move(onToggleEnabled), std::move(onEditPrompt));
}

ApiAgentConfigRow::ApiAgentConfigRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  dot_ = new Dot(9, 0, this);
  dot_->setFixedSize(9, 9);
  row->addWidget(dot_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QHBoxLayout;
  title->setSpacing(5);
  name_ = plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::DemiBold), theme::primaryText(), this);
  location_ = new OneLineLabel(this);
  title->addWidget(name_);
  title->addWidget(location_);
  title->addStretch(1);
  texts->addLayout(title);
  status_ = new ElidedLabel(theme::font(theme::TextStyle::caption2), theme::muted(), this);
  texts->addWidget(status_);
  row->addLayout(texts, 1);
  remove_ = new QToolButton(this);
  remove_->setAutoRaise(true);
  remove_->setIcon(QIcon(tintedSymbol(QStringLiteral("trash"), theme::red(), 14)));
  // Reads onRemove_ at click time, so setRow can hand over a new callback without another
  // connection.
  connect(remove_, &QToolButton::clicked, this, [this] {
    if (onRemove_) onRemove_();
  });
  row->addWidget(remove_);
}

// Can be called again for another configuration, as it sets every text, icon and colour anew.
// paintEvent uses nothing that is set here, so the row asks for no repaint of its own.
void ApiAgentConfigRow::setRow(const ApiAgentConfig& config, const ApiAgentStatus& status,
                               const QString& locationIcon, const QString& locationHelp,
                               const QColor& identityColor, AppLanguage lang, std::function<void()> onRemove) {
  onRemove_ = std::move(onRemove);
  dot_->setColor(identityColor);
  name_->setText(config.displayName());
  location_->setPixmap(tintedSymbol(locationIcon, theme::muted(), 10));
  // Escaped so that the help text is shown as written and not read as markup.
  location_->setToolTip(locationHelp.toHtmlEscaped());
  // statusText takes a yes or no for English: every language other than en passes false.
  status_->setFullText(status.statusText(lang == AppLanguage::en));
  // Kept in a member as well as set on the label, so statusColor() can answer without asking the
  // label.
  statusColor_ = status.isOnline ? theme::muted() : theme::red();
  setLabelColor(status_, statusColor_);
  remove_->setAccessibleName(QStringLiteral("Remove ") + config.displayName());
}

QString ApiAgentConfigRow::statusText() const { return status_->fullText(); }
QColor ApiAgentConfigRow::statusColor() const { return statusColor_; }

void ApiAgentConfigRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  // Filled before the outline is drawn; the other way round the fill would cover the inner half of
  // the line.
  p.fillPath(path, theme::deepest());
  p.setPen(QPen(theme::hairline(), 1));
  p.drawPath(path);
}

}  // namespace korvantis
