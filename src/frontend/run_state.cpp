/*
 * Defines the single RunState. resetRunState zeroes every byte of it.
 */
#include "frontend/run_state.h"

#include "text/memory.h"

RunState runState;

void resetRunState() { fillBytes(&runState, 0, sizeof(runState)); }
