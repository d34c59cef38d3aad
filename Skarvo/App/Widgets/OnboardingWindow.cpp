// OnboardingWindow.cpp

#include "Skarvo/App/Widgets/OnboardingWindow.hpp"

#include "Skarvo/App/Widgets/RefreshLoop.hpp"
#include "Skarvo/App/Widgets/SymbolIcons.hpp"
#include "Skarvo/App/Widgets/Ui.hpp"
#include "Skarvo/Linux/FileManagerReveal.hpp"
#include "Skarvo/Model/AppValues.hpp"
#include "Skarvo/Model/HostModel.hpp"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace skarvo {

namespace {

// Shows the setup steps as cards in a fixed-width window and rebuilds them when the model's state
// gives a different view. The data runs one way: onboardingFacts reads the model, onboardingView
// turns the facts into a view, and render turns the view into widgets. A step's button acts on the
// model and then calls render again, and a RefreshLoop has the model re-read its permissions. The
// controller owns at most one window, creates it on show and passes later render calls on to it.
constexpr int kOnboardingWindowWidth = 460;
constexpr int kOnboardingMargin = 20;

QString appName() {
    return QString::fromStdString(appDisplayName());
}

} // namespace

// Reads the model anew at each call, so render compares the present state with the one on screen.
OnboardingFacts onboardingFacts(const HostModel& model) {
    // On X11 nothing asks the user: a grant is an extension the X server has or lacks. So no row
    // offers to allow; each missing one is shown as after a request, with a button that checks
    // again and a hint on getting an X server that has it.
    return {model.grantedPermissions(), {Permission::screenRecording, Permission::accessibility},
            model.accessibilityMayBeStale(), model.runsFromTemporaryLocation(), model.networkVisibility()};
}

// Without CustomizeWindowHint Qt asks the window manager for every default button and the title
// and close hints restrict nothing: the window would offer minimise and maximise.
OnboardingWindow::OnboardingWindow(HostModel& model)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(model) {
    setObjectName(QStringLiteral("SkarvoOnboarding"));
    // Closing deletes the window, and this clears the controller's QPointer, so a later show()
    // builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(appName());
    setFixedWidth(kOnboardingWindowWidth);
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(kOnboardingMargin, kOnboardingMargin, kOnboardingMargin, kOnboardingMargin);
    content_->setSpacing(16);
    // The loop only has the model re-read its permissions; it does not draw. A changed result
    // reaches the screen through a call to render().
    refresh_ = new RefreshLoop(this, [this] { model_.refreshPermissions(); });
    // Fills the layout before the window is first shown, so the controller can measure and centre
    // it with its content in place.
    render();
}

bool OnboardingWindow::isRefreshing() const {
    return refresh_->isRunning();
}

// Compares the new view with the one last built and returns when they are equal, so repeated calls
// cost no rebuild and leave the buttons alone. Otherwise the whole content is thrown away and
// built again; no widget is updated in place. On the first call shown_ is empty and equals no
// view, so the content is built.
void OnboardingWindow::render() {
    OnboardingView view = onboardingView(onboardingFacts(model_), appName());
    if (shown_ == view) {
        return;
    }
    clearLayout(content_);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(makeText(view.title, TextStyle::title2, Tone::primary, Wrapping::wraps));
    header->addWidget(makeText(view.intro, TextStyle::body, Tone::secondary, Wrapping::wraps));
    if (view.temporaryWarning) {
        header->addSpacing(4);
        header->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), *view.temporaryWarning,
                                          TextStyle::callout, Tone::orange, Wrapping::wraps));
    }
    content_->addLayout(header);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(10);
    for (const StepView& step : view.steps) {
        steps->addWidget(makeStep(step));
    }
    content_->addLayout(steps);
    auto* footer = new QHBoxLayout;
    if (view.allSet) {
        footer->addWidget(makeSymbolLabel(QStringLiteral("checkmark.circle.fill"), *view.allSet, TextStyle::body, Tone::green));
    }
    footer->addStretch(1);
    auto* done = new QPushButton(view.doneButton);
    done->setObjectName(QStringLiteral("onboardingDone"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] { close(); });
    footer->addWidget(done);
    content_->addLayout(footer);
    // Moved only here, after the last use of view; the cards above were built from references into
    // it.
    shown_ = std::move(view);
    // Measures at once, so the constructor leaves a usable height; the queued call below corrects
    // it if the layout changes once the new widgets are shown.
    fitHeight();
    // Widgets added to a shown window are shown by a queued call; measure again after it.
    QTimer::singleShot(0, this, [this] { fitHeight(); });
}

void OnboardingWindow::fitHeight() {
    // The width is fixed; the wrapped texts decide the height, so no row is squeezed or cut.
    content_->activate();
    // Wrapped labels give a height that depends on the width, so the layout is asked for its
    // height at the fixed width. The plain size hint serves only when nothing in the layout wraps.
    const int height = content_->hasHeightForWidth() ? content_->totalHeightForWidth(kOnboardingWindowWidth)
                                                     : content_->totalSizeHint().height();
    // Skips the resize when the height already fits, which makes the second, queued measurement
    // free in the usual case.
    if (height != this->height()) {
        setFixedHeight(height);
    }
}

// Builds one card: the icon on the left, and beside it the headline, the reason, the status line
// with its optional button, and a note or hint below. The card has no parent yet; it gets one when
// render adds the layout holding it to the window.
QWidget* OnboardingWindow::makeStep(const StepView& step) {
    auto* card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(step.symbol).pixmap(24, 24));
    icon->setFixedWidth(32);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(makeText(step.headline, TextStyle::headline, step.isDone ? Tone::green : Tone::primary));
    text->addWidget(makeText(step.reason, TextStyle::body, Tone::secondary, Wrapping::wraps));

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    // An empty symbol name stands for a step still in progress, and a small bar takes the icon's
    // place.
    if (step.statusSymbol.isEmpty()) {
        auto* progress = new QProgressBar;
        // A range of 0 to 0 puts a QProgressBar in its busy state, which shows movement without a
        // percentage.
        progress->setRange(0, 0);
        progress->setFixedSize(24, 8);
        progress->setTextVisible(false);
        status->addWidget(progress);
        status->addWidget(makeText(step.statusText, TextStyle::body, step.statusTone, Wrapping::wraps), 1);
    } else {
        status->addWidget(makeSymbolLabel(step.statusSymbol, step.statusText, TextStyle::body, step.statusTone,
                                          Wrapping::wraps),
                          1);
    }
    if (step.button) {
        auto* button = new QPushButton(*step.button);
        button->setAutoDefault(false);
        // The status text beside it wraps; the button keeps its whole title.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Copied out of step because the click comes long after render has returned, when the
        // reference would no longer be valid.
        const std::optional<Permission> permission = step.permission;
        const StepAction action = step.action;
        connect(button, &QPushButton::clicked, this, [this, permission, action] {
            switch (action) {
            case StepAction::request:
                // A request without a permission does nothing but the render below.
                if (permission) {
                    model_.request(*permission);
                }
                break;
            case StepAction::openSettings:
                // No settings pane governs mDNS here: the button checks again.
                model_.refreshPermissions();
                break;
            case StepAction::none:
                break;
            }
            // Shows the outcome of the click at once instead of waiting for the next render from
            // outside; if nothing changed, render returns early.
            render();
        });
        status->addWidget(button, 0, Qt::AlignTop);
    }
    text->addLayout(status);
    // The stale note takes precedence: a step that has both a note and a hint shows only the note,
    // with its reveal button.
    if (step.staleNote) {
        auto* box = new QFrame;
        box->setFrameShape(QFrame::StyledPanel);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 8, 8, 8);
        boxLayout->setSpacing(6);
        boxLayout->addWidget(makeText(*step.staleNote, TextStyle::callout, Tone::primary, Wrapping::wraps));
        auto* reveal = new QPushButton(step.staleButton.value_or(QString()));
        reveal->setAutoDefault(false);
        connect(reveal, &QPushButton::clicked, this, [] { revealAppInFileManager(); });
        boxLayout->addWidget(reveal, 0, Qt::AlignRight);
        text->addWidget(box);
    } else if (step.hint) {
        text->addWidget(makeText(*step.hint, TextStyle::caption, Tone::secondary, Wrapping::wraps));
    }
    layout->addLayout(text, 1);
    return card;
}

// Creates and centres the window only when there is none. One already open keeps its place and is
// just brought to the front.
void OnboardingWindowController::show() {
    if (window_.isNull()) {
        window_ = new OnboardingWindow(model_);
        window_->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            window_->move(screen->availableGeometry().center() - window_->rect().center());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Does nothing while no window exists, so it can be called on every model change without opening
// one.
void OnboardingWindowController::render() {
    if (!window_.isNull()) {
        window_->render();
    }
}

} // namespace skarvo
