// Ui.hpp
//
// The small vocabulary the windows are built from: text styles, tones as colours, a label with a
// symbol, and emptying a layout before a section is built again.
#pragma once

#include "Skarvo/App/Views/Tone.hpp"

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QString>

class QHBoxLayout;

namespace skarvo {

enum class TextStyle { body, bodyMedium, headline, callout, calloutMedium, caption, caption2Mono, title2, title3 };

QColor toneColour(Tone tone);

// A label in the style and tone; `wraps` lets it take all the height it needs.
enum class Wrapping { singleLine, wraps };
QLabel* makeText(const QString& text, TextStyle style, Tone tone = Tone::primary,
                 Wrapping wrapping = Wrapping::singleLine);

// A selectable, monospaced small text: an error's or an address's own words.
QLabel* makeTechnicalDetail(const QString& text);

// A row with the symbol's icon and the text, both in the tone.
QWidget* makeSymbolLabel(const QString& symbol, const QString& text, TextStyle style, Tone tone,
                         Wrapping wrapping = Wrapping::singleLine);

// Deletes every item and widget in `layout`, nested layouts included.
void clearLayout(QLayout* layout);

// The text cut to `width` pixels of the style's font, an ellipsis at its end where it was cut.
QString elidedToFit(const QString& text, TextStyle style, int width);

// A horizontal line between the panel's sections.
QWidget* makeDivider();

} // namespace skarvo
