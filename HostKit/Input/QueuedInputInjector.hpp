// QueuedInputInjector.hpp
//
// The injector a session holds: every call returns at once, and the work runs in order on an
// InjectorQueue of its own, where a SystemInputInjector does it. Injecting talks to the X server
// and waits (for the window to take the keyboard, for clients to see a keymap change), and a long
// text takes seconds: on the session's strand that would hold the phone's pings unread until the
// session thought the phone silent.
//
// The queue holds at most kQueueLimits: a phone that sends faster than the desktop types gets
// its excess dropped (input has no answer to carry a refusal), never minutes of typing queued. A
// release (the key-up or button-up of a press that was queued) is taken past the limits, so that
// nothing stays pressed; so is a change of window.
//
// The SystemInputInjector is made on the queue too, since opening its connections waits on the
// server. Answers come on the queue, and never after this object was cut short. When it goes after
// finishQueued() (the stream stopped or moved to another window) what was queued still runs;
// when it goes without (the phone left), what was queued and not yet begun is dropped and a text
// being typed stops at its next chunk; the server stopping cuts the former short as well. Either
// way a menu walk in hand ends at its next call, and the queue then releases the held keys and
// buttons, gives back the borrowed keys and ends by itself. The queue of the next injector waits
// for that (the factory's queues take turns), so input never goes to two windows at once.
#pragma once

#include "HostKit/Input/InjectorQueue.hpp"
#include "HostKit/Input/SystemInputInjector.hpp"
#include "HostKit/Platform/InputInjector.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace skarvo {

class QueuedInputInjector final : public InputInjector {
public:
    // How long the queue stands empty before the poster gives back keys bound for typing: none,
    // since the texts of a burst that come while one is typed are queued behind it and share
    // its binding, and the keymap is the user's again as soon as typing is done.
    static constexpr std::chrono::milliseconds kTextIdle{0};
    // At most this many events wait, carrying at most this many bytes of text: some seconds of a
    // pointer's events, a few of the longest texts.
    static constexpr InjectorQueue::Limits kQueueLimits{1024, 64 * 1024};
    // How often a quiet queue lets the injector read what the desktop told it meanwhile.
    static constexpr std::chrono::milliseconds kTidyEvery{1000};

    // `make` builds the injector on the queue; the injector stops its work in hand once
    // `stopping` answers true, and its menu walks once `streamEnded` does (this object has gone).
    using Make = std::function<std::unique_ptr<SystemInputInjector>(std::function<bool()> stopping,
                                                                    std::function<bool()> streamEnded)>;

    // `threads` (when given) counts the queue's thread until it has ended.
    explicit QueuedInputInjector(Make make, std::shared_ptr<InjectorQueue::Threads> threads = nullptr);
    ~QueuedInputInjector() override;

    void apply(const InputEvent& event) override;
    bool refusesText(std::size_t maxBytes) override;
    void deliver(const KeyCombo& combo, RouteAnswer answer) override;
    void unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) override;
    void currentKeyboardLayoutID(LayoutAnswer answer) override;
    void refreshFrame(bool force) override;
    void retarget(std::uint32_t windowID) override;
    void finishQueued() override { finishQueued_ = true; }

private:
    // What the queue's work shares with this object. `injector` is touched on the queue only;
    // `abandoned` under `answerLock`, which an answer holds while it runs, so that no answer
    // reaches the session once this object has gone with the phone.
    struct Worker {
        std::unique_ptr<SystemInputInjector> injector;
        std::mutex answerLock;
        bool abandoned = false;
    };

    bool post(std::function<void(SystemInputInjector&)> work, std::size_t weight,
              InjectorQueue::Admission admission = InjectorQueue::Admission::bounded);
    template <class Answer, class... Values> static void answerWith(Worker& worker, Answer& answer, Values&&... values);
    // Notes a refused event, or the first one taken after refusals.
    void noteAdmission(bool taken);

    std::shared_ptr<Worker> worker_;
    const std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<InjectorQueue> queue_;
    // On the session's strand: the keys (by usage) and buttons whose press was queued and whose
    // release has not been, and how many events were refused since the queue last took one.
    std::set<std::uint16_t> keysDown_;
    std::set<MouseButton> buttonsDown_;
    std::size_t refused_ = 0;
    bool finishQueued_ = false;
};

class SystemInputInjectorFactory final : public InputInjectorFactory {
public:
    // How long the factory's end waits for the queues' last work (releasing what they hold), so
    // that no key stays down when the program ends right after.
    static constexpr std::chrono::milliseconds kReleaseWait{1000};

    explicit SystemInputInjectorFactory(InjectorBackends backends) : backends_(std::move(backends)) {}
    ~SystemInputInjectorFactory() override;
    std::shared_ptr<InputInjector> make(std::uint32_t windowID, std::int32_t pid, const PlaneRect& frame,
                                        CaptureGeometryProvider geometry) override;
    void stopQueuedInput() override { threads_->cutFinishing(); }

private:
    InjectorBackends backends_;
    std::shared_ptr<InjectorQueue::Threads> threads_ = std::make_shared<InjectorQueue::Threads>();
};

} // namespace skarvo
