#pragma once
// Buttons of the onboarding, help, history and update views: a filled
// (prominent) button in a tint, a bordered one, and plain buttons that show
// only a symbol or a text. Labels are plain text, with a symbol before or
// after them.
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

namespace korvantis {

enum class ButtonSize { small, regular };

// A filled button in `tint` with white text.
QPushButton* prominentButton(const QString& text, const QColor& tint, ButtonSize size, QWidget* parent);
// A bordered button on a dark chip with light text.
QPushButton* borderedButton(const QString& text, ButtonSize size, QWidget* parent);
// Puts a symbol before (or after) the button's text, in the text's colour.
void setButtonSymbol(QPushButton* button, const QString& symbol, const QColor& color, bool trailing = false);
// A label-only button showing one symbol.
QPushButton* plainSymbolButton(const QString& symbol, const QColor& color, int size, QWidget* parent);
// A label-only button showing a text.
QPushButton* plainTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// A symbol drawn in one colour: the theme's icon, or for "<letter>.circle.fill"
// the letter cut out of a filled circle.
QPixmap onboardingSymbol(const QString& symbol, const QColor& color, int size);
// The same, drawn once per symbol, colour and size and kept for painting.
const QPixmap& cachedSymbol(const QString& symbol, const QColor& color, int size);

}  // namespace korvantis
