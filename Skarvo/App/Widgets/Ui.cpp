// Ui.cpp

#include "Skarvo/App/Widgets/Ui.hpp"

#include "Skarvo/App/Widgets/SymbolIcons.hpp"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPalette>

namespace skarvo {

// Turns tones and text styles into palette colours and fonts, and builds unparented labels, symbol
// rows and dividers from them. Text measuring goes through the same font function as the labels,
// so sizes agree. Theme-dependent tones and fonts are read from the application at each call, and
// widgets already made keep what they were given. Sections are rebuilt by emptying their layout
// and filling it again.
QColor toneColour(Tone tone) {
    const QPalette palette = QApplication::palette();
    switch (tone) {
    case Tone::primary:
        return palette.color(QPalette::WindowText);
    case Tone::secondary:
        return palette.color(QPalette::PlaceholderText);
    case Tone::green:
        return QColor(0x2f, 0x9e, 0x44);
    case Tone::orange:
        return QColor(0xe8, 0x7a, 0x00);
    case Tone::red:
        return QColor(0xd6, 0x33, 0x2b);
    case Tone::accent:
        return palette.color(QPalette::Highlight);
    }
    return palette.color(QPalette::WindowText);
}

namespace {

QFont fontFor(TextStyle style) {
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so 10 stands in as the base. With base
    // 10, title2 becomes 15 points and caption 8.5.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::bodyMedium:
        font.setWeight(QFont::Medium);
        break;
    case TextStyle::headline:
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::callout:
        font.setPointSizeF(base * 0.95);
        break;
    case TextStyle::calloutMedium:
        font.setPointSizeF(base * 0.95);
        font.setWeight(QFont::Medium);
        break;
    case TextStyle::caption:
        font.setPointSizeF(base * 0.85);
        break;
    case TextStyle::caption2Mono:
        // This replaces the whole font, so the size has to be set afterwards; it is still scaled
        // from the application font's size.
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(base * 0.8);
        break;
    case TextStyle::title2:
        font.setPointSizeF(base * 1.5);
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::title3:
        font.setPointSizeF(base * 1.3);
        font.setWeight(QFont::DemiBold);
        break;
    }
    return font;
}

void applyTone(QWidget* widget, Tone tone) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toneColour(tone));
    widget->setPalette(palette);
}

} // namespace

// The label has no parent yet: the caller owns it until a layout or parent takes it.
QLabel* makeText(const QString& text, TextStyle style, Tone tone, Wrapping wrapping) {
    auto* label = new QLabel(text);
    label->setFont(fontFor(style));
    // QLabel guesses the format by default, and text that looks like HTML would be rendered as
    // markup instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrapping == Wrapping::wraps);
    applyTone(label, tone);
    return label;
}

QLabel* makeTechnicalDetail(const QString& text) {
    QLabel* label = makeText(text, TextStyle::caption2Mono, Tone::secondary, Wrapping::wraps);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* makeSymbolLabel(const QString& symbol, const QString& text, TextStyle style, Tone tone, Wrapping wrapping) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel;
    // The icon is a square as high as one line of the text's font. Both are aligned from the top,
    // so with wrapped text the icon stays beside the first line.
    const int edge = QFontMetrics(fontFor(style)).height();
    icon->setPixmap(symbolIcon(symbol).pixmap(edge, edge));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(makeText(text, style, tone, wrapping), 1);
    return row;
}

// The result fits only a label made with the same style, since the width is measured in that
// style's font.
QString elidedToFit(const QString& text, TextStyle style, int width) {
    return QFontMetrics(fontFor(style)).elidedText(text, Qt::ElideRight, width);
}

void clearLayout(QLayout* layout) {
    // takeAt hands the item over to this loop and returns null once the layout is empty, which
    // ends it.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once, deleted later: the widget may be the one whose signal is being
            // handled right now. It keeps its parent, so it goes with the window at the latest.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A layout does not own the widgets it arranges, so the inner ones must be cleared
            // before their layout goes. The nested layout is itself the item, and the delete below
            // frees it.
            clearLayout(inner);
        }
        delete item;
    }
}

QWidget* makeDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace skarvo
