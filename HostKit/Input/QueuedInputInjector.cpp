// QueuedInputInjector.cpp
#include "HostKit/Input/QueuedInputInjector.hpp"

#include <utility>

namespace skarvo {

QueuedInputInjector::QueuedInputInjector(std::function<std::unique_ptr<SystemInputInjector>()> make)
    : worker_(std::make_shared<Worker>()),
      queue_(InjectorQueue::start(kTextIdle, [worker = worker_] {
          if (worker->injector)
              worker->injector->idle();
      })) {
    queue_->post([worker = worker_, make = std::move(make)] { worker->injector = make(); });
}

QueuedInputInjector::~QueuedInputInjector() {
    {
        const std::lock_guard<std::mutex> guard(worker_->answerLock);
        worker_->abandoned = true;
    }
    // The held keys are released and the borrowed keys given back on the queue, after the
    // events posted before; nothing here waits for it.
    queue_->finish([worker = worker_] { worker->injector.reset(); });
}

template <class Work> void QueuedInputInjector::post(Work work) {
    queue_->post([worker = worker_, work = std::move(work)]() mutable {
        if (worker->injector)
            work(*worker->injector);
    });
}

template <class Answer, class... Values>
void QueuedInputInjector::answerWith(Worker& worker, Answer& answer, Values&&... values) {
    const std::lock_guard<std::mutex> guard(worker.answerLock);
    if (!worker.abandoned && answer)
        answer(std::forward<Values>(values)...);
}

void QueuedInputInjector::apply(const InputEvent& event) {
    post([event](SystemInputInjector& injector) { injector.apply(event); });
}

void QueuedInputInjector::deliver(const KeyCombo& combo, RouteAnswer answer) {
    queue_->post([worker = worker_, combo, answer = std::move(answer)] {
        const ShortcutRoute route = worker->injector ? worker->injector->deliver(combo) : ShortcutRoute::unavailable();
        answerWith(*worker, answer, route);
    });
}

void QueuedInputInjector::unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) {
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
    post([force](SystemInputInjector& injector) { injector.refreshFrame(force); });
}

void QueuedInputInjector::retarget(std::uint32_t windowID) {
    post([windowID](SystemInputInjector& injector) { injector.retarget(windowID); });
}

std::shared_ptr<InputInjector> SystemInputInjectorFactory::make(std::uint32_t windowID, std::int32_t pid,
                                                                const PlaneRect& frame,
                                                                CaptureGeometryProvider geometry) {
    return std::make_shared<QueuedInputInjector>(
        [backends = backends_, windowID, pid, frame, geometry = std::move(geometry)] {
            return std::make_unique<SystemInputInjector>(backends, windowID, pid, frame, geometry);
        });
}

} // namespace skarvo
