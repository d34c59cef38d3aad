// QrCodeWidget.cpp

#include "Skarvo/App/Widgets/QrCodeWidget.hpp"

#include "Skarvo/App/Text/AppText.hpp"
#include "Skarvo/App/Views/QrDrawGeometry.hpp"

#include <QPainter>
#include <QPainterPath>

namespace skarvo {

// Draws the matrix from scratch on each paint event, taking the square's position and module size
// from the widget's current width and height, so a resize leaves nothing stale. The white square
// goes down first, then the dark modules are gathered into one path and filled black on top.
QrCodeWidget::QrCodeWidget(QrMatrix code, QWidget* parent) : QWidget(parent), code_(std::move(code)) {
    setAccessibleName(appText("Pairing QR code"));
}

void QrCodeWidget::paintEvent(QPaintEvent*) {
    const QrDrawGeometry geometry = qrDrawGeometry(code_.size, width(), height());
    QPainter painter(this);
    painter.fillRect(QRect(geometry.x0, geometry.y0, geometry.side, geometry.side), Qt::white);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int row = 0; row < code_.size; ++row) {
        for (int column = 0; column < code_.size; ++column) {
            if (code_.isDark(row, column)) {
                // Adding 4 skips the quiet zone: with x0 = 10 and module = 3, column 0 starts at
                // 10 + 4 * 3 = 22.
                path.addRect(geometry.x0 + (column + 4) * geometry.module, geometry.y0 + (row + 4) * geometry.module,
                             geometry.module, geometry.module);
            }
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
}

} // namespace skarvo
