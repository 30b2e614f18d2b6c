/*
 * Lays out and paints the strip at the top of the sidebar. The icon and the title are small
 * widgets that paint themselves, with a shared accent-to-violet gradient for the title and for the
 * icon's substitute. What can change, the language and whether an export is running, comes in
 * through setState, and a click on the button goes out as a signal. The view starts no export and
 * does not show the spinner by itself: its owner has to call setState again.
 */
#include "sidebar_header_view.h"

#include "theme.h"
#include "window_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// "Korvantis" drawn with the indigo-to-violet gradient.
class GradientTitle : public QWidget {
 public:
  explicit GradientTitle(QWidget* parent) : QWidget(parent) {
    font_ = theme::font(theme::TextStyle::headline, QFont::Bold);
    const QFontMetrics fm(font_);
    // Measured with the font that paintEvent uses, plus 2 pixels of width, so a change of font or
    // text has to go through here.
    setFixedSize(fm.horizontalAdvance(text()) + 2, fm.height());
  }
  static QString text() { return QStringLiteral("Korvantis"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, theme::accent());
    g.setColorAt(1, theme::violet());
    // Text is drawn with the pen, so the gradient has to be the pen's brush to colour the letters.
    p.setPen(QPen(QBrush(g), 1));
    p.setFont(font_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  QFont font_;
};

// The application's icon, 22 × 22 with rounded corners.
class AppIcon : public QWidget {
 public:
  explicit AppIcon(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    // Set before anything is drawn, because the clip is what rounds the corners of the square
    // pixmap.
    p.setClipPath(path);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
      // Asks for 44 × 44 pixels and draws them into 22 × 22, which leaves detail for screens with
      // a higher pixel ratio.
      p.drawPixmap(rect(), icon.pixmap(QSize(22, 22) * 2));
      return;
    }
    // Without a window icon, a white "K" on the gradient is drawn instead.
    QLinearGradient g(0, 0, 22, 22);
    g.setColorAt(0, theme::accent());
    g.setColorAt(1, theme::violet());
    p.fillPath(path, g);
    p.setPen(Qt::white);
    p.setFont(theme::systemFont(13, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("K"));
  }
};

}  // namespace

SidebarHeaderView::SidebarHeaderView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 15);
  row->setSpacing(0);
  auto* identity = new QHBoxLayout;
  identity->setSpacing(8);
  identity->addWidget(new AppIcon(this));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new GradientTitle(this));
  subtitle_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::muted(), this);
  texts->addWidget(subtitle_);
  identity->addLayout(texts);
  row->addLayout(identity);
  row->addStretch(1);
  button_ = new SymbolButton(QStringLiteral("waveform.path.ecg"), QSize(26, 26), 7, this);
  button_->setColors(theme::muted(), theme::panel(), theme::hairline());
  connect(button_, &SymbolButton::clicked, this, &SidebarHeaderView::exportDiagnosticsRequested);
  row->addWidget(button_);
  spinner_ = new QProgressBar(button_);
  // An empty range makes QProgressBar show a busy indicator without a percentage.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  // Centred in the 26 × 26 button: 5 + 16 + 5 across and 11 + 4 + 11 down. A change of the
  // button's size needs new numbers here.
  spinner_->setGeometry(5, 11, 16, 4);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->hide();
  // Sets the first texts, so it must follow the creation of the label, the button and the spinner.
  setState(AppLanguage::ru, false);
}

void SidebarHeaderView::setState(AppLanguage language, bool isExportingDiagnostics) {
  subtitle_->setText(bilingual(language, QStringLiteral("Multi-Agent Orchestrator"),
                               QStringLiteral("Мультиагентный оркестратор")));
  const QString tip = bilingual(language, QStringLiteral("Export diagnostics"), QStringLiteral("Экспорт диагностики"));
  button_->setToolTip(tip);
  button_->setAccessibleName(tip);
  spinner_->setVisible(isExportingDiagnostics);
  // The spinner lies on top of the button, so the symbol is taken away while it runs and put back
  // afterwards.
  button_->setSymbol(isExportingDiagnostics ? QString() : QStringLiteral("waveform.path.ecg"));
}

QString SidebarHeaderView::subtitle() const { return subtitle_->text(); }
bool SidebarHeaderView::showsSpinner() const { return !spinner_->isHidden(); }

void SidebarHeaderView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::bar());
  // The last pixel row, inside the layout's bottom margin of 15, so the contents do not cover the
  // line.
  p.fillRect(QRectF(0, height() - 1, width(), 1), theme::hairline());
}

}  // namespace korvantis
