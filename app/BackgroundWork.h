// Work that would keep the window from repainting if the GUI thread did it (a large query, a
// database compaction) runs on a worker thread while the GUI thread waits in a local event
// loop. That loop repaints and serves timers and posted events, but holds user input (keys,
// mouse buttons and moves, wheel, context menus, a key's shortcut override) back until the work
// is done, so no handler can run against a half-made result. What was held is sent on, in the
// order it came, as soon as the event loop runs again after the outermost work has ended. A
// caller that processes events itself before it is done (Delete Study between its studies)
// lets the held input run then, so it must not go on by what that input can change: it fixes
// what it works on before it begins. The input whose handler began the work is not held: its
// delivery goes on as Qt makes it, before what was held, and it is never sent a second time.
// The work must touch no widget; whatever it reads or writes belongs to it until it returns.
//
// A box or dialog that opens while work runs (a message posted from another thread) takes its
// own input: the work's wait cannot end before it closes. Input held for the windows behind it
// stays held for them and keeps its order; a modal window that was already open when the work
// began has its input held like any other.
//
// Input aimed at what work may replace or reorder (a press on a list's rows) is not for sending
// on: by then another row may stand at its point. The widget that shows such things drops it,
// telling it by IsHeldInputSentOn.
#pragma once

#include <functional>

class QEvent;
class QWidget;

// Runs `work` on another thread and returns when it has finished; an exception it throws is
// thrown here, on the GUI thread.
void RunBesideEventLoop(const std::function<void()>& work);

// True for input that was held and is being sent on now, and for what the window makes of it
// for one of its widgets. Input the window system hands over meanwhile (a handler of held input
// may process events) does not count.
bool IsHeldInputSentOn(const QEvent& event);

// Input to `widget`, a button that ends the program, is never held: pressed while work runs it
// ends the program at once, as the window's close box does, whatever the work waits for.
void MarkAsEndingTheProgram(QWidget& widget);

// Takes in the input that the window system queued while the GUI thread was busy changing what
// the window shows (a long list sorted): it is handled as input given while work runs, held and
// sent on once the event loop runs again. Input given after this returns meets the change.
void HoldInputQueuedMeanwhile();
