// QrCodeWidget.hpp
//
// Draws a QR matrix square in whatever space it gets: whole-pixel modules inside a white quiet
// zone of four modules, centred.
#pragma once

#include "Skarvo/App/Views/QrMatrix.hpp"

#include <QWidget>

namespace skarvo {

class QrCodeWidget final : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeWidget(QrMatrix code, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrMatrix code_;
};

} // namespace skarvo
