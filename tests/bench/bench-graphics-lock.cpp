// Cost of entering and leaving the graphics context: the first entry of a thread, a nested entry, and two threads
// taking turns (the render thread and the UI thread when both want it). Run:
// vevado-bench --benchmark_filter=Context

#include <benchmark/benchmark.h>

#include "graphics/graphics.h"

namespace {

graphics_t *shared_graphics()
{
	static graphics_t *graphics = [] {
		graphics_t *g = nullptr;
		gs_create(&g, "vevado-opengl", 0);
		return g;
	}();
	return graphics;
}

void ContextEnterLeave(benchmark::State &state)
{
	graphics_t *g = shared_graphics();
	for (auto _ : state) {
		gs_enter_context(g);
		gs_leave_context();
	}
}
BENCHMARK(ContextEnterLeave);

void ContextEnterLeaveNested(benchmark::State &state)
{
	graphics_t *g = shared_graphics();
	gs_enter_context(g);
	for (auto _ : state) {
		gs_enter_context(g);
		gs_leave_context();
	}
	gs_leave_context();
}
BENCHMARK(ContextEnterLeaveNested);

// Each thread enters, does a little work inside and leaves, over and over: the cost of handing the context over.
void ContextTakeTurns(benchmark::State &state)
{
	graphics_t *g = shared_graphics();
	for (auto _ : state) {
		gs_enter_context(g);
		for (int i = 0; i < 64; i++)
			benchmark::DoNotOptimize(i);
		gs_leave_context();
	}
}
BENCHMARK(ContextTakeTurns)->Threads(1)->Threads(2)->UseRealTime();

} // namespace
