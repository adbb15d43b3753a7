// The stack's timer library: one timer thread ticking every 50 ms walks a
// list of timer records and calls the due callbacks one after another.
//
// Time is counted, not measured: every pass adds exactly 50 ms to every armed
// timer's counter however long the pass took, so timers run late under load
// and never catch up. A timer of period P fires on the passes where its
// counter modulo P is below 50; periods below 50 fire on every pass.
//
// Status values: 0 ok, 2 null handle or bad argument, 3 out of memory.
#ifndef TIMER_MTIMER_H
#define TIMER_MTIMER_H

#include <cstdint>

typedef void (*MTimerCallback)(void *context);
typedef struct MTimerRecord *MTimerHandle;

// Length of one pass of the timer thread, in milliseconds.
constexpr uint32_t kTimerTickMs = 50;

// Starts the timer thread once (later calls only log); 0.
int32_t MInitTimerLib();
// Gives every armed timer one last tick, frees every record and stops the
// timer thread (waiting for it to end); 0.
int32_t MFreeTimerLib();

// New record in state "created" with counter 0; 0, or 3 (handle 0) when out
// of memory.
int32_t MTimerCreate(MTimerHandle *handle);
// Arms the timer: stores period, periodic flag, callback and context. The
// counter keeps its value, so re-arming keeps the phase. The periodic flag is
// stored only: an armed timer fires until it is disarmed or freed. 2 for a
// null handle, a null callback or a period of 0.
int32_t MTimerSet(MTimerHandle handle, uint32_t period, int32_t periodic, MTimerCallback callback,
                  void *context);
// Disarms the timer; 0.
int32_t MTimerKill(MTimerHandle handle);
// Marks the record to be freed; the timer thread frees it on its next pass.
// The handle must not be used afterwards. 0.
int32_t MTimerFree(MTimerHandle handle);

// Asks for one run of an armed timer's callback as soon as the timer thread
// can make it, outside the 50 ms passes: the run is not counted, so the
// timer's phase and every other timer stay as they were. Lets a task that
// was just handed work start it at once instead of at the next pass. 0, or
// 2 for a null handle or a timer that is not armed.
int32_t MTimerRunSoon(MTimerHandle handle);

// Called from inside a timer callback: 1 while the timer whose callback is
// running is still armed, else 0 (also outside a callback). Lets a callback
// that waited for a lock find out that its timer was stopped meanwhile.
int32_t MTimerCurrentIsArmed();

#endif // TIMER_MTIMER_H
