#pragma once
// What the scoped guards write into their caller's status variable.
enum QvkGuardStatus : int {
    kGuardHeld = 0,       // the guard holds the lock (or its thread already did)
    kGuardWaitFailed = 1, // the wait itself failed: nothing held, nothing released
    kGuardTimeout = 2,
    kGuardAbandoned = 3,  // an owner ended while holding it; the guard holds it now
    kGuardNullHandle = 6,
};
