// PairingCodeWindow.cpp

#include "Skarvo/App/Widgets/PairingCodeWindow.hpp"

#include "StreamCore/Common/WallClock.hpp"
#include "Skarvo/App/Text/AppText.hpp"
#include "Skarvo/App/Widgets/QrCodeWidget.hpp"
#include "Skarvo/App/Widgets/SymbolIcons.hpp"
#include "Skarvo/App/Widgets/Ui.hpp"
#include "Skarvo/Model/HostModel.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

namespace skarvo {

namespace {

// Shows a pairing attempt from code to outcome and tells the model when the window closes. The
// model holds the phase; render compares it with the phase last built, and build lays out fresh
// content for a new one. Between phases a one-second timer updates just the bar and the remaining
// time, and a second timer closes the window after a successful pairing. The controller has the
// model open pairing first and only then creates or reuses the window, so the window starts with a
// phase to show.
constexpr int kPairingWindowWidth = 368;
constexpr int kPairingMargin = 24;
constexpr int kCodeEdge = 320;

Date nowDate() {
    return systemWallClock();
}

// Changes the highlight colour in a copy of the bar's own palette, so its other colours stay as
// they are.
void tintBar(QProgressBar* bar, CountdownTint tint) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, toneColour(tint == CountdownTint::orange ? Tone::orange : Tone::accent));
    bar->setPalette(palette);
}

} // namespace

// Without CustomizeWindowHint Qt asks the window manager for every default button and the title
// and close hints restrict nothing: the window would offer minimise and maximise.
PairingCodeWindow::PairingCodeWindow(HostModel& model)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      model_(model) {
    setObjectName(QStringLiteral("SkarvoPairing"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(appText("Pair Device"));
    setFixedWidth(kPairingWindowWidth);
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(kPairingMargin, kPairingMargin, kPairingMargin, kPairingMargin);
    content_->setSpacing(16);

    countdownTimer_.setInterval(1000);
    // Each tick works out the view again from the model and the clock instead of counting down, so
    // a late or missed tick does not make the time drift. It never rebuilds: once the phase is no
    // longer waiting, the tick changes nothing and the new content comes through render().
    connect(&countdownTimer_, &QTimer::timeout, this, [this] {
        const PairingView view = pairingView(model_.pairing(), nowDate());
        // bar_ and remaining_ are set and cleared together in build, so testing bar_ covers both.
        if (view.kind == PairingView::Kind::waiting && bar_ != nullptr) {
            bar_->setValue(view.countdown.remainingSeconds);
            tintBar(bar_, view.countdown.tint);
            remaining_->setText(view.remainingText);
        }
    });
    autoClose_.setSingleShot(true);
    autoClose_.setTimerType(Qt::PreciseTimer);
    autoClose_.setInterval(kPairedAutoClose);
    connect(&autoClose_, &QTimer::timeout, this, [this] { close(); });
    render();
}

PairingCodeWindow::~PairingCodeWindow() = default;

// Brings the content in line with the model's phase and may be called at any time. built_ makes
// the first call build even if shownPhase_ already equals the model's phase.
void PairingCodeWindow::render() {
    // Rebuilt only when the phase changed; the countdown redraws its own two parts.
    if (built_ && shownPhase_ == model_.pairing()) {
        return;
    }
    built_ = true;
    shownPhase_ = model_.pairing();
    // Each change of phase restarts the auto-close: a new code opened within the 2.5 s keeps the
    // window open.
    autoClose_.stop();
    const PairingView view = pairingView(shownPhase_, nowDate());
    build(view);
    // Started after build and only for a view that closes on its own; any other phase leaves the
    // timer stopped.
    if (view.closesOnItsOwn) {
        autoClose_.start();
    }
}

// Replaces the whole content with that of the given view. The old bar and label go with the old
// layout, so their pointers are cleared and the countdown is stopped before anything new is made;
// only the waiting case sets them again and restarts the timer.
void PairingCodeWindow::build(const PairingView& view) {
    clearLayout(content_);
    bar_ = nullptr;
    remaining_ = nullptr;
    countdownTimer_.stop();
    switch (view.kind) {
    case PairingView::Kind::empty:
        break;
    case PairingView::Kind::waiting: {
        auto* heading = makeText(view.heading, TextStyle::title3);
        heading->setAlignment(Qt::AlignCenter);
        content_->addWidget(heading);
        auto* instruction = makeText(view.instruction, TextStyle::body, Tone::secondary, Wrapping::wraps);
        instruction->setAlignment(Qt::AlignCenter);
        content_->addWidget(instruction);
        // Encoding can fail, for instance when the text is too long for a QR code. The message
        // then takes a square of the same size, so the rest of the window keeps its place.
        if (auto matrix = QrMatrix::encode(view.url)) {
            auto* code = new QrCodeWidget(std::move(*matrix));
            code->setObjectName(QStringLiteral("pairingCode"));
            code->setFixedSize(kCodeEdge, kCodeEdge);
            content_->addWidget(code, 0, Qt::AlignCenter);
        } else {
            auto* unavailable = makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), view.qrUnavailable,
                                                TextStyle::body, Tone::primary, Wrapping::wraps);
            unavailable->setFixedSize(kCodeEdge, kCodeEdge);
            content_->addWidget(unavailable, 0, Qt::AlignCenter);
        }
        bar_ = new QProgressBar;
        // The bar counts in seconds and empties as time runs out: its value is what remains, not
        // what has passed.
        bar_->setRange(0, static_cast<int>(kPairingCountdownTotal));
        bar_->setValue(view.countdown.remainingSeconds);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        tintBar(bar_, view.countdown.tint);
        content_->addWidget(bar_);
        auto* row = new QHBoxLayout;
        row->addWidget(makeText(view.codeLabel, TextStyle::callout, Tone::secondary));
        row->addStretch(1);
        remaining_ = makeText(view.remainingText, TextStyle::callout, Tone::secondary);
        remaining_->setObjectName(QStringLiteral("remaining"));
        // Digits of equal width keep the text from shifting sideways at each tick.
        QFont digits = remaining_->font();
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        remaining_->setFont(digits);
        row->addWidget(remaining_);
        content_->addLayout(row);
        auto* cancel = new QPushButton(view.cancelButton);
        // Escape goes through the button to close(), and so through closeEvent, which ends the
        // pairing in the model.
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
        content_->addWidget(cancel, 0, Qt::AlignCenter);
        countdownTimer_.start();
        break;
    }
    case PairingView::Kind::outcome: {
        content_->addSpacing(24);
        auto* symbol = new QLabel;
        symbol->setPixmap(symbolIcon(view.symbol).pixmap(56, 56));
        symbol->setAlignment(Qt::AlignCenter);
        content_->addWidget(symbol);
        // Wraps: it may carry the phone's name, up to its longest.
        auto* title = makeText(view.title, TextStyle::title3, Tone::primary, Wrapping::wraps);
        title->setObjectName(QStringLiteral("outcomeTitle"));
        title->setAlignment(Qt::AlignCenter);
        content_->addWidget(title);
        auto* message = makeText(view.message, TextStyle::body, Tone::secondary, Wrapping::wraps);
        message->setAlignment(Qt::AlignCenter);
        content_->addWidget(message);
        content_->addSpacing(24);
        // The buttons come as a pair: with only one of them set, neither is shown. A paired
        // outcome has none and relies on the auto-close.
        if (view.closeButton && view.newCodeButton) {
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* close = new QPushButton(*view.closeButton);
            close->setShortcut(QKeySequence(Qt::Key_Escape));
            // The local variable named close hides the method, so the call needs this->.
            connect(close, &QPushButton::clicked, this, [this] { this->close(); });
            auto* newCode = new QPushButton(*view.newCodeButton);
            newCode->setDefault(true);
            connect(newCode, &QPushButton::clicked, this, [this] {
                // The model has to change its phase first: render compares against it and would
                // otherwise return without building the new code.
                model_.openPairingWindow();
                render();
            });
            row->addWidget(close);
            row->addWidget(newCode);
            row->addStretch(1);
            content_->addLayout(row);
        }
        break;
    }
    }
    fitHeight();
    // Widgets added to a shown window are shown by a queued call; measure again after it.
    QTimer::singleShot(0, this, [this] { fitHeight(); });
}

void PairingCodeWindow::fitHeight() {
    // The width is fixed, whatever the texts (a phone's name may be long): they wrap, and decide
    // the height. A new height keeps the window's centre where it was.
    content_->activate();
    const int height = content_->hasHeightForWidth() ? content_->totalHeightForWidth(kPairingWindowWidth)
                                                     : content_->totalSizeHint().height();
    if (height == this->height()) {
        return;
    }
    // Read before setFixedHeight, which already resizes the window and would move the centre.
    QRect placed = geometry();
    const QPoint centre = placed.center();
    setFixedHeight(height);
    if (isVisible()) {
        // The client area's geometry, as measured; move() would place the frame.
        placed.setHeight(height);
        // With the top at 100 and a height of 400 the centre is at 299; a new height of 300 then
        // puts the top at 150, so the window shrinks evenly from both ends.
        placed.moveCenter(centre);
        setGeometry(placed);
    }
}

// Every way of closing ends here: the buttons, the title bar and the auto-close. Both timers stop
// first, so neither fires between the close and the deletion of the window.
void PairingCodeWindow::closeEvent(QCloseEvent* event) {
    countdownTimer_.stop();
    autoClose_.stop();
    // Set before the model is called, so a second close event, even one raised during that call,
    // does not tell the model again.
    if (!closedModel_) {
        closedModel_ = true;
        model_.closePairingWindow();
    }
    event->accept();
}

// Opens pairing in the model, then shows the window for it. When the model has no phase afterwards
// there is nothing to show, and no window is created or raised.
void PairingWindowController::show() {
    model_.openPairingWindow();
    if (!model_.pairing()) {
        return;
    }
    if (window_.isNull()) {
        window_ = new PairingCodeWindow(model_);
        window_->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            window_->move(screen->availableGeometry().center() - window_->rect().center());
        }
    }
    // Needed for a window that was already open and may still show an earlier phase; for a new one
    // the constructor has built the content, and this returns early unless the phase has changed.
    window_->render();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Passes a model change on to the open window and does nothing when there is none.
void PairingWindowController::render() {
    if (!window_.isNull()) {
        window_->render();
    }
}

} // namespace skarvo
