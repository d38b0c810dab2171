#include "app/BackgroundWork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// What the person at the keyboard does; everything else (paints, timers, posted events) goes on
// while work runs. Touch and tablet input reaches these widgets as the mouse events that Qt makes
// of it.
constexpr QEvent::Type kUserInput[] = {QEvent::KeyPress,
                                       QEvent::KeyRelease,
                                       QEvent::MouseButtonPress,
                                       QEvent::MouseButtonRelease,
                                       QEvent::MouseButtonDblClick,
                                       QEvent::MouseMove,
                                       QEvent::Wheel,
                                       QEvent::ContextMenu};

bool IsUserInput(QEvent::Type type) {
  return std::find(std::begin(kUserInput), std::end(kUserInput), type) != std::end(kUserInput);
}

// Makes a held event again when it is sent on. A mouse or wheel event shares its point with the
// pointing device's record of it, which later input moves on (a copy of the event shares it
// too), so those are made anew from the values they had when they came, their time included:
// Qt tells a double click by the times of its presses.
std::function<QEvent*()> Keep(const QEvent& event) {
  if (const auto* wheel = dynamic_cast<const QWheelEvent*>(&event)) {
    const QWheelEvent& w = *wheel;
    return [position = w.position(), global = w.globalPosition(), pixels = w.pixelDelta(),
            angle = w.angleDelta(), buttons = w.buttons(), modifiers = w.modifiers(),
            phase = w.phase(), inverted = w.inverted(), source = w.source(),
            device = w.pointingDevice(), time = w.timestamp()] {
      auto* made = new QWheelEvent(position, global, pixels, angle, buttons, modifiers, phase,
                                   inverted, source, device);
      made->setTimestamp(time);
      return made;
    };
  }
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event)) {
    const QMouseEvent& m = *mouse;
    return [type = m.type(), position = m.position(), scene = m.scenePosition(),
            global = m.globalPosition(), button = m.button(), buttons = m.buttons(),
            modifiers = m.modifiers(), source = m.source(), device = m.pointingDevice(),
            time = m.timestamp()] {
      auto* made = new QMouseEvent(type, position, scene, global, button, buttons, modifiers,
                                   source, device);
      made->setTimestamp(time);
      return made;
    };
  }
  return [copy = std::shared_ptr<QEvent>(event.clone())] { return copy->clone(); };
}

// The window system's input that an event was made from. Qt delivers one input as several
// events: a key press is offered as a shortcut override before it comes as the press, and an
// event a widget leaves goes on to its parent; all of them carry the input's time.
struct InputStroke {
  QEvent::Type type = QEvent::None;  // a shortcut override counts as its key press
  quint64 timestamp = 0;
  int key = 0;
  bool operator==(const InputStroke&) const = default;
};

std::optional<InputStroke> StrokeOf(const QEvent& event) {
  const auto* input = dynamic_cast<const QInputEvent*>(&event);
  if (!input || !event.spontaneous()) return std::nullopt;
  const auto* key = dynamic_cast<const QKeyEvent*>(&event);
  const QEvent::Type type =
      event.type() == QEvent::ShortcutOverride ? QEvent::KeyPress : event.type();
  return InputStroke{type, input->timestamp(), key ? key->key() : 0};
}

// The window that input to `receiver` goes to: the window itself, or a widget's.
QWindow* WindowOf(QObject* receiver) {
  if (auto* window = qobject_cast<QWindow*>(receiver)) return window;
  if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window()->windowHandle();
  return nullptr;
}

// Whether `window` is `top` or one of its own (a list it drops down).
bool IsWithin(const QWindow* window, const QWindow* top) {
  for (; window; window = window->parent(QWindow::IncludeTransients))
    if (window == top) return true;
  return false;
}

// Input after which a key may find another widget focused (a list takes the focus on the wheel).
bool MayMoveFocus(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
         type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
         type == QEvent::Wheel;
}

// The keys that click a focused button; any other key given to it is for what follows it.
bool ClicksAButton(const QKeyEvent& key) {
  return key.key() == Qt::Key_Space || key.key() == Qt::Key_Select;
}

// Holds the user input that reaches any object while work runs and sends it on afterwards. The
// input is held where the application delivers it, after the window system has passed it on, so
// no platform queue keeps it: a loop that excluded input would leave it in the window system's
// queue, where nothing wakes the main loop for it until the next input arrives. While held input
// waits, new input from the window system queues behind it, so the order stays as it came.
//
// The input whose handler began the work came before everything held, and its delivery goes on
// once the work has ended (Return in an open list chooses the item from its shortcut override,
// and the press itself follows). It is never held: held and sent on again, the press would
// choose the item a second time, behind input given later.
//
// Input to a modal window that opened after the innermost work began goes through, and so does
// input to a widget that ends the program. Such a window must begin no work of its own: input
// held during that work would be sent on only after the outer work, which waits for the window.
class InputHold : public QObject {
 public:
  void Begin() {
    if (installedOn_ != QCoreApplication::instance()) {
      installedOn_ = QCoreApplication::instance();
      installedOn_->installEventFilter(this);
    }
    if (depth_++ == 0) startedWork_ = inDelivery_;
    modalAtBegin_.emplace_back(QGuiApplication::modalWindow());
  }
  void End() {
    modalAtBegin_.pop_back();
    if (--depth_ > 0 || held_.empty()) return;
    // Sent from the event loop, once the caller has finished with the work's result.
    QMetaObject::invokeMethod(
        this, [this] { Release(); }, Qt::QueuedConnection);
  }
  // Whether `event` is the held input being sent on now, or what the window makes of it for one
  // of its widgets (made anew, and not marked as sent): the same input at the same screen point.
  bool IsSentOn(const QEvent& event) const {
    if (!sentOn_ || event.type() != sentOn_->type()) return false;
    if (&event == sentOn_) return true;
    const auto* point = dynamic_cast<const QSinglePointEvent*>(&event);
    const auto* sent = dynamic_cast<const QSinglePointEvent*>(sentOn_);
    return point && sent && point->globalPosition() == sent->globalPosition() &&
           point->button() == sent->button();
  }
  void MarkAsEndingTheProgram(QWidget& widget) {
    std::erase_if(endsTheProgram_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    endsTheProgram_.emplace_back(&widget);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const bool input = IsUserInput(event->type());
    if (!input && event->type() != QEvent::ShortcutOverride) return false;
    if (depth_ == 0) {
      // Held input being sent on goes through, with what the window makes of it for its widgets;
      // new input waits behind what is still held, but the input that began the work goes on.
      if (sending_ > 0 || held_.empty() || !event->spontaneous()) {
        inDelivery_ = StrokeOf(*event);
        return false;
      }
      if (startedWork_ && StrokeOf(*event) == startedWork_) return false;
    } else if (ForModalOpenedMeanwhile(receiver)) {
      return false;
    }
    if (EndsTheProgram(receiver, *event)) return false;
    // A key's shortcut override would act ahead of what is held; it is offered again when its
    // press is sent on.
    if (!input) return true;
    // The press that made a double click reaches no widget (the double click stands for it).
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
      return true;
    held_.push_back({receiver, event->type(), Keep(*event)});
    return true;
  }

 private:
  struct Held {
    QPointer<QObject> receiver;
    QEvent::Type type;
    std::function<QEvent*()> make;
  };

  // Whether input to `receiver` goes to a modal window that opened after the innermost work
  // began.
  bool ForModalOpenedMeanwhile(QObject* receiver) const {
    const QWindow* modal = QGuiApplication::modalWindow();
    return modal && modal != modalAtBegin_.back() && IsWithin(WindowOf(receiver), modal);
  }

  // Whether the input is for a widget that ends the program: a pointer's input given to it, or
  // to its window at its point; a key that clicks it, while it has the focus and no held input
  // could move the focus before the key.
  bool EndsTheProgram(QObject* receiver, const QEvent& event) const {
    for (const QPointer<QWidget>& widget : endsTheProgram_) {
      if (!widget) continue;
      QWidget* top = widget->window();
      if (receiver != widget && receiver != top->windowHandle()) continue;
      if (const auto* point = dynamic_cast<const QSinglePointEvent*>(&event))
        return receiver == widget || top->childAt(point->position().toPoint()) == widget;
      if (const auto* key = dynamic_cast<const QKeyEvent*>(&event))
        return ClicksAButton(*key) && widget->hasFocus() &&
               std::none_of(held_.begin(), held_.end(),
                            [](const Held& h) { return MayMoveFocus(h.type); });
    }
    return false;
  }

  // One event at a time, taken before it is sent: a handler it runs may process events, and
  // what it processes then comes next in the same order.
  void Release() {
    if (depth_ == 0) startedWork_.reset();  // its delivery has ended: the loop runs again
    while (depth_ == 0 && !held_.empty()) {
      Held next = std::move(held_.front());
      held_.pop_front();
      if (!next.receiver) continue;
      const std::unique_ptr<QEvent> event(next.make());
      const QEvent* const outer = std::exchange(sentOn_, event.get());
      ++sending_;
      QCoreApplication::sendEvent(next.receiver, event.get());
      --sending_;
      sentOn_ = outer;
    }
  }

  QPointer<QCoreApplication> installedOn_;
  int depth_ = 0;
  int sending_ = 0;                 // held events being sent on, one inside another's handler
  const QEvent* sentOn_ = nullptr;  // the innermost of them
  std::deque<Held> held_;
  std::vector<QPointer<QWindow>> modalAtBegin_;    // the modal window as each work began
  std::vector<QPointer<QWidget>> endsTheProgram_;  // widgets whose input is never held
  std::optional<InputStroke> inDelivery_;          // the input last let through
  std::optional<InputStroke> startedWork_;         // the input being delivered when work began
};

InputHold& Hold() {
  static InputHold* const hold = new InputHold;  // lives as long as the process
  return *hold;
}

// Holds the user input for its life.
struct Holding {
  Holding() { Hold().Begin(); }
  ~Holding() { Hold().End(); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
};

}  // namespace

bool IsHeldInputSentOn(const QEvent& event) { return Hold().IsSentOn(event); }

void MarkAsEndingTheProgram(QWidget& widget) { Hold().MarkAsEndingTheProgram(widget); }

void HoldInputQueuedMeanwhile() {
  if (!QThread::currentThread()->eventDispatcher()) return;
  Holding holding;
  // What was queued comes in a pass or a few; the bound keeps a stream of timers and repaints
  // from keeping the caller here.
  constexpr int kMaxMilliseconds = 50;
  QCoreApplication::processEvents(QEventLoop::AllEvents, kMaxMilliseconds);
}

void RunBesideEventLoop(const std::function<void()>& work) {
  QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
  // One thread, kept between calls: a search waits beside the loop once per response, and a
  // thread made and joined each time would cost more than many waits. Being one, it allocates
  // from one heap arena, so what one call frees the next can use again. Being one, it also
  // makes a call that comes while another waits wait for that one to end: behind a silent
  // node's step, up to its time-out (60 s). Only a handler run inside the wait could make such
  // a call, and none does: user input is held (all but "End", which ends the program, and a
  // box opened meanwhile, which begins no work), the start-up event comes before any wait, and
  // no timer of the program begins work. "Local" chosen during an echo is held input and loads
  // the list once the echo is over; chosen during a search, between two responses.
  static QThreadPool* const pool = [] {
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(1);
    return threads;
  }();
  struct Outcome {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QSemaphore finished;
  };
  auto outcome = std::make_shared<Outcome>();
  pool->start([outcome, dispatcher, &work] {
    try {
      work();
    } catch (...) {
      outcome->failure = std::current_exception();
    }
    outcome->done = true;
    outcome->finished.release();
    // The wake-up is kept until the loop next waits, so it cannot be missed.
    if (dispatcher) dispatcher->wakeUp();
  });
  if (dispatcher) {
    Holding holding;
    while (!outcome->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  outcome->finished.acquire();
  if (outcome->failure) std::rethrow_exception(outcome->failure);
}
