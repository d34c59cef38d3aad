// QueuedInputInjector.hpp
//
// The injector a session holds: every call returns at once, and the work runs in order on an
// InjectorQueue of its own, where a SystemInputInjector does it. Injecting talks to the X server
// and waits (for the window to take the keyboard, for clients to see a keymap change), and a long
// text takes seconds: on the session's strand that would hold the phone's pings unread until the
// session thought the phone silent.
//
// The SystemInputInjector is made on the queue too, since opening its connections waits on the
// server. Answers come on the queue, and never after this object has gone; when it goes, the
// queue runs what was posted, releases the held keys and ends by itself.
#pragma once

#include "HostKit/Input/InjectorQueue.hpp"
#include "HostKit/Input/SystemInputInjector.hpp"
#include "HostKit/Platform/InputInjector.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace skarvo {

class QueuedInputInjector final : public InputInjector {
public:
    // How long the queue stands empty before the poster gives back keys bound for typing: none,
    // since the texts of a burst that come while one is typed are queued behind it and share
    // its binding, and the keymap is the user's again as soon as typing is done.
    static constexpr std::chrono::milliseconds kTextIdle{0};

    explicit QueuedInputInjector(std::function<std::unique_ptr<SystemInputInjector>()> make);
    ~QueuedInputInjector() override;

    void apply(const InputEvent& event) override;
    void deliver(const KeyCombo& combo, RouteAnswer answer) override;
    void unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) override;
    void currentKeyboardLayoutID(LayoutAnswer answer) override;
    void refreshFrame(bool force) override;
    void retarget(std::uint32_t windowID) override;

private:
    // What the queue's work shares with this object. `injector` is touched on the queue only;
    // `abandoned` under `answerLock`, which an answer holds while it runs, so that no answer
    // reaches the session once this object is gone.
    struct Worker {
        std::unique_ptr<SystemInputInjector> injector;
        std::mutex answerLock;
        bool abandoned = false;
    };

    template <class Work> void post(Work work);
    template <class Answer, class... Values> static void answerWith(Worker& worker, Answer& answer, Values&&... values);

    std::shared_ptr<Worker> worker_;
    std::shared_ptr<InjectorQueue> queue_;
};

class SystemInputInjectorFactory final : public InputInjectorFactory {
public:
    explicit SystemInputInjectorFactory(InjectorBackends backends) : backends_(std::move(backends)) {}
    std::shared_ptr<InputInjector> make(std::uint32_t windowID, std::int32_t pid, const PlaneRect& frame,
                                        CaptureGeometryProvider geometry) override;

private:
    InjectorBackends backends_;
};

} // namespace skarvo
