// QueuedInputInjector.cpp
#include "HostKit/Input/QueuedInputInjector.hpp"

#include "HostKit/Platform/HostLog.hpp"

#include <string>
#include <utility>

namespace skarvo {

QueuedInputInjector::QueuedInputInjector(Make make, std::shared_ptr<InjectorQueue::Threads> threads)
    : worker_(std::make_shared<Worker>()),
      queue_(InjectorQueue::start(
          kQueueLimits, kTextIdle,
          [worker = worker_] {
              if (worker->injector)
                  worker->injector->idle();
          },
          std::move(threads),
          InjectorQueue::Tidy{kTidyEvery, [worker = worker_] { return worker->injector && worker->injector->tidy(); }})) {
    queue_->post([worker = worker_, make = std::move(make), stopping = queue_->stopping(),
                  ended = ended_] { worker->injector = make(stopping, [ended] { return ended->load(); }); },
                 0, InjectorQueue::Admission::always);
}

QueuedInputInjector::~QueuedInputInjector() {
    // The stream has ended either way: a menu walk it began would only hold up the next one's.
    ended_->store(true);
    if (!finishQueued_) {
        // The phone has gone: nobody is left to answer. Input that still runs after a stop
        // answers as before (the route of a shortcut, whether a paste went through).
        const std::lock_guard<std::mutex> guard(worker_->answerLock);
        worker_->abandoned = true;
    }
    // What was queued runs or (the phone left) goes unrun with the text in hand stopping; the
    // held keys and buttons are then released and the borrowed keys given back on the queue.
    // Nothing here waits for it.
    queue_->finish([worker = worker_] { worker->injector.reset(); },
                   finishQueued_ ? InjectorQueue::Finish::afterQueued : InjectorQueue::Finish::cut);
}

bool QueuedInputInjector::post(std::function<void(SystemInputInjector&)> work, std::size_t weight,
                               InjectorQueue::Admission admission) {
    return queue_->post(
        [worker = worker_, work = std::move(work)] {
            if (worker->injector)
                work(*worker->injector);
        },
        weight, admission);
}

template <class Answer, class... Values>
void QueuedInputInjector::answerWith(Worker& worker, Answer& answer, Values&&... values) {
    const std::lock_guard<std::mutex> guard(worker.answerLock);
    if (!worker.abandoned && answer)
        answer(std::forward<Values>(values)...);
}

void QueuedInputInjector::noteAdmission(bool taken) {
    if (taken) {
        if (refused_ != 0)
            HostLog::write(LogLevel::info, "input",
                           "the injector's queue takes input again after dropping " + std::to_string(refused_) +
                               " events");
        refused_ = 0;
        return;
    }
    if (refused_++ == 0)
        HostLog::write(LogLevel::info, "input",
                       "the injector's queue is full (" + std::to_string(kQueueLimits.items) + " events or " +
                           std::to_string(kQueueLimits.weight) +
                           " bytes of text): the phone's input is dropped until it drains");
}

void QueuedInputInjector::apply(const InputEvent& event) {
    using Admission = InjectorQueue::Admission;
    Admission admission = Admission::bounded;
    std::size_t weight = 0;
    if (const auto* key = std::get_if<InputEvent::Key>(&event.value)) {
        if (!key->down && keysDown_.erase(key->usage) != 0)
            admission = Admission::always;
    } else if (const auto* up = std::get_if<InputEvent::MouseUp>(&event.value)) {
        if (buttonsDown_.erase(up->button) != 0)
            admission = Admission::always;
    } else if (const auto* text = std::get_if<InputEvent::Text>(&event.value)) {
        weight = text->text.size();
    }
    const bool taken = post([event](SystemInputInjector& injector) { injector.apply(event); }, weight, admission);
    noteAdmission(taken);
    if (!taken)
        return;
    if (const auto* key = std::get_if<InputEvent::Key>(&event.value); key && key->down)
        keysDown_.insert(key->usage);
    else if (const auto* down = std::get_if<InputEvent::MouseDown>(&event.value))
        buttonsDown_.insert(down->button);
}

bool QueuedInputInjector::refusesText(std::size_t maxBytes) {
    if (queue_->hasRoomFor(maxBytes))
        return false;
    noteAdmission(false);
    return true;
}

void QueuedInputInjector::deliver(const KeyCombo& combo, RouteAnswer answer) {
    const bool taken = queue_->post([worker = worker_, combo, answer] {
        const ShortcutRoute route = worker->injector ? worker->injector->deliver(combo) : ShortcutRoute::unavailable();
        answerWith(*worker, answer, route);
    });
    noteAdmission(taken);
    if (!taken && answer)
        answer(ShortcutRoute::unavailable()); // nothing was posted for it
}

void QueuedInputInjector::unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) {
    // Refused when the queue is full: the phone asked again before the last answer, and a later
    // check (a layout change, the next stream) answers it.
    queue_->post([worker = worker_, combos, answer = std::move(answer)] {
        if (!worker->injector) {
            answerWith(*worker, answer, std::string(), combos);
            return;
        }
        std::string layoutID = worker->injector->currentKeyboardLayoutID();
        std::vector<KeyCombo> unavailable = worker->injector->unavailableShortcuts(combos);
        answerWith(*worker, answer, std::move(layoutID), std::move(unavailable));
    });
}

void QueuedInputInjector::currentKeyboardLayoutID(LayoutAnswer answer) {
    queue_->post([worker = worker_, answer = std::move(answer)] {
        answerWith(*worker, answer, worker->injector ? worker->injector->currentKeyboardLayoutID() : std::string());
    });
}

void QueuedInputInjector::refreshFrame(bool force) {
    post([force](SystemInputInjector& injector) { injector.refreshFrame(force); }, 0,
         InjectorQueue::Admission::always);
}

void QueuedInputInjector::retarget(std::uint32_t windowID) {
    // Input queued after this is meant for the new window: never left out.
    post([windowID](SystemInputInjector& injector) { injector.retarget(windowID); }, 0,
         InjectorQueue::Admission::always);
}

SystemInputInjectorFactory::~SystemInputInjectorFactory() {
    // The queues of injectors already gone may still be typing what their stream queued: that
    // stops, and they may still be releasing keys on the desktop.
    threads_->cutFinishing();
    threads_->waitForAll(kReleaseWait);
}

std::shared_ptr<InputInjector> SystemInputInjectorFactory::make(std::uint32_t windowID, std::int32_t pid,
                                                                const PlaneRect& frame,
                                                                CaptureGeometryProvider geometry) {
    return std::make_shared<QueuedInputInjector>(
        [backends = backends_, windowID, pid, frame,
         geometry = std::move(geometry)](std::function<bool()> stopping, std::function<bool()> streamEnded) {
            return std::make_unique<SystemInputInjector>(backends, windowID, pid, frame, geometry,
                                                         std::move(stopping), std::move(streamEnded));
        },
        threads_);
}

} // namespace skarvo
