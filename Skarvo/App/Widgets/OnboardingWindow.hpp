// OnboardingWindow.hpp
//
// The window that walks the user through the two grants and the local network. It never closes
// by itself; the holder builds it on demand and drops it when it closes.
#pragma once

#include "Skarvo/App/Views/OnboardingView.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace skarvo {

class HostModel;
class RefreshLoop;

class OnboardingWindow final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWindow(HostModel& model);

    void render();
    bool isRefreshing() const;

private:
    QWidget* makeStep(const StepView& step);
    void fitHeight();

    HostModel& model_;
    QVBoxLayout* content_ = nullptr;
    RefreshLoop* refresh_ = nullptr;
    std::optional<OnboardingView> shown_;
};

OnboardingFacts onboardingFacts(const HostModel& model);

class OnboardingWindowController {
public:
    explicit OnboardingWindowController(HostModel& model) : model_(model) {}
    // The window refers to the model, so it goes before the model does.
    ~OnboardingWindowController() { delete window_.data(); }
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    void show();
    void render();
    OnboardingWindow* window() const { return window_.data(); }

private:
    HostModel& model_;
    QPointer<OnboardingWindow> window_;
};

} // namespace skarvo
