// Number reading: the decimals content streams are full of ("0.5", "-12.375", "595.276"),
// read by gfx_parse_float and gfx_parse_double, with the C library's strtod beside them
// as the reference both must equal and the cost they avoid.
#include "core/gfx_string.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const char *const kNumbers[]
    = {"0",        "1",       "-1",      "0.5",     "-.5",     "12.375",  "595.276", "841.89",
       "-3.98505", "0.00001", "1000000", "72.0001", "3.14159", "-0.0625", "11.955"};

void BM_ParseFloat(benchmark::State &state)
{
    for (auto _ : state) {
        for (const char *text : kNumbers)
            benchmark::DoNotOptimize(gfx_parse_float(text));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kNumbers)));
}
BENCHMARK(BM_ParseFloat);

void BM_ParseDouble(benchmark::State &state)
{
    for (auto _ : state) {
        for (const char *text : kNumbers)
            benchmark::DoNotOptimize(gfx_parse_double(text));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kNumbers)));
}
BENCHMARK(BM_ParseDouble);

void BM_Strtod(benchmark::State &state)
{
    for (auto _ : state) {
        for (const char *text : kNumbers)
            benchmark::DoNotOptimize(std::strtod(text, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kNumbers)));
}
BENCHMARK(BM_Strtod);

} // namespace
