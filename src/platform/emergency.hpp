#pragma once
// The last word of a run that ends abnormally: ended by a signal from outside, killed by a
// fault, or cut off from its terminal. The terminal backend restores the terminal first and
// then calls the handler, so that it can save what can still be saved. It runs inside a
// signal handler: it should do little, and only what is safe there.

namespace platform {

inline void (*EmergencyHandler)() = nullptr;

inline void SetEmergencyHandler(void (*handler)()) { EmergencyHandler = handler; }

}  // namespace platform
