// PanelWindow.cpp

#include "Skarvo/App/Widgets/PanelWindow.hpp"

#include "Skarvo/App/Text/AppText.hpp"
#include "Skarvo/App/Widgets/RefreshLoop.hpp"
#include "Skarvo/App/Widgets/SymbolIcons.hpp"
#include "Skarvo/App/Widgets/Ui.hpp"
#include "Skarvo/Model/AppUpdater.hpp"
#include "Skarvo/Model/AppValues.hpp"
#include "Skarvo/Model/HostModel.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace skarvo {

namespace {

// Builds the tray panel's widgets, fills them from the model and keeps the panel at a fitting
// height and place on the screen. The constructor lays empty section containers under each other;
// from then on a section's render function asks for a fresh view value, compares it with the one
// last drawn and, on a difference, empties the container, fills it again and records the new
// value. Clicks go to the model, the updater or the callbacks handed in, and handlers that change
// what is drawn call a render function afterwards. Height comes before position, because the
// position is computed from the current size.
constexpr int kPanelWidth = 320;
// How often and how long a window shown waits for the window manager's frame: 2 s at most.
constexpr int kFrameCheckMillis = 50;
constexpr int kFrameChecks = 40;
constexpr int kPanelMargin = 14;
// 320 - 2 * 14 = 292 px between the margins; device names are shortened against this width.
constexpr int kContentWidth = kPanelWidth - 2 * kPanelMargin;

// A new pixmap has undefined pixels, so it is cleared to transparent before the circle is drawn;
// otherwise the corners around the dot could show garbage. The painter is ended before the label
// takes the pixmap, so the label gets the finished drawing. The label has no parent until a layout
// takes it.
QWidget* makeDot(Tone tone) {
    auto* dot = new QLabel;
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneColour(tone));
    painter.drawEllipse(0, 0, 8, 8);
    painter.end();
    dot->setPixmap(pixmap);
    return dot;
}

// Without a parent the button belongs to nobody until it is added to a layout installed in a
// widget, so a caller has to add it to one.
QPushButton* makeButton(const QString& title, QWidget* parent = nullptr) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

// The row starts without an owner. Widgets put into it get their parent when the row itself is
// added to a layout of a widget or set on a widget, so a caller must do one of the two or the row
// and its contents leak.
QHBoxLayout* makeRow(int spacing = 6) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// The order of the addSection calls is the order on screen. All containers must exist before the
// closing render(), which reaches through the member pointers to their layouts without a null
// check.
PanelWindow::PanelWindow(HostModel& model, AppUpdater& updater, PanelActions actions, PanelPresentation presentation)
    : QWidget(nullptr, presentation == PanelPresentation::popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window),
      model_(model), updater_(updater), actions_(std::move(actions)), presentation_(presentation) {
    setObjectName(QStringLiteral("SkarvoPanel"));
    setWindowTitle(QString::fromStdString(appDisplayName()));
    setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    layout->setSpacing(12);

    addSection(header_);
    // Hidden until there is something to show: their first view is "nothing".
    addSection(problem_)->parentWidget()->hide();
    // The connection section depends on this hide. Without a connection at the first render, the
    // empty view compares equal to the still empty record in renderConnection(), which then
    // returns before it sets the visibility; a visible empty container would leave an extra gap in
    // the column.
    addSection(connection_)->parentWidget()->hide();
    layout->addWidget(devicesDivider_ = makeDivider());
    addSection(devices_);
    layout->addWidget(makeDivider());
    addSection(clipboard_);
    layout->addWidget(makeDivider());
    addSection(remote_);
    // Written once here: this section has no render function, so its text stays as it was when the
    // panel was built.
    remote_->layout()->addWidget(makeText(remoteAccessText(), TextStyle::caption, Tone::secondary, Wrapping::wraps));
    layout->addWidget(makeDivider());
    addSection(permissions_);
    layout->addWidget(makeDivider());
    addSection(loginItem_);
    addSection(updateRow_);

    auto* quit = makeButton(appText("Quit %1").arg(QString::fromStdString(appDisplayName())));
    quit->setFlat(true);
    quit->setObjectName(QStringLiteral("quit"));
    layout->addWidget(quit, 0, Qt::AlignLeft);
    connect(quit, &QPushButton::clicked, this, [this] { actions_.quit(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // With the application as context, Ctrl+Q does not depend on the panel being the active
    // window.
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { actions_.quit(); });

    // The callback only brings the model's permission state up to date; it draws nothing itself.
    refresh_ = new RefreshLoop(this, [this] { model_.refreshPermissions(); });
    render();
}

bool PanelWindow::isRefreshing() const {
    return refresh_->isRunning();
}

// Sets the caller's member pointer to a new container at the bottom of the column and returns the
// container's inner layout. It needs the panel's own layout to be installed already and to be a
// QVBoxLayout, which the cast takes for granted. The render functions rely in the same way on the
// inner layout being a QVBoxLayout.
QVBoxLayout* PanelWindow::addSection(QWidget*& container) {
    container = new QWidget(this);
    auto* inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    static_cast<QVBoxLayout*>(layout())->addWidget(container);
    return inner;
}

// Cheap to call often: a section whose view is unchanged returns early. The height is fitted once
// at the end, since most sections do not fit it themselves.
void PanelWindow::render() {
    renderHeader();
    renderProblem();
    renderConnection();
    renderDevices();
    renderClipboard();
    renderPermissions();
    renderLoginItem();
    renderUpdateRow();
    fitHeight();
}

// Measures at once, so that a following place() has a usable height, and again on a later pass of
// the event loop. The panel is the timer's context, so the second measurement is dropped if the
// panel is destroyed first.
void PanelWindow::fitHeight() {
    applyHeight();
    // Widgets added to a shown window are shown by a queued call; measure again after it.
    QTimer::singleShot(0, this, [this] { applyHeight(); });
}

void PanelWindow::applyHeight() {
    // The width is fixed; wrapped texts decide the height.
    layout()->activate();
    // A label that wraps has no single natural height: its height follows from the width it gets.
    // The size hint alone could therefore cut texts off or leave empty space, so it serves only
    // when nothing in the layout depends on the width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kPanelWidth)
                                                     : layout()->totalSizeHint().height();
    if (height == this->height()) {
        return;
    }
    setFixedHeight(height);
    // A new height can call for a new position. Above a tray icon whose top is at 1056, a 400 px
    // panel starts at 1056 - 400 - 4 = 652; grown to 450 px it must start at 602 or it would cover
    // the icon. A hidden panel is placed by showAt() instead.
    if (isVisible()) {
        place();
    }
}

// A hidden panel takes the new flags at once. A shown popup that becomes a window is changed and
// shown again. For a shown window that is to become a popup only the wish is recorded; the flags
// follow at the next showAt(), so until then presentation_ and the real window flags can differ.
void PanelWindow::setPresentation(PanelPresentation presentation) {
    if (presentation == presentation_) {
        return;
    }
    presentation_ = presentation;
    if (!isVisible()) {
        applyPresentation();
        return;
    }
    if (presentation == PanelPresentation::window) {
        // A popup with no icon to come back to would close at the next click elsewhere.
        applyPresentation();
        // The empty anchor stands for "no tray icon", which puts the window in the top right
        // corner of the primary screen. The call is also needed because changing the flags has
        // hidden the panel.
        showAt(QRect());
    }
}

void PanelWindow::applyPresentation() {
    const Qt::WindowFlags flags =
        presentation_ == PanelPresentation::popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::WindowFlags(Qt::Window);
    if (windowFlags() != flags) {
        // Qt hides a shown widget when its window flags change, so a caller must either find the
        // panel hidden or show it again afterwards, as showAt() does.
        setWindowFlags(flags);
    }
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Asks the real flags and not presentation_, which may already say popup while the panel is
    // still shown as a window. Qt::Popup contains the Qt::Window bit, so all its bits must be
    // compared: for a plain window 0x9 & 0x1 gives 0x1, which is not zero but is not Qt::Popup
    // either.
    const bool wasWindow = (windowFlags() & Qt::Popup) != Qt::Popup;
    if (event->isAccepted() && wasWindow) {
        emit closedAsWindow();
    }
}

// The order matters. The flags come first because changing them hides the panel. The anchor is
// stored before render(), which may already place a visible panel, and render() settles the height
// that place() reads.
void PanelWindow::showAt(const QRect& anchor) {
    applyPresentation();
    anchor_ = anchor;
    render();
    place();
    show();
    raise();
    activateWindow();
    if (presentation_ == PanelPresentation::window) {
        // A new number makes a wait left over from an earlier show stop at its next check, so two
        // chains never place the window side by side.
        ++framings_;
        placeOnceFramed(kFrameChecks);
    }
}

// Each check is a single shot that starts the next one with one check less; at checksLeft 1
// nothing more is scheduled. The show's number is captured when the check is scheduled, to be
// compared when it fires.
void PanelWindow::placeOnceFramed(int checksLeft) {
    QTimer::singleShot(kFrameCheckMillis, this, [this, checksLeft, framing = framings_] {
        // The wait is pointless once a later show has begun its own, the panel has been hidden, or
        // it is meant to be a popup, for which place() counts no frame.
        if (framing != framings_ || !isVisible() || presentation_ != PanelPresentation::window) {
            return;
        }
        const QWindow* handle = windowHandle();
        // Null margins mean that no frame is known yet. If none is reported before the checks run
        // out, the position computed in showAt() without a frame stays.
        if (handle != nullptr && !handle->frameMargins().isNull()) {
            place();
        } else if (checksLeft > 1) {
            placeOnceFramed(checksLeft - 1);
        }
    });
}

// Computes the top left corner from the anchor, the work area and the present size, then forces it
// into the work area. Example with a 320 x 400 popup, a work area of 1920 x 1056 at (0, 0) and a
// 24 x 24 icon at (1800, 1056): the icon's centre is (1811, 1067), so x is 1811 - 160 = 1651 and y
// is 1056 - 400 - 4 = 652. The right edge then limits x to 1919 - 320 = 1599.
void PanelWindow::place() {
    QScreen* screen = anchor_.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(anchor_.center());
    // screenAt() finds no screen when the anchor's centre lies outside all of them, for example
    // after a monitor was unplugged.
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen->availableGeometry();
    // A window's position is its frame's (QWidget::move), which must fit as a whole; the frame is
    // none until the window manager has framed the window.
    const QMargins frame = presentation_ == PanelPresentation::window && windowHandle() != nullptr
                               ? windowHandle()->frameMargins()
                               : QMargins();
    const int outerWidth = width() + frame.left() + frame.right();
    const int outerHeight = height() + frame.top() + frame.bottom();
    QPoint position;
    if (anchor_.isEmpty()) {
        // QRect::right() is the last column inside the area, 1919 for a width of 1920 from 0, so a
        // 320 px panel without a frame goes to x = 1919 - 320 - 8 = 1591.
        position = QPoint(area.right() - outerWidth - 8, area.top() + 8);
    } else {
        // Under the icon when the tray is at the top, above it when the tray is at the bottom.
        const bool trayAtTop = anchor_.center().y() < area.center().y();
        position.setX(anchor_.center().x() - outerWidth / 2);
        position.setY(trayAtTop ? anchor_.bottom() + 4 : anchor_.top() - outerHeight - 4);
    }
    position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - outerWidth)));
    // The inner maximum keeps the upper bound from falling below the lower one, for which
    // std::clamp is undefined. A panel 900 px high in an area from 0 to 767 would give an upper
    // bound of -133; with the maximum it is 0, so the panel's top stays visible and the overflow
    // is at the bottom.
    position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() - outerHeight)));
    move(position);
}

void PanelWindow::renderHeader() {
    HeaderView view = headerView(model_.status(), model_.host());
    // Before the first drawing the record is empty and equals no view, so the header is always
    // built once.
    if (shownHeader_ == view) {
        return;
    }
    clearLayout(header_->layout());
    auto* layout = static_cast<QVBoxLayout*>(header_->layout());
    auto* row = makeRow();
    row->addWidget(makeDot(view.dot));
    auto* title = makeText(view.title, TextStyle::headline);
    title->setObjectName(QStringLiteral("statusTitle"));
    row->addWidget(title);
    row->addStretch(1);
    auto* button = makeButton(view.buttonTitle);
    button->setObjectName(QStringLiteral("serverButton"));
    // Copied, because the view is moved away at the end. The button does what its title said when
    // it was drawn, even if the server's state has changed since.
    const HeaderAction action = view.action;
    connect(button, &QPushButton::clicked, this, [this, action] {
        switch (action) {
        case HeaderAction::startServer:
            model_.startServer();
            break;
        case HeaderAction::stop:
            model_.stop();
            break;
        }
    });
    row->addWidget(button);
    layout->addLayout(row);
    if (view.subtitle) {
        layout->addWidget(makeText(*view.subtitle, TextStyle::callout, Tone::secondary, Wrapping::wraps));
    }
    if (view.detail) {
        layout->addWidget(makeTechnicalDetail(*view.detail));
    }
    shownHeader_ = std::move(view);
}

// Redraws the problem section alone and fits the height itself, because renderProblem() leaves
// that to its caller.
void PanelWindow::setSessionNote(std::optional<QString> note) {
    sessionNote_ = std::move(note);
    renderProblem();
    fitHeight();
}

void PanelWindow::renderProblem() {
    std::optional<ProblemView> view;
    if (model_.problem()) {
        view = problemView(*model_.problem());
    }
    // The note and the problem share one section, so they are compared as a pair: a change of
    // either rebuilds both. The pair holds its own copy of the note, which keeps the old text for
    // comparison when sessionNote_ is replaced.
    auto shown = std::pair(sessionNote_, view);
    if (shownProblem_ == shown) {
        return;
    }
    clearLayout(problem_->layout());
    problem_->setVisible(view.has_value() || sessionNote_.has_value());
    if (sessionNote_) {
        auto* note = makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), *sessionNote_, TextStyle::callout,
                                     Tone::secondary, Wrapping::wraps);
        note->setObjectName(QStringLiteral("sessionNote"));
        problem_->layout()->addWidget(note);
    }
    if (view) {
        problem_->layout()->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), view->message,
                                                      TextStyle::callout, Tone::secondary, Wrapping::wraps));
        if (view->detail) {
            problem_->layout()->addWidget(makeTechnicalDetail(*view->detail));
        }
    }
    shownProblem_ = std::move(shown);
}

void PanelWindow::renderConnection() {
    std::optional<ConnectionView> view = connectionView(model_.host(), QLocale());
    if (shownConnection_ == view) {
        return;
    }
    clearLayout(connection_->layout());
    connection_->setVisible(view.has_value());
    if (view) {
        auto* layout = connection_->layout();
        // One line: a long name ends in an ellipsis, and the whole name is the tooltip.
        const int nameWidth = kContentWidth - QFontMetrics(font()).height() - 12;
        auto* name = makeSymbolLabel(QStringLiteral("ipad.and.iphone"),
                                     elidedToFit(view->deviceName, TextStyle::bodyMedium, nameWidth),
                                     TextStyle::bodyMedium, Tone::primary);
        name->setObjectName(QStringLiteral("connectedDevice"));
        name->setToolTip(view->deviceName);
        layout->addWidget(name);
        if (view->listeningLine) {
            layout->addWidget(makeSymbolLabel(QStringLiteral("headphones"), *view->listeningLine, TextStyle::callout,
                                              Tone::secondary, Wrapping::wraps));
        }
        switch (view->body) {
        case ConnectionView::Body::unpairedDisconnecting: {
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* spinner = new QProgressBar;
            // An empty range turns the progress bar into a busy indicator, as there is no progress
            // to measure.
            spinner->setRange(0, 0);
            spinner->setFixedSize(16, 8);
            spinner->setTextVisible(false);
            rowLayout->addWidget(spinner);
            rowLayout->addWidget(makeText(view->bodyText, TextStyle::callout, Tone::secondary), 1);
            layout->addWidget(row);
            break;
        }
        case ConnectionView::Body::noWindow:
            layout->addWidget(makeText(view->bodyText, TextStyle::callout, Tone::secondary, Wrapping::wraps));
            break;
        case ConnectionView::Body::stream: {
            auto* grid = new QWidget;
            auto* gridLayout = new QGridLayout(grid);
            gridLayout->setContentsMargins(0, 0, 0, 0);
            gridLayout->setHorizontalSpacing(12);
            gridLayout->setVerticalSpacing(3);
            gridLayout->addWidget(makeText(appText("Window"), TextStyle::callout, Tone::secondary), 0, 0, Qt::AlignTop);
            auto* window = new QWidget;
            auto* windowLayout = new QVBoxLayout(window);
            windowLayout->setContentsMargins(0, 0, 0, 0);
            windowLayout->setSpacing(0);
            auto* title = makeText(QString(), TextStyle::callout);
            // The label is created empty first so that the title can be measured in the label's
            // own font. Cutting in the middle keeps both the beginning and the end of a long
            // title, within 200 px.
            title->setText(title->fontMetrics().elidedText(view->windowTitle, Qt::ElideMiddle, 200));
            windowLayout->addWidget(title);
            windowLayout->addWidget(makeText(view->appName, TextStyle::callout, Tone::secondary));
            gridLayout->addWidget(window, 0, 1);
            // Row 0 holds the window's title and application, so the statistics start at row 1.
            int row = 1;
            for (const StatRow& stat : view->rows) {
                gridLayout->addWidget(makeText(stat.label, TextStyle::callout, Tone::secondary), row, 0);
                gridLayout->addWidget(makeText(stat.value, TextStyle::callout), row, 1);
                ++row;
            }
            // The value column takes the spare width, which keeps the labels' column as narrow as
            // its texts.
            gridLayout->setColumnStretch(1, 1);
            layout->addWidget(grid);
            if (view->offScreenNote) {
                layout->addWidget(makeSymbolLabel(QStringLiteral("rectangle.on.rectangle.slash"), *view->offScreenNote,
                                                  TextStyle::caption, Tone::secondary, Wrapping::wraps));
            }
            break;
        }
        }
    }
    shownConnection_ = std::move(view);
}

void PanelWindow::renderDevices() {
    const bool hasState = model_.host().has_value();
    // Visibility is set before the comparison, so it follows the host state even when the view is
    // unchanged and the function returns early.
    devicesDivider_->setVisible(hasState);
    devices_->setVisible(hasState);
    // The device awaiting confirmation is part of the input: setting or clearing confirming_ and
    // calling this function again is what opens or closes the question in the list.
    DevicesView view = devicesView(model_.status(), model_.host(), confirming_, QLocale());
    if (shownDevices_ == view) {
        return;
    }
    clearLayout(devices_->layout());
    auto* layout = static_cast<QVBoxLayout*>(devices_->layout());
    layout->setSpacing(8);
    auto* header = makeRow();
    header->addWidget(makeText(view.title, TextStyle::calloutMedium));
    header->addStretch(1);
    auto* pair = makeButton(view.pairButtonTitle);
    pair->setObjectName(QStringLiteral("pairButton"));
    pair->setIcon(symbolIcon(QStringLiteral("qrcode")));
    pair->setEnabled(view.pairEnabled);
    connect(pair, &QPushButton::clicked, this, [this] { actions_.startPairing(); });
    header->addWidget(pair);
    layout->addLayout(header);
    if (view.emptyText) {
        layout->addWidget(makeText(*view.emptyText, TextStyle::callout, Tone::secondary));
    }
    for (const DeviceEntry& entry : view.entries) {
        // A copy for the click handlers below, which outlive this loop and the view it reads from.
        const PairedDevice device = entry.device;
        if (entry.confirmation) {
            auto* box = new QFrame;
            box->setObjectName(QStringLiteral("removalConfirmation"));
            box->setFrameShape(QFrame::StyledPanel);
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(8, 8, 8, 8);
            boxLayout->setSpacing(6);
            boxLayout->addWidget(makeText(entry.confirmation->title, TextStyle::calloutMedium));
            boxLayout->addWidget(makeText(entry.confirmation->message, TextStyle::caption, Tone::secondary, Wrapping::wraps));
            auto* buttons = makeRow();
            buttons->addStretch(1);
            auto* cancel = makeButton(appText("Cancel"));
            connect(cancel, &QPushButton::clicked, this, [this] {
                confirming_.reset();
                renderDevices();
            });
            auto* remove = makeButton(appText("Unpair"));
            remove->setObjectName(QStringLiteral("confirmUnpair"));
            QPalette palette = remove->palette();
            palette.setColor(QPalette::ButtonText, toneColour(Tone::red));
            remove->setPalette(palette);
            connect(remove, &QPushButton::clicked, this, [this, device] {
                // Cleared before the model is called, so a render during or after the removal no
                // longer asks about this device. The full render() follows because unpairing can
                // affect more than this section.
                confirming_.reset();
                model_.unpair(device);
                render();
            });
            buttons->addWidget(cancel);
            buttons->addWidget(remove);
            boxLayout->addLayout(buttons);
            layout->addWidget(box);
            // The question stands in place of the device's ordinary row, so its name and its
            // unpair button are not drawn meanwhile.
            continue;
        }
        auto* row = makeRow(8);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("ipad.and.iphone")).pixmap(16, 16));
        icon->setFixedWidth(20);
        row->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        // Beside the icon, the "Connected" mark and the unpair button; the rest is the name's.
        const int nameWidth = kContentWidth - 20 - 28 - 3 * 8 - (entry.isConnected ? 90 : 0);
        auto* name = makeText(elidedToFit(entry.name, TextStyle::callout, nameWidth), TextStyle::callout);
        name->setObjectName(QStringLiteral("deviceName"));
        name->setToolTip(entry.name);
        names->addWidget(name);
        names->addWidget(makeText(entry.pairedText, TextStyle::caption, Tone::secondary));
        row->addLayout(names);
        row->addStretch(1);
        if (entry.isConnected) {
            // A dot of the mark's own colour: the desktop's themes draw a filled circle as a red
            // record button.
            auto* connected = new QWidget;
            connected->setObjectName(QStringLiteral("connectedMark"));
            auto* connectedLayout = makeRow();
            connected->setLayout(connectedLayout);
            connectedLayout->addWidget(makeDot(Tone::green), 0, Qt::AlignVCenter);
            connectedLayout->addWidget(makeText(appText("Connected"), TextStyle::caption, Tone::green));
            row->addWidget(connected);
        }
        auto* unpair = new QToolButton;
        unpair->setObjectName(QStringLiteral("unpair"));
        unpair->setIcon(symbolIcon(QStringLiteral("trash")));
        unpair->setAutoRaise(true);
        unpair->setToolTip(appText("Unpair"));
        unpair->setAccessibleName(appText("Unpair"));
        connect(unpair, &QToolButton::clicked, this, [this, id = device.id] {
            // The first click only asks; the model is not touched until the question is confirmed.
            // One id is held at a time, so choosing another device moves the question there.
            confirming_ = id;
            renderDevices();
        });
        row->addWidget(unpair);
        layout->addLayout(row);
    }
    shownDevices_ = std::move(view);
    // Needed here because the cancel and unpair buttons call this function alone, without the
    // fitting at the end of render().
    fitHeight();
}

void PanelWindow::renderClipboard() {
    ClipboardView view = clipboardView(model_.clipboard());
    if (shownClipboard_ == view) {
        return;
    }
    clearLayout(clipboard_->layout());
    auto* layout = clipboard_->layout();
    auto* toggle = new QCheckBox(view.toggleTitle);
    toggle->setObjectName(QStringLiteral("clipboardSharing"));
    // Set before the signal is connected: toggled also fires for changes made by code, and drawing
    // the state would otherwise write it back to the model and start another render.
    toggle->setChecked(view.isOn);
    connect(toggle, &QCheckBox::toggled, this, [this](bool checked) {
        model_.setClipboard(withSharing(model_.clipboard(), checked ? ClipboardSharing::on : ClipboardSharing::off));
        render();
    });
    layout->addWidget(toggle);
    if (view.modeTitle) {
        // The title above the choice, so the choice has the panel's whole width for its words.
        auto* row = new QWidget;
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(3);
        rowLayout->addWidget(makeText(*view.modeTitle, TextStyle::callout));
        auto* modes = new QComboBox;
        modes->setObjectName(QStringLiteral("clipboardMode"));
        for (const ClipboardModeItem& item : view.modes) {
            modes->addItem(item.title, static_cast<int>(item.mode));
            if (item.mode == view.selectedMode) {
                // The item just added is the last one, so its index is the count less one.
                modes->setCurrentIndex(modes->count() - 1);
            }
        }
        // activated fires for a choice by the user and not for setCurrentIndex(), so preselecting
        // the current mode changes nothing in the model. The mode travels as an integer in the
        // item's data, which makes the handler independent of the order of the items.
        connect(modes, &QComboBox::activated, this, [this, modes](int index) {
            const auto mode = static_cast<ClipboardSettings::HostToPhone>(modes->itemData(index).toInt());
            model_.setClipboard(withMode(mode));
            render();
        });
        rowLayout->addWidget(modes);
        layout->addWidget(row);
    }
    auto* explanation = makeText(view.explanation, TextStyle::caption, Tone::secondary, Wrapping::wraps);
    explanation->setObjectName(QStringLiteral("clipboardExplanation"));
    layout->addWidget(explanation);
    shownClipboard_ = std::move(view);
}

void PanelWindow::renderPermissions() {
    PermissionsView view = permissionsView(model_.grantedPermissions(), model_.networkVisibility(), model_.host());
    if (shownPermissions_ == view) {
        return;
    }
    clearLayout(permissions_->layout());
    auto* layout = static_cast<QVBoxLayout*>(permissions_->layout());
    // Replaces the spacing of 6 that addSection() gave the container.
    layout->setSpacing(4);
    for (const StatusRow& status : view.rows) {
        auto* row = makeRow();
        row->addWidget(makeText(status.name, TextStyle::callout));
        row->addStretch(1);
        row->addWidget(makeSymbolLabel(status.symbol, status.label, TextStyle::callout, status.tone));
        layout->addLayout(row);
    }
    if (view.hiddenWarning) {
        layout->addWidget(makeText(*view.hiddenWarning, TextStyle::caption, Tone::secondary, Wrapping::wraps));
    }
    if (view.reachabilityLine) {
        auto* line = makeText(*view.reachabilityLine, TextStyle::caption, Tone::secondary, Wrapping::wraps);
        // Lets the user select the line with the mouse and copy it.
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(line);
    }
    if (view.setUpButton) {
        auto* setUp = makeButton(*view.setUpButton);
        setUp->setObjectName(QStringLiteral("setUpPermissions"));
        connect(setUp, &QPushButton::clicked, this, [this] { actions_.openOnboarding(); });
        layout->addSpacing(2);
        layout->addWidget(setUp, 0, Qt::AlignLeft);
    }
    shownPermissions_ = std::move(view);
}

void PanelWindow::renderLoginItem() {
    LoginItemView view =
        loginItemView(model_.loginItemStatus(), model_.loginItemError(), model_.runsFromTemporaryLocation());
    if (shownLoginItem_ == view) {
        return;
    }
    clearLayout(loginItem_->layout());
    auto* layout = loginItem_->layout();
    auto* toggle = new QCheckBox(view.toggleTitle);
    toggle->setObjectName(QStringLiteral("openAtLogin"));
    // As with the clipboard switch, the state is set before connecting, so that drawing it does
    // not call setLaunchAtLogin().
    toggle->setChecked(view.isOn);
    connect(toggle, &QCheckBox::toggled, this, [this](bool checked) {
        model_.setLaunchAtLogin(checked ? HostModel::Toggle::on : HostModel::Toggle::off);
        render();
    });
    layout->addWidget(toggle);
    if (view.locationNote) {
        auto* note = makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), *view.locationNote, TextStyle::caption,
                                     Tone::secondary, Wrapping::wraps);
        note->setObjectName(QStringLiteral("temporaryLocationNote"));
        layout->addWidget(note);
    }
    if (view.approveButton) {
        // Nothing to approve elsewhere here: the button reads the state again.
        auto* approve = makeButton(*view.approveButton);
        approve->setFlat(true);
        connect(approve, &QPushButton::clicked, this, [this] {
            model_.refreshPermissions();
            render();
        });
        layout->addWidget(approve);
    }
    if (view.errorText) {
        layout->addWidget(makeText(*view.errorText, TextStyle::caption, Tone::secondary, Wrapping::wraps));
        // The detail is optional even when there is an error text; an absent one is passed on as
        // an empty string.
        layout->addWidget(makeTechnicalDetail(view.errorDetail.value_or(QString())));
    }
    shownLoginItem_ = std::move(view);
}

void PanelWindow::renderUpdateRow() {
    UpdateRowView view = updateRowView(updater_.waitingVersion(),
                                       updater_.canCheckForUpdates() ? UpdateCheck::possible : UpdateCheck::unavailable,
                                       appVersion());
    if (shownUpdateRow_ == view) {
        return;
    }
    clearLayout(updateRow_->layout());
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* check = makeButton(view.buttonTitle);
    check->setFlat(true);
    check->setEnabled(view.buttonEnabled);
    if (view.buttonEmphasised) {
        QFont font = check->font();
        font.setWeight(QFont::Medium);
        check->setFont(font);
    }
    // Starts the check without a render; a changed waiting version appears in this row at the next
    // render.
    connect(check, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(); });
    rowLayout->addWidget(check);
    rowLayout->addStretch(1);
    rowLayout->addWidget(makeText(view.versionText, TextStyle::caption, Tone::secondary));
    updateRow_->layout()->addWidget(row);
    if (view.unavailableNote) {
        // The reason is given twice, as the button's tooltip and as a line below it, so it can be
        // read without hovering.
        check->setToolTip(*view.unavailableNote);
        auto* note = makeText(*view.unavailableNote, TextStyle::caption, Tone::secondary, Wrapping::wraps);
        note->setObjectName(QStringLiteral("updateNote"));
        updateRow_->layout()->addWidget(note);
    }
    shownUpdateRow_ = std::move(view);
}

} // namespace skarvo
