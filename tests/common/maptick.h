#pragma once

// The event tick of the maps the GUI tests build: the map component gathers the pointer's moves
// and zoom changes and delivers them once a tick (the program's is 200 ms). A tenth of it keeps
// each wait for a delivery short; the waits count in ticks, so they hold at any tick.
inline constexpr int kTestTickMs = 20;
