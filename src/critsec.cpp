// Numbered critical sections.
#include "korvo/critsec.h"

#include <mutex>

namespace {

// Number 0 guards the hand-out counter.
constexpr int kHandOut = 0;

// Mutexes need no set-up, so the table works from static initialisation on.
struct State {
    std::mutex sections[CRITSEC_MAX];
    int n_made = CRITSEC_FIRST_FREE;
};
State S;

}  // namespace

int critsec_make(void) {
    std::lock_guard<std::mutex> lock(S.sections[kHandOut]);
    if (S.n_made >= CRITSEC_MAX) return -1;
    return S.n_made++;
}

void critsec_enter(int cs) { S.sections[cs].lock(); }

void critsec_leave(int cs) { S.sections[cs].unlock(); }
