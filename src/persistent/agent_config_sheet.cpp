/*
 * Shows a window-modal form that creates or edits an autonomous agent. What the user enters goes
 * straight into model_, which in turn decides the fields shown, the card marked and whether the
 * confirm button is enabled. The constructor builds and connects the widgets without most of their
 * texts, fills them from the model and then runs the four refresh methods; later, signals of the
 * view models and the user's choices run the ones concerned. Saving copies the finished
 * configuration out of the model and hands it to the view model, so until then nothing outside the
 * sheet has changed.
 */
#include "agent_config_sheet.h"

#include "agents/agent_view_model.h"
#include "base/ids.h"
#include "orchestration/app_view_model.h"
#include "persistent_agent_view_support.h"
#include "persistent_sheet_widgets.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace korvantis {

namespace {

using Option = AgentConfigSheetModel::AgentOption;
using TriggerType = AgentConfigSheetModel::TriggerType;

QPainterPath roundedRect(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

// One choosable agent: its icon tile, its name, a "CLI" or "API" badge and a
// dot that says whether it is installed.
class OptionCard : public QAbstractButton {
 public:
  explicit OptionCard(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(theme::TextStyle::callout, QFont::Medium));
    // The card stretches with its grid column but keeps the height from its size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // refreshOptions calls this for the whole list whenever agents or statuses change, so an
  // unchanged card returns early and is neither laid out nor painted again.
  void setOption(const Option& option, bool selected) {
    if (option == option_ && selected == selected_) return;
    option_ = option;
    selected_ = selected;
    // The button's own text makes "&" a shortcut: a name shows it as typed.
    setText(escapeMnemonic(option.name));
    setToolTip(option.name.toHtmlEscaped());
    // The size hint is worked out from the name, so the layout has to ask for it again; update()
    // covers changes of colour, selection or the installed dot that leave the size alone.
    updateGeometry();
    update();
  }
  const Option& option() const { return option_; }
  // As wide as the row with the whole name on it.
  QSize sizeHint() const override {
    // Measures the option's name and not text(), which carries the escaping for shortcuts. A name
    // 100 pixels wide asks for 44 + 100 + 8 = 152 pixels, a short one for the minimum of 130.
    const int name = QFontMetrics(font()).horizontalAdvance(option_.name);
    return {std::max(kMinimumWidth, kTextLeft + name + kPadding), kTile + 2 * kPadding};
  }
  // Below the hint the card may shrink to 130 pixels; the name is then elided when painted.
  QSize minimumSizeHint() const override { return {kMinimumWidth, kTile + 2 * kPadding}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the widest pen, 1.5, so the outline of a selected card is not cut off
    // at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath card = roundedRect(r, 8);
    p.fillPath(card, selected_ ? theme::withAlpha(option_.color, 0.12) : theme::deepest());
    p.setPen(selected_ ? QPen(theme::withAlpha(option_.color, 0.5), 1.5) : QPen(theme::hairline(), 1.0));
    p.drawPath(card);
    // Set after the outline is drawn, so the clip cannot halve that stroke; the tile and texts
    // that follow stay inside the rounded corners.
    p.setClipPath(card);

    const QRectF tile(kPadding, (height() - kTile) / 2.0, kTile, kTile);
    p.fillPath(roundedRect(tile, 6), theme::withAlpha(option_.color, 0.2));
    const int symbolSize = 12;
    p.drawPixmap(tile.center() - QPointF(symbolSize / 2.0, symbolSize / 2.0),
                 tintedSymbol(option_.icon, option_.color, symbolSize));

    const QFont nameFont = font();
    const QFont badgeFont = theme::systemFont(8, QFont::Bold, true);
    const QFontMetrics nameMetrics(nameFont), badgeMetrics(badgeFont);
    const int left = kTextLeft;
    // A card narrower than its margins would give a negative width, hence the lower limit of 0.
    const int textWidth = std::max(0, width() - left - kPadding);
    // Name and badge are centred as one block with one pixel between them, so both keep their
    // distance when the fonts change in height.
    const int block = nameMetrics.height() + 1 + badgeMetrics.height();
    const int top = (height() - block) / 2;
    p.setFont(nameFont);
    p.setPen(Qt::white);
    p.drawText(QRect(left, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(option_.name, Qt::ElideRight, textWidth));
    const bool cli = option_.type == AgentBackendType::cli;
    const QString badge = cli ? QStringLiteral("CLI") : QStringLiteral("API");
    const int badgeTop = top + nameMetrics.height() + 1;
    p.setFont(badgeFont);
    p.setPen(cli ? theme::cyan() : theme::violet());
    const int badgeWidth = badgeMetrics.horizontalAdvance(badge);
    p.drawText(QRect(left, badgeTop, badgeWidth, badgeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, badge);
    p.setPen(Qt::NoPen);
    // The dot is opaque green for an installed agent and half-transparent red for one that is not;
    // it stands 3 pixels behind the badge, whose width differs between the two words.
    p.setBrush(option_.installed ? theme::green() : theme::withAlpha(theme::red(), 0.5));
    p.drawEllipse(QRectF(left + badgeWidth + 3, badgeTop + (badgeMetrics.height() - 5) / 2.0, 5, 5));
  }

 private:
  static constexpr int kPadding = 8;
  static constexpr int kTile = 28;
  static constexpr int kMinimumWidth = 130;
  // 8 + 28 + 8 = 44: the padding, the tile and the gap after it. Painting and the size hint both
  // start the text here and must agree.
  static constexpr int kTextLeft = kPadding + kTile + 8;
  Option option_;
  bool selected_ = false;
};

// One segment of the trigger picker.
class SegmentButton : public QAbstractButton {
 public:
  explicit SegmentButton(QWidget* parent) : QAbstractButton(parent) {
    // The button by itself just toggles; that one segment at a time is checked comes from the
    // exclusive button group the sheet puts it in.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(theme::TextStyle::callout));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 10};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An unchecked segment paints no background, so the frame around the picker shows through.
    if (isChecked()) p.fillPath(roundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5), theme::withAlpha(Qt::white, 0.16));
    p.setFont(font());
    p.setPen(theme::withAlpha(Qt::white, isChecked() ? 1.0 : 0.7));
    p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
  }
};

// The memory switch: its label, then a track with a knob.
class SwitchBox : public QCheckBox {
 public:
  explicit SwitchBox(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(theme::TextStyle::callout));
  }
  QSize sizeHint() const override { return {110, std::max(fontMetrics().height(), kTrackHeight) + 4}; }
  // The minimum equals the hint, so a layout cannot squeeze the track into the label.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // A check box normally takes clicks where the style draws its indicator and label. This one
  // paints itself, so the whole widget has to count as the target.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track sits at the right edge with one pixel to spare. At a width of 110 it starts at 110
    // - 32 - 1 = 77, which leaves the label 71 pixels.
    const QRectF track(width() - kTrackWidth - 1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    p.setFont(font());
    p.setPen(theme::withAlpha(Qt::white, 0.7));
    const int textWidth = int(track.left()) - 6;
    p.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, textWidth));
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::violet() : theme::withAlpha(Qt::white, 0.18));
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The knob is 18 - 4 = 14 pixels wide, with 2 pixels of track around it. In a switch 110 wide
    // it starts at 79 when off and at 109 - 2 - 14 = 93 when on.
    const double knob = kTrackHeight - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  }

 private:
  static constexpr int kTrackWidth = 32;
  static constexpr int kTrackHeight = 18;
};

// A plain button of one line of text.
class TextButton : public QAbstractButton {
 public:
  TextButton(const QFont& font, const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  QColor color_;
};

// The confirm button: white text on the accent, pale while it is disabled.
class ConfirmButton : public QAbstractButton {
 public:
  explicit ConfirmButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(theme::TextStyle::subheadline, QFont::DemiBold));
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 40, metrics.height() + 16};
  }
  // Derived from the enabled state at the time of the call, so there is no second flag to keep in
  // step with it.
  QColor background() const { return theme::withAlpha(theme::violet(), isEnabled() ? 1.0 : 0.3); }

 protected:
  void changeEvent(QEvent* event) override {
    // The background depends on the enabled state, so a change of it asks for a repaint.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), 8), background());
    p.setFont(font());
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

QFont blockTitleFont() { return theme::font(theme::TextStyle::callout, QFont::Medium); }
QColor blockTitleColor() { return theme::withAlpha(Qt::white, 0.5); }

}  // namespace

// The order matters: widgets and connections first, then the values of the model, then the refresh
// methods, which use the widgets without testing for null. Labels start empty because
// refreshLanguage fills them, both here and at a later change of language.
AgentConfigSheet::AgentConfigSheet(AppViewModel& viewModel, std::optional<PersistentAgentConfig> editingAgent,
                                   QWidget* parent)
    : QDialog(parent), viewModel_(&viewModel), model_(std::move(editingAgent)), language_(viewModel.appLanguage()) {
  setObjectName(QStringLiteral("AgentConfigSheet"));
  setWindowModality(Qt::WindowModal);
  // The size is fixed, so a form that grows with the instruction or with more cards scrolls inside
  // the sheet instead of enlarging it.
  setFixedSize(kWidth, kHeight);
  paintSheetBackground(this);

  // Header.
  auto* header = new QHBoxLayout;
  title_ = plainLabel(QString(), theme::font(theme::TextStyle::headline, QFont::DemiBold), Qt::white, this);
  header->addWidget(title_, 1);
  const SheetFrame frame = sheetFrame(this, header, 14);
  close_ = frame.close;
  QVBoxLayout* column = frame.column;

  // The form.
  QWidget* body = frame.body;
  QVBoxLayout* form = frame.blocks;
  const QFont titleFont = blockTitleFont();
  const QColor titleColor = blockTitleColor();
  const QFont fieldFont = theme::font(theme::TextStyle::body);

  auto* choose = new QWidget(body);
  auto* chooseColumn = new QVBoxLayout(choose);
  chooseColumn->setContentsMargins(0, 0, 0, 0);
  chooseColumn->setSpacing(0);
  gridBox_ = new QWidget(choose);
  grid_ = new AdaptiveGridLayout(kMinimumCardWidth, kCardSpacing, gridBox_);
  QSizePolicy gridPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the layout around the box that its height depends on the width it gets.
  gridPolicy.setHeightForWidth(true);
  gridBox_->setSizePolicy(gridPolicy);
  chooseColumn->addWidget(gridBox_);
  hint_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::muted(), choose);
  hint_->setWordWrap(true);
  hint_->setContentsMargins(0, 4, 0, 0);
  chooseColumn->addWidget(hint_);
  form->addWidget(sheetSection(&chooseTitle_, titleFont, titleColor, choose, body));

  name_ = sheetTextField(fieldFont, theme::deepest(), 8, 8, body);
  // textEdited reports typing and not setText, so filling the field in code does not pass through
  // here. Once the user has typed, the name is theirs and is no longer selected on focus.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.name = text;
    nameSuggested_ = false;
    refreshValidity();
  });
  // The filter lets the sheet see the field gain focus, which it needs to select a suggested name.
  name_->installEventFilter(this);
  form->addWidget(sheetSection(&nameTitle_, titleFont, titleColor, name_, body));

  role_ = new QPlainTextEdit(body);
  role_->setFont(theme::systemFont(13, QFont::Normal, true));
  role_->setFrameShape(QFrame::NoFrame);
  role_->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:white;border:none;border-radius:8px;"
                                      "padding:8px;selection-background-color:%2;}")
                           .arg(theme::css(theme::deepest()), theme::css(theme::withAlpha(theme::violet(), 0.5))));
  // Tab moves on to the next field instead of entering a tab character, so the form can be walked
  // by keyboard.
  role_->setTabChangesFocus(true);
  // Unlike textEdited, this signal is also sent for setPlainText. The comparison keeps the first
  // filling from counting as an edit, while the height is fitted in both cases.
  connect(role_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = role_->toPlainText();
    if (text != model_.role) {
      model_.role = text;
      refreshValidity();
    }
    fitEditorHeight();
  });
  form->addWidget(sheetSection(&roleTitle_, titleFont, titleColor, role_, body));

  modelField_ = sheetTextField(fieldFont, theme::deepest(), 8, 8, body);
  modelField_->setPlaceholderText(QStringLiteral("claude-sonnet-4-6"));
  connect(modelField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.modelID = text; });
  // The section holds title and field together, so hiding it for CLI agents leaves no lone title
  // behind.
  modelBlock_ = sheetSection(&modelTitle_, titleFont, titleColor, modelField_, body);
  form->addWidget(modelBlock_);

  // The trigger picker, the timer row and the path field.
  auto* trigger = new QWidget(body);
  auto* triggerColumn = new QVBoxLayout(trigger);
  triggerColumn->setContentsMargins(0, 0, 0, 0);
  triggerColumn->setSpacing(8);
  auto* picker = new RoundedFrame(trigger);
  picker->setFill(theme::withAlpha(Qt::white, 0.06));
  picker->setOutline(theme::hairline());
  picker->setRadius(7);
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(1, 1, 1, 1);
  segments->setSpacing(0);
  triggers_ = new QButtonGroup(this);
  triggers_->setExclusive(true);
  for (TriggerType type : AgentConfigSheetModel::allTriggerTypes()) {
    auto* segment = new SegmentButton(picker);
    // The enum value serves as the button's id; the click handler, the first selection and
    // triggerButton all convert through it.
    triggers_->addButton(segment, int(type));
    segments->addWidget(segment);
  }
  // idClicked comes from the user's click and not from setChecked, so the constructor has to call
  // refreshForm itself after selecting the first segment.
  connect(triggers_, &QButtonGroup::idClicked, this, [this](int id) {
    model_.triggerType = TriggerType(id);
    refreshForm();
  });
  triggerColumn->addWidget(picker);
  intervalRow_ = new QWidget(trigger);
  auto* intervalLine = new QHBoxLayout(intervalRow_);
  intervalLine->setContentsMargins(0, 0, 0, 0);
  const QFont rowFont = theme::font(theme::TextStyle::subheadline);
  const QColor rowColor = theme::withAlpha(Qt::white, 0.7);
  every_ = plainLabel(QString(), rowFont, rowColor, intervalRow_);
  interval_ = sheetTextField(fieldFont, theme::deepest(), 6, 6, intervalRow_);
  interval_->setFixedWidth(50 + 12);
  interval_->setPlaceholderText(QStringLiteral("5"));
  // Whole numbers in the user's own form, zero and negatives too.
  auto* validator = new QIntValidator(interval_);
  // The validator, the parsing and the writing back all use the default locale; with different
  // ones, a number the field accepts could fail to convert.
  validator->setLocale(QLocale());
  interval_->setValidator(validator);
  connect(interval_, &QLineEdit::textEdited, this, [this](const QString& text) {
    bool ok = false;
    const int minutes = QLocale().toInt(text, &ok);
    // Text that is no number yet, such as a lone minus sign, leaves the last valid interval in the
    // model.
    if (ok) model_.cronInterval = minutes;
  });
  // Rewrites the field from the model once editing ends, so "007" becomes "7". setText sends no
  // textEdited, so this does not come back as an edit.
  connect(interval_, &QLineEdit::editingFinished, this,
          [this] { interval_->setText(QLocale().toString(model_.cronInterval)); });
  minutes_ = plainLabel(QString(), rowFont, rowColor, intervalRow_);
  intervalLine->addStretch(1);
  intervalLine->addWidget(every_);
  intervalLine->addWidget(interval_);
  intervalLine->addWidget(minutes_);
  intervalLine->addStretch(1);
  triggerColumn->addWidget(intervalRow_);
  path_ = sheetTextField(fieldFont, theme::deepest(), 8, 8, trigger);
  connect(path_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.watchFilePath = text; });
  triggerColumn->addWidget(path_);
  form->addWidget(sheetSection(&triggerTitle_, titleFont, titleColor, trigger, body));

  // Iterations and memory.
  auto* limits = new QHBoxLayout;
  limits->setSpacing(16);
  auto* iterations = new QVBoxLayout;
  iterations->setSpacing(4);
  iterationsTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::footnote, QFont::Medium),
                                theme::withAlpha(Qt::white, 0.5), body);
  iterations->addWidget(iterationsTitle_);
  auto* sliderLine = new QHBoxLayout;
  slider_ = new QSlider(Qt::Horizontal, body);
  slider_->setRange(AgentConfigSheetModel::kMinIterations, AgentConfigSheetModel::kMaxIterations);
  slider_->setSingleStep(1);
  // A click beside the handle moves by one as well, instead of the larger jump of a default page
  // step.
  slider_->setPageStep(1);
  QPalette sliderPalette = slider_->palette();
  sliderPalette.setColor(QPalette::Highlight, theme::violet());
  slider_->setPalette(sliderPalette);
  // The value's label is updated here and not in a refresh method, so code that blocks the
  // slider's signals must set the label itself.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    model_.maxIterations = value;
    iterationsValue_->setText(QString::number(value));
  });
  sliderLine->addWidget(slider_, 1);
  iterationsValue_ = plainLabel(QString(), theme::systemFont(12, QFont::Normal, true), rowColor, body);
  iterationsValue_->setFixedWidth(25);
  sliderLine->addWidget(iterationsValue_);
  iterations->addLayout(sliderLine);
  limits->addLayout(iterations, 1);
  memory_ = new SwitchBox(body);
  memory_->setFixedWidth(110);
  // toggled is also sent when the constructor checks the box, but then it writes back the value
  // just read from the model.
  connect(memory_, &QCheckBox::toggled, this, [this](bool on) { model_.memoryEnabled = on; });
  limits->addWidget(memory_, 0, Qt::AlignVCenter);
  form->addLayout(limits);
  form->addStretch(1);
  column->addWidget(sheetScrollArea(body, this), 1);

  // Footer.
  column->addWidget(sheetDivider(this));
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(kSheetPadding, 12, kSheetPadding, 12);
  cancel_ = new TextButton(theme::font(theme::TextStyle::body), theme::withAlpha(Qt::white, 0.5), this);
  // Entries live in the sheet's own model, so leaving without saving has nothing to undo.
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  footer->addWidget(cancel_);
  footer->addStretch(1);
  confirm_ = new ConfirmButton(this);
  connect(confirm_, &QAbstractButton::clicked, this, &AgentConfigSheet::save);
  footer->addWidget(confirm_);
  column->addLayout(footer);

  // The form starts from the agent being edited, if any.
  model_.prefill();
  name_->setText(model_.name);
  role_->setPlainText(model_.role);
  modelField_->setText(model_.modelID);
  triggers_->button(int(model_.triggerType))->setChecked(true);
  interval_->setText(QLocale().toString(model_.cronInterval));
  path_->setText(model_.watchFilePath);
  {
    // The slider shows a stored count outside its range at its end, and
    // keeps the count until the user moves it.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(model_.maxIterations);
  }
  // Set by hand because the slider's signal was blocked. It shows the stored count even where the
  // handle stands at the end of its range; moving the handle replaces both.
  iterationsValue_->setText(QString::number(model_.maxIterations));
  memory_->setChecked(model_.memoryEnabled);
  fitEditorHeight();

  AgentViewModel& agents = viewModel.agentVM();
  // Three kinds of change lead to the same rebuild, as a card shows an agent's name, icon and
  // installed state and the list covers CLI and API agents. With the sheet as receiver, the
  // connections end when it is destroyed.
  for (auto signal : {&AgentViewModel::localAgentsChanged, &AgentViewModel::statusesChanged,
                      &AgentViewModel::apiAgentsChanged})
    connect(&agents, signal, this, &AgentConfigSheet::refreshOptions);
  connect(&viewModel, &AppViewModel::appLanguageChanged, this, &AgentConfigSheet::refreshLanguage);
  refreshLanguage();
  refreshOptions();
  refreshForm();
  refreshValidity();
}

// Asked afresh at each call and not stored, so the result reflects the agents at that moment. It
// is empty when the view model is gone.
QList<AgentConfigSheetModel::AgentOption> AgentConfigSheet::agentOptions() const {
  return viewModel_ ? AgentConfigSheetModel::agentOptions(viewModel_->agentVM()) : QList<Option>();
}

// Takes an id and looks it up in the current list, so a card whose agent has meanwhile vanished
// does nothing. The whole list goes to the model along with the chosen option.
void AgentConfigSheet::choose(const QString& optionID) {
  const QList<Option> options = agentOptions();
  for (const Option& option : options) {
    if (option.id != optionID) continue;
    model_.selectOption(option, options, language_);
    // Choosing an option may change the model's name. The field is touched, and the name marked as
    // suggested, just when the two differ; a name left alone keeps its caret and its mark.
    if (name_->text() != model_.name) {
      name_->setText(model_.name);
      nameSuggested_ = true;
      // With the focus already in the field no focus event will follow, so the suggestion is
      // selected here and the next key replaces it.
      if (name_->hasFocus()) name_->selectAll();
    }
    // Both the card that loses the mark and the one that gains it need repainting; this pass
    // compares each card with the new selection.
    refreshOptions();
    refreshForm();
    refreshValidity();
    return;
  }
}

// Watches without consuming: the event goes on to the base class and the field handles its focus
// as usual.
bool AgentConfigSheet::eventFilter(QObject* watched, QEvent* event) {
  // A click that gives the field the focus places the caret once its press
  // is handled, which would drop a selection made now: the suggested name
  // is selected just after.
  if (watched == name_ && event->type() == QEvent::FocusIn && nameSuggested_) {
    // A zero timer runs once control is back in the event loop, and the field as its context drops
    // the call if the field is destroyed first.
    QTimer::singleShot(0, name_, [this] {
      // Both conditions are tested again, because by now the user may have typed a name or moved
      // to another field.
      if (nameSuggested_ && name_->hasFocus()) name_->selectAll();
    });
  }
  return QDialog::eventFilter(watched, event);
}

// Validity is tested here as well as through the button's enabled state, so a direct call with an
// incomplete form leaves the sheet open and changes nothing.
void AgentConfigSheet::save() {
  if (!viewModel_ || !model_.isValid()) return;
  // The task holds its own copy: closing the sheet does not cancel it.
  const PersistentAgentConfig config = model_.savedConfig(newUuid(), viewModel_->clock().now());
  // Read into a local before the hand-over: the function below captures two values and no pointer
  // to the sheet, which closes right after.
  const bool editing = model_.isEditing();
  startOnMainThread(viewModel_, [config, editing](AppViewModel& vm) {
    if (editing)
      vm.updatePersistentAgent(config);
    else
      vm.addPersistentAgent(config);
  });
  // Closes the sheet without looking at the outcome of adding or updating the agent.
  accept();
}

QString AgentConfigSheet::titleText() const { return title_->text(); }

// Reads the cards from the grid and not from cards_, so they come in the order shown, which
// refreshOptions keeps equal to the order of the options.
QList<QAbstractButton*> AgentConfigSheet::optionCards() const {
  QList<QAbstractButton*> out;
  for (int i = 0; i < grid_->count(); ++i)
    if (auto* card = qobject_cast<QAbstractButton*>(grid_->itemAt(i)->widget())) out.append(card);
  return out;
}

// These tests use isHidden and not isVisible: a child of a sheet that is not on screen counts as
// not visible, while isHidden still tells whether it was hidden itself.
bool AgentConfigSheet::showsNoOptionsHint() const { return !hint_->isHidden(); }
bool AgentConfigSheet::showsModelField() const { return !modelBlock_->isHidden(); }
bool AgentConfigSheet::showsIntervalRow() const { return !intervalRow_->isHidden(); }
bool AgentConfigSheet::showsPathField() const { return !path_->isHidden(); }
QString AgentConfigSheet::iterationsValueText() const { return iterationsValue_->text(); }

QAbstractButton* AgentConfigSheet::triggerButton(TriggerType type) const { return triggers_->button(int(type)); }

// Brings the cards in line with the current agents and reuses those whose id is still there. The
// model is not changed: if the selected agent vanishes, its id stays selected and no card carries
// the mark.
void AgentConfigSheet::refreshOptions() {
  const QList<Option> options = agentOptions();
  QSet<QString> keep;
  for (const Option& option : options) keep.insert(option.id);
  // Erasing returns the next iterator, so the loop has no step of its own; advancing after an
  // erase would skip a card.
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (keep.contains(it.key())) {
      ++it;
      continue;
    }
    grid_->removeWidget(it.value());
    // This method also runs from a card's own click through choose, so a card is destroyed later
    // and not while its signal may still be on the stack.
    it.value()->deleteLater();
    it = cards_.erase(it);
  }
  // The cards in list order: taken out of the grid and put back.
  for (const Option& option : options) {
    // The cast holds because cards enter the map just below, as OptionCard. A missing id gives
    // null, which leads to a new card.
    auto* card = static_cast<OptionCard*>(cards_.value(option.id));
    if (!card) {
      card = new OptionCard(gridBox_);
      // The click keeps a copy of the id alone. The rest of an option may change while the card
      // lives, and choose looks up the current one.
      const QString id = option.id;
      connect(card, &QAbstractButton::clicked, this, [this, id] { choose(id); });
      cards_.insert(option.id, card);
    } else {
      // Adding a card again puts it last, so after the loop the grid follows the list. With A, B
      // in the grid and B, C, A wanted, the steps give A, B, then A, B, C, then B, C, A.
      grid_->removeWidget(card);
    }
    card->setOption(option, option.id == model_.selectedAgentOption);
    grid_->addWidget(card);
    // A child created while its parent is already on screen stays hidden until it is shown, which
    // happens when an agent is added with the sheet open.
    card->show();
  }
  hint_->setVisible(options.isEmpty());
}

// Replaces titles, button texts and placeholders but no field contents, so the language can change
// while the form is half filled. The sheet keeps the language for choose, which hands it to the
// model.
void AgentConfigSheet::refreshLanguage() {
  if (!viewModel_) return;
  language_ = viewModel_->appLanguage();
  const auto text = [this](const char* english, const char* russian) {
    return bilingual(language_, QString::fromUtf8(english), QString::fromUtf8(russian));
  };
  const bool editing = model_.isEditing();
  title_->setText(editing ? text("Edit agent", "Редактировать агента")
                          : text("New autonomous agent", "Новый автономный агент"));
  setWindowTitle(title_->text());
  chooseTitle_->setText(text("Choose agent", "Выбери агента"));
  hint_->setText(text("No agents available. Add a CLI or API agent.", "Нет доступных агентов. Добавь CLI или API агента."));
  nameTitle_->setText(text("Autonomous agent name", "Имя автономного агента"));
  name_->setPlaceholderText(text("e.g. Code Reviewer", "Например: Ревьюер кода"));
  roleTitle_->setText(text("Instruction (agent task)", "Инструкция (задача агента)"));
  modelTitle_->setText(text("Model", "Модель"));
  triggerTitle_->setText(text("Launch trigger", "Триггер запуска"));
  for (TriggerType type : AgentConfigSheetModel::allTriggerTypes())
    triggers_->button(int(type))->setText(AgentConfigSheetModel::triggerLabel(type, language_));
  every_->setText(text("Every", "Каждые"));
  minutes_->setText(text("min", "мин"));
  path_->setPlaceholderText(text("File path", "Путь к файлу"));
  iterationsTitle_->setText(text("Iterations", "Итерации"));
  memory_->setText(text("Memory", "Память"));
  cancel_->setText(text("Cancel", "Отмена"));
  confirm_->setText(editing ? text("Save", "Сохранить") : text("Create", "Создать"));
}

// Shows the model block for API agents, the interval for the timer and the path for a watched
// file; other triggers show neither row. Hidden fields keep their values, so switching back brings
// them up again.
void AgentConfigSheet::refreshForm() {
  modelBlock_->setVisible(model_.backendType == AgentBackendType::api);
  intervalRow_->setVisible(model_.triggerType == TriggerType::cron);
  path_->setVisible(model_.triggerType == TriggerType::fileChanged);
}

// Runs after an edit of the name or the instruction and after a choice of agent, so the button
// follows the model without a save having to be tried.
void AgentConfigSheet::refreshValidity() { confirm_->setEnabled(model_.isValid()); }

void AgentConfigSheet::fitEditorHeight() {
  // The editor grows with its text from its least to its greatest height.
  const int content = int(role_->document()->size().height() * QFontMetrics(role_->font()).lineSpacing());
  // The style sheet's padding of 8 pixels and the document's margin, each above and below: with
  // the usual margin of 4 that is 16 + 8 = 24.
  const int chrome = 2 * 8 + 2 * int(role_->document()->documentMargin());
  // The limits apply to the text alone and the frame is added after, so the widget is taller than
  // the greatest height by that amount. Longer text scrolls inside the editor.
  role_->setFixedHeight(std::clamp(content, kEditorMinHeight, kEditorMaxHeight) + chrome);
}

}  // namespace korvantis
